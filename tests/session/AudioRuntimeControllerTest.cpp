/*
 * Drives the session controller's audio side against a test server: opening the output, mixed and
 * separate recordings, voice transmission, mute, and reopening devices. SetUp starts the server.
 * Most tests then log in through connectInto, call the controller, and wait for a completion or a
 * published session that shows the result. Where a second party is needed, a PeerClient on the
 * same server acts through the SDK to look up IDs, move the user, speak or listen. The sound tests
 * judge samples read from SDK audio blocks, and the microphone tests feed a tone through a pipe
 * into a source shared by the suite.
 */
#include "sound/AudioLogger.h"
#include "session/ConferenceRecorder.h"
#include "ControllerTestSupport.h"
#include "protocol/Protocol.h"
#include "audio/PulseTestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// A channel beside the fixture's, /Odd/, carries an Opus codec whose rate no
// microphone path can be built for.
ServerChannelConfig oddChannel()
{
    ServerChannelConfig channel;
    channel.channel.path = QStringLiteral("/Odd/");
    channel.channel.name = QStringLiteral("Odd");
    channel.channel.channelType = protocol::ChannelType::Permanent;
    // The refusal text expected for /Odd/ further down names this 96000, so the two have to change
    // together.
    channel.channel.audioCodec = protocol::AudioCodec::opus(96000, 1, OPUS_APPLICATION_VOIP, 32000, 20, 20);
    return channel;
}

} // namespace

// Gives each test a server of its own with the quiet and the odd channel, and a fresh folder for
// recordings. Only the microphone is shared between the tests.
class AudioRuntimeControllerTest : public ControllerFixture
{
protected:
    // Loads the microphone once, and only where a sound server answers. Otherwise the pointer
    // stays null: tests that need no microphone still run, and the others learn of it through
    // useOwnMicrophone.
    static void SetUpTestSuite()
    {
        if (PulseTestEnvironment::soundServerReachable())
            s_microphone = std::make_unique<PulseTestEnvironment::PrivateMicrophone>();
    }
    // Destroys the microphone while the test program is still running, not among the static
    // objects at exit.
    static void TearDownTestSuite() { s_microphone.reset(); }

    // This suite's own microphone, made the user's choice: tones that other
    // suites write never reach it. False (with the test skipped or failed)
    // without one.
    bool useOwnMicrophone()
    {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and the caller has to stop on false, as both callers do with ASSERT_TRUE.
        if (!s_microphone) {
            ADD_FAILURE() << "no sound server; run under scripts/with-test-env";
            return false;
        }
        if (!s_microphone->isValid()) {
            ADD_FAILURE() << "the suite's own microphone could not be loaded";
            return false;
        }
        // Both callers get here before they connect, so the choice is in place by the time voice
        // transmission opens a microphone.
        m_preferences->updatePreferredInputDevice({s_microphone->name(), s_microphone->name()});
        return true;
    }

    // Static because it outlives the single fixture object, which GoogleTest makes anew for each
    // test.
    static inline std::unique_ptr<PulseTestEnvironment::PrivateMicrophone> s_microphone;

    void SetUp() override
    {
        // As the program does at its start: what a test reads in the audio
        // log is its own, not an earlier run's in the same home folder.
        AudioLogger::clear();
        ControllerFixture::SetUp();
        ServerConfig config = serverConfigWithQuietChannel();
        // Has to be added before startServer, which takes the finished configuration.
        config.channels.append(oddChannel());
        startServer(config);
        // A fatal failure in SetUp keeps the test body from running, so no test records into a
        // folder that was never made.
        ASSERT_TRUE(m_folder.isValid());
    }

    // Stopping is asynchronous, so this waits for the completion before the caller looks at files
    // or session. A failed ASSERT in here ends this helper alone; the calling test goes on.
    void stopMuxed()
    {
        bool stopped = false;
        m_controller->stopMuxedRecording([&] { stopped = true; });
        ASSERT_TRUE(waitUntil([&] { return stopped; }));
    }

