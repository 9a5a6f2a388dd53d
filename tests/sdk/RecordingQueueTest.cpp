// The recorder behind its queue: the voice's thread hands audio over and
// goes on, whatever the disk does. A slow disk only makes the queue longer,
// up to thirty seconds of each file's audio; past that the recording ends,
// told at once, and what was held is still written once the disk answers.
#include "client/RecordingQueue.h"
#include "sdk/voice/RecordedFiles.h"
#include "support/SlowWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::uint32_t kWave = 2;
constexpr qint64 kStartMs = 1'780'000'000'000;
const VoiceRecorder::Target kTarget{kRate, 1, 64000};

std::vector<std::int16_t> block(std::int16_t level = 4000)
{
    return std::vector<std::int16_t>(std::size_t(kRate / 100) * kChannels, level);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the queue tells, and whether the writer told it (or the thread that
// handed the audio over).
class Told
{
public:
    struct Heard
    {
        VoiceRecorder::Failure failure;
        bool byWriter = false;
    };

    Told() : m_tickThread(std::this_thread::get_id()) {}

    std::function<void(const RecordingQueue::Failures &)> callback()
    {
        return [this](const RecordingQueue::Failures &failures) {
            std::lock_guard lock(m_mutex);
            for (const VoiceRecorder::Failure &failure : failures)
                m_heard.push_back({failure, std::this_thread::get_id() != m_tickThread});
        };
    }
    std::vector<Heard> heard()
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

private:
    const std::thread::id m_tickThread;
    std::mutex m_mutex;
    std::vector<Heard> m_heard;
};

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A recording in a folder of its own: the conference, Ann (7), who talks,
// and Bo (9), who is silent. The disk stalls as each test says.
class RecordingQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_users = m_dir.filePath(QStringLiteral("users"));
        m_mixedPath = m_dir.filePath(QStringLiteral("mixed.wav"));
        ASSERT_TRUE(QDir().mkpath(m_users));
    }
    void TearDown() override { slowwrite::clear(); }

    void start(RecordingQueue &queue)
    {
        ASSERT_TRUE(queue.startMixed(m_mixedPath, kWave, kTarget));
        ASSERT_TRUE(queue.setUserFolder(7, m_users, kWave, 500));
        ASSERT_TRUE(queue.setUserFolder(9, m_users, kWave, 500));
    }
    // One tick of the voice's thread while Ann talks; how long it took.
    double tick(RecordingQueue &queue)
    {
        const auto before = Clock::now();
        queue.writeMixed(block(), kRate, kChannels);
        queue.writeUser(7, QStringLiteral("Ann"), kTarget, block(), kRate, kChannels, m_nowMs);
        queue.closeIdle(m_nowMs);
        m_nowMs += 10;
        return millisecondsSince(before);
    }
    // Half a second of talk, written at once; then the disk stops answering
    // at the next write.
    void writeThenHold(RecordingQueue &queue)
    {
        for (int i = 0; i < 50; ++i)
            tick(queue);
        ASSERT_TRUE(queue.flush());
        slowwrite::holdNext(m_dir.path());
    }
    double annSeconds() const
    {
        const QStringList files = QDir(m_users).entryList(QDir::Files);
        return files.size() == 1 ? recorded::waveSeconds(recorded::readAll(QDir(m_users).filePath(files[0]))) : -1;
    }

    QTemporaryDir m_dir;
    QString m_users;
    QString m_mixedPath;
    qint64 m_nowMs = kStartMs;
};

// The bound by its figure: thirty seconds of each file's audio are held for
// a disk that does not answer, here of two files at once; the next tick past
// that ends the whole recording (Bo's, who is silent, too), told before the
// tick's call returns, on its own thread. The ticks never wait, and what was
// held is written once the disk answers.
TEST_F(RecordingQueueTest, ThirtySecondsOfEachFilesAudioAreHeldAndTheRecordingEndsPastThat)
{
    constexpr int kHeldSeconds = 30;
    Told told;
    {
        RecordingQueue queue(told.callback());
        start(queue);
        writeThenHold(queue);
        double longestMs = 0;
        for (int i = 0; i < kHeldSeconds * 100; ++i)
            longestMs = std::max(longestMs, tick(queue));
        EXPECT_TRUE(slowwrite::holding());
        EXPECT_TRUE(told.heard().empty()) << "told before thirty seconds were held";
        EXPECT_TRUE(queue.isMixedActive());
        EXPECT_TRUE(queue.isUserRecorded(7));

        const auto before = Clock::now();
        queue.writeMixed(block(), kRate, kChannels);
        longestMs = std::max(longestMs, millisecondsSince(before));
        EXPECT_LT(longestMs, 500) << "a tick waited for the writer";
        EXPECT_EQ(told.heard().size(), 3u) << "not told within the tick that crossed the bound";
        EXPECT_FALSE(queue.isMixedActive());
        EXPECT_FALSE(queue.isUserRecorded(7));
        EXPECT_FALSE(queue.isUserRecorded(9));

        slowwrite::release();
        EXPECT_TRUE(queue.flush());
        EXPECT_FALSE(queue.stopMixed()) << "it had ended";
    }
    QStringList behind;
    for (const Told::Heard &heard : told.heard()) {
        EXPECT_TRUE(heard.failure.diskBehind);
        EXPECT_FALSE(heard.byWriter) << "told by the writer, which had not answered";
        behind.append(heard.failure.mixed ? QStringLiteral("mixed %1").arg(heard.failure.path)
                                          : QStringLiteral("%1 %2").arg(heard.failure.userId).arg(heard.failure.path));
    }
    behind.sort();
    EXPECT_EQ(behind.join(QLatin1Char('|')).toStdString(),
              QStringLiteral("7 %1|9 %1|mixed %2").arg(m_users, m_mixedPath).toStdString());
    // Half a second before the disk stopped answering, thirty seconds held.
    EXPECT_NEAR(recorded::waveSeconds(recorded::readAll(m_mixedPath)), 0.5 + kHeldSeconds, 0.011);
    EXPECT_NEAR(annSeconds(), 0.5 + kHeldSeconds, 0.011);
}

