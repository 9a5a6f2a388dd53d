// Voice end to end: SDK instances talking through the in-process server.
#include "SdkClient.h"
#include "TestServer.h"
#include "VoiceTestSupport.h"
#include "sdk/voice/ToneAnalysis.h"
#include "support/FileSizeLimit.h"

#include "voice/OpusVoiceEncoder.h"
#include "voice/VoicePacket.h"
#include "protocol/Message.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace voicetest;

// Each test gets a new fixture with its own server and two logged-in clients. Alice is the usual
// talker and Bob the usual listener. Neither is in a channel yet, so a test that wants voice to
// flow joins them itself. A failed ASSERT in SetUp keeps the test body from running.
class VoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(alice.connectAndLogin(server.port(), QStringLiteral("alice"), QStringLiteral("alicepw"),
                                          QStringLiteral("Alice")));
        ASSERT_TRUE(bob.connectAndLogin(server.port(), QStringLiteral("bob"), QStringLiteral("bobpw"),
                                        QStringLiteral("Bob")));
        // talk() ignores the result of TT_InsertAudioBlock, so without an open virtual input a
        // tone would vanish silently and show up only as a listener hearing nothing. Bob gets no
        // input device, as he never talks.
        ASSERT_TRUE(TT_InitSoundInputDevice(alice.tt(), TT_SOUNDDEVICE_ID_VIRTUAL));
    }

    bool joinLobby(SdkClient &client) { return client.join(QStringLiteral("/Lobby/")); }

    // Returns the server's counters as this client sees them. Old events are drained first, so
    // that the answer to an earlier query is not taken for this one. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value. Without an answer the test has
    // already failed and gets zeroed statistics.
    ServerStatistics serverStats(SdkClient &admin)
    {
        admin.drain();
        EXPECT_GT(TT_DoQueryServerStats(admin.tt()), 0);
        const std::optional<TTMessage> stats = admin.waitFor(TT_EVENT_SERVER_STATISTICS);
        EXPECT_TRUE(stats.has_value());
        return stats ? stats->serverstatistics : ServerStatistics{};
    }

    // Members are destroyed in reverse order, so the clients declared below go away while the
    // server still exists.
    TestServer server;
    SdkClient alice;
    SdkClient bob;
};

TEST_F(VoiceTest, ToneReachesTheOtherClientsPlaybackUserBlocksAndRecordings)
{
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    // The output device is optional: without one Bob's audio blocks and recordings are checked all
    // the same. With one, the same talk also runs through real playback.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        INT32 input = 0, output = 0;
        ASSERT_TRUE(TT_GetDefaultSoundDevices(&input, &output));
        ASSERT_TRUE(TT_InitSoundOutputDevice(bob.tt(), output));
    }
    QTemporaryDir folder;
    const QString wavePath = folder.filePath(QStringLiteral("mixed.wav"));
    const QString oggPath = folder.filePath(QStringLiteral("mixed.ogg"));
    Channel lobby{};
    ASSERT_TRUE(TT_GetChannel(bob.tt(), TT_GetMyChannelID(bob.tt()), &lobby));
    // The last argument picks the file format: 2 gives the WAV read back below, 1 the Ogg of the
    // other listener.
    ASSERT_TRUE(TT_StartRecordingMuxedStreams(bob.tt(), 5, &lobby.audiocodec, wavePath.toUtf8().constData(), 2));
    SdkClient other; // a second mixed recording, in Ogg, from a third listener
    ASSERT_TRUE(other.connectAndLogin(server.port(), QStringLiteral("admin"), QStringLiteral("adminpw")));
    ASSERT_TRUE(joinLobby(other));
    ASSERT_TRUE(TT_StartRecordingMuxedStreams(other.tt(), 5, &lobby.audiocodec, oggPath.toUtf8().constData(), 1));
    // Drops what the logins and joins left in the queue, so the state changes checked below stem
    // from the talk.
    bob.drain();

    // Two views of one talk at one client: the mix of all users and Alice alone. With a single
    // talker both must carry the tone at the same level.
    Collector mixed{bob.tt(), TT_MUXED_USERID};
    Collector user{bob.tt(), alice.myId()};
    runTone(alice.tt(), {&mixed, &user});
    // Both files are read below, so the recordings end first. A TRUE here also shows that neither
    // had ended early by an error.
    ASSERT_TRUE(TT_StopRecordingMuxedAudioFile(bob.tt()));
    ASSERT_TRUE(TT_StopRecordingMuxedAudioFile(other.tt()));
    // The result is not checked, since no device was opened on a machine without audio outputs and
    // closing then returns FALSE.
    TT_CloseSoundOutputDevice(bob.tt());

    // runTone inserts at 44100 Hz by default, so blocks at 48000 Hz show that the voice took on
    // the codec's rate on the way.
    EXPECT_EQ(mixed.sampleRate, 48000);
    EXPECT_EQ(mixed.channels, 1); // the channel codec's
    expectTone(mixed, kToneRms);
    expectTone(user, kToneRms);
    EXPECT_TRUE(bob.waitFor(TT_EVENT_USER_AUDIOBLOCK, [](const TTMessage &m) { return m.nSource == TT_MUXED_USERID; }));

    // Talking shows in the user state, each change with event 500.
    const INT32 aliceId = alice.myId();
    EXPECT_TRUE(bob.waitFor(TT_EVENT_USER_STATECHANGE, [&](const TTMessage &m) {
        return m.nSource == aliceId && (m.user.uUserState & USERSTATE_VOICE);
    }));
    EXPECT_TRUE(bob.waitFor(TT_EVENT_USER_STATECHANGE, [&](const TTMessage &m) {
        return m.nSource == aliceId && !(m.user.uUserState & USERSTATE_VOICE);
    }));

    // What arrived of her voice is counted: over a second of 20 ms packets.
    UserStatistics heard{};
    ASSERT_TRUE(TT_GetUserStatistics(bob.tt(), aliceId, &heard));
    // 1200 ms of tone in 20 ms packets makes 60. Half of them, 30, is the bound, so that a stalled
    // machine does not fail the test here.
    EXPECT_GT(heard.nVoicePacketsRecv, kToneMs / 20 / 2);
    EXPECT_GE(heard.nVoicePacketsLost, 0);
    EXPECT_LT(heard.nVoicePacketsLost + heard.nVoicePacketsLate, heard.nVoicePacketsRecv);
    UserStatistics silent{};
    ASSERT_TRUE(TT_GetUserStatistics(alice.tt(), bob.myId(), &silent));
    // Bob never talked, so a count here would mean that packets are credited to the wrong user.
    EXPECT_EQ(silent.nVoicePacketsRecv, 0);

    // The WAV file holds the channel's conference at the codec's format.
    expectTone(waveSamples(wavePath).signal(), 48000, kToneRms, mixed.lateWindows);
    // The Ogg file is not decoded. Its size shows that more than a few headers were written, and
    // the four bytes read below are the mark every Ogg page starts with.
    EXPECT_GT(QFileInfo(oggPath).size(), 1000);
    QFile ogg(oggPath);
    ASSERT_TRUE(ogg.open(QIODevice::ReadOnly));
    EXPECT_EQ(ogg.read(4), QByteArray("OggS"));
}