    // Deleted with its contents when the fixture object is destroyed, which is after TearDown.
    QTemporaryDir m_folder;
};

// Being in a channel is enough to open the output; nothing here asks for audio. Comparing with
// qtTrId keeps the check independent of the wording.
TEST_F(AudioRuntimeControllerTest, ConnectOpensTheOutputAndTheStatusLineSaysSo)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    EXPECT_TRUE(m_delegate->last().outputAudioReady);
    EXPECT_EQ(m_delegate->last().audioStatusText, qtTrId("connectedServer.audio.status.outputReady"));
    EXPECT_FALSE(m_controller->availableAudioDevices().outputDevices.isEmpty());
}

TEST_F(AudioRuntimeControllerTest, RecordingsStartedInTheSameSecondNeverOverwriteEachOther)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    // Occupy every name the next seconds could give, as an earlier recording
    // of the same second would have.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList occupied;
    // Takes 32 names, from one second before now to thirty after. A recording that starts three
    // seconds from now finds its plain name taken by the file of second 3, and so has to be called
    // "Conference (2).wav" with that same timestamp.
    for (int second = -1; second <= 30; ++second) {
        const QString name =
            ConferenceRecorder::recordingTimestamp(now.addSecs(second)) + QStringLiteral(" Conference.wav");
        QFile file(QDir(m_folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier recording");
        occupied.append(name);
    }

    const MuxedStart first = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    ASSERT_FALSE(first.error) << first.error->errorDescription().toStdString();
    ASSERT_TRUE(first.fileName);
    EXPECT_TRUE(first.fileName->endsWith(QStringLiteral(" Conference (2).wav"))) << first.fileName->toStdString();
    // Started while the first still runs. In the same second both the plain name and "(2)" are
    // taken; in a later one "(2)" is free again under another timestamp. So only the difference
    // from the first name is checked, not the suffix.
    const MuxedStart second = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    ASSERT_FALSE(second.error);
    ASSERT_TRUE(second.fileName);
    EXPECT_NE(*second.fileName, *first.fileName);
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.recordingActive; }));
    stopMuxed();

    // Read back after both recordings have stopped, so that a late write into one of these files
    // would show as well.
    for (const QString &name : occupied) {
        QFile file(QDir(m_folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("earlier recording")) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(QDir(m_folder.path()).filePath(*first.fileName)));
    EXPECT_TRUE(QFile::exists(QDir(m_folder.path()).filePath(*second.fileName)));
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) { return !s.recordingActive; }));
}

TEST_F(AudioRuntimeControllerTest, MixedRecordingFailuresChangeNothing)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    // Sessions published up to here; the failed starts below must leave this number as it is.
    const int published = m_delegate->sessions.size();

    // One case has a good folder but an MP3 format, the other a good format but a folder that was
    // never created. Both have to end in the same message and without a file name.
    const struct
    {
        QString folder;
        AudioFileFormat format;
        const char *key;
    } cases[] = {
        {m_folder.path(), AFF_MP3_64KBIT_FORMAT, "recording.error.startFailed"},
        {m_folder.filePath(QStringLiteral("missing")), AFF_WAVE_FORMAT, "recording.error.startFailed"},
    };
    for (const auto &c : cases) {
        const MuxedStart result = startMuxedRecording(c.folder, c.format);
        ASSERT_TRUE(result.error) << c.format;
        EXPECT_EQ(result.error->errorDescription(), qtTrId(c.key));
        EXPECT_FALSE(result.fileName);
    }
    // The condition is never true, so this waits out the full 300 ms. A session published late by
    // a failed start would then still be counted in the next check.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(m_delegate->sessions.size(), published) << "a failed start publishes nothing";
    EXPECT_FALSE(m_delegate->last().recordingActive);
}

