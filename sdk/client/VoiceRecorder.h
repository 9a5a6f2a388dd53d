#pragma once

#include "client/RecordingFile.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

// The SDK's recordings: one mixed file of the own channel's conference and,
// per recorded user, one file for each time that user talks. Files take the
// channel codec's rate and channel count and are always new files: nothing
// is written over, and no two recordings share a file. Not thread-safe: the
// owner locks.
class VoiceRecorder
{
public:
    VoiceRecorder();
    ~VoiceRecorder();
    VoiceRecorder(const VoiceRecorder &) = delete;
    VoiceRecorder &operator=(const VoiceRecorder &) = delete;

    static bool isSupportedFormat(std::uint32_t format) { return RecordingFile::isSupportedFormat(format); }

    using Target = RecordingFile::Target;

    // A file that could not be created or written; it is closed already. A
    // failed mixed recording has ended; a recorded user stays recorded and
    // the user's next talk starts a new file. A disk that did not keep up
    // (diskBehind) ends the whole recording instead: path is then the user's
    // folder for a user.
    struct Failure
    {
        bool mixed = false;
        std::int32_t userId = 0; // of a user's file
        QString path;
        bool diskBehind = false;
    };

    // Null when the format is not written or the file exists already or
    // cannot be created.
    static std::unique_ptr<RecordingFile> createMixedFile(const QString &path, std::uint32_t format,
                                                          const Target &target);
    // The mixed recording goes on in this file; one running is closed.
    void adoptMixed(std::unique_ptr<RecordingFile> file);
    // Both of the above; false when no file could be created.
    bool startMixed(const QString &path, std::uint32_t format, const Target &target);
    // False when no mixed recording ran or its file could not be finished.
    bool stopMixed();
    bool isMixedActive() const { return m_mixed != nullptr; }

    // An empty folder stops recording that user; false for a format that is
    // not written or a folder that does not exist.
    bool setUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format, int stopDelayMs);
    // What setUserFolder checks, and what it sets once checked.
    static bool canRecordUsersIn(const QString &folder, std::uint32_t format);
    void assignUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format, int stopDelayMs);
    bool isUserRecorded(std::int32_t userId) const { return m_users.count(userId) != 0; }
    // True while a user's file is open (it closes after its stop delay).
    bool hasOpenUserFiles() const;

    // Interleaved blocks at inputRate with inputChannels; userName and the
    // time nowMs name a new file, with " (2)", " (3)", ... when that name is
    // taken.
    void writeMixed(std::span<const std::int16_t> samples, int inputRate, int inputChannels,
                    std::vector<Failure> &failures);
    void writeUser(std::int32_t userId, const QString &userName, const Target &target,
                   std::span<const std::int16_t> samples, int inputRate, int inputChannels, qint64 nowMs,
                   std::vector<Failure> &failures);
    // Closes the files of users silent for longer than their stop delay: their
    // talk has ended.
    void closeIdle(qint64 nowMs, std::vector<Failure> &failures);
    // Closes every file; no user stays recorded.
    void stopAll();

private:
    using File = RecordingFile;
    struct UserRecording
    {
        QString folder;
        std::uint32_t format = 0;
        int stopDelayMs = 0;
        std::unique_ptr<File> file;
        qint64 lastAudioMs = 0;
        bool talkFailed = false; // no new file until this talk has ended
    };

    std::unique_ptr<File> openUserFile(const UserRecording &recording, const QString &userName,
                                       const Target &target, qint64 nowMs, QString &path) const;

    std::unique_ptr<File> m_mixed;
    std::map<std::int32_t, UserRecording> m_users;
};
