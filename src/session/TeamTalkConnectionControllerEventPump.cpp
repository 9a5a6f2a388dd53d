/*
 * Drains the TeamTalk message queue on a timer and turns the events into state changes, history
 * lines, sounds and delegate callbacks. A tick takes the messages put aside earlier, then the
 * SDK's own queue, then polls transfer progress, the recorder and auto-away. Most handlers only
 * add invalidation flags, and the tick publishes once at its end from the flags collected. A
 * handler may destroy the instance on the way, so m_instance is tested again after such calls.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ConferenceRecorder.h"
#include "session/InternalErrorHistory.h"
#include "session/LocalAudioRuntime.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"
#include "session/StatisticsRecords.h"
#include "session/TeamTalkText.h"
#include "sound/AudioLogger.h"
#include "sound/SoundPlayer.h"

#include <QElapsedTimer>
#include <QTimer>

// The event pump: every server event between commands.

namespace {

// Milliseconds since the first call, from a clock started once and shared by all callers. Only
// differences between two readings mean anything; a change of the system time is not meant to
// disturb them, as it would with wall-clock time.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

} // namespace

// Stops an earlier timer first, so at most one drives the pump. The timer is a child of the
// queue's context and ticks there, so this has to run on that context's thread.
void TeamTalkConnectionController::startPollingLocked()
{
    stopPollingLocked();
    m_pollTimer = new QTimer(m_queue->context());
    m_pollTimer->setInterval(m_timings.pumpIntervalMs);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_pollTimer, &QTimer::timeout, m_queue->context(), [this] {
        if (!m_shuttingDown)
            drainMessagesLocked();
    });
    m_pollTimer->start();
}

void TeamTalkConnectionController::stopPollingLocked()
{
    if (!m_pollTimer)
        return;
    // Deleted later: the teardown may run inside this timer's own tick.
    m_pollTimer->stop();
    // Until the event loop deletes it the timer object still exists, so it is stopped first and
    // cannot tick again. Clearing the pointer makes a second stop do nothing.
    m_pollTimer->deleteLater();
    m_pollTimer = nullptr;
}

// Runs one round of the pump, on a tick or directly, as cancelFileTransfer does. When a handler
// returns false the session is over: the round ends at once and the flags gathered so far are
// dropped unpublished.
void TeamTalkConnectionController::drainMessagesLocked()
{
    if (!m_instance)
        return;
    SessionPublishInvalidation flags;
    // Messages put aside during a command's wait left the SDK queue earlier, so they go first to
    // keep the order of events. Each is removed before its handler runs, so a nested drain cannot
    // handle it twice.
    while (!m_deferredMessages.isEmpty()) {
        const TTMessage message = m_deferredMessages.takeFirst();
        if (!handlePumpMessageLocked(message, flags))
            return;
    }
    // The zero timeout makes TT_GetMessage return at once, so the loop ends when the queue is
    // empty instead of blocking.
    while (m_instance) {
        TTMessage message = zeroedRecord<TTMessage>();
        if (!TT_GetMessage(m_instance, &message, 0))
            break;
        if (isDroppedLocked(message))
            continue;
        if (!handlePumpMessageLocked(message, flags))
            return;
    }
    if (!m_instance)
        return;
    flags |= settleRejoinLocked(nullptr);

    TTInstance *instance = m_instance;
    if (!m_activeTransferProgress.isEmpty() && m_connectedRecord) {
        for (auto it = m_activeTransferProgress.begin(); it != m_activeTransferProgress.end(); ++it) {
            FileTransfer info = zeroedRecord<FileTransfer>();
            // A transfer the SDK cannot describe keeps its last known progress here; the entry is
            // removed by its finishing event, by a cancel or by the teardown.
            if (!TT_GetFileTransferInfo(instance, it.key(), &info))
                continue;
            FileTransferProgress progress;
            progress.transferID = it.key();
            progress.fileName = TeamTalkText::read(info.szRemoteFileName);
            progress.transferred = info.nTransferred;
            progress.total = info.nFileSize;
            progress.isDownload = info.bInbound != 0;
            // Only a real change raises the flag: going from 4096 to 8192 bytes publishes, while a
            // stalled transfer does not.
            if (progress != it.value()) {
                it.value() = progress;
                flags |= SessionPublishInvalidationFlag::activeTransfers;
            }
        }
    }
    if (m_connectedRecord) {
        const qint64 now = monotonicMs();
        m_recorder->takeWaitingSeparateUsersLocked(instance, now);
        // An empty last check means none was made yet, so the first tick with a record checks at
        // once. With an interval of 5000, for example, a check at 12000 holds off the next one
        // until 17000.
        if (!m_lastAutoAwayCheckMs || now - *m_lastAutoAwayCheckMs >= m_timings.autoAwayCheckIntervalMs) {
            m_lastAutoAwayCheckMs = now;
            if (updateAutoAwayIfNeededLocked(instance))
                flags = SessionPublishInvalidationFlag::all;
            // The auto-away update may have ended the session, which would leave the local
            // instance pointer stale for the publishing below.
            if (!m_instance)
                return;
        }
    }
    // Progress alone sends just the transfer list. If another flag is set as well, say
    // treeEntries, the session publication takes both flags.
    if (flags == SessionPublishInvalidation(SessionPublishInvalidationFlag::activeTransfers)) {
        publishActiveTransfersLocked(TT_GetMyChannelID(instance));
    } else if (flags && m_connectedRecord) {
        publishSessionLocked(instance, *m_connectedRecord, flags);
    }
}

// Handles one event and adds to flags what it made stale. Returns false only when the connection
// or login has ended, and true otherwise, even for an event it ignores.
bool TeamTalkConnectionController::handlePumpMessageLocked(const TTMessage &message,
                                                           SessionPublishInvalidation &flags)
{
    TTInstance *instance = m_instance;
    const bool hasRecord = m_connectedRecord.has_value();
    const qint32 ownID = TT_GetMyUserID(instance);
    using Flag = SessionPublishInvalidationFlag;
    // Another user's event touches that user's rows, the history and the
    // conversations; the own user's may change the channel and all with it.
    const auto userChanged = [&](qint32 userID) {
        if (userID == ownID) {
            flags |= Flag::all;
            return;
        }
        notePrivatePeerLocked(userID);
        m_treeCache.markUserChanged(userID);
        flags |= Flag::treeEntries | Flag::sessionHistory | Flag::privateConversations;
    };

    flags |= settleRejoinLocked(&message);
    switch (message.nEvent) {
    case TT_EVENT_CON_LOST:
        // True means the kick handling has already ended the session, so the ordinary handling of
        // a lost connection must not run on top of it.
        if (!endSessionAfterServerKickLocked())
            handleConnectionLostLocked();
        return false;
    case TT_EVENT_MYSELF_LOGGEDOUT:
        if (!endSessionAfterServerKickLocked()) {
            destroyLocked();
            publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
        }
        return false;
    case TT_EVENT_CMD_ERROR:
        flags |= handleCommandErrorLocked(message);
        break;
    case TT_EVENT_CMD_SUCCESS:
        handleCommandSuccessLocked(message.nSource);
        if (message.nSource == m_listUserAccountsCmdID || message.nSource == m_listBansCmdID)
            handleListingEventLocked(message);
        break;
    case TT_EVENT_MYSELF_KICKED:
        if (hasRecord) {
            handleKickedLocked(message, instance);
            flags |= Flag::all;
        }
        break;
    case TT_EVENT_USER_LOGGEDIN:
        if (hasRecord) {
            // Read before the handler runs, so the sound follows the suppression state in which
            // the event arrived, even if the handler changes it.
            const bool historyOn = !m_loginSuppression.isActive();
            handleUserLoggedInLocked(instance, message.user);
            if (historyOn && message.user.nUserID != ownID)
                SoundPlayer::shared().play(NotificationSound::loggedOn);
            userChanged(message.user.nUserID);
        }
        break;
    case TT_EVENT_USER_LOGGEDOUT:
        if (hasRecord) {
            if (message.user.nUserID != ownID) {
                appendHistoryLocked(SessionHistoryEntry::Kind::userLoggedOut,
                                    qtTrId("history.userLoggedOut").arg(SessionTreeBuilder::displayName(message.user)),
                                    std::nullopt, message.user.nUserID);
                SoundPlayer::shared().play(NotificationSound::loggedOff);
            }
            userChanged(message.user.nUserID);
        }
        break;
    case TT_EVENT_USER_UPDATE:
        if (hasRecord) {
            appendSubscriptionHistoryIfNeededLocked(message.user);
            userChanged(message.user.nUserID);
        }
        break;
    case TT_EVENT_USER_JOINED:
        if (hasRecord) {
            const bool historyOn = !m_loginSuppression.isActive();
            // Being moved by someone else does not restart the mixed
            // recording here: the application's own auto-restart decides.
            handleUserJoinedLocked(instance, message.user, false);
            if (historyOn && message.user.nUserID != ownID
                && message.user.nChannelID == TT_GetMyChannelID(instance))
                SoundPlayer::shared().play(NotificationSound::newUser);
            userChanged(message.user.nUserID);
        }
        break;
    case TT_EVENT_USER_LEFT:
        if (hasRecord) {
            if (!m_joinSuppression.isActive())
                appendUserLeftChannelHistoryLocked(message.user, ownID, instance);
            const qint32 myChannel = TT_GetMyChannelID(instance);
            // The sound ignores m_joinSuppression, which holds back only the history line. With
            // the own channel 7, another user's event with channel 7 or 0 plays it, and one with
            // channel 9 stays silent.
            if (message.user.nUserID != ownID
                && (message.user.nChannelID == myChannel || message.user.nChannelID == 0))
                SoundPlayer::shared().play(NotificationSound::removeUser);
            userChanged(message.user.nUserID);
        }
        break;
    case TT_EVENT_USER_TEXTMSG:
        if (hasRecord && handleTextMessageEventLocked(message.textmessage, instance, *m_connectedRecord))
            flags |= Flag::channelChat | Flag::sessionHistory | Flag::privateConversations;
        break;
    case TT_EVENT_CHANNEL_NEW:
    case TT_EVENT_CHANNEL_UPDATE:
    case TT_EVENT_CHANNEL_REMOVE:
        if (hasRecord) {
            m_treeCache.markChannelChanged(message.channel.nChannelID);
            flags |= Flag::treeEntries;
            if (message.nEvent == TT_EVENT_CHANNEL_UPDATE && message.channel.nChannelID == TT_GetMyChannelID(instance)
                && enforceChannelRecordingRuleLocked(instance))
                flags |= Flag::all;
        }
        break;
    case TT_EVENT_SERVER_UPDATE:
        if (hasRecord)
            flags |= Flag::all;
        break;
    case TT_EVENT_SERVER_STATISTICS: {
        // Converted to a value that the callback captures, because message does not outlive this
        // round of the pump.
        const ServerStatisticsData statistics = StatisticsRecords::read(message.serverstatistics);
        deliver([this, statistics](TeamTalkConnectionControllerDelegate &delegate) {
            delegate.didReceiveServerStatistics(*this, statistics);
        });
        break;
    }
    case TT_EVENT_FILE_NEW:
    case TT_EVENT_FILE_REMOVE:
        if (hasRecord) {
            // Suppression skips only the history line; the flags are still raised, so the
            // channel's file list is refreshed.
            if (!isSuppressingFileHistoryLocked())
                appendFileHistoryLocked(message.remotefile, message.nEvent == TT_EVENT_FILE_NEW, instance);
            flags |= Flag::sessionHistory | Flag::channelFiles;
        }
        break;
    case TT_EVENT_USERACCOUNT:
    case TT_EVENT_BANNEDUSER:
        handleListingEventLocked(message);
        break;
    case TT_EVENT_USER_STATECHANGE:
        if (hasRecord) {
            // A user the recording could not take at login, talking now: taken
            // here if the folder is back.
            if ((message.user.uUserState & USERSTATE_VOICE) && m_recorder->isWaitingSeparateUser(message.nSource))
                m_recorder->takeWaitingSeparateUsersLocked(instance, monotonicMs(), message.nSource);
            // The rows show talking and mute too: the next tree refresh reads the user again.
            m_treeCache.markUserChanged(message.nSource);
            // Goes out directly and raises no flag, so a user starting or stopping to talk does
            // not cause a session publication by itself.
            publishAudioRuntimeUpdateLocked(instance);
        }
        break;
    case TT_EVENT_USER_AUDIOBLOCK:
        m_audioRuntime->handleAudioBlockEventLocked(instance, message.nSource);
        break;
    case TT_EVENT_USER_RECORD_MEDIAFILE:
        if (hasRecord
            && (message.mediafileinfo.nStatus == MFS_ERROR || message.mediafileinfo.nStatus == MFS_ABORTED)
            && handleRecordingFailureLocked(message))
            flags |= Flag::all;
        break;
    case TT_EVENT_INTERNAL_ERROR:
        if (hasRecord) {
            handleInternalErrorLocked(instance, message);
            flags |= Flag::sessionHistory;
        }
        break;
    case TT_EVENT_FILETRANSFER:
        // The handler stands first in the condition because it must update the transfer table and
        // report endings even without a connected record.
        if (handleFileTransferEventLocked(message.filetransfer) && hasRecord)
            flags |= Flag::activeTransfers;
        break;
    default:
        break;
    }

    return true;
}

// Logs the error, tries to reopen a failed sound output, and adds a history entry whether or not
// that worked. The caller raises the history flag.
void TeamTalkConnectionController::handleInternalErrorLocked(TTInstance *instance, const TTMessage &message)
{
    const QString text = clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.internal"));
    // The message's payload is a union, so the error number may be read only when ttType names
    // that member; otherwise 0 stands for no code.
    const qint32 code = message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0;
    AudioLogger::log(QStringLiteral("INTERNAL_ERROR in session: code=%1 msg=%2").arg(code).arg(text));

    if (code == TT_INTERR_QUEUE_OVERFLOW)
        AudioLogger::log(QStringLiteral("INTERNAL_ERROR: message queue overflow — events may have been lost"));
    if (code == TT_INTERR_SNDOUTPUT_FAILURE) {
        AudioLogger::log(QStringLiteral("INTERNAL_ERROR: output device failure, reopening"));
        // The failed device is closed and marked not ready before the reopening below, so the flag
        // no longer claims a working output.
        if (m_outputAudioReady) {
            TT_CloseSoundOutputDevice(instance);
            m_outputAudioReady = false;
        }
        if (const Error error = ensureDirectOutputAudioReadyLocked(instance)) {
            AudioLogger::log(
                QStringLiteral("INTERNAL_ERROR: failed to reopen output — %1").arg(error->errorDescription()));
        } else if (m_masterMuted) {
            // m_masterMuted outlives the device, so the mute is applied again to the newly opened
            // output.
            TT_SetSoundOutputMute(instance, TRUE);
        }
    }
    const InternalErrorHistory::Entry entry = InternalErrorHistory::describe(code, text);
    appendHistoryLocked(entry.kind, entry.message);
}