// Channel, folder and format are the same in both halves, so the account is what decides between
// refusal and success.
TEST_F(AudioRuntimeControllerTest, ANoRecordingChannelNeedsTheRecordVoiceRight)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Quiet/"));
    const MuxedStart refused = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->errorDescription(), qtTrId("recording.error.channelNoRecording"));

    // Ends ann's session before the admin logs in through the same controller.
    m_controller->disconnectSynchronously();
    connectInto(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Quiet/"));
    const MuxedStart allowed = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    EXPECT_FALSE(allowed.error);
    stopMuxed();
}

// A recording that runs in /Lobby/ cannot start again in /Quiet/ for ann, as the test before this
// one shows. The join itself still completes without an error; the failure is told through the
// status text instead.
TEST_F(AudioRuntimeControllerTest, AFailedRestartAfterAChannelChangeIsReported)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const MuxedStart started = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    ASSERT_FALSE(started.error);
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.recordingActive; }));

    const std::unique_ptr<PeerClient> observer = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(observer);
    // Channel IDs come from the server, so the one the peer looks up is also valid for the
    // controller's join.
    const qint32 quietID = TT_GetChannelIDFromPath(observer->instance(), "/Quiet/");
    ASSERT_GT(quietID, 0);
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->joinChannel(quietID, QString(), done); }));

    const QString failure = qtTrId("connectedServer.audio.status.recordingRestartFailed");
    // All three have to hold in one and the same session. One that shows the new channel but not
    // yet the outcome of the restart does not count, and the wait goes on.
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return s.currentChannelID == quietID && !s.recordingActive && s.audioStatusText.contains(failure);
    })) << m_delegate->last().audioStatusText.toStdString();
}

TEST_F(AudioRuntimeControllerTest, AMixedRecordingFollowsTheUserIntoAnotherChannelInANewFile)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const MuxedStart started = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    ASSERT_FALSE(started.error);
    const std::unique_ptr<PeerClient> observer = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(observer);
    const qint32 secretID = TT_GetChannelIDFromPath(observer->instance(), "/Secret/");
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->joinChannel(secretID, QStringLiteral("sesame"), done); }));

    // The pattern matches "Conference.wav" as well as "Conference (2).wav", so two files are
    // counted even if both recordings began in the same second.
    ASSERT_TRUE(waitUntil([&] {
        return QDir(m_folder.path()).entryList({QStringLiteral("* Conference*.wav")}, QDir::Files).size() == 2;
    })) << "a second file for the new channel";
    // Two files do not prove that the second recording is still running, so the session is asked
    // too.
    EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        return s.currentChannelID == secretID && s.recordingActive
            && !s.audioStatusText.contains(qtTrId("connectedServer.audio.status.recordingRestartFailed"));
    }));
    stopMuxed();
}

// Moved into another channel by someone else, the user keeps the running mixed
// recording as it is: whether it starts again in a new file is the
// application's call, not the event pump's.
TEST_F(AudioRuntimeControllerTest, BeingMovedLeavesTheMixedRecordingAlone)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const MuxedStart started = startMuxedRecording(m_folder.path(), AFF_WAVE_FORMAT);
    ASSERT_FALSE(started.error);
    const std::unique_ptr<PeerClient> admin =
        peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
    ASSERT_TRUE(admin);
    const qint32 secretID = TT_GetChannelIDFromPath(admin->instance(), "/Secret/");
    const qint32 annID = admin->userIDByName(QStringLiteral("ann"));
    ASSERT_GT(annID, 0);
    // The admin's client gives the command, so the controller sees a change of channel that it
    // never asked for.
    ASSERT_TRUE(admin->command(TT_DoMoveUser(admin->instance(), annID, secretID)));
    // The session may show the new channel (the SDK knows it) before the pump
    // has taken the move's join event; a command's wait would take that as
    // the join of its own. A message the server sends after the move, once
    // the pump has handed it on, shows that the move was the pump's.
    ASSERT_TRUE(admin->sendText(MSGTYPE_USER, annID, 0, QStringLiteral("moved you")));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(m_delegate->incoming.cbegin(), m_delegate->incoming.cend(),
                           [](const IncomingTextMessageEvent &e) { return e.content == QStringLiteral("moved you"); });
    }));
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return s.currentChannelID == secretID; }));

    // Any restart would have been queued by now; one command later it would have run.
    EXPECT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Ann"), done); }));
    // A restart would have left a second file, as it does when the user joins the other channel
    // himself.
    EXPECT_EQ(QDir(m_folder.path()).entryList({QStringLiteral("* Conference*.wav")}, QDir::Files).size(), 1);
    EXPECT_TRUE(m_delegate->last().recordingActive);
    stopMuxed();
}

