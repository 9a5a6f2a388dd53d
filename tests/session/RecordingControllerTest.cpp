// Recordings through the controller against the in-process server: what ends
// them besides the user's stop, and that the user's stop ends everything.
#include "ControllerTestSupport.h"
#include "protocol/Protocol.h"
#include "session/ConferenceRecorder.h"
#include "session/RecordingInterruption.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

namespace {

qint64 fileSize(const QString &path)
{
    return QFileInfo(path).size(); // a new QFileInfo each time: no cached size
}

bool listsUser(const QList<ConnectedServerChannel> &channels, const QString &username)
{
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users)
            if (user.username == username)
                return true;
        if (listsUser(channel.children, username))
            return true;
    }
    return false;
}

} // namespace

class RecordingControllerTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        startServer(serverConfigWithQuietChannel());
        ASSERT_TRUE(m_folder.isValid());
        m_recordings = m_folder.filePath(QStringLiteral("recordings"));
        ASSERT_TRUE(QDir().mkpath(m_recordings));
    }

    MuxedStart startMuxed() { return startMuxedRecording(m_recordings, AFF_WAVE_FORMAT); }

    std::optional<TeamTalkConnectionError> startSeparate()
    {
        return runAndWait([&](auto done) {
            m_controller->startSeparateRecording(QUrl::fromLocalFile(m_recordings), AFF_WAVE_FORMAT, done);
        });
    }

    void stopBoth()
    {
        int stopped = 0;
        m_controller->stopMuxedRecording([&] { ++stopped; });
        m_controller->stopSeparateRecording([&] { ++stopped; });
        ASSERT_TRUE(waitUntil([&] { return stopped == 2; }));
    }

    std::unique_ptr<PeerClient> talker(const QString &path)
    {
        std::unique_ptr<PeerClient> bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        EXPECT_TRUE(bob && bob->joinPath(path));
        EXPECT_TRUE(bob && TT_InitSoundInputDevice(bob->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
        // Known to the session before anything is recorded.
        EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) {
            return listsUser(s.rootChannels, QStringLiteral("bob"));
        }));
        return bob;
    }

    // Per-user files, the mixed ones left out.
    QStringList userFiles() const
    {
        QStringList files = QDir(m_recordings).entryList(QDir::Files);
        files.removeIf([](const QString &name) { return name.contains(QStringLiteral(" Conference")); });
        return files;
    }

    QTemporaryDir m_folder;
    QString m_recordings;
};

// Recording both ways, the folder moves away: another user's new file cannot
// be made, while the open mixed file goes on in the moved folder. The user is
// told about the lost file, the mixed recording stays on, and the user's stop
// ends it: nothing is written after "stopped".
TEST_F(RecordingControllerTest, AUsersFailedFileLeavesTheMixedRecordingToTheUsersStop)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const std::unique_ptr<PeerClient> bob = talker(QStringLiteral("/Lobby/"));
    const MuxedStart mixed = startMuxed();
    ASSERT_FALSE(mixed.error);
    ASSERT_FALSE(startSeparate());
    const QString moved = m_folder.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(m_recordings, moved));
    const QString mixedPath = QDir(moved).filePath(*mixed.fileName);

    std::thread talking([&] { talkTone(bob->instance(), 1200); });
    const bool told = waitUntil([&] { return !m_delegate->interruptions.isEmpty(); });
    talking.join();
    EXPECT_TRUE(told) << "the lost file is told";
    if (told) {
        const RecordingInterruption &interruption = m_delegate->interruptions.first();
        EXPECT_EQ(interruption.message,
                  qtTrId("recording.interrupted.userFileFailed").arg(QDir::toNativeSeparators(m_recordings)));
        EXPECT_TRUE(interruption.stillRecording);
        EXPECT_FALSE(interruption.channelForbidsRecording);
    }
    EXPECT_TRUE(m_delegate->last().recordingActive);
    const qint64 beforeStop = fileSize(mixedPath);
    ASSERT_TRUE(waitUntil([&] { return fileSize(mixedPath) > beforeStop; })) << "the conference is still recorded";

    stopBoth();
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return !s.recordingActive; }));
    const qint64 atStop = fileSize(mixedPath);
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(fileSize(mixedPath), atStop) << "the mixed file grew after the stop";
    EXPECT_EQ(m_delegate->interruptions.size(), 1);
}