// A disk on which a write takes a second and a half longer now and then,
// with the ticks in real time: the recording goes on and nothing of it is
// lost or told.
TEST_F(RecordingQueueTest, StallsOfASecondAndAHalfLoseNothingAndTellNothing)
{
    Told told;
    constexpr int kTicks = 400;
    {
        RecordingQueue queue(told.callback());
        start(queue);
        slowwrite::stallEvery(m_dir.path(), 1500, 2000);
        auto next = Clock::now();
        for (int i = 0; i < kTicks; ++i) {
            tick(queue);
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        EXPECT_TRUE(queue.flush());
        EXPECT_GE(slowwrite::stalls(), 2);
        EXPECT_TRUE(queue.isMixedActive());
        EXPECT_TRUE(queue.isUserRecorded(7));
        EXPECT_TRUE(queue.stopMixed());
        EXPECT_TRUE(queue.setUserFolder(7, QString(), kWave, 0));
    }
    for (const Told::Heard &heard : told.heard())
        ADD_FAILURE() << "told of " << heard.failure.path.toStdString();
    EXPECT_NEAR(recorded::waveSeconds(recorded::readAll(m_mixedPath)), kTicks / 100.0, 0.011);
    EXPECT_NEAR(annSeconds(), kTicks / 100.0, 0.011);
}

// A disk that stops answering holds nobody up for long: a stop, a flush and
// the queue's end each wait about three seconds at most, and once one has
// waited in vain the others do not wait again. The writer left behind
// finishes the file whole once the disk answers, and tells nobody of what
// fails after the queue has gone.
TEST_F(RecordingQueueTest, ADiskThatStopsAnsweringHoldsNobodyUpForLongAndItsFilesFinishLater)
{
    Told told;
    auto queue = std::make_unique<RecordingQueue>(told.callback());
    start(*queue);
    writeThenHold(*queue);
    for (int i = 0; i < 100; ++i)
        tick(*queue);
    ASSERT_TRUE(waitUntil([] { return slowwrite::holding(); }));
    // Should a wait not end, the disk answers after ten seconds.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
        slowwrite::release();
    });

    // A new file (the channel changed) and a user's folder need no answer
    // from the writer.
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    auto before = Clock::now();
    EXPECT_TRUE(queue->startMixed(m_dir.filePath(QStringLiteral("next.wav")), kWave, kTarget));
    EXPECT_TRUE(queue->setUserFolder(9, gone, kWave, 500));
    EXPECT_LT(millisecondsSince(before), 500) << "a start waited for the disk";
    before = Clock::now();
    EXPECT_TRUE(queue->stopMixed()) << "it ran";
    EXPECT_LT(millisecondsSince(before), 4500) << "the stop waited for the disk";
    EXPECT_FALSE(queue->isMixedActive());
    before = Clock::now();
    EXPECT_FALSE(queue->flush());
    EXPECT_LT(millisecondsSince(before), 500) << "waited again for a disk that had not answered";
    // Bo's talk finds his folder gone, once the disk answers.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    queue->writeUser(9, QStringLiteral("Bo"), kTarget, block(), kRate, kChannels, m_nowMs);
    before = Clock::now();
    queue.reset();
    EXPECT_LT(millisecondsSince(before), 500) << "the end waited for the disk";

    {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    watchdog.join();
    double seconds = -1;
    waitUntil([&] { return (seconds = recorded::waveSeconds(recorded::readAll(m_mixedPath))) >= 1.5; });
    EXPECT_NEAR(seconds, 1.5, 0.011) << "the file was not finished once the disk answered";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const Told::Heard &heard : told.heard())
        ADD_FAILURE() << "told after the queue had gone: " << heard.failure.path.toStdString();
}

// While the disk does not answer and nobody talks, the ticks go on (a user's
// file is open) and each asks to close idle files: an hour of such ticks
// holds no more memory than one.
TEST_F(RecordingQueueTest, AnHourOfSilenceOnADiskThatStoppedAnsweringHoldsNoMemory)
{
    const auto residentKb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return qint64(-1);
    };
    Told told;
    RecordingQueue queue(told.callback());
    start(queue);
    writeThenHold(queue);
    tick(queue);
    ASSERT_TRUE(waitUntil([] { return slowwrite::holding(); }));
    const qint64 before = residentKb();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 360'000; ++i) {
        queue.closeIdle(m_nowMs);
        m_nowMs += 10;
    }
    EXPECT_LT(residentKb() - before, 4096) << "kB held for ticks of silence";
    slowwrite::release();
}

} // namespace
