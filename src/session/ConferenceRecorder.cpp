/*
 * Starts, stops and tracks the mixed and the per-user recordings through the SDK. A start first
 * checks the channel's rule and the disk's room, then calls the SDK, and changes the running flag,
 * folder and format only once that succeeded. Both kinds share one folder, one format and one
 * restart failure, so the later start decides them. Users the SDK refuses while the separate
 * recording runs go into a waiting set, which takeWaitingSeparateUsersLocked works off.
 */
#include "session/ConferenceRecorder.h"

#include "sound/AudioLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTimeZone>
#include <cstring>
#include <utility>

QString ConferenceRecorder::fileExtension(AudioFileFormat format)
{
    if (format == AFF_CHANNELCODEC_FORMAT)
        return QStringLiteral(".ogg");
    // The range test relies on the MP3 formats having consecutive numbers.
    if (format >= AFF_MP3_16KBIT_FORMAT && format <= AFF_MP3_320KBIT_FORMAT)
        return QStringLiteral(".mp3");
    return QStringLiteral(".wav");
}

QString ConferenceRecorder::recordingTimestamp(const QDateTime &when)
{
    // Dots separate the time because the text becomes part of a file name, and Windows allows no
    // colons there.
    return QLocale::system().toString(when.toLocalTime(), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

QString ConferenceRecorder::mixedFileName(const QString &folderPath, const QString &timestamp,
                                          AudioFileFormat format)
{
    const QString base = timestamp + QStringLiteral(" Conference");
    const QString extension = fileExtension(format);
    const QDir folder(folderPath);
    QString name = base + extension;
    // With the plain name and " (2)" both present, this ends at " (3)". It reserves nothing: the
    // name can still be taken before the file is created, which is why startMuxedLocked asks for a
    // name on each attempt.
    for (int counter = 2; QFileInfo::exists(folder.filePath(name)); ++counter)
        name = QStringLiteral("%1 (%2)%3").arg(base).arg(counter).arg(extension);
    return name;
}

ConferenceRecorder::Error ConferenceRecorder::channelRuleErrorLocked(TTInstance *instance, const Channel &channel)
{
    if (!(channel.uChannelType & CHANNEL_NO_RECORDING))
        return std::nullopt;
    UserAccount account;
    std::memset(static_cast<void *>(&account), 0, sizeof account);
    if (TT_GetMyUserAccount(instance, &account) && (account.uUserRights & USERRIGHT_RECORD_VOICE))
        return std::nullopt;
    return TeamTalkConnectionError::internalError(qtTrId("recording.error.channelNoRecording"));
}

ConferenceRecorder::Error ConferenceRecorder::channelRuleErrorLocked(TTInstance *instance)
{
    const qint32 channelID = TT_GetMyChannelID(instance);
    Channel channel;
    std::memset(static_cast<void *>(&channel), 0, sizeof channel);
    // No channel, or one that cannot be read, is no error here, while startMuxedLocked refuses
    // both.
    if (channelID < 1 || !TT_GetChannel(instance, channelID, &channel))
        return std::nullopt;
    return channelRuleErrorLocked(instance, channel);
}

bool ConferenceRecorder::hasRoom(const QString &folderPath)
{
    const QStorageInfo storage(folderPath);
    // Exactly 65536 free bytes still count as room; 65535 do not.
    return !storage.isValid() || storage.bytesAvailable() >= minimumFreeBytes;
}

ConferenceRecorder::Error ConferenceRecorder::roomErrorLocked(const QString &folderPath)
{
    if (hasRoom(folderPath))
        return std::nullopt;
    return TeamTalkConnectionError::internalError(
        qtTrId("recording.error.diskFull").arg(QDir::toNativeSeparators(folderPath)));
}

ConferenceRecorder::MuxedStart ConferenceRecorder::startMuxedLocked(TTInstance *instance, const QString &folderPath,
                                                                    AudioFileFormat format)
{
    // Raised before any check, so even a start that is refused below cancels one put off earlier.
    ++m_muxedGeneration;
    const qint32 channelID = TT_GetMyChannelID(instance);
    Channel channel;
    std::memset(static_cast<void *>(&channel), 0, sizeof channel);
    // The channel must be read first: its type decides the recording rule and its codec is handed
    // to the SDK.
    if (channelID < 1 || !TT_GetChannel(instance, channelID, &channel))
        return {{}, TeamTalkConnectionError::internalError(qtTrId("connectedServer.audio.error.notInChannel"))};
    if (const Error refused = channelRuleErrorLocked(instance, channel))
        return {{}, refused};
    if (const Error full = roomErrorLocked(folderPath))
        return {{}, full};
    // The SDK creates the file only when the name is free: a name another
    // program took since it was chosen means the next one.
    const QString timestamp = recordingTimestamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = mixedFileName(folderPath, timestamp, format);
        const QString path = QDir(folderPath).filePath(name);
        if (TT_StartRecordingMuxedStreams(instance, muxedStreamTypes, &channel.audiocodec,
                                          path.toUtf8().constData(), format)) {
            // State changes only here, after the SDK accepted. A failed start leaves the flag, the
            // folder, the format and the last restart failure as they were.
            m_flags.muxedActive = true;
            m_folderPath = folderPath;
            m_format = format;
            m_restartFailure.reset();
            return {name, std::nullopt};
        }
        // If nothing holds the name, the refusal had another cause and a different name would not
        // help, so the loop ends before its 100 attempts.
        const QFileInfo taken(path);
        if (!taken.exists() && !taken.isSymLink())
            break;
    }
    return {{}, TeamTalkConnectionError::internalError(qtTrId("recording.error.startFailed"))};
}

bool ConferenceRecorder::stopMuxedLocked(TTInstance *instance)
{
    // Raised even without an instance, so a start that was put off does not run after the user's
    // stop.
    ++m_muxedGeneration;
    if (!instance)
        return false;
    // Also when the flag is off: whatever still writes stops with the user's stop.
    TT_StopRecordingMuxedAudioFile(instance);
    const bool wasActive = std::exchange(m_flags.muxedActive, false);
    m_restartFailure.reset();
    return wasActive;
}

ConferenceRecorder::Error ConferenceRecorder::startSeparateLocked(TTInstance *instance, const QList<qint32> &userIDs,
                                                                  const QString &folderPath, AudioFileFormat format)
{
    if (const Error refused = channelRuleErrorLocked(instance))
        return refused;
    if (const Error full = roomErrorLocked(folderPath))
        return full;
    // Kept in a local so that the pointer passed to the SDK stays valid through the whole loop.
    const QByteArray folder = folderPath.toUtf8();
    QList<qint32> started;
    for (const qint32 userID : userIDs) {
        if (!TT_SetUserMediaStorageDirEx(instance, userID, folder.constData(), nullptr, format,
                                         separateStopDelayMSec)) {
            // A recording that silently writes nothing is worse than none:
            // undo the users already set and say so.
            AudioLogger::log(QStringLiteral("startSeparateRecording: refused for user %1").arg(userID));
            // Undoes only the users of this call: with 5, 7 and 9 listed and 9 refused, 5 and 7
            // are reset, and the members keep their earlier values.
            for (const qint32 undo : started)
                TT_SetUserMediaStorageDir(instance, undo, "", nullptr, format);
            return TeamTalkConnectionError::internalError(qtTrId("recording.error.separateStartFailed"));
        }
        started.append(userID);
    }
    // United rather than replaced, so that users set by an earlier start are still reached by
    // stopSeparateLocked.
    m_separateUserIDs.unite(QSet<qint32>(started.cbegin(), started.cend()));
    m_waitingSeparateUserIDs.clear();
    m_separateFailureTold = false;
    m_restartFailure.reset();
    m_flags.separateActive = true;
    m_folderPath = folderPath;
    m_format = format;
    return std::nullopt;
}

bool ConferenceRecorder::stopSeparateLocked(TTInstance *instance, const QList<qint32> &userIDs)
{
    if (!instance)
        return false;
    // Empties the member while keeping its users for the loop. With 5 and 7 recorded and 7 and 9
    // listed, the union resets 5, 7 and 9 once each.
    QSet<qint32> everyone = std::exchange(m_separateUserIDs, {});
    everyone.unite(QSet<qint32>(userIDs.cbegin(), userIDs.cend()));
    for (const qint32 userID : everyone)
        TT_SetUserMediaStorageDir(instance, userID, "", nullptr, m_format);
    m_waitingSeparateUserIDs.clear();
    m_separateFailureTold = false;
    m_restartFailure.reset();
    // The folder and format stay known after a stop; only teardownLocked forgets the folder.
    return std::exchange(m_flags.separateActive, false);
}

void ConferenceRecorder::noteAllEndedBySdkLocked()
{
    // Also cancels a start that was put off, as a stop by the user would.
    ++m_muxedGeneration;
    m_separateUserIDs.clear();
    m_waitingSeparateUserIDs.clear();
    m_separateFailureTold = false;
    m_restartFailure.reset();
    m_flags.muxedActive = false;
    m_flags.separateActive = false;
}

bool ConferenceRecorder::noteSeparateFileFailureLocked()
{
    // The exchange returns the old value: the first call gives true and later ones false, until a
    // start, a stop or the end of the session resets it.
    return !std::exchange(m_separateFailureTold, true);
}

bool ConferenceRecorder::addSeparateUserLocked(TTInstance *instance, qint32 userID)
{
    // With no separate recording running there is nothing to refuse, so this counts as success and
    // nobody is named.
    if (!m_flags.separateActive || !m_folderPath)
        return true;
    // Entered before the SDK is asked, so that a stop also covers a user who is refused now and
    // taken later.
    m_separateUserIDs.insert(userID);
    if (TT_SetUserMediaStorageDirEx(instance, userID, m_folderPath->toUtf8().constData(), nullptr, m_format,
                                    separateStopDelayMSec))
        return true;
    m_waitingSeparateUserIDs.insert(userID);
    return false;
}

void ConferenceRecorder::takeWaitingSeparateUsersLocked(TTInstance *instance, qint64 nowMs,
                                                        std::optional<qint32> talkerID)
{
    if (m_waitingSeparateUserIDs.isEmpty() || !m_flags.separateActive || !m_folderPath)
        return;
    // A talker passes only if waiting, but then skips the interval. Without one, after a try at
    // 5000 ms a call at 5600 returns and one at 6000 goes on. Once past this, every waiting user
    // is tried, not just the talker.
    if (talkerID ? !m_waitingSeparateUserIDs.contains(*talkerID)
                 : m_lastWaitingTryMs && nowMs - *m_lastWaitingTryMs < waitingRetryIntervalMSec)
        return;
    // Set before the folder is looked at, so a missing folder counts as a try and the disk is not
    // asked again on the next call.
    m_lastWaitingTryMs = nowMs;
    // Looked at here first: the SDK looks under the lock its voice is mixed under.
    if (!QFileInfo(*m_folderPath).isDir())
        return;
    const QByteArray folder = m_folderPath->toUtf8();
    // erase returns the next position, so the iterator is advanced by hand only for a user who
    // goes on waiting.
    for (auto it = m_waitingSeparateUserIDs.begin(); it != m_waitingSeparateUserIDs.end();) {
        User user;
        std::memset(static_cast<void *>(&user), 0, sizeof user);
        if (!TT_GetUser(instance, *it, &user)) {
            it = m_waitingSeparateUserIDs.erase(it); // logged out meanwhile
        } else if (TT_SetUserMediaStorageDirEx(instance, *it, folder.constData(), nullptr, m_format,
                                               separateStopDelayMSec)) {
            AudioLogger::log(QStringLiteral("Separate recording: user %1 taken once the folder was back").arg(*it));
            it = m_waitingSeparateUserIDs.erase(it);
        } else {
            ++it;
        }
    }
}

void ConferenceRecorder::noteRestartFailureLocked(const QString &reason)
{
    AudioLogger::log(QStringLiteral("restartMuxedRecordingForChannelChange: restart failed — %1").arg(reason));
    // Stored after a failed restart and cleared by the next successful start, so a refused start
    // does not hide the reason.
    m_restartFailure = reason;
}

void ConferenceRecorder::teardownLocked(TTInstance *instance)
{
    ++m_muxedGeneration;
    // Unlike stopMuxedLocked, this asks the SDK only when the flag is set. The separate recordings
    // are just forgotten, with no call per user, and without an instance the state is still reset.
    if (instance && m_flags.muxedActive)
        TT_StopRecordingMuxedAudioFile(instance);
    m_separateUserIDs.clear();
    m_waitingSeparateUserIDs.clear();
    m_separateFailureTold = false;
    m_flags.muxedActive = false;
    m_flags.separateActive = false;
    m_folderPath.reset();
    m_restartFailure.reset();
}