// Recording both ways while Bob talks, the folder is deleted and made again
// (a clean-up, a sync program): the open files would take the rest into
// nothing. The mixed recording ends and so does Bob's talk, each told, within
// about a second; the words say that each user is still recorded, and so Bob
// is, from his next talk, in the folder made again.
TEST_F(RecordingControllerTest, AFolderDeletedWhileRecordingEndsItsOpenFilesAndIsTold)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const std::unique_ptr<PeerClient> bob = talker(QStringLiteral("/Lobby/"));
    const MuxedStart mixed = startMuxed();
    ASSERT_FALSE(mixed.error);
    ASSERT_FALSE(startSeparate());

    std::thread talking([&] { talkTone(bob->instance(), 2500); });
    const bool underWay = waitUntil([&] { return !userFiles().isEmpty(); });
    if (underWay) {
        EXPECT_TRUE(QDir(m_recordings).removeRecursively());
        EXPECT_TRUE(QDir().mkpath(m_recordings));
    }
    const bool told = underWay && waitUntil([&] { return m_delegate->interruptions.size() >= 2; });
    talking.join();
    ASSERT_TRUE(underWay) << "Bob's talk was never recorded";
    ASSERT_TRUE(told) << m_delegate->interruptions.size() << " told";

    QStringList messages;
    for (const RecordingInterruption &interruption : std::as_const(m_delegate->interruptions)) {
        messages.append(interruption.message);
        EXPECT_TRUE(interruption.stillRecording) << interruption.message.toStdString();
    }
    messages.sort();
    QStringList expected{
        qtTrId("recording.interrupted.fileFailedSeparateGoesOn").arg(*mixed.fileName),
        qtTrId("recording.interrupted.userFileFailed").arg(QDir::toNativeSeparators(m_recordings))};
    expected.sort();
    EXPECT_EQ(messages.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(m_delegate->last().recordingActive);

    ASSERT_TRUE(userFiles().isEmpty()) << "nothing in the folder made again yet";
    // A pause longer than the stop delay ends the talk that failed.
    waitUntil([] { return false; }, ConferenceRecorder::separateStopDelayMSec + 300);
    talkTone(bob->instance(), 600);
    EXPECT_TRUE(waitUntil([&] { return !userFiles().isEmpty(); })) << "Bob's next talk is recorded";
    stopBoth();
    EXPECT_EQ(m_delegate->interruptions.size(), 2);
}

// The disk fills up under a mixed recording: files of this process may not
// grow past a limit for a while. The recording ends, the user is told which
// file, and the snapshot no longer says recording.
TEST_F(RecordingControllerTest, AMixedRecordingThatCannotBeWrittenEndsAndIsTold)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const MuxedStart mixed = startMuxed();
    ASSERT_FALSE(mixed.error);
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.recordingActive; }));

    bool told = false;
    {
        FileSizeLimit full(rlim_t(fileSize(QDir(m_recordings).filePath(*mixed.fileName))) + 32 * 1024);
        ASSERT_TRUE(full.active());
        told = waitUntil([&] { return !m_delegate->interruptions.isEmpty(); });
    }

    ASSERT_TRUE(told);
    const RecordingInterruption &interruption = m_delegate->interruptions.first();
    EXPECT_EQ(interruption.message, qtTrId("recording.interrupted.fileFailed").arg(*mixed.fileName));
    EXPECT_FALSE(interruption.stillRecording);
    EXPECT_TRUE(waitForSession([](const ConnectedServerSession &s) {
        return !s.recordingActive && !s.audioStatusText.contains(qtTrId("connectedServer.audio.status.recording"));
    }));
}

// For a user without the right to record regardless, a channel that forbids
// recording forbids recording other users' voices one by one as well.
TEST_F(RecordingControllerTest, AChannelThatForbidsRecordingRefusesPerUserRecordingToo)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Quiet/"));
    const std::optional<TeamTalkConnectionError> refused = startSeparate();
    EXPECT_EQ((refused ? refused->errorDescription() : QString()).toStdString(),
              qtTrId("recording.error.channelNoRecording").toStdString());
    const std::unique_ptr<PeerClient> bob = talker(QStringLiteral("/Quiet/"));
    talkTone(bob->instance(), 600);
    waitUntil([] { return false; }, 800);
    EXPECT_TRUE(userFiles().isEmpty()) << userFiles().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(m_delegate->last().recordingActive);

    m_controller->disconnectSynchronously();
    connectInto(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Quiet/"));
    EXPECT_FALSE(startSeparate()) << "the right to record regardless";
    stopBoth();
}