// The refusals come first and the good start last, all in one session, which shows that a refused
// start does not block a later one.
TEST_F(AudioRuntimeControllerTest, SeparateRecordingReportsARefusalAndRunsOtherwise)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const struct
    {
        QString folder;
        AudioFileFormat format;
    } refused[] = {{m_folder.filePath(QStringLiteral("missing")), AFF_WAVE_FORMAT},
                   {m_folder.path(), AFF_MP3_128KBIT_FORMAT}};
    for (const auto &c : refused) {
        const auto error = runAndWait([&](auto done) {
            m_controller->startSeparateRecording(QUrl::fromLocalFile(c.folder), c.format, done);
        });
        ASSERT_TRUE(error) << c.folder.toStdString();
        EXPECT_EQ(error->errorDescription(), qtTrId("recording.error.separateStartFailed"));
    }
    EXPECT_FALSE(m_delegate->last().recordingActive);

    EXPECT_FALSE(runAndWait([&](auto done) {
        m_controller->startSeparateRecording(QUrl::fromLocalFile(m_folder.path()), AFF_WAVE_FORMAT, done);
    }));
    // This start hands back just an error or nothing, without a file name, so its success is read
    // from the published session.
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.recordingActive && s.audioStatusText.contains(qtTrId("connectedServer.audio.status.recording"));
    }));
    bool stopped = false;
    m_controller->stopSeparateRecording([&] { stopped = true; });
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) { return !s.recordingActive; }));
}

// There is no login here. A caller that waits for the completion, as stopMuxed does, would run
// into its timeout if a stop without a session dropped it. The empty session list shows that
// nothing was published either.
TEST_F(AudioRuntimeControllerTest, StopsWithoutASessionStillComplete)
{
    int completions = 0;
    m_controller->stopMuxedRecording([&] { ++completions; });
    m_controller->stopSeparateRecording([&] { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return completions == 2; }));
    EXPECT_TRUE(m_delegate->sessions.isEmpty());
}

TEST_F(AudioRuntimeControllerTest, AChannelCodecOutsideTheRateRangeIsRefusedBeforeAnythingOpens)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Odd/"));
    const auto error = runAndWait([&](auto done) { m_controller->activateVoiceTransmission(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), qtTrId("connectedServer.audio.error.codecSampleRate").arg(96000));
    // Waits the full 200 ms, so that a microphone opened after the refusal would still be noticed.
    // The output, opened on joining, has to stay ready: the refusal concerns the input alone.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(m_delegate->last().voiceTransmissionEnabled);
    EXPECT_FALSE(m_delegate->last().inputAudioReady);
    EXPECT_TRUE(m_delegate->last().outputAudioReady);
}

TEST_F(AudioRuntimeControllerTest, VoiceOutsideAChannelIsRefused)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann")), QStringLiteral("annpw")));
    bool left = false;
    // The result of leaving is ignored. What the test relies on is the published session without a
    // current channel, which the next wait looks for as an ID of 0 or below.
    m_controller->leaveCurrentChannel([&](const auto &) { left = true; });
    ASSERT_TRUE(waitUntil([&] { return left; }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID <= 0; }));
    const auto error = runAndWait([&](auto done) { m_controller->activateVoiceTransmission(done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), qtTrId("connectedServer.audio.error.notInChannel"));
}

