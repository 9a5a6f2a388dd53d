#include "client/RecordingQueue.h"

#include <chrono>

RecordingQueue::RecordingQueue(std::function<void(const Failures &)> failed) : m_failed(std::move(failed))
{
    m_thread = std::thread([this] { run(); });
}

RecordingQueue::~RecordingQueue()
{
    stopAll();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

qint64 RecordingQueue::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 RecordingQueue::lagMsLocked(qint64 now) const
{
    qint64 oldest = m_runningQueuedAtMs;
    if (oldest < 0 && !m_tasks.empty())
        oldest = m_tasks.front().queuedAtMs;
    return oldest < 0 ? 0 : now - oldest;
}

std::uint64_t RecordingQueue::post(Task task, bool isAudio)
{
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = nowMs();
        if (isAudio && m_overrun)
            return 0;
        if (isAudio && lagMsLocked(now) > kMaxLagMs) {
            // The disk has stopped keeping up: the open files end here, as on
            // a full disk, instead of holding ever more audio in memory.
            m_overrun = true;
            task = Task();
            task.work = [](VoiceRecorder &recorder, Failures &failures) { recorder.failOpenFiles(failures); };
            task.endsOverrun = true;
        }
        task.queuedAtMs = now;
        if (task.userWrite)
            ++m_userWritesQueued;
        m_tasks.push_back(std::move(task));
        sequence = ++m_posted;
    }
    m_wake.notify_one();
    return sequence;
}

void RecordingQueue::waitFor(std::uint64_t sequence)
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finished >= sequence; });
}

void RecordingQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_runningQueuedAtMs = task.queuedAtMs;
        lock.unlock();

        Failures failures;
        task.work(m_recorder, failures);
        const bool mixedActive = m_recorder.isMixedActive();
        const bool userFilesOpen = m_recorder.hasOpenUserFiles();
        const bool userRecorded = task.touchesUser >= 0 && m_recorder.isUserRecorded(task.touchesUser);
        if (!failures.empty() && m_failed)
            m_failed(failures);

        lock.lock();
        m_runningQueuedAtMs = -1;
        m_mixedActive = mixedActive;
        m_userFilesOpen = userFilesOpen;
        if (task.userWrite)
            --m_userWritesQueued;
        if (task.endsOverrun)
            m_overrun = false;
        if (task.touchesAllUsers)
            m_recordedUsers.clear();
        if (task.touchesUser >= 0) {
            if (userRecorded)
                m_recordedUsers.insert(task.touchesUser);
            else
                m_recordedUsers.erase(task.touchesUser);
        }
        ++m_finished;
        m_done.notify_all();
    }
}

bool RecordingQueue::startMixed(const QString &path, std::uint32_t format, const VoiceRecorder::Target &target)
{
    bool started = false;
    Task task;
    task.work = [&](VoiceRecorder &recorder, Failures &) { started = recorder.startMixed(path, format, target); };
    waitFor(post(std::move(task), false));
    return started;
}

bool RecordingQueue::stopMixed()
{
    bool stopped = false;
    Task task;
    task.work = [&](VoiceRecorder &recorder, Failures &) { stopped = recorder.stopMixed(); };
    waitFor(post(std::move(task), false));
    return stopped;
}

bool RecordingQueue::setUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format,
                                   int stopDelayMs)
{
    bool set = false;
    Task task;
    task.work = [&](VoiceRecorder &recorder, Failures &) {
        set = recorder.setUserFolder(userId, folder, format, stopDelayMs);
    };
    task.touchesUser = userId;
    waitFor(post(std::move(task), false));
    return set;
}

void RecordingQueue::flush()
{
    Task task;
    task.work = [](VoiceRecorder &, Failures &) {};
    waitFor(post(std::move(task), false));
}

void RecordingQueue::writeMixed(std::span<const std::int16_t> samples, int inputRate, int inputChannels)
{
    Task task;
    task.work = [audio = std::vector<std::int16_t>(samples.begin(), samples.end()), inputRate,
                 inputChannels](VoiceRecorder &recorder, Failures &failures) {
        recorder.writeMixed(audio, inputRate, inputChannels, failures);
    };
    post(std::move(task), true);
}

void RecordingQueue::writeUser(std::int32_t userId, const QString &userName, const VoiceRecorder::Target &target,
                               std::span<const std::int16_t> samples, int inputRate, int inputChannels, qint64 nowMs)
{
    Task task;
    task.work = [userId, userName, target, audio = std::vector<std::int16_t>(samples.begin(), samples.end()),
                 inputRate, inputChannels, nowMs](VoiceRecorder &recorder, Failures &failures) {
        recorder.writeUser(userId, userName, target, audio, inputRate, inputChannels, nowMs, failures);
    };
    task.userWrite = true;
    post(std::move(task), true);
}

void RecordingQueue::closeIdle(qint64 nowMs)
{
    Task task;
    task.work = [nowMs](VoiceRecorder &recorder, Failures &failures) { recorder.closeIdle(nowMs, failures); };
    post(std::move(task), false);
}

void RecordingQueue::stopAll()
{
    Task task;
    task.work = [](VoiceRecorder &recorder, Failures &) { recorder.stopAll(); };
    task.touchesAllUsers = true;
    post(std::move(task), false);
}

bool RecordingQueue::isMixedActive() const
{
    std::lock_guard lock(m_mutex);
    return m_mixedActive;
}

bool RecordingQueue::isUserRecorded(std::int32_t userId) const
{
    std::lock_guard lock(m_mutex);
    return m_recordedUsers.count(userId) != 0;
}

bool RecordingQueue::hasOpenUserFiles() const
{
    std::lock_guard lock(m_mutex);
    return m_userFilesOpen || m_userWritesQueued > 0;
}