// However the user comes to be in a channel that forbids recording (moved
// there, joining it, or its rule changed), every recording stops there and
// the user is told why; nothing of the channel is written.
TEST_F(RecordingControllerTest, RecordingStopsWhereverTheChannelComesToForbidIt)
{
    const std::unique_ptr<PeerClient> admin =
        peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
    ASSERT_TRUE(admin);
    const qint32 quietID = TT_GetChannelIDFromPath(admin->instance(), "/Quiet/");
    const qint32 lobbyID = TT_GetChannelIDFromPath(admin->instance(), "/Lobby/");
    ASSERT_GT(quietID, 0);
    const struct
    {
        const char *name;
        std::function<void()> act;
        qint32 channelID;
    } cases[] = {
        {"moved there",
         [&] {
             qint32 annID = 0;
             ASSERT_TRUE(waitUntil([&] { return (annID = admin->userIDByName(QStringLiteral("ann"))) > 0; }));
             ASSERT_TRUE(admin->command(TT_DoMoveUser(admin->instance(), annID, quietID)));
         },
         quietID},
        {"joined it",
         [&] { ASSERT_FALSE(runAndWait([&](auto done) { m_controller->joinChannel(quietID, QString(), done); })); },
         quietID},
        {"its rule changed",
         [&] {
             Channel lobby{};
             ASSERT_TRUE(TT_GetChannel(admin->instance(), lobbyID, &lobby));
             lobby.uChannelType |= CHANNEL_NO_RECORDING;
             ASSERT_TRUE(admin->command(TT_DoUpdateChannel(admin->instance(), &lobby)));
         },
         lobbyID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
        m_delegate->interruptions.clear();
        const MuxedStart mixed = startMuxed();
        ASSERT_FALSE(mixed.error);
        ASSERT_FALSE(startSeparate());
        const qint64 mixedSize = fileSize(QDir(m_recordings).filePath(*mixed.fileName));

        c.act();
        ASSERT_TRUE(waitUntil([&] { return !m_delegate->interruptions.isEmpty(); }));
        const RecordingInterruption interruption = m_delegate->interruptions.first();
        EXPECT_EQ(interruption.message, qtTrId("recording.interrupted.channelForbids"));
        EXPECT_TRUE(interruption.channelForbidsRecording);
        EXPECT_EQ(interruption.channelID, c.channelID);
        EXPECT_FALSE(interruption.stillRecording);
        ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
            return s.currentChannelID == c.channelID && !s.recordingActive;
        }));

        // What is said there is not written, neither mixed nor per user.
        const QString path = QDir(m_recordings).filePath(*mixed.fileName);
        const qint64 stoppedAt = fileSize(path);
        EXPECT_GE(stoppedAt, mixedSize);
        {
            const std::unique_ptr<PeerClient> bob =
                talker(c.channelID == quietID ? QStringLiteral("/Quiet/") : QStringLiteral("/Lobby/"));
            talkTone(bob->instance(), 600);
            waitUntil([] { return false; }, 800);
        }
        EXPECT_EQ(fileSize(path), stoppedAt);
        EXPECT_TRUE(userFiles().isEmpty()) << userFiles().join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(QDir(m_recordings).entryList(QDir::Files).size(), 1) << "no new mixed file either";
        EXPECT_EQ(m_delegate->interruptions.size(), 1);
        m_controller->disconnectSynchronously();
        ASSERT_TRUE(QDir(m_recordings).removeRecursively() && QDir().mkpath(m_recordings));
    }
}

// The user stops recording while the mixed recording is on its way into the
// next channel: the stop stands, no new file starts after it.
TEST_F(RecordingControllerTest, AStopJustAfterAChannelChangeIsNotUndoneByTheRestart)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    ASSERT_FALSE(startMuxed().error);
    const std::unique_ptr<PeerClient> observer = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    const qint32 secretID = TT_GetChannelIDFromPath(observer->instance(), "/Secret/");
    bool joined = false, stopped = false;
    m_controller->joinChannel(secretID, QStringLiteral("sesame"), [&](const auto &) { joined = true; });
    m_controller->stopMuxedRecording([&] { stopped = true; });
    ASSERT_TRUE(waitUntil([&] { return joined && stopped; }));
    // A restart would have run by the time a later command is answered.
    EXPECT_FALSE(runAndWait([&](auto done) { m_controller->changeNickname(QStringLiteral("Ann"), done); }));
    EXPECT_FALSE(m_delegate->last().recordingActive);
    EXPECT_EQ(QDir(m_recordings).entryList(QDir::Files).size(), 1);
}

