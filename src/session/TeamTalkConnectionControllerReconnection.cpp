/*
 * Ends a session by choice, after a kick or after a lost connection, and in the last case tries to
 * restore it. handleConnectionLostLocked copies what must survive, calls destroyLocked and starts
 * a repeating timer, whose ticks run attemptReconnectLocked until a login succeeds, is refused for
 * good or the reconnection is cancelled. destroyLocked clears the session but leaves the reconnect
 * fields and m_keptSession, which cancelReconnectLocked clears, so ending for good takes both
 * calls.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ConferenceRecorder.h"
#include "session/LocalAudioRuntime.h"
#include "settings/AppPreferencesStore.h"
#include "sound/SoundPlayer.h"

#include <QTimer>
#include <utility>

// The teardown, disconnection, and reconnection after a lost connection.

namespace {

// Refusals a retry cannot cure: the account or the address is not let in.
bool isPermanentLoginRefusal(qint32 errorNumber)
{
    return errorNumber == TT_ERR_INVALID_ACCOUNT || errorNumber == TT_ERR_SERVER_BANNED
        || errorNumber == TT_ERR_ACCOUNT_DISABLED;
}

} // namespace

void TeamTalkConnectionController::closeInstanceLocked(TTInstance *instance)
{
    // A function set in m_closeInstance replaces both SDK calls below, so it has to disconnect as
    // well as close.
    if (m_closeInstance) {
        m_closeInstance(instance);
        return;
    }
    TT_Disconnect(instance);
    TT_CloseTeamTalk(instance);
}

void TeamTalkConnectionController::destroyLocked()
{
    // Polling stops before anything else is taken down. Audio, recorder and transfers are then
    // ended while the instance is still open, since they are given its pointer; it is closed after
    // them.
    stopPollingLocked();
    // Also without an instance: the capture must not outlive the session.
    m_audioRuntime->teardownLocked(m_instance);
    m_recorder->teardownLocked(m_instance);
    endTransfersLocked(m_instance);
    if (m_instance)
        closeInstanceLocked(m_instance);
    m_recordingMuxedActive = m_recordingSeparateActive = false;
    m_instance = nullptr;
    m_sessionEstablished = false;
    m_connectedRecord.reset();
    m_channelChatHistory.clear();
    m_sessionHistory.clear();
    m_activeTransferProgress.clear();
    m_textAssembler.clear();
    m_pendingChannelMessageCommandIDs.clear();
    m_pendingPrivateMessageCommandIDs.clear();
    m_observedSubscriptionStates.clear();
    m_channelPasswords.clear();
    m_privateConversations.clear();
    m_privatePeers.clear();
    m_deferredMessages.clear();
    m_lastBuiltSessionSnapshot.reset();
    m_treeCache.clear();
    m_serverKick.reset();
    m_loginSuppression.clearGrace();
    m_joinSuppression.clearGrace();
    m_selectedPrivateConversationUserID.reset();
    m_visiblePrivateConversationUserID.reset();
    m_isPrivateMessagesWindowVisible = false;
    m_outputAudioReady = m_inputAudioReady = m_voiceTransmissionEnabled = false;
    m_masterMuted = m_hearMyselfEnabled = false;
    m_ownIdentity.reset();
    m_pendingRejoin.reset();
    clearAutoAwayLocked();
}

void TeamTalkConnectionController::handleKickedLocked(const TTMessage &message, TTInstance *instance)
{
    // A kick from a channel gets this history line and nothing more; only a kick from the server
    // also sets m_serverKick.
    appendKickHistoryLocked(message, instance);
    // Off the server: the logout or lost connection that follows is this
    // kick's end, not a loss to recover from.
    if (message.nSource == 0)
        m_serverKick = ServerKick{kickerName(message), QDeadlineTimer(m_timings.serverKickGraceMs)};
}

bool TeamTalkConnectionController::endSessionAfterServerKickLocked()
{
    // The note is taken out whatever the outcome, so one kick explains one ending at most. Once
    // its grace time has run out the caller gets false, with nothing torn down.
    const std::optional<ServerKick> kick = std::exchange(m_serverKick, std::nullopt);
    if (!kick || kick->until.hasExpired())
        return false;
    cancelReconnectLocked();
    destroyLocked();
    publishDisconnected(qtTrId("connectedServer.disconnect.kickedFromServer").arg(kick->kicker));
    return true;
}

void TeamTalkConnectionController::disconnect()
{
    m_queue->async([this] {
        if (m_shuttingDown)
            return;
        cancelReconnectLocked();
        destroyLocked();
        publishDisconnected(std::nullopt);
    });
}

void TeamTalkConnectionController::disconnectSynchronously()
{
    // Unlike disconnect, this publishes nothing and does not look at m_shuttingDown, so the
    // teardown also runs during shutdown.
    m_queue->sync([this] {
        cancelReconnectLocked();
        destroyLocked();
    });
}

void TeamTalkConnectionController::handleConnectionLostLocked()
{
    SoundPlayer::shared().play(NotificationSound::serverLost);
    // Whatever is needed later is copied before destroyLocked, which resets the record, the
    // channel passwords, the recording flags and the instance. The session is kept before it for
    // the same reason.
    const std::optional<SavedServerRecord> record = m_connectedRecord;
    const std::optional<QString> password = m_reconnectPassword;
    const qint32 channelID = m_instance ? TT_GetMyChannelID(m_instance) : 0;
    const std::optional<RejoinTarget> target = rejoinTargetAtLossLocked(channelID);
    // By path: the ids of the next session may name other channels.
    QHash<QString, QString> channelPasswords;
    for (auto it = m_channelPasswords.cbegin(); it != m_channelPasswords.cend(); ++it)
        if (const QString path = lastReadChannelPathLocked(it.key()); !path.isEmpty())
            channelPasswords.insert(path, it.value());
    const bool wasRecording = m_recordingMuxedActive || m_recordingSeparateActive;
    // Without a record or a password there is nothing to log in with, so the session ends as
    // disconnected even if the preference is on.
    const bool reconnects = preferences().autoReconnect && record && password;
    if (reconnects)
        keepSessionForReconnectionLocked();
    destroyLocked();
    if (reconnects) {
        // No alert will say the session ended: the recording's end is told.
        if (wasRecording)
            publishRecordingInterruption({qtTrId("recording.interrupted.connectionLost"), false, 0, false});
        m_reconnectRecord = record;
        m_reconnectPassword = password;
        m_reconnectOptions = TeamTalkConnectOptions();
        m_reconnectOptions.initialChannelPath = record->initialChannelPath;
        m_reconnectOptions.initialChannelPassword = record->initialChannelPassword;
        // Logged in again under the name the user had, not the saved one.
        if (m_keptSession->identity)
            m_reconnectOptions.nicknameOverride = m_keptSession->identity->nickname;
        m_reconnectChannelPasswords = channelPasswords;
        m_rejoinTarget = target;
        startReconnectTimerLocked();
        publishKeptSessionLocked();
        publishReconnecting();
    } else {
        publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
    }
}

void TeamTalkConnectionController::stopReconnectTimerLocked()
{
    if (!m_reconnectTimer)
        return;
    m_reconnectTimer->stop();
    // Not deleted at once, because this can run inside the timer's own timeout:
    // attemptReconnectLocked cancels the timer that called it.
    m_reconnectTimer->deleteLater();
    m_reconnectTimer = nullptr;
}

void TeamTalkConnectionController::cancelReconnectLocked()
{
    stopReconnectTimerLocked();
    m_reconnectRecord.reset();
    m_reconnectPassword.reset();
    m_reconnectOptions = TeamTalkConnectOptions();
    m_reconnectChannelPasswords.clear();
    m_rejoinTarget.reset();
    m_keptSession.reset();
}

void TeamTalkConnectionController::startReconnectTimerLocked()
{
    // A QTimer repeats by default, so a failed attempt has only to return for the next to follow.
    // An earlier timer is stopped first, or two would run side by side.
    stopReconnectTimerLocked();
    m_reconnectTimer = new QTimer(m_queue->context());
    m_reconnectTimer->setInterval(m_timings.reconnectIntervalMs);
    QObject::connect(m_reconnectTimer, &QTimer::timeout, m_queue->context(), [this] {
        if (!m_shuttingDown)
            attemptReconnectLocked();
    });
    m_reconnectTimer->start();
}

void TeamTalkConnectionController::attemptReconnectLocked()
{
    if (!m_reconnectRecord || !m_reconnectPassword) {
        cancelReconnectLocked();
        publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
        return;
    }
    TTInstance *instance = TT_InitTeamTalkPoll();
    if (!instance) {
        // The timer and the reconnect fields are left alone here: the next tick tries again.
        destroyLocked();
        return;
    }
    const SavedServerRecord record = *m_reconnectRecord;
    const QString password = *m_reconnectPassword;
    m_loginSuppression.begin();
    const Error loginError = connectAndLoginLocked(instance, record, password, m_reconnectOptions);
    m_loginSuppression.end();
    if (loginError) {
        // This instance is not in m_instance yet, so destroyLocked would not close it.
        closeInstanceLocked(instance);
        destroyLocked();
        if (isPermanentLoginRefusal(loginError->serverErrorNumber())) {
            // Retrying cannot succeed: stop and say why.
            cancelReconnectLocked();
            publishDisconnected(
                qtTrId("connectedServer.disconnect.reconnectRefused").arg(loginError->errorDescription()));
        }
        return;
    }

    // Taken out first because cancelReconnectLocked resets them all. The password is put back
    // afterwards: the next lost connection needs it to reconnect.
    const std::optional<RejoinTarget> target = m_rejoinTarget;
    const TeamTalkConnectOptions options = m_reconnectOptions;
    const QHash<QString, QString> channelPasswords = m_reconnectChannelPasswords;
    KeptSession kept = std::exchange(m_keptSession, std::nullopt).value_or(KeptSession());
    cancelReconnectLocked();
    m_reconnectPassword = password;
    // Before the output opens: it opens muted.
    m_masterMuted = kept.masterMuted;

    applyDefaultSubscriptionPreferencesLocked(instance);
    if (!m_outputAudioReady) {
        // The timer is already cancelled, so a failed output ends the reconnection for good and is
        // reported as a disconnection.
        if (const Error outputError = ensureDirectOutputAudioReadyLocked(instance)) {
            closeInstanceLocked(instance);
            destroyLocked();
            m_reconnectPassword.reset();
            publishDisconnected(
                qtTrId("connectedServer.disconnect.outputFailed").arg(outputError->errorDescription()));
            return;
        }
    }
    m_instance = instance;
    m_connectedRecord = record;
    // Paths are turned into the new session's ids: a password once held under id 5 may now be
    // filed under 9. A path that gives no id above 0 loses its password.
    for (auto it = channelPasswords.cbegin(); it != channelPasswords.cend(); ++it)
        if (const qint32 id = channelIDOfExactPathLocked(instance, it.key()); id > 0)
            m_channelPasswords.insert(id, it.value());
    m_ownIdentity = kept.identity.value_or(
        OwnIdentity{effectiveNickname(record, options.nicknameOverride, preferences().defaultNickname), 0, {}});
    // Read now, because kept may be moved from just below.
    const bool hearMyself = kept.hearMyself;
    if (kept.snapshot)
        resumeKeptSessionLocked(record, std::move(kept));

    rejoinAfterReconnectLocked(instance, target, options);
    restoreOwnStatusLocked(instance);
    // The new login does not receive its own voice until asked again.
    if (hearMyself)
        m_audioRuntime->toggleHearMyselfLocked(instance);
    // Published after the rejoin and the status, so this snapshot follows the restored state;
    // polling starts last.
    m_sessionEstablished = true;
    publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
    startPollingLocked();
}

std::optional<QString> TeamTalkConnectionController::sessionServerPassword() const
{
    // The same field the reconnection logs in with: cancelReconnectLocked resets it, so it is
    // empty once the user disconnects.
    return m_queue->syncResult<std::optional<QString>>([&] { return m_reconnectPassword; });
}
