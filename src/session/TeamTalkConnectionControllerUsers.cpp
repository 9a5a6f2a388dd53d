/*
 * Carries out actions on other users: kicking, banning, moving, operator status, mute, volume,
 * stereo, statistics and subscriptions. Requests that the server must answer hand a lambda to
 * runInstanceCommand or runCommand; the lambda issues an SDK command, treats an id below 1 as a
 * command that never started, and otherwise waits for that id to complete. Volume, stereo and one
 * mute overload are queued directly on m_queue and look at m_shuttingDown and m_instance when the
 * work runs, not when it is requested. Methods ending in Locked do no queueing themselves and are
 * called here from queued work or from inside a command lambda.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/DefaultSubscriptions.h"
#include "session/SdkRecord.h"
#include "session/StatisticsRecords.h"
#include "settings/AppPreferencesStore.h"
#include "settings/UserVolumeStore.h"

#include <algorithm>

// Commands on other users, and subscriptions.

void TeamTalkConnectionController::kickUser(qint32 userID, qint32 channelID, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoKickUser(instance, userID, channelID);
                           // An id below 1 means no command was issued, so there is nothing to
                           // wait for and the localised text is returned at once. Otherwise the
                           // outcome of the wait becomes the outcome of the kick.
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   qtTrId("connectedServer.action.kickFailed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::kickAndBanUser(qint32 userID, quint32 banTypes, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, banTypes](TTInstance *instance) -> Error {
                           // The kick goes out whatever became of the ban; each
                           // answer is awaited before the next request, as the
                           // wait only knows one command.
                           const qint32 banID = TT_DoBanUserEx(instance, userID, banTypes);
                           // A ban that was never issued leaves an empty error here, since there
                           // is no id to wait for; the check on both ids further down reports that
                           // case.
                           const Error banError = banID < 1 ? Error() : waitForCommandCompletionLocked(instance, banID);
                           // Channel 0 asks for a kick off the server instead of out of one
                           // channel.
                           const qint32 kickID = TT_DoKickUser(instance, userID, 0);
                           const Error kickError =
                               kickID < 1 ? Error() : waitForCommandCompletionLocked(instance, kickID);
                           // A request that never started outranks any server answer: with banID 0
                           // and a successful kick the result is still an error. When both were
                           // issued, the ban's error is returned ahead of the kick's, and an empty
                           // result means that both succeeded.
                           if (banID < 1 || kickID < 1)
                               return TeamTalkConnectionError::internalError(QStringLiteral("kickAndBanUser failed"));
                           return banError ? banError : kickError;
                       });
}

void TeamTalkConnectionController::moveUser(qint32 userID, qint32 channelID, Completion completion)
{
    // The ids are captured by value, so the lambda does not depend on the caller's variables still
    // existing when it runs.
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID](TTInstance *instance) -> Error {
                           const qint32 commandID = TT_DoMoveUser(instance, userID, channelID);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   qtTrId("connectedServer.action.moveFailed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::channelOp(qint32 userID, qint32 channelID, bool makeOperator,
                                             Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID, makeOperator](TTInstance *instance) -> Error {
                           // Granting and withdrawing operator status differ only in this flag,
                           // and both directions share one failure text.
                           const qint32 commandID =
                               TT_DoChannelOp(instance, userID, channelID, makeOperator ? TRUE : FALSE);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("connectedServer.op.error"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::channelOpEx(qint32 userID, qint32 channelID, const QString &password,
                                               bool makeOperator, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, userID, channelID, password, makeOperator](TTInstance *instance) -> Error {
                           // The temporary byte array from toUtf8 lives until the end of this full
                           // expression, which keeps the constData pointer valid for the whole
                           // call. Storing only the pointer in a variable beforehand would leave
                           // it dangling.
                           const qint32 commandID = TT_DoChannelOpEx(instance, userID, channelID,
                                                                     password.toUtf8().constData(),
                                                                     makeOperator ? TRUE : FALSE);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(qtTrId("connectedServer.op.error"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

bool TeamTalkConnectionController::hasOperatorEnableRight() const
{
    // Blocks the caller until the queue has produced the answer, which is why capturing by
    // reference works here. Without an instance the && stops before the SDK call and the answer is
    // false.
    return m_queue->syncResult<bool>(
        [&] { return m_instance && (TT_GetMyUserRights(m_instance) & USERRIGHT_OPERATOR_ENABLE) != 0; });
}

void TeamTalkConnectionController::muteUser(qint32 userID, bool mute, std::function<void(bool)> completion)
{
    m_queue->async([this, userID, mute, completion = std::move(completion)] {
        // Checked inside the queued work because shutdown may begin, or the instance may go away,
        // between the request and this point.
        if (m_shuttingDown || !m_instance)
            return;
        TT_SetUserMute(m_instance, userID, STREAMTYPE_VOICE, mute ? TRUE : FALSE);
        // Posts a state-change message for this user into the instance's own event queue, so that
        // code listening for such events learns of the local change.
        TT_PumpMessage(m_instance, TT_EVENT_USER_STATECHANGE, userID);
        // Hands back the requested mute value, on the main thread and not on the queue that runs
        // this block.
        if (completion)
            DispatchQueue::mainAsync([completion, mute] { completion(mute); });
    });
}

void TeamTalkConnectionController::muteUser(qint32 userID, bool mute, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [userID, mute](TTInstance *instance) -> Error {
                           // In this overload the SDK's answer decides the result: a refusal gives
                           // the localised error and no state-change message is posted. The empty
                           // value returned on success means no error.
                           if (!TT_SetUserMute(instance, userID, STREAMTYPE_VOICE, mute ? TRUE : FALSE))
                               return TeamTalkConnectionError::internalError(qtTrId("connectedServer.mute.error"));
                           TT_PumpMessage(instance, TT_EVENT_USER_STATECHANGE, userID);
                           return std::nullopt;
                       });
}

void TeamTalkConnectionController::setUserVoiceVolume(qint32 userID, const QString &username, qint32 volume)
{
    // Stored volumes are keyed by username, so a user without a name gets only the live change.
    // The store is written here on the calling thread, before the queued part runs and whether or
    // not an instance exists.
    if (!username.isEmpty())
        m_userVolumeStore->setVolume(volume, username);
    setUserVoiceVolumeImmediate(userID, volume);
}

void TeamTalkConnectionController::setUserVoiceVolumeImmediate(qint32 userID, qint32 volume)
{
    m_queue->async([this, userID, volume] {
        if (m_shuttingDown || !m_instance)
            return;
        TT_SetUserVolume(m_instance, userID, STREAMTYPE_VOICE, volume);
        // The user's row shows the volume, and no event follows a local
        // setting: publish now, reading that user alone again.
        m_treeCache.markUserChanged(userID);
        // Publishing needs the record of the connected server; without one, only the volume and
        // the cache mark are set.
        if (m_connectedRecord)
            publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::treeEntries);
    });
}

void TeamTalkConnectionController::setUserStereo(qint32 userID, bool leftSpeaker, bool rightSpeaker)
{
    m_queue->async([this, userID, leftSpeaker, rightSpeaker] {
        // The two flags are independent: left true and right false plays this user's voice in the
        // left speaker only. Other stream types are not touched.
        if (!m_shuttingDown && m_instance)
            TT_SetUserStereo(m_instance, userID, STREAMTYPE_VOICE, leftSpeaker ? TRUE : FALSE,
                             rightSpeaker ? TRUE : FALSE);
    });
}

void TeamTalkConnectionController::getUserStereo(qint32 userID, std::function<void(bool, bool)> completion)
{
    m_queue->async([this, userID, completion = std::move(completion)] {
        // Both sides on is the answer when there is no instance, shutdown has begun or the user
        // cannot be read, so a given completion is called in each of these cases too.
        bool left = true;
        bool right = true;
        User user = zeroedRecord<User>();
        if (!m_shuttingDown && m_instance && TT_GetUser(m_instance, userID, &user)) {
            left = user.stereoPlaybackVoice[0] != 0;
            right = user.stereoPlaybackVoice[1] != 0;
        }
        if (completion)
            DispatchQueue::mainAsync([completion, left, right] { completion(left, right); });
    });
}

std::optional<UserStatisticsData> TeamTalkConnectionController::userStatisticsLocked(qint32 userID) const
{
    UserStatistics statistics = zeroedRecord<UserStatistics>();
    // A missing instance or a failed read gives an empty optional instead of zeroed counts, which
    // a caller could not tell from a user who has sent nothing.
    if (!m_instance || !TT_GetUserStatistics(m_instance, userID, &statistics))
        return std::nullopt;
    return StatisticsRecords::read(statistics);
}

std::optional<UserStatisticsData> TeamTalkConnectionController::getUserStatistics(qint32 userID) const
{
    return m_queue->syncResult<std::optional<UserStatisticsData>>([&] { return userStatisticsLocked(userID); });
}

void TeamTalkConnectionController::requestUserStatistics(qint32 userID, UserStatisticsCompletion completion)
{
    // The result has no other way out than the completion, so without one the query is not even
    // queued.
    if (!completion)
        return;
    m_queue->async([this, userID, completion = std::move(completion)] {
        // Shutdown has to be tested here because userStatisticsLocked looks only at m_instance.
        const std::optional<UserStatisticsData> statistics =
            m_shuttingDown ? std::nullopt : userStatisticsLocked(userID);
        DispatchQueue::mainAsync(this, [completion, statistics] { completion(statistics); });
    });
}

void TeamTalkConnectionController::updateObservedSubscriptionStateLocked(UserSubscriptionOption option, bool enabled,
                                                                         qint32 userID)
{
    // Indexing creates the user's entry on first use, so no earlier registration is needed; a
    // later call for the same user and option overwrites the value.
    m_observedSubscriptionStates[userID][option] = enabled;
}

void TeamTalkConnectionController::setSubscription(UserSubscriptionOption option, const QList<qint32> &userIDs,
                                                   bool enabled, Completion completion)
{
    runCommand(std::move(completion),
               [this, option, userIDs, enabled](TTInstance *instance, const SavedServerRecord &record) -> Error {
                   QList<qint32> ids = userIDs;
                   // Sorting puts equal ids side by side, which std::unique relies on. A selection
                   // of 7, 3, 7 becomes 3, 7, so each user gets one command and one history entry.
                   std::sort(ids.begin(), ids.end());
                   ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                   if (ids.isEmpty())
                       return TeamTalkConnectionError::internalError(qtTrId("subscriptions.error.noSelectedUser"));
                   // Only this option's bit goes out, which leaves the user's other subscriptions
                   // as they are.
                   const Subscriptions bit = static_cast<Subscriptions>(sdkBit(option));
                   for (const qint32 id : ids) {
                       const qint32 commandID =
                           enabled ? TT_DoSubscribe(instance, id, bit) : TT_DoUnsubscribe(instance, id, bit);
                       if (commandID < 1)
                           return TeamTalkConnectionError::internalError(qtTrId("subscriptions.error.updateFailed"));
                       // State and history are written only after the wait returns without an
                       // error, so a failed user gets neither. The first error also ends the loop:
                       // with ids 3, 7, 9 and a failure at 7, user 3 keeps the change and 9 is
                       // never asked.
                       if (const Error error = waitForCommandCompletionLocked(instance, commandID))
                           return error;
                       const QString name = displayNameLocked(id, instance);
                       updateObservedSubscriptionStateLocked(option, enabled, id);
                       appendSubscriptionHistoryLocked(option, name, enabled, id);
                   }
                   // One publish after the loop covers all the changed users, instead of one for
                   // each of them.
                   publishSessionLocked(instance, record, SessionPublishInvalidationFlag::all);
                   return std::nullopt;
               });
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferences()
{
    m_queue->async([this] {
        if (m_shuttingDown || !m_instance || !m_connectedRecord)
            return;
        // The preferences are read once here and passed down, so every user in this pass is given
        // the same defaults.
        applyDefaultSubscriptionPreferencesLocked(m_instance, preferences());
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
    });
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance)
{
    applyDefaultSubscriptionPreferencesLocked(instance, preferences());
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID)
{
    applyDefaultSubscriptionPreferencesLocked(instance, userID, preferences());
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance,
                                                                             const AppPreferences &prefs)
{
    const qint32 ownID = TT_GetMyUserID(instance);
    for (const User &user : fetchServerUsersLocked(instance)) {
        // The server's user list can contain the own user, who is left out.
        if (user.nUserID != ownID)
            applyDefaultSubscriptionPreferencesLocked(instance, user.nUserID, prefs);
    }
}

void TeamTalkConnectionController::applyDefaultSubscriptionPreferencesLocked(TTInstance *instance, qint32 userID,
                                                                             const AppPreferences &prefs)
{
    // Collects the options into two masks, so a user costs at most two commands however many
    // options exist. If options with bits 1 and 4 are enabled and one with bit 2 is not, on ends
    // as 5 and off as 2.
    quint32 on = 0;
    quint32 off = 0;
    for (UserSubscriptionOption option : allUserSubscriptionOptions()) {
        const bool enabled = DefaultSubscriptions::isEnabled(prefs, option);
        (enabled ? on : off) |= sdkBit(option);
        updateObservedSubscriptionStateLocked(option, enabled, userID);
    }
    // An empty mask means nothing to change in that direction, so its command is skipped. The
    // command ids are not kept: unlike setSubscription, nothing here waits for an answer.
    if (off != 0)
        TT_DoUnsubscribe(instance, userID, static_cast<Subscriptions>(off));
    if (on != 0)
        TT_DoSubscribe(instance, userID, static_cast<Subscriptions>(on));
}