// A connection lost while recording ends the recording; with a reconnection
// under way no alert says the session ended, so the recording's end is told.
TEST_F(RecordingControllerTest, ALostConnectionEndsTheRecordingAndSaysSo)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    ASSERT_FALSE(startSeparate());
    m_server->stop();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1; }));
    ASSERT_EQ(m_delegate->interruptions.size(), 1);
    EXPECT_EQ(m_delegate->interruptions.first().message, qtTrId("recording.interrupted.connectionLost"));
    EXPECT_FALSE(m_delegate->interruptions.first().stillRecording);
}

// Someone logs in while the folder is gone, after another user's lost file
// was told already ("each user's next talk starts a new file"): that user has
// no file at all, and is named all the same. Once the folder is back, that
// user's next talk is recorded.
TEST_F(RecordingControllerTest, AUserWhoCannotBeRecordedWhenLoggingInIsNamedAndTakenOnceTheFolderIsBack)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const std::unique_ptr<PeerClient> bob = talker(QStringLiteral("/Lobby/"));
    ASSERT_FALSE(startSeparate());
    ASSERT_TRUE(QDir(m_recordings).removeRecursively());
    talkTone(bob->instance(), 400);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->interruptions.isEmpty(); }));
    ASSERT_EQ(m_delegate->interruptions.first().message,
              qtTrId("recording.interrupted.userFileFailed").arg(QDir::toNativeSeparators(m_recordings)));

    const std::unique_ptr<PeerClient> carol =
        peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    ASSERT_TRUE(carol);
    EXPECT_TRUE(waitUntil([&] { return m_delegate->interruptions.size() == 2; })) << "Carol is not named";
    if (m_delegate->interruptions.size() == 2) {
        EXPECT_EQ(m_delegate->interruptions.last().message,
                  qtTrId("recording.interrupted.userNotRecorded")
                      .arg(QStringLiteral("Carol"), QDir::toNativeSeparators(m_recordings)));
        EXPECT_TRUE(m_delegate->interruptions.last().stillRecording);
    }

    ASSERT_TRUE(QDir().mkpath(m_recordings));
    ASSERT_TRUE(carol->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(TT_InitSoundInputDevice(carol->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
    talkTone(carol->instance(), 800);
    EXPECT_TRUE(waitUntil([&] { return userFiles().join(QLatin1Char(',')).contains(QStringLiteral("carol")); }))
        << "Carol's talk is not recorded: " << userFiles().join(QLatin1Char(',')).toStdString();
    stopBoth();
}

// The mixed recording cannot follow the user into the next channel (its
// folder is gone): it has stopped, and the user hears why, besides the
// status line; with each user recorded as well, the words say that this goes on.
TEST_F(RecordingControllerTest, AMixedRecordingThatCannotFollowIntoTheNextChannelIsTold)
{
    const std::unique_ptr<PeerClient> observer = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    const qint32 secretID = TT_GetChannelIDFromPath(observer->instance(), "/Secret/");
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "each user recorded too" : "mixed only");
        connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
        m_delegate->interruptions.clear();
        ASSERT_FALSE(startMuxed().error);
        if (separate) {
            ASSERT_FALSE(startSeparate());
        }
        ASSERT_TRUE(QDir(m_recordings).removeRecursively());
        ASSERT_FALSE(
            runAndWait([&](auto done) { m_controller->joinChannel(secretID, QStringLiteral("sesame"), done); }));

        ASSERT_TRUE(waitUntil([&] { return !m_delegate->interruptions.isEmpty(); }));
        const char *const words = separate ? "recording.interrupted.restartFailedSeparateGoesOn"
                                           : "recording.interrupted.restartFailed";
        EXPECT_EQ(m_delegate->interruptions.first().message.toStdString(),
                  qtTrId(words).arg(qtTrId("recording.error.startFailed")).toStdString());
        EXPECT_EQ(m_delegate->interruptions.first().stillRecording, separate);
        EXPECT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
            return s.currentChannelID == secretID && s.recordingActive == separate
                && s.audioStatusText.contains(qtTrId("connectedServer.audio.status.recordingRestartFailed"));
        }));
        m_controller->disconnectSynchronously();
        ASSERT_TRUE(QDir().mkpath(m_recordings));
    }
}