TEST_F(VoiceTest, RecordingFormatsOtherThanWaveAndOggFail)
{
    QTemporaryDir folder;
    Channel lobby{};
    // Bob has not joined a channel in this test, so the codec comes from the lobby looked up by
    // path rather than from his own channel.
    ASSERT_TRUE(TT_GetChannel(bob.tt(), TT_GetChannelIDFromPath(bob.tt(), "/Lobby/"), &lobby));
    // Each format gets a path of its own, f0.mp3, f3.mp3 and so on, so a file left behind by one
    // refused call cannot be mistaken for another's.
    for (AudioFileFormat format : {0u, 3u, 8u, 99u}) {
        const QString path = folder.filePath(QStringLiteral("f%1.mp3").arg(format));
        EXPECT_FALSE(TT_StartRecordingMuxedStreams(bob.tt(), 5, &lobby.audiocodec, path.toUtf8().constData(), format));
        EXPECT_FALSE(QFile::exists(path));
    }
    // Format 2 is a valid one, so here it is the missing directory that makes the start fail.
    EXPECT_FALSE(TT_StartRecordingMuxedStreams(bob.tt(), 5, &lobby.audiocodec,
                                               folder.filePath(QStringLiteral("no/such/dir.wav")).toUtf8().constData(), 2));
    // No start above succeeded, so there is nothing to stop and the call must say so.
    EXPECT_FALSE(TT_StopRecordingMuxedAudioFile(bob.tt()));
}

