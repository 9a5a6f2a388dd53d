/*
 * Turns blocks of 16-bit samples into recording files: one optional mixed file in m_mixed and an
 * entry per recorded user in m_users. A user's entry outlives its files: writeUser opens a file at
 * the first block of a talk, and closeIdle closes it once the gap since the last block exceeds the
 * stop delay. closeIdle therefore has to be called regularly with times from the same clock as
 * writeUser. Write errors don't stop the caller; they are appended to the failures list it passes
 * in.
 */
#include "client/VoiceRecorder.h"

#include "voice/SafeMediaFileName.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

// Names tried for one talk's file before it counts as failed.
constexpr int kMaxNameTries = 100;

} // namespace

VoiceRecorder::VoiceRecorder() = default;
VoiceRecorder::~VoiceRecorder() { stopAll(); }

std::unique_ptr<RecordingFile> VoiceRecorder::createMixedFile(const QString &path, std::uint32_t format,
                                                              const Target &target)
{
    if (!isSupportedFormat(format) || path.isEmpty())
        return nullptr;
    auto file = std::make_unique<File>(target);
    if (!file->open(path, format))
        return nullptr;
    return file;
}

void VoiceRecorder::adoptMixed(std::unique_ptr<RecordingFile> file)
{
    if (m_mixed)
        m_mixed->close();
    m_mixed = std::move(file);
}

bool VoiceRecorder::startMixed(const QString &path, std::uint32_t format, const Target &target)
{
    // The new file is opened before the running one is touched, so a failed start leaves the
    // current mixed recording going.
    std::unique_ptr<File> file = createMixedFile(path, format, target);
    if (!file)
        return false;
    adoptMixed(std::move(file));
    return true;
}

bool VoiceRecorder::stopMixed()
{
    if (!m_mixed)
        return false;
    // The result is kept because the recording ends either way, even when closing reports an
    // error.
    const bool ok = m_mixed->close();
    m_mixed.reset();
    return ok;
}

bool VoiceRecorder::canRecordUsersIn(const QString &folder, std::uint32_t format)
{
    return isSupportedFormat(format) && QFileInfo(folder).isDir();
}

bool VoiceRecorder::setUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format, int stopDelayMs)
{
    // An empty folder skips the check, since it is the request to stop and needs neither a valid
    // format nor a directory.
    if (!folder.isEmpty() && !canRecordUsersIn(folder, format))
        return false;
    assignUserFolder(userId, folder, format, stopDelayMs);
    return true;
}

void VoiceRecorder::assignUserFolder(std::int32_t userId, const QString &folder, std::uint32_t format,
                                     int stopDelayMs)
{
    if (folder.isEmpty()) {
        const auto it = m_users.find(userId);
        if (it != m_users.end()) {
            if (it->second.file)
                it->second.file->close();
            m_users.erase(it);
        }
        return;
    }
    // Creates the entry if the user has none. With folder and format unchanged an open file
    // carries on and only the delay is replaced.
    UserRecording &recording = m_users[userId];
    if (recording.file && (recording.folder != folder || recording.format != format)) {
        recording.file->close();
        recording.file.reset();
    }
    recording.folder = folder;
    recording.format = format;
    // A negative delay counts as 0, so the file closes at the first closeIdle with a later time
    // than the last block.
    recording.stopDelayMs = std::max(0, stopDelayMs);
}

void VoiceRecorder::writeMixed(std::span<const std::int16_t> samples, int inputRate, int inputChannels,
                               std::vector<Failure> &failures)
{
    if (!m_mixed || m_mixed->write(samples, inputRate, inputChannels))
        return;
    // The path is copied into the failure first, because the file object that holds it is
    // destroyed just below.
    failures.push_back({true, 0, m_mixed->path()});
    m_mixed->close();
    m_mixed.reset();
}

std::unique_ptr<VoiceRecorder::File> VoiceRecorder::openUserFile(const UserRecording &recording,
                                                                 const QString &userName, const Target &target,
                                                                 qint64 nowMs, QString &path) const
{
    // The time keeps a user's talks apart; the name is made safe as a whole.
    // Two users of one name may start in the same millisecond: the file is
    // created only when the name is free, else the next number is tried.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString extension =
        recording.format == RecordingFile::kOggFormat ? QStringLiteral(".ogg") : QStringLiteral(".wav");
    // The caller reports this path on failure: it holds the last name tried, or is empty when no
    // name could be built.
    path.clear();
    for (int number = 1; number <= kMaxNameTries; ++number) {
        // Number 1 adds nothing, number 2 gives " (2)", and the last try is " (100)".
        const QString suffix = number == 1 ? QString() : QStringLiteral(" (%1)").arg(number);
        path = voice::SafeMediaFileName::filePath(recording.folder, stamp + QLatin1Char(' ') + userName, extension,
                                                  suffix);
        if (path.isEmpty())
            return nullptr;
        auto file = std::make_unique<File>(target);
        if (file->open(path, recording.format))
            return file;
        // Only a taken name is worth another number; any other error ends the search at once.
        if (!file->pathWasTaken())
            return nullptr;
    }
    return nullptr;
}

void VoiceRecorder::writeUser(std::int32_t userId, const QString &userName, const Target &target,
                              std::span<const std::int16_t> samples, int inputRate, int inputChannels, qint64 nowMs,
                              std::vector<Failure> &failures)
{
    const auto it = m_users.find(userId);
    if (it == m_users.end())
        return;
    UserRecording &recording = it->second;
    // The ticks may have paused since the failed talk: its end is seen here too.
    if (recording.talkFailed && nowMs - recording.lastAudioMs > recording.stopDelayMs)
        recording.talkFailed = false;
    // Updated even for a failed talk, so continuous speech keeps extending it and no new file is
    // tried for every block.
    recording.lastAudioMs = nowMs;
    if (recording.talkFailed)
        return;
    if (!recording.file) {
        QString path;
        recording.file = openUserFile(recording, userName, target, nowMs, path);
        if (!recording.file) {
            failures.push_back({false, userId, path});
            recording.talkFailed = true;
            return;
        }
    }
    if (!recording.file->write(samples, inputRate, inputChannels)) {
        failures.push_back({false, userId, recording.file->path()});
        recording.file->close();
        recording.file.reset();
        recording.talkFailed = true;
    }
}

bool VoiceRecorder::hasOpenUserFiles() const
{
    for (const auto &[userId, recording] : m_users)
        if (recording.file)
            return true;
    return false;
}

void VoiceRecorder::closeIdle(qint64 nowMs, std::vector<Failure> &failures)
{
    for (auto &[userId, recording] : m_users) {
        // A gap equal to the delay still keeps the file open; it has to be exceeded.
        if (nowMs - recording.lastAudioMs <= recording.stopDelayMs)
            continue;
        recording.talkFailed = false;
        if (!recording.file)
            continue;
        // talkFailed stays clear after a failed close, as the talk is over and the next block may
        // open a new file.
        if (!recording.file->close())
            failures.push_back({false, userId, recording.file->path()});
        recording.file.reset();
    }
}

void VoiceRecorder::stopAll()
{
    stopMixed();
    for (auto &[userId, recording] : m_users)
        if (recording.file)
            recording.file->close();
    m_users.clear();
}