// Without a session the two toggles drop their callbacks, unlike the recording stops, which always
// complete. Applying the preferences completes too, and without an error.
TEST_F(AudioRuntimeControllerTest, MuteAndHearMyselfToggleOnlyWithASession)
{
    int calls = 0;
    m_controller->toggleMasterMute([&](bool) { ++calls; });
    m_controller->toggleHearMyself([&](bool) { ++calls; });
    EXPECT_FALSE(runAndWait([&](auto done) { m_controller->applyAudioPreferences(m_preferences->preferences(), done); }));
    // Gives a stray toggle callback another 300 ms to arrive before the counter is read.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(calls, 0);

    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    // Both toggles are issued without waiting in between. Each has to see the change made by the
    // one before it: if both started from the same state, the list would read true, true.
    QList<bool> muted;
    m_controller->toggleMasterMute([&](bool value) { muted.append(value); });
    m_controller->toggleMasterMute([&](bool value) { muted.append(value); });
    ASSERT_TRUE(waitUntil([&] { return muted.size() == 2; }));
    EXPECT_EQ(muted, (QList<bool>{true, false}));

    QList<bool> hearing;
    m_controller->toggleHearMyself([&](bool value) { hearing.append(value); });
    m_controller->toggleHearMyself([&](bool value) { hearing.append(value); });
    ASSERT_TRUE(waitUntil([&] { return hearing.size() == 2; }));
    EXPECT_EQ(hearing, (QList<bool>{true, false}));
}

TEST_F(AudioRuntimeControllerTest, ReinitialisingTheDevicesReopensTheOutput)
{
    // Atomic, so that the opener may run on another thread than the test's.
    std::atomic<int> opens{0};
    ControllerEnvironment environment;
    environment.timings = fastTimings();
    // Stands in for the controller's way of opening the output: it counts the call and then opens
    // the SDK's default output device.
    environment.openOutputDevice = [&](TTInstance *instance) {
        ++opens;
        INT32 input = 0, output = 0;
        return TT_GetDefaultSoundDevices(&input, &output) && TT_InitSoundOutputDevice(instance, output);
    };
    // Has to come before connectInto, because joining already opens the output through this
    // environment.
    makeController(environment);
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    EXPECT_EQ(opens, 1);
    EXPECT_FALSE(runAndWait([&](auto done) { m_controller->applyAudioPreferences(m_preferences->preferences(), done); }));
    // The count is what proves the reopening, since outputAudioReady is true before and after it.
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(m_delegate->last().outputAudioReady);
}

