#pragma once

#include "session/TeamTalkConnectionError.h"
#include "TeamTalkSdk.h"

#include <QDateTime>
#include <QList>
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
    // True when a running recording was stopped.
    bool stopMuxedLocked(TTInstance *instance);

    Error startSeparateLocked(TTInstance *instance, const QList<qint32> &userIDs, const QString &folderPath,
                              AudioFileFormat format);
    bool stopSeparateLocked(TTInstance *instance, const QList<qint32> &userIDs);
    // A user who logs in while the separate recording runs.
    void addSeparateUserLocked(TTInstance *instance, qint32 userID);

    std::optional<QString> folderPath() const { return m_folderPath; }
    AudioFileFormat format() const { return m_format; }

    // Why the mixed recording could not follow the last change of channel;
    // kept until the next start or stop so the status line can say so.
    std::optional<QString> restartFailure() const { return m_restartFailure; }
    void noteRestartFailureLocked(const QString &reason);

    // The session ended: the folder is forgotten, the format kept.
    void teardownLocked(TTInstance *instance);

private:
    Flags m_flags;
    std::optional<QString> m_folderPath;
    AudioFileFormat m_format = AFF_WAVE_FORMAT;
    std::optional<QString> m_restartFailure;
};