// Runs one talk for each combination of volume and mute on the listener's side and compares the
// level of the mix. Volume 1000 leaves the level as it is: kToneRms is 8000 / √2, about 5657, so
// 500 must give about 2828 and 2000 about 11314. Doubled, the peak of 16000 still fits 16-bit
// samples, so clipping does not distort the result.
TEST_F(VoiceTest, PerUserAndMasterSettingsChangeWhatArrives)
{
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    const INT32 aliceId = alice.myId();
    struct Case
    {
        const char *name;
        int userVolume;
        bool userMute;
        int masterVolume;
        bool masterMute;
        double expectedRms; // 0: silence
    };
    const Case cases[] = {
        {"half user volume", 500, false, 1000, false, kToneRms / 2},
        {"user muted", 1000, true, 1000, false, 0},
        {"double master volume", 1000, false, 2000, false, kToneRms * 2},
        {"master muted", 1000, false, 1000, true, 0},
    };
    // All four settings are written in each round, so nothing carries over from the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TT_SetUserVolume(bob.tt(), aliceId, STREAMTYPE_VOICE, c.userVolume));
        ASSERT_TRUE(TT_SetUserMute(bob.tt(), aliceId, STREAMTYPE_VOICE, c.userMute));
        ASSERT_TRUE(TT_SetSoundOutputVolume(bob.tt(), c.masterVolume));
        ASSERT_TRUE(TT_SetSoundOutputMute(bob.tt(), c.masterMute));
        Collector mixed{bob.tt(), TT_MUXED_USERID};
        runTone(alice.tt(), {&mixed});
        // 4800 samples are 0.1 s of the mono 48 kHz mix. Without this check the muted cases would
        // pass even if no blocks had arrived at all, since the peak of nothing is 0.
        ASSERT_GT(mixed.samples.size(), std::size_t(4800)); // playback ran
        // Silence needs its own check, because expectTone demands windows in which the tone is
        // heard. A peak below 50 leaves room for tiny residues, against 8000 for the tone at
        // normal volume.
        if (c.expectedRms == 0)
            EXPECT_LT(mixed.peak(), 50);
        else
            expectTone(mixed, c.expectedRms);
    }
}

// Alice creates a stereo channel by joining one that does not exist yet, and Bob then lets her
// voice through on the first channel only. The tone must be there at full level, and the second
// channel must be nearly silent.
TEST_F(VoiceTest, StereoSwitchesPlaceTheVoiceInAStereoChannel)
{
    Channel stereo{};
    stereo.nParentID = TT_GetRootChannelID(alice.tt());
    std::strcpy(stereo.szName, "Stereo");
    stereo.audiocodec.nCodec = OPUS_CODEC;
    stereo.audiocodec.opus = OpusCodec{48000, 2, OPUS_APPLICATION_AUDIO, 10, TRUE, FALSE, 96000, TRUE, FALSE, 20, 20};
    ASSERT_TRUE(alice.succeeds(TT_DoJoinChannel(alice.tt(), &stereo)));
    // Alice's join succeeding does not mean that Bob has heard of the channel yet. He waits for
    // its announcement before he joins it by id.
    ASSERT_TRUE(bob.waitFor(TT_EVENT_CHANNEL_NEW, [](const TTMessage &m) {
        return std::strcmp(m.channel.szName, "Stereo") == 0;
    }));
    ASSERT_TRUE(bob.succeeds(TT_DoJoinChannelByID(bob.tt(), TT_GetMyChannelID(alice.tt()), "")));
    ASSERT_TRUE(TT_SetUserStereo(bob.tt(), alice.myId(), STREAMTYPE_VOICE, TRUE, FALSE));
    Collector mixed{bob.tt(), TT_MUXED_USERID};
    // The talk is inserted in stereo at the codec's own rate, unlike the mono 44.1 kHz default of
    // runTone.
    runTone(alice.tt(), {&mixed}, 48000, 2);
    // This has to be fatal: the checks below split the samples by channel, and in a mono mix there
    // would be no second channel to look at.
    ASSERT_EQ(mixed.channels, 2);
    expectTone(mixed, kToneRms, 0);
    EXPECT_LT(tone::rms(tone::channel(mixed.samples, 2, 1)), 20);
}

TEST_F(VoiceTest, NoVoiceLeavesOutsideAChannel)
{
    SdkClient admin;
    ASSERT_TRUE(admin.connectAndLogin(server.port(), QStringLiteral("admin"), QStringLiteral("adminpw")));
    ASSERT_TRUE(joinLobby(bob));
    // The intercept gives the admin a way to hear Alice without sharing a channel with her, so
    // silence there is not just due to being elsewhere.
    ASSERT_TRUE(admin.succeeds(TT_DoSubscribe(admin.tt(), alice.myId(), SUBSCRIBE_INTERCEPT_VOICE)));
    Collector heard{bob.tt(), TT_MUXED_USERID};
    Collector intercepted{admin.tt(), TT_MUXED_USERID};
    runTone(alice.tt(), {&heard, &intercepted});
    EXPECT_LT(heard.peak(), 50);
    EXPECT_LT(intercepted.peak(), 50);
    // Silent listeners alone could also mean that the voice was lost on the way. The server's own
    // count of received voice bytes must be zero too.
    EXPECT_EQ(serverStats(admin).nVoiceBytesRX, 0);

    // The same talk from inside the channel does arrive: the path itself works.
    ASSERT_TRUE(joinLobby(alice));
    // runTone clears the collector first, so the peak checked next comes from this talk alone. It
    // only has to pass 2000, a quarter of the tone's amplitude, as this is about arrival and not
    // about level.
    runTone(alice.tt(), {&heard});
    EXPECT_GT(heard.peak(), 2000);
    EXPECT_GT(serverStats(admin).nVoiceBytesRX, 0);
}

