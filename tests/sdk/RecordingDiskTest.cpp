// Recordings through the SDK's calls on a disk that stalls: a slow disk
// loses none of the conference, and the calls that end a recording return
// with its file whole, or soon when the disk does not answer.
#include "SdkClient.h"
#include "TestServer.h"
#include "VoiceTestSupport.h"
#include "sdk/voice/RecordedFiles.h"
#include "support/SlowWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace voicetest;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A WAV file as a player sees it: the seconds its header gives, and whether
// the header covers every byte the file holds (it is patched on close).
struct WaveFile
{
    explicit WaveFile(const QString &path) : bytes(recorded::readAll(path)), seconds(recorded::waveSeconds(bytes)) {}
    bool whole() const
    {
        return seconds > 0 && qFromLittleEndian<quint32>(bytes.constData() + 40) == bytes.size() - 44;
    }

    QByteArray bytes;
    double seconds = -1;
};

// Waits until the file is finished: whole, and no longer growing (its
// header is whole after every second of audio too, while more is written).
bool finishes(const QString &path)
{
    qint64 size = -1;
    auto since = Clock::now();
    return waitUntil([&] {
        const WaveFile file(path);
        if (!file.whole() || file.bytes.size() != size) {
            size = file.whole() ? file.bytes.size() : -1;
            since = Clock::now();
            return false;
        }
        return secondsSince(since) > 0.5;
    });
}

class RecordingDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(alice.connectAndLogin(server.port(), QStringLiteral("alice"), QStringLiteral("alicepw"),
                                          QStringLiteral("Alice")));
        ASSERT_TRUE(TT_InitSoundInputDevice(alice.tt(), TT_SOUNDDEVICE_ID_VIRTUAL));
        ASSERT_TRUE(alice.join(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { slowwrite::clear(); }

    // Bob, in the lobby, records it into `name`.
    std::unique_ptr<SdkClient> recordingListener(const QString &name)
    {
        auto bob = std::make_unique<SdkClient>();
        EXPECT_TRUE(bob->connectAndLogin(server.port(), QStringLiteral("bob"), QStringLiteral("bobpw"),
                                         QStringLiteral("Bob")));
        EXPECT_TRUE(bob->join(QStringLiteral("/Lobby/")));
        Channel lobby{};
        EXPECT_TRUE(TT_GetChannel(bob->tt(), TT_GetMyChannelID(bob->tt()), &lobby));
        EXPECT_TRUE(TT_StartRecordingMuxedStreams(bob->tt(), 5, &lobby.audiocodec,
                                                  folder.filePath(name).toUtf8().constData(), 2));
        return bob;
    }

    TestServer server;
    SdkClient alice;
    QTemporaryDir folder;
};

// A recording ends, by its stop or by the session's end, while a write hangs
// on the disk: the call waits for the writes, so the file is whole when it
// returns, as long as the disk answers within about three seconds; a disk
// that takes longer is not waited for, and the file is finished, whole, once
// it answers.
TEST_F(RecordingDiskTest, TheEndOfARecordingWaitsForItsWritesOnlyAWhile)
{
    const struct
    {
        const char *name;
        bool disconnects;
        int answersAfterMs;
    } cases[] = {
        {"stopped, the disk answering after two seconds", false, 2000},
        {"disconnected, the disk answering after two seconds", true, 2000},
        {"stopped, the disk answering after six seconds", false, 6000},
        {"disconnected, the disk answering after six seconds", true, 6000},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("%1.wav").arg(++number));
        std::unique_ptr<SdkClient> bob = recordingListener(QFileInfo(path).fileName());
        std::thread talking([&] { talk(alice.tt(), 48000, 1, 2500); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        slowwrite::holdNext(folder.path());
        ASSERT_TRUE(waitUntil([] { return slowwrite::holding(); }));
        const auto heldAt = Clock::now();
        const qint64 writtenBeforeHold = recorded::readAll(path).size();
        std::thread disk([&] {
            std::this_thread::sleep_until(heldAt + std::chrono::milliseconds(c.answersAfterMs));
            slowwrite::release();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));

        const auto before = Clock::now();
        if (c.disconnects)
            EXPECT_TRUE(TT_Disconnect(bob->tt()));
        else
            EXPECT_TRUE(TT_StopRecordingMuxedAudioFile(bob->tt()));
        const double waited = secondsSince(before);
        const WaveFile atReturn(path);
        disk.join();
        talking.join();
        EXPECT_LT(waited, 4.5) << "waited for a disk that did not answer";
        if (c.answersAfterMs < 3000) {
            EXPECT_TRUE(atReturn.whole()) << "returned before the file was closed";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(WaveFile(path).bytes.size(), atReturn.bytes.size()) << "written after the call returned";
        }
        ASSERT_TRUE(finishes(path)) << "never finished";
        // What was recorded while the write hung reached the file: more
        // than a few ticks, however busy the machine.
        EXPECT_GT(WaveFile(path).bytes.size() - writtenBeforeHold, 48000 * 2 / 10) << "the audio held was lost";
        EXPECT_FALSE(bob->waitFor(TT_EVENT_USER_RECORD_MEDIAFILE, {}, 100)) << "a failure was told";
    }
}

// The conference recorded for half a minute while Alice talks, on a disk on
// which one write in every five seconds takes a second and a half: the
// recording goes on to the stop and holds all of her talk (the calm case
// loses about a second, at the start and the stop), and nothing is told.
TEST_F(RecordingDiskTest, ASlowDiskLosesNoneOfTheConference)
{
    constexpr int kTalkMs = 30000;
    const QString path = folder.filePath(QStringLiteral("conference.wav"));
    std::unique_ptr<SdkClient> bob = recordingListener(QStringLiteral("conference.wav"));
    slowwrite::stallEvery(folder.path(), 1500, 5000);
    const auto started = Clock::now();
    talk(alice.tt(), 48000, 1, kTalkMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last of it on its way
    EXPECT_TRUE(TT_StopRecordingMuxedAudioFile(bob->tt())) << "the recording had ended";
    const double recordedSeconds = secondsSince(started);
    EXPECT_GE(slowwrite::stalls(), 5);
    EXPECT_FALSE(bob->waitFor(TT_EVENT_USER_RECORD_MEDIAFILE, {}, 100)) << "a failure was told";

    const WaveFile file(path);
    EXPECT_TRUE(file.whole());
    EXPECT_GE(file.seconds, recordedSeconds - 2) << "of " << recordedSeconds << " s recorded";
    const Collector samples = waveSamples(path);
    const tone::Windows talked = tone::windows(samples.signal(), 48000, kToneHz, kAmplitude / 4);
    EXPECT_GE(talked.voiced * 0.02, kTalkMs / 1000.0 - 2) << "seconds of her talk in the file";
}

} // namespace
