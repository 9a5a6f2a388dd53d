// Recordings through the controller on a disk that stops answering: the
// user is told, in words that say what happened, and sees the recording
// stopped, while nothing of what was recorded until then is lost.
#include "ControllerTestSupport.h"
#include "session/RecordingInterruption.h"
#include "sdk/voice/RecordedFiles.h"
#include "support/SlowWrite.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds a WAV file plays, when its header covers all it holds; else -1.
double wholeWaveSeconds(const QString &path)
{
    const QByteArray bytes = recorded::readAll(path);
    const double seconds = recorded::waveSeconds(bytes);
    return seconds > 0 && qFromLittleEndian<quint32>(bytes.constData() + 40) == bytes.size() - 44 ? seconds : -1;
}

// The seconds of a WAV file once it is finished: whole and no longer growing
// (its header is whole after every second of audio too, while more is
// written); -1 when it never is.
double finishedWaveSeconds(const QString &path)
{
    double seconds = -1;
    auto since = Clock::now();
    const bool finished = waitUntil([&] {
        const double now = wholeWaveSeconds(path);
        if (now < 0 || now != seconds) {
            seconds = now;
            since = Clock::now();
            return false;
        }
        return secondsSince(since) > 0.5;
    });
    return finished ? seconds : -1;
}

} // namespace

class RecordingDiskControllerTest : public ControllerFixture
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
    void TearDown() override
    {
        slowwrite::clear();
        ControllerFixture::TearDown();
    }

    QTemporaryDir m_folder;
    QString m_recordings;
};

// Recording both ways while Bob talks, a write to the folder hangs two
// seconds in. Thirty seconds of audio are held and nothing is said; past
// that the user hears that the disk did not keep up, within about a second,
// and the session shows no recording. Once the disk answers, the conference
// file and Bob's hold everything up to there.
TEST_F(RecordingDiskControllerTest, ADiskThatStopsAnsweringEndsTheRecordingAfterThirtySecondsAndSaysWhy)
{
    connectInto(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    const std::unique_ptr<PeerClient> bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob && bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(TT_InitSoundInputDevice(bob->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
    const MuxedStart mixed = startMuxedRecording(m_recordings, AFF_WAVE_FORMAT);
    ASSERT_FALSE(mixed.error);
    ASSERT_FALSE(runAndWait([&](auto done) {
        m_controller->startSeparateRecording(QUrl::fromLocalFile(m_recordings), AFF_WAVE_FORMAT, done);
    }));
    std::thread talking([&] { talkTone(bob->instance(), 38000); });
    waitUntil([] { return false; }, 2000);
    slowwrite::holdNext(m_recordings);
    const bool held = waitUntil([] { return slowwrite::holding(); });
    const auto heldAt = Clock::now();

    const bool toldEarly = held && waitUntil([&] { return !m_delegate->interruptions.isEmpty(); }, 29000);
    const bool recordingShown = m_delegate->last().recordingActive;
    const bool told = held && waitUntil([&] { return !m_delegate->interruptions.isEmpty(); }, 8000);
    const double toldAfter = secondsSince(heldAt);
    const bool shownStopped =
        told && waitForSession([](const ConnectedServerSession &s) { return !s.recordingActive; }, 1000);
    slowwrite::release();
    talking.join();

    ASSERT_TRUE(held);
    EXPECT_FALSE(toldEarly) << "told before thirty seconds were held: "
                            << m_delegate->interruptions.value(0).message.toStdString();
    EXPECT_TRUE(recordingShown);
    ASSERT_TRUE(told);
    EXPECT_LT(toldAfter, 34.0);
    const RecordingInterruption interruption = m_delegate->interruptions.first();
    EXPECT_EQ(interruption.message.toStdString(),
              qtTrId("recording.interrupted.diskBehind").arg(QDir::toNativeSeparators(m_recordings)).toStdString());
    EXPECT_FALSE(interruption.stillRecording);
    EXPECT_TRUE(shownStopped) << "the session still shows a recording";

    const QString mixedPath = QDir(m_recordings).filePath(*mixed.fileName);
    const double seconds = finishedWaveSeconds(mixedPath);
    EXPECT_GT(seconds, 31.0) << "the audio held was lost";
    EXPECT_LT(seconds, 34.0);
    const QStringList bobs = QDir(m_recordings).entryList({QStringLiteral("*bob*")}, QDir::Files);
    ASSERT_EQ(bobs.size(), 1) << bobs.join(QLatin1Char(',')).toStdString();
    EXPECT_GT(finishedWaveSeconds(QDir(m_recordings).filePath(bobs[0])), 30.0);
    EXPECT_EQ(m_delegate->interruptions.size(), 1);
}