namespace {

// Keeps silence apart from missing playback: a peak of 0 means a muted output only if samples
// shows that blocks arrived at all.
struct PlaybackLevel
{
    size_t samples = 0;
    // An int, because the magnitude of -32768 is 32768, which int16_t cannot hold.
    int peak = 0;
};

// What the listener's mixed playback carried while the talker spoke.
PlaybackLevel playbackWhileTalking(TTInstance *listener, TTInstance *talker)
{
    PlaybackLevel level;
    // Empties the SDK's queue of blocks and gives each one back after reading it. Samples are
    // counted over all channels, so a stereo block of 960 frames adds 1920.
    const auto drain = [&] {
        while (AudioBlock *block = TT_AcquireUserAudioBlock(listener, STREAMTYPE_VOICE, TT_MUXED_USERID)) {
            const auto *data = static_cast<const int16_t *>(block->lpRawAudio);
            const size_t count = size_t(block->nSamples) * size_t(block->nChannels);
            for (size_t i = 0; i < count; ++i)
                level.peak = std::max(level.peak, std::abs(int(data[i])));
            level.samples += count;
            TT_ReleaseUserAudioBlock(listener, block);
        }
    };
    // Blocks left over from before are thrown away and the level is set back, so an earlier tone
    // cannot count in this measurement.
    drain();
    level = {};
    // The talker gets its own thread because this one has to go on draining blocks and handling Qt
    // events while the tone is sent.
    std::thread thread([talker] { talkTone(talker, 1200); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < end) {
        drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The last drain comes after the join, so that blocks from the end of the tone are still
    // counted.
    thread.join();
    drain();
    return level;
}

} // namespace

// The mute is set once, then the output is reopened in two ways. The opener clears the SDK's mute
// each time, so silence afterwards means that the controller has set it again.
TEST_F(AudioRuntimeControllerTest, ReopeningTheOutputKeepsTheMasterMute)
{
    // A reopened device comes back unmuted, as the closed SDK's does; the
    // stand-in keeps its mute across a reopen, so the opener models that.
    std::atomic<TTInstance *> listener{nullptr};
    ControllerEnvironment environment;
    environment.timings = fastTimings();
    environment.openOutputDevice = [&](TTInstance *instance) {
        // Passes the controller's SDK instance out to the test, which needs it to read the
        // playback.
        listener = instance;
        TT_SetSoundOutputMute(instance, FALSE);
        INT32 input = 0, output = 0;
        return TT_GetDefaultSoundDevices(&input, &output) && TT_InitSoundOutputDevice(instance, output);
    };
    makeController(environment);
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(listener.load());

    const std::unique_ptr<PeerClient> talker = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(talker->joinPath(QStringLiteral("/Lobby/")));
    // The virtual device lets bob speak without any sound hardware.
    ASSERT_TRUE(TT_InitSoundInputDevice(talker->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
    // Asks for the mix of all voices rather than bob's own stream, since playbackWhileTalking
    // reads its blocks under the same TT_MUXED_USERID.
    ASSERT_TRUE(TT_EnableAudioBlockEvent(listener.load(), TT_MUXED_USERID, STREAMTYPE_VOICE, TRUE));

    // Optional, so that a callback that has not come yet differs from one that reported false.
    std::optional<bool> muted;
    m_controller->toggleMasterMute([&](bool value) { muted = value; });
    ASSERT_TRUE(waitUntil([&] { return muted.has_value(); }));
    ASSERT_TRUE(*muted);

    const struct
    {
        const char *name;
        // Returns nothing because the ASSERT inside needs a void function. If it fails, only the
        // lambda is left and the loop goes on to its measurement.
        std::function<void()> reopen;
    } reopenings[] = {
        {"audio preferences applied",
         [&] { ASSERT_FALSE(runAndWait([&](auto done) { m_controller->applyAudioPreferences(m_preferences->preferences(), done); })); }},
        {"sound system restarted",
         [&] { ASSERT_FALSE(runAndWait([&](auto done) { m_controller->restartSoundSystem(done); })); }},
    };
    for (const auto &reopening : reopenings) {
        SCOPED_TRACE(reopening.name);
        reopening.reopen();
        const PlaybackLevel silent = playbackWhileTalking(listener.load(), talker->instance());
        // Without this check a playback that delivered no blocks would have a peak of 0 and pass
        // as muted.
        ASSERT_GT(silent.samples, size_t(4800)) << "playback ran";
        EXPECT_LT(silent.peak, 50);
    }

    m_controller->toggleMasterMute([&](bool value) { muted = value; });
    // After the first toggle the optional holds true, so this comparison stays false until the
    // second callback has stored its value.
    ASSERT_TRUE(waitUntil([&] { return muted == false; }));
    // The counterpart to the silent runs: the same talker is heard once the mute is off, so the
    // mute is what silenced them.
    const PlaybackLevel heard = playbackWhileTalking(listener.load(), talker->instance());
    EXPECT_GT(heard.peak, 2000) << "the tone is heard once unmuted";
}

namespace {

// Feeds a 1 kHz tone into the test environment's pipe microphone in real time,
// 20 ms chunks, until stopped; the FIFO is opened without blocking so that a
// source that never reads cannot hang the test.
class PipeMicrophoneTone
{
public:
    // The path is copied into the thread's lambda as a string, so the caller's buffer need not
    // outlive the constructor.
    explicit PipeMicrophoneTone(const char *path)
        : m_thread([this, path = std::string(path)] { run(path); })
    {
    }
    // The flag has to be set before the join. Both loops in run look at it on each pass, so the
    // thread ends after about one more sleep of 25 or 20 ms.
    ~PipeMicrophoneTone()
    {
        m_stop = true;
        m_thread.join();
    }
    // Stays true after the tone has ended; false means that the pipe has not been opened, or not
    // yet.
    bool opened() const { return m_opened; }

private:
    void run(const std::string &path)
    {
        int fd = -1;
        // A non-blocking open of a FIFO for writing fails as long as nobody has it open for
        // reading, hence the retries: 200 times 25 ms gives the source about five seconds to
        // appear.
        for (int attempt = 0; attempt < 200 && fd < 0 && !m_stop; ++attempt) {
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Giving up leaves opened() false, which the test reports as a failure of its own.
        if (fd < 0)
            return;
        m_opened = true;
        constexpr int rate = 48000;
        // 48000 / 50 is 960 frames, the 20 ms that the loop waits between chunks. A 1 kHz period
        // is 48 frames long, so a chunk holds 20 whole periods.
        constexpr int frames = rate / 50;
        std::vector<int16_t> chunk(frames);
        // The deadline moves on in fixed steps from this start, so the time spent on computing and
        // writing does not add up to a delay.
        auto next = std::chrono::steady_clock::now();
        // Bounded even if nobody stops it: 20 s of audio at most.
        for (int index = 0, sample = 0; index < 1000 && !m_stop; ++index) {
            // The sample counter runs on across chunks, which keeps the sine free of jumps where
            // they meet. It ends at 960000 at most, well within an int.
            for (int16_t &value : chunk)
                value = int16_t(12000.0 * std::sin(2.0 * M_PI * 1000.0 * double(sample++) / rate));
            // A full pipe drops the chunk rather than wait: the source keeps real time.
            (void)!::write(fd, chunk.data(), chunk.size() * sizeof(int16_t));
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    // Both flags are declared before the thread, and members are initialised in that order. The
    // thread starts in the constructor, so it must not find them uninitialised.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

struct ReceivedTone
{
    size_t loudSamples = 0;
    size_t crossings = 0;
    int peak = 0;
    int sampleRate = 0;
    // A sine crosses zero upwards once per period, so 1000 crossings in 48000 samples at 48000 Hz
    // give 1000 Hz. With no loud samples the result is 0 instead of a division by zero.
    double frequency() const { return loudSamples && sampleRate ? double(crossings) * sampleRate / double(loudSamples) : 0; }
};

// Returns a placeholder when the log cannot be opened, so the text can go into a failure message
// or be searched either way.
QString audioLogText()
{
    QFile file(AudioLogger::defaultLogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(no audio log)");
}

} // namespace

TEST_F(AudioRuntimeControllerTest, AToneIntoTheMicrophoneReachesAnotherUserAtItsFrequency)
{
    // Asked first, because useOwnMicrophone would count a missing sound server as a failure and
    // not as a skip.
    if (!PulseTestEnvironment::soundServerReachable())
        GTEST_SKIP() << "no sound server; run under scripts/with-test-env";
    ASSERT_TRUE(useOwnMicrophone());

    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const std::unique_ptr<PeerClient> listener = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->joinPath(QStringLiteral("/Lobby/")));
    const qint32 annID = listener->userIDByName(QStringLiteral("ann"));
    ASSERT_GT(annID, 0);
    ASSERT_TRUE(TT_EnableAudioBlockEvent(listener->instance(), annID, STREAMTYPE_VOICE, TRUE));

    const auto activated = runAndWait([&](auto done) { m_controller->activateVoiceTransmission(done); });
    ASSERT_FALSE(activated) << activated->errorDescription().toStdString() << "\n" << audioLogText().toStdString();
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.voiceTransmissionEnabled && s.inputAudioReady;
    }));

    ReceivedTone tone;
    {
        // Lives only in this block, so the tone has ended and its thread is joined before the
        // results are judged.
        PipeMicrophoneTone microphone(s_microphone->pipePath().constData());
        int16_t previous = 0;
        // Loud blocks only: the tone's start and end fade through the codec.
        const auto drain = [&] {
            while (AudioBlock *block = TT_AcquireUserAudioBlock(listener->instance(), STREAMTYPE_VOICE, annID)) {
                const auto *data = static_cast<const int16_t *>(block->lpRawAudio);
                // Only the first channel is measured, by stepping over the others; the lower bound
                // of 1 keeps the step from being zero.
                const int channels = std::max(1, int(block->nChannels));
                int blockPeak = 0;
                for (int i = 0; i < block->nSamples; ++i)
                    blockPeak = std::max(blockPeak, std::abs(int(data[size_t(i) * channels])));
                tone.peak = std::max(tone.peak, blockPeak);
                if (blockPeak > 1000) {
                    tone.sampleRate = block->nSampleRate;
                    for (int i = 0; i < block->nSamples; ++i) {
                        const int16_t value = data[size_t(i) * channels];
                        // A block's first sample is left out, because the block before it may have
                        // been skipped as too quiet, and previous would then be from another
                        // moment.
                        if (previous < 0 && value >= 0 && i > 0)
                            ++tone.crossings;
                        previous = value;
                    }
                    // One less than the block's size, to match the sample left out above: 960
                    // samples hold 959 neighbouring pairs.
                    tone.loudSamples += size_t(block->nSamples) - 1;
                }
                TT_ReleaseUserAudioBlock(listener->instance(), block);
            }
        };
        // A second of loud tone is plenty; the wait only bounds a silent path.
        waitUntil([&] {
            drain();
            TTMessage message;
            while (TT_GetMessage(listener->instance(), &message, 0)) { }
            return tone.loudSamples >= size_t(48000);
        }, 20000);
        EXPECT_TRUE(microphone.opened()) << "the pipe microphone could not be opened";
    }

    ASSERT_GE(tone.loudSamples, size_t(48000)) << "a second of tone arrived; peak " << tone.peak << "\n"
                                               << audioLogText().toStdString();
    EXPECT_GT(tone.peak, 2000);
    // Allows 950 to 1050 Hz. Audio recorded at 44100 Hz but treated as 48000 Hz would come out
    // near 1088 Hz and fail.
    EXPECT_NEAR(tone.frequency(), 1000.0, 50.0);
}

// Creating a channel of another codec and joining it while talking: the
// microphone is opened again in the new channel's format, so the voice never
// goes out in the old one.
TEST_F(AudioRuntimeControllerTest, CreatingAndJoiningAChannelReopensTheMicrophoneInItsFormat)
{
    if (!PulseTestEnvironment::soundServerReachable())
        GTEST_SKIP() << "no sound server; run under scripts/with-test-env";
    ASSERT_TRUE(useOwnMicrophone());

    connectInto(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    const auto activated = runAndWait([&](auto done) { m_controller->activateVoiceTransmission(done); });
    ASSERT_FALSE(activated) << activated->errorDescription().toStdString();
    const QString narrowFormat = QStringLiteral("targetFormat rate=12000 channels=1");
    // Must be absent first, or finding it later would prove nothing. This relies on SetUp having
    // cleared the log.
    ASSERT_FALSE(audioLogText().contains(narrowFormat));

    ChannelProperties properties;
    properties.name = QStringLiteral("Narrow");
    // The 12000 is the rate that narrowFormat looks for in the log.
    properties.opusCodec = OpusCodecSettings{1, 12000, 16000, 2048};
    // value(0) yields a default entry for an empty list, where an index would be out of range.
    const qint32 rootID = m_delegate->last().rootChannels.value(0).id;
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->createChannel(rootID, properties, true, done); }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return s.statusText.contains(QStringLiteral("Narrow"));
    }));
    EXPECT_TRUE(waitUntil([&] { return audioLogText().contains(narrowFormat); }))
        << audioLogText().toStdString();
    // Voice has to be still on after the reopening, without a second activation by the user.
    EXPECT_TRUE(m_delegate->last().voiceTransmissionEnabled);
    EXPECT_TRUE(m_delegate->last().inputAudioReady);
    ASSERT_FALSE(runAndWait([&](auto done) { m_controller->deactivateVoiceTransmission(done); }));
}
