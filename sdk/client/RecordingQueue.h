#pragma once

#include "client/VoiceRecorder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

// The recorder on a thread of its own, fed by a queue, so that the thread that
// mixes and plays voice never waits on a file. Calls are taken in order;
// audio is copied and written later, and what fails is told through the
// failed callback, from the writer's thread.
//
// A slow disk only makes the queue longer: it may hold up to kMaxHeldAudioMs
// of each file's audio, whatever one write takes. Audio that would pass that
// ends the whole recording (the mixed one and every user's), told at once
// from the thread that hands the audio over, as a disk that did not keep up;
// what was held is still written, and the files closed, once the disk
// answers. Nothing but that writer ever waits longer than kMaxWaitMs for a
// disk that has stopped answering. Thread-safe.
class RecordingQueue
{
public:
    using Failures = std::vector<VoiceRecorder::Failure>;
    static constexpr int kMaxHeldAudioMs = 30000;
    // After this long unanswered the writer is not waited for again until it
    // has written something.
    static constexpr int kMaxWaitMs = 3000;

    explicit RecordingQueue(std::function<void(const Failures &)> failed);
    // Writes what is queued and closes every file, waiting at most
    // kMaxWaitMs; a writer held up by its disk finishes on its own, telling
    // nothing more.
    ~RecordingQueue();
    RecordingQueue(const RecordingQueue &) = delete;
    RecordingQueue &operator=(const RecordingQueue &) = delete;

    // Never to be called from the voice's thread: they create or look at
    // files on the caller's thread, or wait for the writer.
    bool startMixed(const QString &path, std::uint32_t format, const VoiceRecorder::Target &target);
    // False when no mixed recording ran, or its file could not be finished.
    // Returns once the file is closed, or after kMaxWaitMs.
    bool stopMixed();
    // An empty folder stops recording the user, returning as stopMixed does.
    bool setUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format, int stopDelayMs);
    // True once everything queued so far is written; false when the writer
    // did not answer within kMaxWaitMs.
    bool flush();

    // These queue and return at once.
    void writeMixed(std::span<const std::int16_t> samples, int inputRate, int inputChannels);
    void writeUser(std::int32_t userId, const QString &userName, const VoiceRecorder::Target &target,
                   std::span<const std::int16_t> samples, int inputRate, int inputChannels, qint64 nowMs);
    void closeIdle(qint64 nowMs);
    void stopAll();

    // What is recorded from now on: a stop, a failed mixed file or a disk
    // that did not keep up count at once, whatever the writer still holds.
    bool isMixedActive() const;
    bool isUserRecorded(std::int32_t userId) const;
    // A user's file open, or a user's writes still queued.
    bool hasOpenUserFiles() const;

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared; // also the writer's, which may outlive this
    std::thread m_thread;
};
