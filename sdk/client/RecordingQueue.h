#pragma once

#include "client/VoiceRecorder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

// The recorder on a thread of its own, fed by a queue, so that the thread that
// mixes and plays voice never waits on a file. Calls are taken in order;
// audio is copied and written later, and what fails is told through the
// failed callback, from the writer's thread. A writer that falls more than
// kMaxLagMs behind (a disk that stopped answering) ends its open files as a
// full disk would, told the same way, rather than hold more audio in memory.
// Thread-safe.
class RecordingQueue
{
public:
    using Failures = std::vector<VoiceRecorder::Failure>;
    static constexpr int kMaxLagMs = 1000;

    explicit RecordingQueue(std::function<void(const Failures &)> failed);
    // Writes what is queued and closes every file.
    ~RecordingQueue();
    RecordingQueue(const RecordingQueue &) = delete;
    RecordingQueue &operator=(const RecordingQueue &) = delete;

    // These wait for the writer, which answers once it has done what was
    // queued before: never to be called from the voice's thread.
    bool startMixed(const QString &path, std::uint32_t format, const VoiceRecorder::Target &target);
    bool stopMixed();
    bool setUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format, int stopDelayMs);
    // Returns once everything queued so far is written.
    void flush();

    // These queue and return at once.
    void writeMixed(std::span<const std::int16_t> samples, int inputRate, int inputChannels);
    void writeUser(std::int32_t userId, const QString &userName, const VoiceRecorder::Target &target,
                   std::span<const std::int16_t> samples, int inputRate, int inputChannels, qint64 nowMs);
    void closeIdle(qint64 nowMs);
    void stopAll();

    // The recorder as the writer left it, with a user's writes still queued
    // counting as an open file.
    bool isMixedActive() const;
    bool isUserRecorded(std::int32_t userId) const;
    bool hasOpenUserFiles() const;

private:
    using Work = std::function<void(VoiceRecorder &, Failures &)>;
    struct Task
    {
        Work work;
        qint64 queuedAtMs = 0;
        bool userWrite = false;
        bool endsOverrun = false;
        std::int32_t touchesUser = -1; // whose recording state it may change
        bool touchesAllUsers = false;
    };

    // The sequence number of the task, 0 when it was dropped.
    std::uint64_t post(Task task, bool isAudio);
    void waitFor(std::uint64_t sequence);
    void run();
    static qint64 nowMs();
    qint64 lagMsLocked(qint64 now) const;

    std::function<void(const Failures &)> m_failed;
    VoiceRecorder m_recorder; // touched only on m_thread

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Task> m_tasks;
    std::uint64_t m_posted = 0;
    std::uint64_t m_finished = 0;
    qint64 m_runningQueuedAtMs = -1; // of the task being written
    bool m_overrun = false;          // audio is dropped until the open files have failed
    bool m_stopping = false;
    // What the writer left, for the voice's thread.
    bool m_mixedActive = false;
    bool m_userFilesOpen = false;
    int m_userWritesQueued = 0;
    std::set<std::int32_t> m_recordedUsers;

    std::thread m_thread;
};
