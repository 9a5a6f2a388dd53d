#pragma once

#include "session/TeamTalkConnectionError.h"
#include "TeamTalkSdk.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The controller's recordings: one mixed file of the current channel and one
// file per user written by the SDK. Methods ending in Locked run on the
// controller's queue; the two running flags are the controller's own, which
// the snapshot and the teardown read as well.
class ConferenceRecorder
{
public:
    using Error = std::optional<TeamTalkConnectionError>;

    struct Flags
    {
        bool &muxedActive;
        bool &separateActive;
    };

    // A mixed recording's streams: voice and media-file audio.
    static constexpr StreamTypes muxedStreamTypes = STREAMTYPE_VOICE | STREAMTYPE_MEDIAFILE_AUDIO;
    static constexpr qint32 separateStopDelayMSec = 1000;
    static constexpr qint64 waitingRetryIntervalMSec = 1000;
    // Less room than this on the folder's disk counts as none: no file gets
    // more than a moment of audio there. A recording is not started there,
    // and one whose file fails there ends, as no other file can be written.
    static constexpr qint64 minimumFreeBytes = 64 * 1024;

    explicit ConferenceRecorder(Flags flags) : m_flags(flags) {}

    // ".ogg" for 1, ".mp3" for 3…8, ".wav" otherwise.
    static QString fileExtension(AudioFileFormat format);
    // "yyyy-MM-dd HH.mm.ss" in the system's time zone.
    static QString recordingTimestamp(const QDateTime &when = QDateTime::currentDateTime());
    // timestamp + " Conference" + extension; when that file already exists in
    // folderPath, " (2)", " (3)", … go before the extension, so two
    // recordings started within one second never share a file.
    static QString mixedFileName(const QString &folderPath, const QString &timestamp, AudioFileFormat format);

    struct MuxedStart
    {
        QString fileName;
        Error error;
    };
    MuxedStart startMuxedLocked(TTInstance *instance, const QString &folderPath, AudioFileFormat format);
    // Asks the SDK to stop whatever mixed recording it writes, whatever the
    // flag says; true when the flag said one ran.
    bool stopMuxedLocked(TTInstance *instance);
    // Changes with every start and stop of the mixed recording (and the
    // teardown): a start that was put off runs only if nothing came between.
    quint64 muxedGeneration() const { return m_muxedGeneration; }

    // Refused with "recording.error.channelNoRecording" where the own channel
    // forbids recording to this user, as the mixed recording is, and with
    // "recording.error.diskFull" where the folder has no room.
    Error startSeparateLocked(TTInstance *instance, const QList<qint32> &userIDs, const QString &folderPath,
                              AudioFileFormat format);
    // Stops the listed users and every user the run recorded, whatever the
    // flag says; true when the flag said it ran.
    bool stopSeparateLocked(TTInstance *instance, const QList<qint32> &userIDs);
    // A user who logs in while the separate recording runs; false when the
    // SDK refused (the folder is gone): the user waits to be taken, and is
    // to be named.
    bool addSeparateUserLocked(TTInstance *instance, qint32 userID);
    // Users refused at login are tried again once the folder is there: when
    // one of them starts to talk (talkerID), and otherwise at most once a
    // second (nowMs on a monotonic clock), so that a talk well after the
    // folder came back is recorded whole. Users gone from the server are
    // forgotten.
    void takeWaitingSeparateUsersLocked(TTInstance *instance, qint64 nowMs, std::optional<qint32> talkerID = {});
    bool isWaitingSeparateUser(qint32 userID) const { return m_waitingSeparateUserIDs.contains(userID); }
    // A user's file could not be written: true the first time in this run,
    // when the user is told.
    bool noteSeparateFileFailureLocked();

    // False when the folder's disk has less than minimumFreeBytes free; true
    // also when that cannot be told (a folder that is gone).
    static bool hasRoom(const QString &folderPath);
    // The SDK ended every recording itself (its disk did not keep up): the
    // flags follow, with no call to the SDK.
    void noteAllEndedBySdkLocked();

    // The own channel forbids recording and the user's account may not
    // record regardless (or cannot be read): the error saying so. None out of
    // a channel.
    static Error channelRuleErrorLocked(TTInstance *instance);

    std::optional<QString> folderPath() const { return m_folderPath; }
    AudioFileFormat format() const { return m_format; }

    // Why recording could not go on after the last change of channel (or of
    // its rules); kept until the next start or stop so the status line can
    // say so.
    std::optional<QString> restartFailure() const { return m_restartFailure; }
    void noteRestartFailureLocked(const QString &reason);
    // The channel's rule stopped the recordings: the status line says so too.
    void noteStoppedByChannelRuleLocked(const QString &reason) { m_restartFailure = reason; }

    // The session ended: the folder is forgotten, the format kept.
    void teardownLocked(TTInstance *instance);

private:
    static Error channelRuleErrorLocked(TTInstance *instance, const Channel &channel);
    static Error roomErrorLocked(const QString &folderPath);

    Flags m_flags;
    std::optional<QString> m_folderPath;
    AudioFileFormat m_format = AFF_WAVE_FORMAT;
    std::optional<QString> m_restartFailure;
    quint64 m_muxedGeneration = 0;
    // Everyone the separate recording was set for, users gone since included.
    QSet<qint32> m_separateUserIDs;
    bool m_separateFailureTold = false;
    // Logged in while the folder could not be written: not recorded yet.
    QSet<qint32> m_waitingSeparateUserIDs;
    std::optional<qint64> m_lastWaitingTryMs;
};