// One talk is heard by four clients at once, each with a different subscription, so the
// expectations are compared under the same conditions. Every subscription is confirmed before the
// tone starts, or its first packets would still follow the old state.
TEST_F(VoiceTest, SubscriptionsDecideWhoHears)
{
    SdkClient admin; // in another channel: hears only through the intercept
    ASSERT_TRUE(admin.connectAndLogin(server.port(), QStringLiteral("admin"), QStringLiteral("adminpw")));
    ASSERT_TRUE(admin.join(QStringLiteral("/Secret/"), QStringLiteral("pw")));
    SdkClient carol; // in the channel with the default subscriptions
    ASSERT_TRUE(carol.connectAndLogin(server.port(), QString(), QString(), QStringLiteral("Carol")));
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    ASSERT_TRUE(joinLobby(carol));
    const INT32 aliceId = alice.myId();
    ASSERT_TRUE(bob.succeeds(TT_DoUnsubscribe(bob.tt(), aliceId, SUBSCRIBE_VOICE)));
    ASSERT_TRUE(admin.succeeds(TT_DoSubscribe(admin.tt(), aliceId, SUBSCRIBE_INTERCEPT_VOICE)));
    ASSERT_TRUE(alice.succeeds(TT_DoSubscribe(alice.tt(), aliceId, SUBSCRIBE_VOICE))); // hear myself

    Collector unsubscribed{bob.tt(), TT_MUXED_USERID};
    Collector subscribed{carol.tt(), TT_MUXED_USERID};
    Collector interceptor{admin.tt(), TT_MUXED_USERID};
    Collector myself{alice.tt(), TT_MUXED_USERID};
    runTone(alice.tt(), {&unsubscribed, &subscribed, &interceptor, &myself});
    EXPECT_LT(unsubscribed.peak(), 50);
    expectTone(subscribed, kToneRms);
    expectTone(interceptor, kToneRms);
    expectTone(myself, kToneRms);
}

