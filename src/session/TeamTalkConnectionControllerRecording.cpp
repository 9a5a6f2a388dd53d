#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ConferenceRecorder.h"

// Mixed and per-user recording.

void TeamTalkConnectionController::restartMuxedRecordingForChannelChangeLocked()
{
    if (!m_recordingMuxedActive || !m_recorder->folderPath())
        return;
    const QString folder = *m_recorder->folderPath();
    const AudioFileFormat format = m_recorder->format();
    if (m_recorder->stopMuxedLocked(m_instance))
        publishAllIfConnectedLocked();
    // The start comes two hops later, as a fresh command would; a failure is
    // kept for the status line and published, never dropped.
    DispatchQueue::mainAsync(this, [this, folder, format] {
        m_queue->async([this, folder, format] {
            if (m_shuttingDown || !m_instance || !m_connectedRecord)
                return;
            const ConferenceRecorder::MuxedStart started = m_recorder->startMuxedLocked(m_instance, folder, format);
            if (started.error)
                m_recorder->noteRestartFailureLocked(started.error->errorDescription());
            publishAllIfConnectedLocked();
        });
    });
}

void TeamTalkConnectionController::startMuxedRecording(const QUrl &folder, quint32 format,
                                                       RecordingCompletion completion)
{
    m_queue->async([this, folder, format, completion = std::move(completion)] {
        const auto finish = [completion](const std::optional<QString> &name, const Error &error) {
            if (completion)
                DispatchQueue::mainAsync([completion, name, error] { completion(name, error); });
        };
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            finish(std::nullopt, TeamTalkConnectionError::connectionFailed());
            return;
        }
        const ConferenceRecorder::MuxedStart started =
            m_recorder->startMuxedLocked(m_instance, folder.toLocalFile(), format);
        if (started.error) {
            finish(std::nullopt, started.error);
            return;
        }
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        finish(started.fileName, std::nullopt);
    });
}

void TeamTalkConnectionController::stopMuxedRecording(std::function<void()> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (!m_shuttingDown && m_recorder->stopMuxedLocked(m_instance) && m_connectedRecord)
            publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        if (completion)
            DispatchQueue::mainAsync(completion);
    });
}

void TeamTalkConnectionController::startSeparateRecording(const QUrl &folder, quint32 format,
                                                          Completion completion)
{
    runCommand(std::move(completion), [this, folder, format](TTInstance *instance, const SavedServerRecord &record) {
        QList<qint32> userIDs;
        for (const User &user : fetchServerUsersLocked(instance))
            userIDs.append(user.nUserID);
        userIDs.append(TT_LOCAL_USERID);
        if (const Error error = m_recorder->startSeparateLocked(instance, userIDs, folder.toLocalFile(), format))
            return error;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return Error();
    });
}

void TeamTalkConnectionController::stopSeparateRecording(std::function<void()> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        if (!m_shuttingDown && m_instance && m_recordingSeparateActive) {
            QList<qint32> userIDs;
            for (const User &user : fetchServerUsersLocked(m_instance))
                userIDs.append(user.nUserID);
            userIDs.append(TT_LOCAL_USERID);
            if (m_recorder->stopSeparateLocked(m_instance, userIDs) && m_connectedRecord)
                publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        }
        if (completion)
            DispatchQueue::mainAsync(completion);
    });
}

QString TeamTalkConnectionController::recordingTimestamp()
{
    return ConferenceRecorder::recordingTimestamp();
}
