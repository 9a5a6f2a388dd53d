/*
 * Takes a connection from nothing to a published session, and supplies the wait that commands use
 * afterwards. connect() runs on the queue in a fixed order: tear down the old session, connect and
 * log in, send the auto-join, apply the status, prepare output audio, publish, and only then start
 * polling. Both loops here read the SDK's message queue themselves, so whatever they take out is
 * gone for the pump unless it is handled on the spot or put in m_deferredMessages.
 * m_sessionEstablished separates the phases: until it is set, the wait publishes nothing and a
 * lost connection simply fails the connect.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/ConferenceRecorder.h"
#include "session/LocalAudioRuntime.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"
#include "session/StatusWord.h"
#include "session/TeamTalkText.h"
#include "settings/AppPreferencesStore.h"
#include "settings/LastChannelStore.h"
#include "settings/UserVolumeStore.h"
#include "sound/SoundPlayer.h"

#include <QDir>
#include <QElapsedTimer>

// Connect, login and auto-join, and the one wait for a command's answer.

void TeamTalkConnectionController::connect(const SavedServerRecord &record, const QString &password,
                                           const TeamTalkConnectOptions &options, Completion completion)
{
    m_queue->async([this, record, password, options, completion = std::move(completion)] {
        if (m_shuttingDown) {
            complete(completion, TeamTalkConnectionError::sdkUnavailable());
            return;
        }
        // A pending reconnect goes first, so it cannot open a second connection behind this one.
        // The old session is then torn down before a new instance is made.
        cancelReconnectLocked();
        destroyLocked();
        TTInstance *instance = TT_InitTeamTalkPoll();
        if (!instance) {
            destroyLocked();
            complete(completion, TeamTalkConnectionError::sdkUnavailable());
            return;
        }

        // Covers connectAndLoginLocked alone and is closed before the error is looked at, so a
        // failed login does not leave it open. Auto-join and the status wait below run after it
        // has ended.
        m_loginSuppression.begin();
        Error error = connectAndLoginLocked(instance, record, password, options);
        m_loginSuppression.end();
        QString statusRefusal;
        if (!error) {
            // From here the instance belongs to the controller, and destroyLocked closes it. It
            // must be stored, with the record, before the auto-join, which reads m_connectedRecord
            // for the last and the saved channel.
            m_instance = instance;
            m_connectedRecord = record;
            m_ownIdentity = OwnIdentity{effectiveNickname(record, options.nicknameOverride,
                                                          preferences().defaultNickname),
                                        0, {}};
            // The join is sent but its answer is not awaited. Its events turn up either in the
            // status wait just below or in the polling started at the end.
            autoJoinAfterLoginLocked(instance, options);
            if (const Error statusError = applyPostLoginOptionsLocked(instance, options)) {
                // A refused status leaves a working session: tell the user, keep it.
                if (statusError->kind() == TeamTalkConnectionError::Kind::connectionFailed)
                    error = statusError;
                else
                    statusRefusal = statusError->errorDescription();
            }
        }
        if (!error) {
            applyDefaultSubscriptionPreferencesLocked(instance);
            // Prepared only if it is not ready yet. A failure here fails the whole connect, even
            // though the login succeeded.
            if (!m_outputAudioReady)
                error = ensureDirectOutputAudioReadyLocked(instance);
        }
        if (error) {
            // The instance is closed once: by the teardown when it was stored, else here.
            if (m_instance != instance)
                closeInstanceLocked(instance);
            destroyLocked();
            complete(completion, error);
            return;
        }

        // Kept only now that the server has accepted it, so a failed attempt leaves no password
        // behind for a reconnect.
        m_reconnectPassword = password;
        if (statusRefusal.isEmpty())
            appendHistoryLocked(SessionHistoryEntry::Kind::connected, qtTrId("history.connected").arg(record.name));
        else
            appendHistoryLocked(SessionHistoryEntry::Kind::connected,
                                qtTrId("history.connected.statusRefused").arg(record.name, statusRefusal));
        // Set before polling starts, because the event handlers test it before publishing or
        // ending a session. The first snapshot goes out before the pump can deliver later changes
        // to it.
        m_sessionEstablished = true;
        publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
        startPollingLocked();
        complete(completion, std::nullopt);
    });
}

TeamTalkConnectionController::Error TeamTalkConnectionController::connectAndLoginLocked(
    TTInstance *instance, const SavedServerRecord &record, const QString &password,
    const TeamTalkConnectOptions &options)
{
    // TT_Connect only starts the attempt; the outcome arrives as a message in the loop below. The
    // two zeros leave the local TCP and UDP ports to the system.
    if (!TT_Connect(instance, record.host.toUtf8().constData(), static_cast<INT32>(record.tcpPort),
                    static_cast<INT32>(record.udpPort), 0, 0, record.encrypted ? TRUE : FALSE))
        return TeamTalkConnectionError::connectionStartFailed();

    // One deadline covers connecting and logging in together. It is tested after each poll, so
    // with a limit of 10000 ms and polls of 100 ms the loop may run about 100 ms over, and a login
    // arriving in that last poll still counts.
    QElapsedTimer deadline;
    deadline.start();
    qint32 loginCommandID = 0;
    while (true) {
        TTMessage message = zeroedRecord<TTMessage>();
        if (TT_GetMessage(instance, &message, m_timings.commandPollMs) && !isDroppedLocked(message)) {
            switch (message.nEvent) {
            case TT_EVENT_CON_SUCCESS: {
                // The same call with the same arguments fills m_ownIdentity in connect(), so the
                // remembered nickname is the one sent here. Change both together.
                const QString nickname =
                    effectiveNickname(record, options.nicknameOverride, preferences().defaultNickname);
                loginCommandID = TT_DoLoginEx(instance, nickname.toUtf8().constData(),
                                              record.username.toUtf8().constData(),
                                              password.toUtf8().constData(), m_clientName.toUtf8().constData());
                if (loginCommandID < 1)
                    return TeamTalkConnectionError::loginStartFailed();
                break;
            }
            case TT_EVENT_CON_CRYPT_ERROR:
            case TT_EVENT_CON_FAILED:
                return TeamTalkConnectionError::connectionFailed();
            case TT_EVENT_CMD_ERROR:
                // Before the login is sent the id is 0 and any command error ends the attempt.
                // Afterwards only the login's own error does: with id 7, an error from command 5
                // is passed over and one from 7 returns loginFailed.
                if (loginCommandID < 1 || message.nSource == loginCommandID) {
                    return TeamTalkConnectionError::loginFailed(
                        clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.loginFailed")),
                        message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0);
                }
                break;
            // The login is taken as done when this event arrives, not at the command's success
            // message, which falls to the default branch.
            case TT_EVENT_MYSELF_LOGGEDIN:
                return std::nullopt;
            case TT_EVENT_INTERNAL_ERROR:
                return TeamTalkConnectionError::internalError(
                    clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.internal")));
            default:
                break;
            }
        }
        if (deadline.hasExpired(m_timings.commandTimeoutMs))
            return TeamTalkConnectionError::connectionTimeout();
    }
}

// Tries the sources in order: the path in the options, the last channel, the account's own
// channel, the saved server's path, then the root channel. The first one that resolves is joined
// and ends the search. Returns the id of the join command, or 0 when nothing was sent for lack of
// a channel.
qint32 TeamTalkConnectionController::autoJoinAfterLoginLocked(TTInstance *instance,
                                                              const TeamTalkConnectOptions &options)
{
    auto join = [&](qint32 channelID, const QString &password) {
        return TT_DoJoinChannelByID(instance, channelID, password.toUtf8().constData());
    };
    // A path typed by a person may differ from the channel's in letter case;
    // the channel of exactly that path goes first.
    auto resolve = [&](const QString &path) -> qint32 {
        // An empty path means no choice was made, so 0 lets the search go on to the next source.
        if (path.isEmpty())
            return 0;
        const qint32 exact = channelIDOfExactPathLocked(instance, path);
        return exact > 0 ? exact : TT_GetChannelIDFromPath(instance, path.toUtf8().constData());
    };

    const QString initialPath = options.initialChannelPath.value_or(QString()).trimmed();
    if (const qint32 id = resolve(initialPath); id > 0) {
        // Stored before the server has answered, unlike in joinChannel, because nobody waits for
        // this join and there is no later point at which to store it.
        m_channelPasswords.insert(id, options.initialChannelPassword);
        return join(id, options.initialChannelPassword);
    }
    if (options.preferJoinLastChannelFromServer) {
        if (m_connectedRecord) {
            const std::optional<QString> path = m_lastChannelStore->channelPath(lastChannelKey(*m_connectedRecord));
            // The server gave this path: no other channel will do.
            if (path) {
                // The password is whatever an earlier join left in m_channelPasswords; with no
                // entry, value() gives an empty string and the join is tried without one.
                if (const qint32 id = channelIDOfExactPathLocked(instance, *path); id > 0)
                    return join(id, m_channelPasswords.value(id));
            }
        }
        // Preferring the last channel ends the search even when there is none or it no longer
        // exists: the user stays outside rather than landing in the account's or the root channel.
        return 0;
    }
    UserAccount account = zeroedRecord<UserAccount>();
    if (TT_GetMyUserAccount(instance, &account)) {
        // The account names a channel but brings no password, so a protected one will refuse this
        // join.
        if (const qint32 id = resolve(TeamTalkText::read(account.szInitChannel)); id > 0)
            return join(id, QString());
    }
    const QString savedPath = m_connectedRecord ? m_connectedRecord->initialChannelPath.trimmed() : QString();
    if (const qint32 id = resolve(savedPath); id > 0) {
        const QString password = m_connectedRecord ? m_connectedRecord->initialChannelPassword : QString();
        m_channelPasswords.insert(id, password);
        return join(id, password);
    }
    // The last resort, used only when the preference allows it. A root id of 0 means the channel
    // tree has no root to join.
    if (preferences().autoJoinRootChannel) {
        if (const qint32 root = TT_GetRootChannelID(instance); root > 0)
            return join(root, QString());
    }
    return 0;
}

TeamTalkConnectionController::Error TeamTalkConnectionController::applyPostLoginOptionsLocked(
    TTInstance *instance, const TeamTalkConnectOptions &options)
{
    const AppPreferences &prefs = preferences();
    // Options given for this connect win over the preferences. An override that is present but
    // empty also wins, since value_or looks at presence and not at content.
    const QString message = options.statusMessage.value_or(prefs.defaultStatusMessage).trimmed();
    const TeamTalkGender gender = options.genderOverride.value_or(prefs.defaultGender);
    const std::optional<User> own = currentUserLocked(instance);
    // The gender is worked into the status mode the server already holds, so the new word is based
    // on it. Without an own user record the base is 0.
    const quint32 current = own ? static_cast<quint32>(own->nStatusMode) : 0;
    const quint32 word = StatusWord::withGender(current, gender);
    // What the server shows now is remembered first, so a refused change leaves the memory in step
    // with the server. The new status replaces it only after the wait has succeeded.
    keepOwnStatusLocked(current, own ? TeamTalkText::read(own->szStatusMsg) : QString());
    // Nothing to send when there is no message and the gender changes nothing. A non-empty message
    // is sent even if it equals the current one.
    if (message.isEmpty() && word == current)
        return std::nullopt;
    const qint32 commandID =
        TT_DoChangeStatus(instance, static_cast<INT32>(word), message.toUtf8().constData());
    // A status that could not be sent does not fail the connect, in contrast to
    // awaitAcceptedCommandLocked: the session goes on with the status remembered above.
    if (commandID < 1)
        return std::nullopt;
    if (const Error error = waitForCommandCompletionLocked(instance, commandID))
        return error;
    keepOwnStatusLocked(word, message);
    return std::nullopt;
}

// Entering a server or a channel can bring announcements of files that were there before. While
// either suppression is active they are not entered in the history as news; the snapshot is still
// published.
bool TeamTalkConnectionController::isSuppressingFileHistoryLocked() const
{
    return m_loginSuppression.isActive() || m_joinSuppression.isActive();
}

TeamTalkConnectionController::Error TeamTalkConnectionController::awaitAcceptedCommandLocked(TTInstance *instance,
                                                                                  qint32 commandID)
{
    // An id below 1 means the SDK refused the command: a failure, never a wait.
    if (commandID < 1)
        return TeamTalkConnectionError::connectionFailed();
    return waitForCommandCompletionLocked(instance, commandID);
}

// Reads messages on the queue in the pump's place until the given command is answered, the
// connection ends or the time runs out. Since it may run in the middle of a live session, it must
// deal with other events too. commandID must be at least 1; awaitAcceptedCommandLocked checks that
// for its callers.
TeamTalkConnectionController::Error TeamTalkConnectionController::waitForCommandCompletionLocked(
    TTInstance *instance, qint32 commandID)
{
    QElapsedTimer deadline;
    deadline.start();
    while (true) {
        TTMessage message = zeroedRecord<TTMessage>();
        if (TT_GetMessage(instance, &message, m_timings.commandPollMs) && !isDroppedLocked(message)) {
            // Read afresh for every message, because a handler in an earlier round may have
            // changed the session. hasRecord also guards the places below that read
            // *m_connectedRecord.
            const qint32 ownID = TT_GetMyUserID(instance);
            const bool hasRecord = m_connectedRecord.has_value();
            // Nothing goes out before the connect's own first snapshot: a connect
            // that still fails must leave no session behind in the windows.
            auto publishAll = [&] {
                if (m_connectedRecord && m_sessionEstablished)
                    publishSessionLocked(instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
            };
            // Runs ahead of the switch and receives the message by pointer, so the switch works on
            // whatever it leaves there.
            if (settleRejoinLocked(&message))
                publishAll();
            switch (message.nEvent) {
            case TT_EVENT_CMD_SUCCESS:
                // Successes of other commands are handled as well, since the pump will not see
                // this message. Only the awaited id ends the wait.
                handleCommandSuccessLocked(message.nSource);
                if (message.nSource == commandID)
                    return std::nullopt;
                // A listing's completion belongs to the pump, after its rows.
                if (message.nSource == m_listUserAccountsCmdID || message.nSource == m_listBansCmdID)
                    m_deferredMessages.append(message);
                break;
            case TT_EVENT_CMD_ERROR: {
                // The message holds a union, and ttType says which member is filled. Without an
                // error record the number is 0 rather than bytes of some other member.
                const qint32 errorNumber =
                    message.ttType == TTTYPE_CLIENTERRORMSG ? message.clienterrormsg.nErrorNo : 0;
                if (handleCommandErrorLocked(message))
                    publishAll();
                // An error of another command is handled above and the wait goes on: waiting for
                // 12, an error from 9 may be published, but only one from 12 returns.
                if (message.nSource == commandID) {
                    const std::optional<QString> text = clientErrorMessage(message);
                    // A wrong channel password gets an error of its own, so callers can tell it
                    // from other refusals.
                    if (errorNumber == TT_ERR_INCORRECT_CHANNEL_PASSWORD)
                        return TeamTalkConnectionError::incorrectChannelPassword(
                            text.value_or(qtTrId("connectedServer.channelPassword.error.incorrect")));
                    // Used for every other refusal of the awaited command, so a failed channel
                    // change or status arrives as loginFailed too, with the server's text and
                    // number.
                    return TeamTalkConnectionError::loginFailed(
                        text.value_or(qtTrId("teamtalk.connection.error.internal")), errorNumber);
                }
                break;
            }
            case TT_EVENT_CON_LOST:
                // A session already shown ends as any lost connection does,
                // reconnection included; a connect still under way just fails.
                if (m_sessionEstablished && !endSessionAfterServerKickLocked())
                    handleConnectionLostLocked();
                return TeamTalkConnectionError::connectionFailed();
            case TT_EVENT_MYSELF_LOGGEDOUT:
                // The kick check comes first and runs only for an established session. If it has
                // not ended the session, this branch tears it down and announces the loss, without
                // going through handleConnectionLostLocked.
                if (m_sessionEstablished && !endSessionAfterServerKickLocked()) {
                    destroyLocked();
                    publishDisconnected(qtTrId("connectedServer.disconnect.connectionLost"));
                }
                return TeamTalkConnectionError::connectionFailed();
            case TT_EVENT_INTERNAL_ERROR:
                return TeamTalkConnectionError::internalError(
                    clientErrorMessage(message).value_or(qtTrId("teamtalk.connection.error.internal")));
            case TT_EVENT_MYSELF_KICKED:
                // A kick does not end the wait by itself: the awaited answer, a logout or the
                // deadline may still follow.
                if (hasRecord) {
                    handleKickedLocked(message, instance);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_LOGGEDIN:
                if (hasRecord) {
                    handleUserLoggedInLocked(instance, message.user);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_LOGGEDOUT:
                if (hasRecord) {
                    // The user's own logout gets no entry among those of other users.
                    if (message.user.nUserID != ownID)
                        appendHistoryLocked(SessionHistoryEntry::Kind::userLoggedOut,
                                            qtTrId("history.userLoggedOut")
                                                .arg(SessionTreeBuilder::displayName(message.user)),
                                            std::nullopt, message.user.nUserID);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_UPDATE:
                if (hasRecord) {
                    appendSubscriptionHistoryIfNeededLocked(message.user);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_JOINED:
                if (hasRecord) {
                    handleUserJoinedLocked(instance, message.user, true);
                    publishAll();
                }
                break;
            case TT_EVENT_USER_LEFT:
                if (hasRecord) {
                    // During a join or leave no departure is noted, whoever it concerns;
                    // leaveCurrentChannel writes the user's own entry after the wait. Publishing
                    // is narrower: with own id 5, the departure of user 8 is published at once,
                    // while that of user 5 waits for the end.
                    if (!m_joinSuppression.isActive())
                        appendUserLeftChannelHistoryLocked(message.user, ownID, instance);
                    // The own move between channels goes out once it has landed,
                    // never as a moment in no channel.
                    if (message.user.nUserID != ownID || m_joinSuppression.depth() == 0)
                        publishAll();
                }
                break;
            case TT_EVENT_USER_TEXTMSG:
                if (hasRecord && handleTextMessageEventLocked(message.textmessage, instance, *m_connectedRecord))
                    publishAll();
                break;
            case TT_EVENT_CHANNEL_NEW:
            case TT_EVENT_CHANNEL_UPDATE:
            case TT_EVENT_CHANNEL_REMOVE:
                if (hasRecord) {
                    // An update to the user's own channel may change whether recording is allowed
                    // there, so the rule is applied before the snapshot goes out. Updates to other
                    // channels have no bearing on it.
                    if (message.nEvent == TT_EVENT_CHANNEL_UPDATE
                        && message.channel.nChannelID == TT_GetMyChannelID(instance))
                        enforceChannelRecordingRuleLocked(instance);
                    publishAll();
                }
                break;
            case TT_EVENT_FILE_NEW:
            case TT_EVENT_FILE_REMOVE:
                if (hasRecord) {
                    // Only the history entry is held back; the file list still changes, so the
                    // publish below is not conditional on it.
                    if (!isSuppressingFileHistoryLocked())
                        appendFileHistoryLocked(message.remotefile, message.nEvent == TT_EVENT_FILE_NEW, instance);
                    publishAll();
                }
                break;
            case TT_EVENT_SERVER_UPDATE:
            case TT_EVENT_SERVER_STATISTICS:
            case TT_EVENT_USERACCOUNT:
            case TT_EVENT_BANNEDUSER:
            case TT_EVENT_USER_STATECHANGE:
            case TT_EVENT_USER_RECORD_MEDIAFILE:
            case TT_EVENT_FILETRANSFER:
                // Not the wait's business, but not to be lost either.
                m_deferredMessages.append(message);
                break;
            default:
                break;
            }
        }
        // Tested after handled messages as well as empty polls, so a steady stream of other events
        // cannot keep the wait going past its limit.
        if (deadline.hasExpired(m_timings.commandTimeoutMs))
            return TeamTalkConnectionError::connectionTimeout();
    }
}

// The history entry is left out during the login suppression, but subscriptions and recording are
// set up for every other user regardless. Both are skipped for the user's own login.
void TeamTalkConnectionController::handleUserLoggedInLocked(TTInstance *instance, const User &user)
{
    const qint32 ownID = TT_GetMyUserID(instance);
    if (!m_loginSuppression.isActive() && user.nUserID != ownID)
        appendHistoryLocked(SessionHistoryEntry::Kind::userLoggedIn,
                            qtTrId("history.userLoggedIn").arg(SessionTreeBuilder::displayName(user)),
                            std::nullopt, user.nUserID);
    if (user.nUserID != ownID) {
        // Passing the id limits the defaults to the newcomer, so subscriptions changed by hand for
        // others stay as they are. connect() calls it without an id.
        applyDefaultSubscriptionPreferencesLocked(instance, user.nUserID);
        // Named whatever was told before: "each user's next talk starts a new
        // file" does not cover a user who has no file at all.
        if (!m_recorder->addSeparateUserLocked(instance, user.nUserID))
            publishRecordingInterruption({qtTrId("recording.interrupted.userNotRecorded")
                                              .arg(SessionTreeBuilder::displayName(user),
                                                   QDir::toNativeSeparators(m_recorder->folderPath().value_or(QString()))),
                                          false, 0, true});
    }
}

void TeamTalkConnectionController::handleUserJoinedLocked(TTInstance *instance, const User &user,
                                                          bool restartsMixedRecording)
{
    // Serves the user's own joins as well as those of others. Only the own join touches
    // transmission and recording; the volume, stereo and jitter settings further down are applied
    // in both cases.
    const qint32 ownID = TT_GetMyUserID(instance);
    if (!m_loginSuppression.isActive() && user.nUserID != ownID)
        appendHistoryLocked(SessionHistoryEntry::Kind::userJoinedChannel,
                            qtTrId("history.userJoinedChannel")
                                .arg(SessionTreeBuilder::displayName(user),
                                     historyChannelNameLocked(user.nChannelID, instance)),
                            user.nChannelID, user.nUserID);
    if (user.nUserID == ownID) {
        // With transmission on, only the microphone's target is refreshed for the new channel.
        // With it off, the saved choice is tried, and the flag and sound follow only if the
        // restore succeeded, so a failed one leaves transmission off.
        if (m_voiceTransmissionEnabled) {
            m_audioRuntime->refreshAdvancedMicrophoneTargetIfNeededLocked(instance);
        } else if (preferences().lastVoiceTransmissionEnabled && restoreVoiceTransmissionLocked(instance)) {
            m_voiceTransmissionEnabled = true;
            SoundPlayer::shared().play(NotificationSound::voxMeEnable);
        }
        // The new channel's rule first: where it forbids recording, nothing
        // goes on or starts again.
        enforceChannelRecordingRuleLocked(instance);
        // Comes after the rule above, so a recording just stopped by it is not taken for one to
        // carry over. The wait passes true here.
        if (restartsMixedRecording)
            restartMuxedRecordingForChannelChangeLocked();
    }

    // Levels are stored by username, since user ids do not outlast a session. The optional is
    // tested, not the number, so a saved volume of 0 is still applied, while a user with nothing
    // saved keeps the SDK's level.
    const QString username = TeamTalkText::read(user.szUsername);
    if (const std::optional<qint32> volume = m_userVolumeStore->volume(username))
        TT_SetUserVolume(instance, user.nUserID, STREAMTYPE_VOICE, *volume);
    if (const std::optional<UserVolumeStore::StereoBalance> balance = m_userVolumeStore->stereoBalance(username))
        TT_SetUserStereo(instance, user.nUserID, STREAMTYPE_VOICE, balance->left, balance->right);
    JitterConfig jitter = zeroedRecord<JitterConfig>();
    // Sent whether the preference is on or off. On gives an adaptive delay of at most 1000 ms; off
    // sends 0 for the limit and the fixed delay, which also replaces an adaptive setting made
    // earlier for this user.
    const bool adaptive = preferences().adaptiveJitterBuffer;
    jitter.nFixedDelayMSec = 0;
    jitter.bUseAdaptiveDejitter = adaptive ? TRUE : FALSE;
    jitter.nMaxAdaptiveDelayMSec = adaptive ? 1000 : 0;
    jitter.nActiveAdaptiveDelayMSec = 0;
    TT_SetUserJitterControl(instance, user.nUserID, STREAMTYPE_VOICE, &jitter);
}