// A session speaking the protocol by hand sends voice datagrams with a wrong token, then with its
// own token but Alice's user id, and last honestly. Alice is silent throughout, so what Bob hears
// can only come from these datagrams.
TEST_F(VoiceTest, ServerDropsForgedDatagrams)
{
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    const INT32 lobbyId = TT_GetMyChannelID(bob.tt());

    // A raw session that knows its own token only.
    QTcpSocket control;
    control.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(control.waitForConnected(5000));
    // Returns the next message of the given name and discards all lines before it, unparsable ones
    // included. Callers must therefore ask for messages in the order the server sends them. Gives
    // up after 200 lines, or once 5 s pass without new data.
    auto readLine = [&](const char *name) -> std::optional<protocol::Message> {
        for (int i = 0; i < 200; ++i) {
            while (!control.canReadLine())
                if (!control.waitForReadyRead(5000))
                    return std::nullopt;
            auto m = protocol::Message::parse(control.readLine().trimmed());
            if (m && m->name() == name)
                return m;
        }
        return std::nullopt;
    };
    const auto welcome = readLine("welcome");
    ASSERT_TRUE(welcome);
    // The voice port is not fixed; the server tells it in its greeting, before the login.
    const quint16 udpPort = quint16(welcome->integer("udpPort"));
    control.write(protocol::Message(QByteArray("login")).setInteger("id", 1).setString("nickname", "Mallory")
                      .setString("username", "").setString("password", "").serialize());
    // "loggedIn" is read before "ok", because waiting for "ok" first would throw away the message
    // that carries the token.
    const auto loggedIn = readLine("loggedIn");
    ASSERT_TRUE(loggedIn);
    const auto token = voice::VoicePacket::tokenFromHex(loggedIn->string("sessionToken"));
    ASSERT_TRUE(token);
    ASSERT_TRUE(readLine("ok"));
    control.write(protocol::Message(QByteArray("join")).setInteger("id", 2).setInteger("channelId", lobbyId).serialize());
    ASSERT_TRUE(readLine("ok"));

    voice::OpusVoiceSettings settings;
    settings.frameSizeMSec = 20;
    auto encoder = voice::OpusVoiceEncoder::create(settings);
    ASSERT_TRUE(encoder);
    // One packet's worth of tone: 960 samples at 48000 Hz are the 20 ms set for the encoder above.
    const std::vector<std::int16_t> frame = tone::sine(kToneHz, 48000, 960, 1, kAmplitude);
    // Sends 50 packets of 20 ms, one second of talk, paced in real time, with the last one marked
    // as the end. The sequence restarts at 0 on each call, so each call is given a stream id of
    // its own. The encoder is shared between calls, which works because they never overlap:
    // heardDuring joins its thread before it returns.
    auto sendTalk = [&](const voice::VoicePacket::SessionToken &t, std::int32_t claimedSender, std::uint32_t stream) {
        QUdpSocket udp;
        for (std::uint32_t seq = 0; seq < 50; ++seq) {
            voice::VoicePacket p;
            p.sessionToken = t;
            p.senderUserId = claimedSender;
            p.channelId = lobbyId;
            p.streamId = stream;
            p.sequence = seq;
            p.sampleRate = 48000;
            p.channels = 1;
            p.frameSamples = 960;
            p.payload = encoder->encode(frame).value_or(QByteArray());
            p.endOfStream = seq == 49;
            udp.writeDatagram(p.serialize(), QHostAddress::LocalHost, udpPort);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    // Returns the peak of what Bob hears while `send` runs on its own thread. For talk that must
    // stay silent it listens for 1800 ms, longer than the one second of sending. With `enough` it
    // stops as soon as the peak passes that value and waits up to 15 s for it.
    auto heardDuring = [&](auto &&send, std::optional<int> enough = std::nullopt) {
        Collector c{bob.tt(), TT_MUXED_USERID};
        TT_EnableAudioBlockEvent(bob.tt(), TT_MUXED_USERID, STREAMTYPE_VOICE, TRUE);
        // Blocks left over from the previous call are fetched and thrown away, or its sound would
        // count as heard in this one.
        c.poll();
        c.samples.clear();
        std::thread thread(send);
        c.listen(std::chrono::milliseconds(1800), enough);
        thread.join();
        // Listening may end before the sender does, so the blocks that came meanwhile are fetched
        // before the peak is taken.
        c.poll();
        return c.peak();
    };
    voice::VoicePacket::SessionToken wrong = *token;
    // Flipping some bits of one byte gives a token of the right form that surely differs from the
    // real one.
    wrong[0] ^= 0x5a;
    EXPECT_LT(heardDuring([&] { sendTalk(wrong, 0, 1); }), 50) << "unknown token";
    EXPECT_LT(heardDuring([&] { sendTalk(*token, alice.myId(), 2); }), 50) << "own token, spoofed sender";
    // The counterpart of the two silent cases: the same code with the right token and sender 0 is
    // heard, so it was the forged fields that kept the others out.
    EXPECT_GT(heardDuring([&] { sendTalk(*token, 0, 3); }, 2000), 2000) << "the honest packets do arrive";
}

TEST_F(VoiceTest, PerUserRecordingKeepsUnsafeNamesInsideTheFolder)
{
    SdkClient evil;
    // The nickname holds both kinds of path separator and steps up the tree. If it went into a
    // file name as it stands, the file would end up outside the chosen folder.
    ASSERT_TRUE(evil.connectAndLogin(server.port(), QString(), QString(), QStringLiteral("../../evil/..\\name")));
    ASSERT_TRUE(TT_InitSoundInputDevice(evil.tt(), TT_SOUNDDEVICE_ID_VIRTUAL));
    ASSERT_TRUE(joinLobby(evil));
    ASSERT_TRUE(joinLobby(bob));
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("recordings"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(TT_SetUserMediaStorageDirEx(bob.tt(), evil.myId(), folder.toUtf8().constData(), nullptr, 2, 100));
    Collector mixed{bob.tt(), TT_MUXED_USERID};
    runTone(evil.tt(), {&mixed});
    ASSERT_TRUE(TT_SetUserMediaStorageDir(bob.tt(), evil.myId(), "", nullptr, 2));

    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".wav")));
    EXPECT_TRUE(files[0].contains(QStringLiteral("name")));
    // The recordings folder sits one level down in a fresh directory, so a file that climbed one
    // level would show up here as a second entry.
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"recordings"});
    // Mono 16-bit audio at 48 kHz takes 96000 bytes a second, so the file must hold at least about
    // half a second of the 1.2 s talk.
    EXPECT_GT(QFileInfo(QDir(folder).filePath(files[0])).size(), 48000);
    // The folder exists and was accepted above, so only the format 5 is left as the reason to
    // refuse.
    EXPECT_FALSE(TT_SetUserMediaStorageDirEx(bob.tt(), evil.myId(), folder.toUtf8().constData(), nullptr, 5, 0));
}

