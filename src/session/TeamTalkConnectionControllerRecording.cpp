/*
 * Starts and stops two kinds of recording, one mixed file and one file for each user, and deals
 * with what breaks into them: a channel change, a failed file, a channel that forbids recording.
 * The recording itself is left to m_recorder; the code here decides when to call it, then
 * publishes the session and tells the delegate of interruptions. The start and stop requests do
 * their work on m_queue or through runCommand, and the Locked functions belong to that same queued
 * work. The two kinds have separate active flags, so one may end while the other goes on.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ConferenceRecorder.h"
#include "session/TeamTalkText.h"
#include "sound/AudioLogger.h"

#include <QDir>
#include <QFileInfo>

// Mixed and per-user recording.

void TeamTalkConnectionController::restartMuxedRecordingForChannelChangeLocked()
{
    // The folder is optional and is dereferenced just below, so an active flag without a folder
    // ends here too.
    if (!m_recordingMuxedActive || !m_recorder->folderPath())
        return;
    // Folder and format are copied before the stop, so the restart uses the same ones whatever the
    // stop does to the recorder's own values.
    const QString folder = *m_recorder->folderPath();
    const AudioFileFormat format = m_recorder->format();
    if (m_recorder->stopMuxedLocked(m_instance))
        publishAllIfConnectedLocked();
    // Read after the stop, so the number stands for the state this restart leaves behind. Taken
    // any earlier, it could differ because of our own stop, and the queued start would give up for
    // nothing.
    const quint64 generation = m_recorder->muxedGeneration();
    // The start comes two hops later, as a fresh command would; a failure is
    // kept for the status line, told and published, never dropped.
    DispatchQueue::mainAsync(this, [this, folder, format, generation] {
        // Between the stop and this block other work may have run on the queue, so shutdown,
        // instance and record are all tested again before they are used.
        m_queue->async([this, folder, format, generation] {
            if (m_shuttingDown || !m_instance || !m_connectedRecord)
                return;
            // A stop, a start or the end of the session came in between: the
            // user's word stands.
            if (m_recorder->muxedGeneration() != generation)
                return;
            const ConferenceRecorder::MuxedStart started = m_recorder->startMuxedLocked(m_instance, folder, format);
            if (started.error) {
                m_recorder->noteRestartFailureLocked(started.error->errorDescription());
                // "Recording stopped" alone would be untrue while each user is still recorded.
                const char *const words = m_recordingSeparateActive
                                              ? QT_TRID_NOOP("recording.interrupted.restartFailedSeparateGoesOn")
                                              : QT_TRID_NOOP("recording.interrupted.restartFailed");
                publishRecordingInterruption(
                    {qtTrId(words).arg(started.error->errorDescription()), false, 0, m_recordingSeparateActive});
            }
            // Reached after a failed start as well, so listeners get the kept failure or the new
            // recording, whichever it came to.
            publishAllIfConnectedLocked();
        });
    });
}

// Sorts a failed file from the widest harm to the narrowest: everything ended by the SDK, a disk
// without room, the mixed file, one user's file. Returns true when a kind of recording has ended,
// and false when it was already stopped or when only one user's file was lost and separate
// recording goes on.
bool TeamTalkConnectionController::handleRecordingFailureLocked(const TTMessage &message)
{
    const QString path = TeamTalkText::read(message.mediafileinfo.szFileName);
    AudioLogger::log(QStringLiteral("Recording file failed: source=%1 status=%2 file=%3")
                         .arg(message.nSource)
                         .arg(message.mediafileinfo.nStatus)
                         .arg(path));
    // The mixed file reports itself under TT_MUXED_USERID; a message with another source is taken
    // as a user's own file and judged by the separate flag.
    const bool mixed = message.nSource == TT_MUXED_USERID;
    // Stopped by the user meanwhile: the stop has been told.
    if (mixed ? !m_recordingMuxedActive : !m_recordingSeparateActive)
        return false;
    // When the recorder holds no folder, the failed file's own directory stands in: /rec/talk.wav
    // gives /rec.
    const QString folder = m_recorder->folderPath().value_or(QFileInfo(path).absolutePath());
    const QString nativeFolder = QDir::toNativeSeparators(folder);
    // A disk that did not keep up has ended every recording in the SDK; a
    // disk with no room left takes no other file either. Either way nothing
    // records any more, and the words say no more than that.
    if (message.mediafileinfo.nStatus == MFS_ABORTED) {
        // No stop calls are made in this case: the SDK has ended the files itself, and only the
        // recorder's own notes have to catch up.
        m_recorder->noteAllEndedBySdkLocked();
        publishRecordingInterruption(
            {qtTrId("recording.interrupted.diskBehind").arg(nativeFolder), false, 0, false});
        return true;
    }
    if (!ConferenceRecorder::hasRoom(folder)) {
        // Both kinds are stopped without asking which one runs. The results can be ignored,
        // because the flag test above has shown that at least one was active.
        m_recorder->stopMuxedLocked(m_instance);
        m_recorder->stopSeparateLocked(m_instance, separateRecordingUserIDsLocked(m_instance));
        publishRecordingInterruption({qtTrId("recording.interrupted.diskFull").arg(nativeFolder), false, 0, false});
        return true;
    }
    if (mixed) {
        m_recordingMuxedActive = false;
        const char *const words = m_recordingSeparateActive
                                      ? QT_TRID_NOOP("recording.interrupted.fileFailedSeparateGoesOn")
                                      : QT_TRID_NOOP("recording.interrupted.fileFailed");
        publishRecordingInterruption(
            {qtTrId(words).arg(QFileInfo(path).fileName()), false, 0, m_recordingSeparateActive});
        return true;
    }
    // A user's file: that talk is lost, the user's next talk gets a new file.
    // Told once a run; a full disk would otherwise repeat it at every talk.
    if (m_recorder->noteSeparateFileFailureLocked())
        publishRecordingInterruption(
            {qtTrId("recording.interrupted.userFileFailed").arg(nativeFolder), false, 0, true});
    return false;
}

// Stops both kinds of recording when the channel's rule refuses them. Returns true only if
// something was running and has been stopped; with nothing active the rule is not even looked up.
bool TeamTalkConnectionController::enforceChannelRecordingRuleLocked(TTInstance *instance)
{
    if (!m_recordingMuxedActive && !m_recordingSeparateActive)
        return false;
    // An empty Error means the channel allows recording; otherwise its description is kept with
    // the recorder as the reason for the stop.
    const Error refused = ConferenceRecorder::channelRuleErrorLocked(instance);
    if (!refused)
        return false;
    m_recorder->stopMuxedLocked(instance);
    m_recorder->stopSeparateLocked(instance, separateRecordingUserIDsLocked(instance));
    m_recorder->noteStoppedByChannelRuleLocked(refused->errorDescription());
    AudioLogger::log(QStringLiteral("Recording stopped: the channel forbids recording"));
    // Unlike the other interruptions sent from this code, this one carries the id of the channel,
    // since the channel is the cause. The last value is false because neither kind goes on.
    publishRecordingInterruption(
        {qtTrId("recording.interrupted.channelForbids"), true, TT_GetMyChannelID(instance), false});
    return true;
}

// Collects the ids that separate recording works on: the users the server lists at this moment,
// then TT_LOCAL_USERID, which the SDK uses for the local user. With users 5 and 9 listed, the
// result is 5, 9, TT_LOCAL_USERID.
QList<qint32> TeamTalkConnectionController::separateRecordingUserIDsLocked(TTInstance *instance) const
{
    QList<qint32> userIDs;
    for (const User &user : fetchServerUsersLocked(instance))
        userIDs.append(user.nUserID);
    userIDs.append(TT_LOCAL_USERID);
    return userIDs;
}

void TeamTalkConnectionController::publishRecordingInterruption(const RecordingInterruption &interruption)
{
    // The interruption is captured by value: callers pass temporaries, which would not outlive a
    // delivery made later.
    deliver([this, interruption](TeamTalkConnectionControllerDelegate &delegate) {
        delegate.didInterruptRecording(*this, interruption);
    });
}

void TeamTalkConnectionController::startMuxedRecording(const QUrl &folder, quint32 format,
                                                       RecordingCompletion completion)
{
    m_queue->async([this, folder, format, completion = std::move(completion)] {
        // Each way out of this block calls finish once, with a file name or with an error, never
        // both. The caller's completion then runs on the main thread, and an empty one costs no
        // hop.
        const auto finish = [completion](const std::optional<QString> &name, const Error &error) {
            if (completion)
                DispatchQueue::mainAsync([completion, name, error] { completion(name, error); });
        };
        if (m_shuttingDown || !m_instance || !m_connectedRecord) {
            finish(std::nullopt, TeamTalkConnectionError::connectionFailed());
            return;
        }
        // toLocalFile gives an empty string for a URL that is not a local file, so such a folder
        // reaches the recorder as an empty path.
        const ConferenceRecorder::MuxedStart started =
            m_recorder->startMuxedLocked(m_instance, folder.toLocalFile(), format);
        if (started.error) {
            finish(std::nullopt, started.error);
            return;
        }
        // Published before the answer is queued, so the new session is on its way to the main
        // thread ahead of the completion.
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        finish(started.fileName, std::nullopt);
    });
}

void TeamTalkConnectionController::stopMuxedRecording(std::function<void()> completion)
{
    m_queue->async([this, completion = std::move(completion)] {
        // The session is published only when the stop reports that it ended something. The
        // completion below runs in every case, shutdown included, so a caller waiting for it is
        // not left hanging.
        if (!m_shuttingDown && m_recorder->stopMuxedLocked(m_instance) && m_connectedRecord)
            publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        if (completion)
            DispatchQueue::mainAsync(completion);
    });
}

void TeamTalkConnectionController::startSeparateRecording(const QUrl &folder, quint32 format,
                                                          Completion completion)
{
    // The error returned from this block is the command's outcome: the recorder's own error on
    // failure, an empty Error on success. The session is published only on success.
    runCommand(std::move(completion), [this, folder, format](TTInstance *instance, const SavedServerRecord &record) {
        if (const Error error = m_recorder->startSeparateLocked(instance, separateRecordingUserIDsLocked(instance),
                                                                folder.toLocalFile(), format))
            return error;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        return Error();
    });
}

void TeamTalkConnectionController::stopSeparateRecording(std::function<void()> completion)
{
    // The order of the tests matters: the instance is checked before the user list is fetched from
    // it, and the record comes last, so a missing record skips the publishing but not the stop.
    m_queue->async([this, completion = std::move(completion)] {
        // Whatever the flag says: a stop leaves no user's file being written.
        if (!m_shuttingDown && m_instance
            && m_recorder->stopSeparateLocked(m_instance, separateRecordingUserIDsLocked(m_instance))
            && m_connectedRecord)
            publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        if (completion)
            DispatchQueue::mainAsync(completion);
    });
}

QString TeamTalkConnectionController::recordingTimestamp()
{
    return ConferenceRecorder::recordingTimestamp();
}
