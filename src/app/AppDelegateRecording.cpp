// Recording of the conference, master mute and hearing oneself.
#include "app/AppDelegate.h"

#include "platform/SecurityScopedBookmark.h"
#include "settings/AppPreferencesStore.h"

#include <QFileInfo>

void AppDelegate::toggleRecording()
{
    if (!isConnectedMode())
        return;
    if (m_menuState.isRecordingActive()) {
        stopAllRecording();
        return;
    }
    if (const std::optional<QUrl> folder = m_preferencesStore->resolveRecordingFolderURL())
        startRecordingToFolder(*folder);
    else
        promptRecordingFolder();
}

void AppDelegate::promptRecordingFolder()
{
    QWidget *parent = mainWindowForDialogs();
    if (!parent)
        return;
    QPointer<AppDelegate> guard(this);
    m_prompts->chooseFolder(qtTrId("recording.panel.choose"), qtTrId("recording.panel.message"), parent,
                            [guard](const std::optional<QString> &path) {
                                if (!guard || !path)
                                    return;
                                // Without a bookmark the folder still serves this once.
                                const QByteArray bookmark = SecurityScopedBookmark::create(*path);
                                if (!bookmark.isEmpty())
                                    guard->m_preferencesStore->updateRecordingFolderBookmark(bookmark);
                                guard->startRecordingToFolder(QUrl::fromLocalFile(*path));
                            });
}

void AppDelegate::startRecordingToFolder(const QUrl &folder)
{
    const QString path = folder.toLocalFile();
    const QFileInfo info(path);
    // A folder that is gone or cannot be written counts as refused access.
    if (!SecurityScopedBookmark::beginAccess(path) || !info.isDir() || !info.isWritable()) {
        m_preferencesStore->updateRecordingFolderBookmark(std::nullopt);
        promptRecordingFolder();
        return;
    }
    if (m_recordingAccessedFolder && *m_recordingAccessedFolder != path)
        releaseRecordingFolderAccess();
    m_recordingAccessedFolder = path;

    const AppPreferences preferences = m_preferencesStore->preferences();
    const int mode = preferences.recordingMode;
    const quint32 format = static_cast<quint32>(preferences.recordingAudioFileFormat);
    m_activeRecordingMode = mode;

    QPointer<AppDelegate> guard(this);
    // Both kinds refused for one reason (a channel that forbids recording)
    // are told once.
    auto told = std::make_shared<QStringList>();
    const auto failed = [guard, told](const QString &reason) {
        if (!guard)
            return;
        const QString text = qtTrId("recording.announced.error").arg(reason);
        if (!told->contains(text)) {
            told->append(text);
            guard->announceWithVoiceOver(text);
        }
        guard->releaseRecordingFolderAccess();
    };
    // The flag that restarts recording in the next channel is set only once a recording really runs.
    const auto started = [guard] {
        if (!guard)
            return;
        guard->m_preferencesStore->updateLastRecordingWasActive(true);
        guard->m_recordingForbiddenChannelID = 0;
    };
    if (mode & 1) {
        connectionController().startMuxedRecording(
            folder, format,
            [guard, failed, started](const std::optional<QString> &fileName,
                                     const std::optional<TeamTalkConnectionError> &error) {
                if (!guard)
                    return;
                if (error || !fileName) {
                    failed(error ? error->errorDescription() : qtTrId("recording.error.startFailed"));
                    return;
                }
                started();
                guard->announceWithVoiceOver(qtTrId("recording.announced.started").arg(*fileName));
            });
    }
    if (mode & 2) {
        connectionController().startSeparateRecording(
            folder, format, [guard, failed, started, mode](const std::optional<TeamTalkConnectionError> &error) {
                if (!guard)
                    return;
                if (error) {
                    failed(error->errorDescription());
                    return;
                }
                started();
                if (!(mode & 1))
                    guard->announceWithVoiceOver(qtTrId("recording.announced.startedSeparate"));
            });
    }
}

void AppDelegate::stopAllRecording()
{
    m_preferencesStore->updateLastRecordingWasActive(false);
    QPointer<AppDelegate> guard(this);
    const auto finished = [guard] {
        if (!guard)
            return;
        guard->releaseRecordingFolderAccess();
        guard->announceWithVoiceOver(qtTrId("recording.announced.stopped"));
    };
    TeamTalkConnectionController &controller = connectionController();
    const int mode = m_activeRecordingMode;
    if (!(mode & 3)) {
        // Nothing was started here: stop both kinds, one after the other.
        controller.stopMuxedRecording([guard, finished] {
            if (guard)
                guard->connectionController().stopSeparateRecording(finished);
        });
        return;
    }
    // One announcement once every requested stop has completed.
    auto outstanding = std::make_shared<int>(0);
    const auto oneStopped = [outstanding, finished] {
        if (--*outstanding == 0)
            finished();
    };
    if (mode & 1)
        ++*outstanding;
    if (mode & 2)
        ++*outstanding;
    if (mode & 1)
        controller.stopMuxedRecording(oneStopped);
    if (mode & 2)
        controller.stopSeparateRecording(oneStopped);
}

void AppDelegate::didInterruptRecording(const RecordingInterruption &interruption)
{
    if (m_isTerminating)
        return;
    if (interruption.channelForbidsRecording)
        m_recordingForbiddenChannelID = interruption.channelID;
    if (!interruption.stillRecording)
        releaseRecordingFolderAccess();
    // Spoken as a failure to start is: a long meeting's recording must not
    // end unnoticed.
    announceWithVoiceOver(interruption.message);
}

void AppDelegate::releaseRecordingFolderAccess()
{
    if (!m_recordingAccessedFolder)
        return;
    const QString folder = *std::exchange(m_recordingAccessedFolder, std::nullopt);
    SecurityScopedBookmark::endAccess(folder);
}

void AppDelegate::toggleMasterMute()
{
    if (!isConnectedMode())
        return;
    QPointer<AppDelegate> guard(this);
    connectionController().toggleMasterMute([guard](bool muted) {
        if (!guard)
            return;
        guard->m_menuState.setIsMasterMuted(muted);
        guard->announceWithVoiceOver(qtTrId(muted ? QT_TRID_NOOP("shortcuts.masterMute.announced.muted")
                                                  : QT_TRID_NOOP("shortcuts.masterMute.announced.unmuted")));
    });
}

void AppDelegate::toggleHearMyself()
{
    if (!isConnectedMode())
        return;
    QPointer<AppDelegate> guard(this);
    connectionController().toggleHearMyself([guard](bool enabled) {
        if (guard)
            guard->announceWithVoiceOver(
                qtTrId(enabled ? QT_TRID_NOOP("shortcuts.hearMyself.announced.on") : QT_TRID_NOOP("shortcuts.hearMyself.announced.off")));
    });
}