TEST_F(VoiceTest, AFailingRecordingIsReportedWithEvent560)
{
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    Channel lobby{};
    ASSERT_TRUE(TT_GetChannel(bob.tt(), TT_GetMyChannelID(bob.tt()), &lobby));
    QTemporaryDir folder;
    // A short path comes back whole. A path longer than the event's field is
    // cut to 511 bytes, never inside a character: here the cut falls inside
    // an "é" (two bytes), which is left out entirely.
    QString longFolder = folder.path();
    QByteArray padding;
    for (;;) {
        // Each of the two directory names has 120 characters of two bytes, 240 bytes, which stays
        // below the usual limit of 255 bytes for one name while making the whole path long enough.
        longFolder = folder.filePath(QString::fromLatin1(padding) + QString(120, QChar(0xE9)) + QLatin1Char('/')
                                     + QString(120, QChar(0xE9)));
        // 0xC3 is the first byte of "é" in UTF-8. With it at index 510, a plain cut to 511 bytes
        // would keep half a character, so the expected text has 510 bytes. Each added 'x' moves
        // the characters on by one byte, which turns a second byte at that index into a first one.
        if (uchar(longFolder.toUtf8().at(510)) == 0xC3)
            break;
        padding += 'x';
    }
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const struct
    {
        QString path;
        QByteArray reported;
    } cases[] = {
        {folder.filePath(QStringLiteral("full.wav")), folder.filePath(QStringLiteral("full.wav")).toUtf8()},
        {longFolder + QStringLiteral("/full.wav"), longFolder.toUtf8().left(510)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_TRUE(TT_StartRecordingMuxedStreams(bob.tt(), 5, &lobby.audiocodec, c.path.toUtf8().constData(), 2));
        // A disk that fills up: files of this process may not grow past 32 KiB for a while.
        std::optional<TTMessage> failed;
        {
            // At 96000 bytes a second the WAV file reaches 32 KiB after about a third of a second,
            // well inside the 1.2 s tone. The limit holds until the end of this block, so the
            // event is waited for while it is still in force.
            FileSizeLimit full(32 * 1024);
            ASSERT_TRUE(full.active());
            // No collectors are needed, as only the recording matters. runTone still waits for the
            // tone and its tail.
            runTone(alice.tt(), {});
            failed = bob.waitFor(TT_EVENT_USER_RECORD_MEDIAFILE);
        }
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->nSource, TT_MUXED_USERID) << "the mixed recording, not the own voice's file";
        EXPECT_EQ(failed->ttType, TTTYPE_MEDIAFILEINFO);
        EXPECT_EQ(failed->mediafileinfo.nStatus, MFS_ERROR);
        const QByteArray reported(failed->mediafileinfo.szFileName);
        // Compared with == inside EXPECT_TRUE so that a failure prints the lengths and the last
        // three bytes in hex, where a wrong cut shows, rather than two very long paths.
        EXPECT_TRUE(reported == c.reported) << reported.size() << " bytes ending in " << reported.right(3).toHex().data()
                                            << "; wanted " << c.reported.size() << " ending in "
                                            << c.reported.right(3).toHex().data();
        EXPECT_FALSE(TT_StopRecordingMuxedAudioFile(bob.tt())); // it ended already
    }
}

// A user's file that cannot be written (the folder moved away) is told with
// that user as the source and stops nothing else: the mixed recording goes
// on, and once the folder is back the user's next talk is recorded again.
TEST_F(VoiceTest, AUsersFailedFileNamesTheUserAndTheNextTalkIsRecordedAgain)
{
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    Channel lobby{};
    ASSERT_TRUE(TT_GetChannel(bob.tt(), TT_GetMyChannelID(bob.tt()), &lobby));
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("users"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The mixed file lies next to the users' folder and not in it, so removing that folder leaves
    // this recording alone.
    ASSERT_TRUE(TT_StartRecordingMuxedStreams(bob.tt(), 5, &lobby.audiocodec,
                                              parent.filePath(QStringLiteral("mixed.wav")).toUtf8().constData(), 2));
    ASSERT_TRUE(TT_SetUserMediaStorageDirEx(bob.tt(), alice.myId(), folder.toUtf8().constData(), nullptr, 2, 100));
    // The folder goes away only after it was accepted as the storage place, so the failure comes
    // from the talk and not from the setting.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    bob.drain();

    runTone(alice.tt(), {});
    const INT32 aliceId = alice.myId();
    const std::optional<TTMessage> failed = bob.waitFor(TT_EVENT_USER_RECORD_MEDIAFILE);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->nSource, aliceId);
    EXPECT_EQ(failed->mediafileinfo.nStatus, MFS_ERROR);
    // The name of the file inside the folder is not foretold, so only the folder part is compared.
    EXPECT_TRUE(QByteArray(failed->mediafileinfo.szFileName).startsWith(folder.toUtf8()));
    // On a busy machine a pause of more than the 100 ms stop delay splits the
    // talk, and each part is a talk of its own that fails while the folder is gone.
    while (const std::optional<TTMessage> again = bob.waitFor(TT_EVENT_USER_RECORD_MEDIAFILE, {}, 300)) {
        EXPECT_EQ(again->nSource, aliceId);
        EXPECT_EQ(again->mediafileinfo.nStatus, MFS_ERROR);
    }

    ASSERT_TRUE(QDir().mkpath(folder));
    runTone(alice.tt(), {});
    EXPECT_TRUE(TT_StopRecordingMuxedAudioFile(bob.tt())) << "the mixed recording was still running";
    ASSERT_TRUE(TT_SetUserMediaStorageDir(bob.tt(), aliceId, "", nullptr, 2));
    // One file, or one for each part of a talk split as above.
    EXPECT_GE(QDir(folder).entryList(QDir::Files).size(), 1) << "the next talk was not recorded";
    EXPECT_FALSE(bob.waitFor(TT_EVENT_USER_RECORD_MEDIAFILE, {}, 200)) << "nothing else failed";
}

