// The recorder behind its queue: the voice's thread hands audio over and
// goes on, whatever the disk does; a writer that falls too far behind ends
// the recordings as a full disk does, and says so.
#include "client/RecordingQueue.h"
#include "sdk/voice/RecordedFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr std::uint32_t kWave = 2;

std::vector<std::int16_t> block(std::int16_t level)
{
    return std::vector<std::int16_t>(std::size_t(kRate / 100) * kChannels, level);
}

// Failures as the writer tells them; the first one holds the writer until
// released, as a disk that stopped answering would.
class Told
{
public:
    void onFailed(const RecordingQueue::Failures &failures)
    {
        std::unique_lock lock(m_mutex);
        m_failures.insert(m_failures.end(), failures.begin(), failures.end());
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_failures.size() >= count; });
    }
    RecordingQueue::Failures failures()
    {
        std::lock_guard lock(m_mutex);
        return m_failures;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    RecordingQueue::Failures m_failures;
    bool m_released = false;
};

TEST(RecordingQueueTest, AWriterFarBehindEndsTheRecordingsAsAFullDiskDoesAndTellsIt)
{
    QTemporaryDir dir;
    const QString users = dir.filePath(QStringLiteral("users"));
    const QString gone = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(users));
    ASSERT_TRUE(QDir().mkpath(gone));
    const QString mixedPath = dir.filePath(QStringLiteral("mixed.wav"));
    Told told;
    const VoiceRecorder::Target target{kRate, 1, 64000};
    qint64 now = 1'780'000'000'000;
    {
        RecordingQueue queue([&](const RecordingQueue::Failures &f) { told.onFailed(f); });
        ASSERT_TRUE(queue.startMixed(mixedPath, kWave, target));
        ASSERT_TRUE(queue.setUserFolder(7, users, kWave, 500));
        ASSERT_TRUE(queue.setUserFolder(9, gone, kWave, 500));
        EXPECT_TRUE(queue.isMixedActive());
        EXPECT_TRUE(queue.isUserRecorded(7));
        for (int tick = 0; tick < 50; ++tick, now += 10) {
            queue.writeMixed(block(4000), kRate, kChannels);
            queue.writeUser(7, QStringLiteral("Ann"), target, block(4000), kRate, kChannels, now);
        }
        queue.flush();
        EXPECT_TRUE(queue.hasOpenUserFiles());

        // User 9's folder went away: the writer, telling it, stops answering.
        ASSERT_TRUE(QDir(gone).removeRecursively());
        queue.writeUser(9, QStringLiteral("Bo"), target, block(4000), kRate, kChannels, now);
        ASSERT_TRUE(told.waitFor(1));
        // Meanwhile the ticks go on handing audio over, in real time, and
        // are never held up.
        const auto start = Clock::now();
        auto next = start;
        double longestMs = 0;
        while (Clock::now() - start < std::chrono::milliseconds(RecordingQueue::kMaxLagMs + 500)) {
            const auto before = Clock::now();
            queue.writeMixed(block(4000), kRate, kChannels);
            queue.writeUser(7, QStringLiteral("Ann"), target, block(4000), kRate, kChannels, now);
            queue.closeIdle(now);
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            now += 10;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        EXPECT_LT(longestMs, 500) << "a tick waited for the writer";
        told.release();
        ASSERT_TRUE(told.waitFor(3)) << "the writer fell behind and its recordings went on";
        queue.flush();
        EXPECT_FALSE(queue.isMixedActive()) << "the mixed recording has ended";
        EXPECT_TRUE(queue.isUserRecorded(7)) << "the user stays recorded, from the next talk on";
        EXPECT_FALSE(queue.stopMixed());
    }
    const RecordingQueue::Failures failures = told.failures();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].userId, 9);
    EXPECT_FALSE(failures[0].mixed);
    bool mixedTold = false, userTold = false;
    for (std::size_t i = 1; i < failures.size(); ++i) {
        mixedTold = mixedTold || (failures[i].mixed && failures[i].path == mixedPath);
        userTold = userTold || (!failures[i].mixed && failures[i].userId == 7 && failures[i].path.startsWith(users));
    }
    EXPECT_TRUE(mixedTold);
    EXPECT_TRUE(userTold);
    // What reached the file before it ended plays: the half second before the
    // writer stopped and at most about the second it fell behind.
    const double seconds = recorded::waveSeconds(recorded::readAll(mixedPath));
    EXPECT_GE(seconds, 0.5);
    EXPECT_LE(seconds, 0.5 + (RecordingQueue::kMaxLagMs + 300) / 1000.0);
}

} // namespace
