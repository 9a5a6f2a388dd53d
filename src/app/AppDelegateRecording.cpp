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

    const quint64 generation = ++m_recordingStartGeneration;

    // The two kinds stand or fall together: "both" that half runs would leave
    // the menu saying "Stop recording" after "could not be started", and the
    // user who joins a channel and presses it again would stop the half that
    // runs instead of starting the whole. So the outcome is told once both
    // have answered; a kind that started while the other was refused is
    // stopped again, and only the refusal is told.
    struct Outcome
    {
        int outstanding = 0;
        bool muxedStarted = false;
        bool separateStarted = false;
        std::optional<QString> fileName;
        QStringList reasons;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->outstanding = (mode & 1 ? 1 : 0) + (mode & 2 ? 1 : 0);
    QPointer<AppDelegate> guard(this);
    const auto answered = [guard, outcome, mode, generation] {
        if (!guard || --outcome->outstanding > 0)
            return;
        if (outcome->reasons.isEmpty()) {
            // The flag that restarts recording in the next channel is set only once a recording really runs.
            guard->m_preferencesStore->updateLastRecordingWasActive(true);
            guard->m_recordingForbiddenChannelID = 0;
            if (mode & 1)
                guard->announceWithVoiceOver(qtTrId("recording.announced.started").arg(*outcome->fileName));
            else
                guard->announceWithVoiceOver(qtTrId("recording.announced.startedSeparate"));
            return;
        }
        // Both kinds refused for one reason (a channel that forbids
        // recording) are told once.
        outcome->reasons.removeDuplicates();
        for (const QString &reason : std::as_const(outcome->reasons))
            guard->announceWithVoiceOver(qtTrId("recording.announced.error").arg(reason));
        // A stop or another start since then has the last word on what runs.
        if (generation != guard->m_recordingStartGeneration)
            return;
        TeamTalkConnectionController &controller = guard->connectionController();
        auto undone = std::make_shared<int>((outcome->muxedStarted ? 1 : 0) + (outcome->separateStarted ? 1 : 0));
        const auto oneUndone = [guard, undone, generation] {
            if (--*undone == 0 && guard && generation == guard->m_recordingStartGeneration)
                guard->releaseRecordingFolderAccess();
        };
        if (*undone == 0)
            guard->releaseRecordingFolderAccess();
        if (outcome->muxedStarted)
            controller.stopMuxedRecording(oneUndone);
        if (outcome->separateStarted)
            controller.stopSeparateRecording(oneUndone);
    };
    if (mode & 1) {
        connectionController().startMuxedRecording(
            folder, format,
            [outcome, answered](const std::optional<QString> &fileName,
                                const std::optional<TeamTalkConnectionError> &error) {
                if (error || !fileName)
                    outcome->reasons.append(error ? error->errorDescription() : qtTrId("recording.error.startFailed"));
                else
                    outcome->muxedStarted = true;
                outcome->fileName = fileName;
                answered();
            });
    }
    if (mode & 2) {
        connectionController().startSeparateRecording(
            folder, format, [outcome, answered](const std::optional<TeamTalkConnectionError> &error) {
                if (error)
                    outcome->reasons.append(error->errorDescription());
                else
                    outcome->separateStarted = true;
                answered();
            });
    }
}

void AppDelegate::stopAllRecording()
{
    ++m_recordingStartGeneration;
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