// As above with nothing else recorded: between the two talks no file is open,
// so the engine's clock rests, and the next talk comes in a burst (a network
// that held it back), so its first tick already plays it. No tick in the
// silence saw the failed talk end; the next talk is recorded all the same.
TEST_F(VoiceTest, AUsersFailedTalkEndsInTheSilenceWhenNothingElseIsRecorded)
{
    ASSERT_TRUE(joinLobby(alice));
    ASSERT_TRUE(joinLobby(bob));
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("users"));
    ASSERT_TRUE(QDir().mkpath(folder));
    constexpr int kStopDelayMs = 1000; // as the application asks
    ASSERT_TRUE(
        TT_SetUserMediaStorageDirEx(bob.tt(), alice.myId(), folder.toUtf8().constData(), nullptr, 2, kStopDelayMs));
    // As in the test above, the folder vanishes after it was accepted, so the talk's file fails
    // and not the setting.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    bob.drain();

    runTone(alice.tt(), {});
    const std::optional<TTMessage> failed = bob.waitFor(TT_EVENT_USER_RECORD_MEDIAFILE);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->nSource, alice.myId());

    ASSERT_TRUE(QDir().mkpath(folder));
    // Silence past the stop delay: the failed talk is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopDelayMs + 300));
    constexpr int kRate = 48000, kBlocks = 60;
    // 480 samples for each of the 60 blocks: 28800 samples, or 0.6 s of tone.
    const std::vector<std::int16_t> tone = tone::sine(kToneHz, kRate, kRate / 100 * kBlocks, 1, kAmplitude);
    // Unlike talk(), this loop does not sleep between the blocks, which is what makes the talk
    // arrive as a burst.
    for (int block = 0; block < kBlocks; ++block) {
        AudioBlock audio{1, kRate, 1, const_cast<std::int16_t *>(tone.data()) + block * (kRate / 100), kRate / 100,
                         0, 0};
        ASSERT_TRUE(TT_InsertAudioBlock(alice.tt(), &audio));
    }
    // A null block marks the end of the talk, as talk() does after its last block.
    ASSERT_TRUE(TT_InsertAudioBlock(alice.tt(), nullptr));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The file appears some time after the burst was inserted, so the folder is polled for up to
    // 10 s. On a timeout the loop just ends, and the count of files below reports the failure.
    while (QDir(folder).entryList(QDir::Files).isEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(TT_SetUserMediaStorageDir(bob.tt(), alice.myId(), "", nullptr, 2));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << "the next talk was not recorded";
    // 44 bytes is the length of the WAV header, so a file of that size would hold no sound.
    EXPECT_GT(QFileInfo(QDir(folder).filePath(files[0])).size(), 44) << "audio after the header";
    EXPECT_FALSE(bob.waitFor(TT_EVENT_USER_RECORD_MEDIAFILE, {}, 200)) << "nothing else failed";
}

// Alice is in no channel here, so being accepted says only that the block is well formed and the
// input open, not that it was sent to anyone.
TEST_F(VoiceTest, InsertRefusesUnreadableBlocksAndAClosedInput)
{
    // Large enough for every case that reads it: the biggest needs 960 samples, the stereo one 441
    // * 2 = 882. A refusal is thus never due to a short buffer.
    std::vector<std::int16_t> samples(960 * 2, 0);
    struct Case
    {
        const char *name;
        int rate, channels, frames;
        bool data;
        bool accepted;
    };
    const Case cases[] = {
        {"mono 48 kHz", 48000, 1, 960, true, true},
        {"stereo 44.1 kHz", 44100, 2, 441, true, true},
        {"no samples", 48000, 1, 0, true, false},
        {"three channels", 48000, 3, 100, true, false},
        {"no rate", 0, 1, 960, true, false},
        {"no buffer", 48000, 1, 960, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioBlock block{};
        block.nStreamID = 1;
        block.nSampleRate = c.rate;
        block.nChannels = c.channels;
        block.nSamples = c.frames;
        block.lpRawAudio = c.data ? samples.data() : nullptr;
        EXPECT_EQ(TT_InsertAudioBlock(alice.tt(), &block), c.accepted ? TRUE : FALSE);
    }
    ASSERT_TRUE(TT_CloseSoundInputDevice(alice.tt()));
    AudioBlock block{1, 48000, 1, samples.data(), 960, 0, 0};
    EXPECT_FALSE(TT_InsertAudioBlock(alice.tt(), &block));
    // With the input closed even the null block that ends a talk is refused.
    EXPECT_FALSE(TT_InsertAudioBlock(alice.tt(), nullptr));
}

// Alice records the channel's mix and, under TT_LOCAL_USERID, her own voice. Nobody else is in the
// channel, so the tone in both files can only be her own.
TEST_F(VoiceTest, OwnVoiceIsInTheOwnRecordings)
{
    ASSERT_TRUE(joinLobby(alice));
    QTemporaryDir folder;
    const QString mixedPath = folder.filePath(QStringLiteral("mixed.wav"));
    const QString ownFolder = folder.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkpath(ownFolder));
    Channel lobby{};
    ASSERT_TRUE(TT_GetChannel(alice.tt(), TT_GetMyChannelID(alice.tt()), &lobby));
    ASSERT_TRUE(TT_StartRecordingMuxedStreams(alice.tt(), 5, &lobby.audiocodec, mixedPath.toUtf8().constData(), 2));
    ASSERT_TRUE(TT_SetUserMediaStorageDirEx(alice.tt(), TT_LOCAL_USERID, ownFolder.toUtf8().constData(), nullptr, 2,
                                            1000));
    runTone(alice.tt(), {});
    ASSERT_TRUE(TT_StopRecordingMuxedAudioFile(alice.tt()));
    // The 800 ms tail of runTone is shorter than the 1000 ms stop delay, so her file may still be
    // open at this point. The call comes before the folder is listed and the file is read.
    ASSERT_TRUE(TT_SetUserMediaStorageDir(alice.tt(), TT_LOCAL_USERID, "", nullptr, 2));

    const QStringList own = QDir(ownFolder).entryList(QDir::Files);
    ASSERT_EQ(own.size(), 1);
    // Both files are held to the same standard with no late windows excused: of the 60 windows of
    // 20 ms in the tone at least 56 must be heard.
    for (const QString &path : {mixedPath, QDir(ownFolder).filePath(own[0])}) {
        SCOPED_TRACE(path.toStdString());
        expectTone(waveSamples(path).signal(), 48000, kToneRms);
    }
}

// Works on the machine's real devices and so needs neither the server nor the logged-in clients of
// the fixture. It is skipped where no audio output exists.
TEST(SoundDeviceTest, ListsAndOpensTheSoundServersDevices)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no sound server reachable";
    INT32 count = 0;
    // Without a buffer the call only reports how many devices there are, which gives the size for
    // the second call.
    ASSERT_TRUE(TT_GetSoundDevices(nullptr, &count));
    ASSERT_GT(count, 1);
    // Two entries more than needed, so that the second call must bring `room` down from the
    // capacity to the number filled in.
    std::vector<SoundDevice> devices(std::size_t(count) + 2);
    INT32 room = count + 2;
    ASSERT_TRUE(TT_GetSoundDevices(devices.data(), &room));
    ASSERT_EQ(room, count);
    devices.resize(std::size_t(room));
    INT32 input = 0, output = 0;
    ASSERT_TRUE(TT_GetDefaultSoundDevices(&input, &output));

    // These point into `devices`, so they are set only after the resize above and the vector must
    // not grow while they are in use.
    const SoundDevice *defaultOutput = nullptr;
    const SoundDevice *inputOnly = nullptr;
    bool virtualListed = false;
    for (const SoundDevice &d : devices) {
        if (d.nDeviceID == output)
            defaultOutput = &d;
        if (d.nMaxOutputChannels == 0 && d.nDeviceID != TT_SOUNDDEVICE_ID_VIRTUAL)
            inputOnly = &d;
        virtualListed |= d.nDeviceID == TT_SOUNDDEVICE_ID_VIRTUAL;
    }
    ASSERT_NE(defaultOutput, nullptr);
    EXPECT_TRUE(virtualListed);
    EXPECT_GT(defaultOutput->nMaxOutputChannels, 0);
    EXPECT_EQ(QByteArray(defaultOutput->szDeviceID), QMediaDevices::defaultAudioOutput().id());

    SdkClient client;
    EXPECT_TRUE(TT_InitSoundOutputDevice(client.tt(), output));
    EXPECT_TRUE(TT_CloseSoundOutputDevice(client.tt()));
    // Nothing is open any more, so a second close must fail rather than pretend success.
    EXPECT_FALSE(TT_CloseSoundOutputDevice(client.tt()));
    EXPECT_TRUE(TT_InitSoundOutputDevice(client.tt(), output)); // again after a close
    EXPECT_TRUE(TT_RestartSoundSystem());
    // Succeeds only if the output opened before the restart still counts as open after it.
    EXPECT_TRUE(TT_CloseSoundOutputDevice(client.tt()));
    // Not every machine has a device that can only record, so this refusal is checked only where
    // one was found.
    if (inputOnly) {
        EXPECT_FALSE(TT_InitSoundOutputDevice(client.tt(), inputOnly->nDeviceID));
    }
    // The virtual device serves input only, and it is the only input accepted: a real input is
    // refused below. Where the default input is itself the virtual one, id 1 is tried in its
    // place.
    EXPECT_FALSE(TT_InitSoundOutputDevice(client.tt(), TT_SOUNDDEVICE_ID_VIRTUAL));
    EXPECT_FALSE(TT_InitSoundInputDevice(client.tt(), input == TT_SOUNDDEVICE_ID_VIRTUAL ? 1 : input));
}

} // namespace
