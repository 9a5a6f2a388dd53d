/*
 * Lists, creates, edits and deletes the server's user accounts and bans through the TeamTalk SDK,
 * converting between the SDK's fixed-size records and the Qt property types. Listings are
 * asynchronous: a request stores its command ID, the rows arrive as separate events and collect in
 * a pending list, and the success event carrying that ID hands the list to the delegate. Changes
 * go through runInstanceCommand instead, whose task issues the SDK command, waits for its
 * completion and returns an optional error, empty on success. A rename combines both worlds, since
 * it runs a listing of its own inside such a task.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/AccountEditPlan.h"
#include "session/SdkRecord.h"
#include "session/TeamTalkText.h"
#include "session/UserAccountType.h"

#include <utility>

// User accounts and bans.

UserAccount TeamTalkConnectionController::makeSDKAccount(const UserAccountProperties &account)
{
    // Starting from zero matters because szLastLoginTime is not filled in below and would
    // otherwise hold stack garbage.
    UserAccount record = zeroedRecord<UserAccount>();
    TeamTalkText::copy(account.username, record.szUsername);
    TeamTalkText::copy(account.password, record.szPassword);
    TeamTalkText::copy(account.note, record.szNote);
    TeamTalkText::copy(account.initChannel, record.szInitChannel);
    // The type goes through a mapping function, while the rights bits and limits are passed on
    // unchanged.
    record.uUserType = sdkUserType(account.userType);
    record.uUserRights = account.userRights;
    record.nAudioCodecBpsLimit = account.audioBpsLimit;
    record.nCommandsLimit = account.commandsLimit;
    record.nCommandsIntervalMSec = account.commandsIntervalMSec;
    return record;
}

// Reverse of makeSDKAccount, with one addition: the last login time is read here but not written
// there, so it does not survive a trip from listing to edit to server.
UserAccountProperties TeamTalkConnectionController::makeUserAccountProperties(const UserAccount &record)
{
    UserAccountProperties account;
    account.username = TeamTalkText::read(record.szUsername);
    account.password = TeamTalkText::read(record.szPassword);
    account.userType = userAccountTypeFromSdk(record.uUserType);
    account.userRights = record.uUserRights;
    account.initChannel = TeamTalkText::read(record.szInitChannel);
    account.note = TeamTalkText::read(record.szNote);
    account.audioBpsLimit = record.nAudioCodecBpsLimit;
    account.commandsLimit = record.nCommandsLimit;
    account.commandsIntervalMSec = record.nCommandsIntervalMSec;
    account.lastLoginTime = TeamTalkText::read(record.szLastLoginTime);
    return account;
}

// Carries over just the address, username, channel path and type bits. Nickname, ban time and
// owner stay zeroed, even when the ban came from a listing that had them. Both addBan and
// removeBan build their record here, so a change affects how bans are made and how they are
// lifted.
BannedUser TeamTalkConnectionController::makeSDKBan(const BannedUserProperties &ban)
{
    BannedUser record = zeroedRecord<BannedUser>();
    TeamTalkText::copy(ban.ipAddress, record.szIPAddress);
    TeamTalkText::copy(ban.username, record.szUsername);
    TeamTalkText::copy(ban.channelPath, record.szChannelPath);
    record.uBanTypes = ban.banTypes;
    return record;
}

BannedUserProperties TeamTalkConnectionController::makeBannedUserProperties(const BannedUser &record)
{
    BannedUserProperties ban;
    ban.ipAddress = TeamTalkText::read(record.szIPAddress);
    ban.channelPath = TeamTalkText::read(record.szChannelPath);
    ban.banTime = TeamTalkText::read(record.szBanTime);
    ban.nickname = TeamTalkText::read(record.szNickname);
    ban.username = TeamTalkText::read(record.szUsername);
    ban.banTypes = record.uBanTypes;
    ban.owner = TeamTalkText::read(record.szOwner);
    return ban;
}

void TeamTalkConnectionController::listUserAccounts()
{
    // The state is tested inside the queued block because the instance may go away between the
    // call and the moment the block runs.
    m_queue->async([this] {
        if (m_shuttingDown || !m_instance)
            return;
        // Asks for up to 100000 rows starting at index 0. IDs below 1 mean the command was not
        // issued.
        const qint32 commandID = TT_DoListUserAccounts(m_instance, 0, 100000);
        if (commandID < 1)
            return;
        // Cleared after the command is accepted, so a request that could not be issued leaves rows
        // already collected, and the ID they wait for, untouched.
        m_pendingUserAccounts.clear();
        m_listUserAccountsCmdID = commandID;
    });
}

void TeamTalkConnectionController::listBans()
{
    m_queue->async([this] {
        if (m_shuttingDown || !m_instance)
            return;
        // Unlike the account listing, this call takes a channel ID first; the start index and row
        // count follow it.
        const qint32 commandID = TT_DoListBans(m_instance, 0, 0, 100000);
        if (commandID < 1)
            return;
        m_pendingBannedUsers.clear();
        m_listBansCmdID = commandID;
    });
}

// Gathers rows until the matching success event ends the listing. A server with no accounts or
// bans sends no rows, and the delegate then gets an empty list rather than no call.
void TeamTalkConnectionController::handleListingEventLocked(const TTMessage &message)
{
    switch (message.nEvent) {
    case TT_EVENT_USERACCOUNT:
        m_pendingUserAccounts.append(makeUserAccountProperties(message.useraccount));
        break;
    case TT_EVENT_BANNEDUSER:
        m_pendingBannedUsers.append(makeBannedUserProperties(message.banneduser));
        break;
    case TT_EVENT_CMD_SUCCESS:
        // Success events of other commands pass through here too, so the source ID decides whether
        // one of the two listings is complete. After a newer request has replaced the stored ID,
        // the older one's success no longer matches.
        if (message.nSource == m_listUserAccountsCmdID) {
            // The exchange takes the rows and leaves the pending list empty for the next listing.
            // The delivered lambda holds its own copy, so later row events cannot alter it.
            const QList<UserAccountProperties> accounts = std::exchange(m_pendingUserAccounts, {});
            // Issued commands have IDs of at least 1, so -1 matches none of them and the list is
            // not delivered twice.
            m_listUserAccountsCmdID = -1;
            deliver([this, accounts](TeamTalkConnectionControllerDelegate &delegate) {
                delegate.didReceiveUserAccounts(*this, accounts);
            });
        } else if (message.nSource == m_listBansCmdID) {
            const QList<BannedUserProperties> bans = std::exchange(m_pendingBannedUsers, {});
            m_listBansCmdID = -1;
            deliver([this, bans](TeamTalkConnectionControllerDelegate &delegate) {
                delegate.didReceiveBannedUsers(*this, bans);
            });
        }
        break;
    default:
        break;
    }
}

void TeamTalkConnectionController::createUserAccount(const UserAccountProperties &account, Completion completion)
{
    // The lambda captures the account by value, so it does not depend on the caller's reference
    // staying alive.
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, account](TTInstance *instance) -> Error {
                           const UserAccount record = makeSDKAccount(account);
                           const qint32 commandID = TT_DoNewUserAccount(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   QStringLiteral("createUserAccount failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

// Carries out the steps planned by AccountEditPlan, stopping at the first error that counts. For a
// rename from "ann" to "bob" the plan contains deleteOriginal: "bob" is first looked up and must
// be free, then the create step makes "bob" and the delete step removes "ann".
void TeamTalkConnectionController::updateUserAccount(const QString &originalUsername,
                                                     const UserAccountProperties &updated, Completion completion)
{
    runInstanceCommand(
        std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
        [this, originalUsername, updated](TTInstance *instance) -> Error {
            QString refusal;
            const std::optional<QList<AccountEditPlan::Step>> steps =
                AccountEditPlan::steps(originalUsername, updated, &refusal);
            // No plan means the edit is refused before anything is sent, with the reason in
            // refusal.
            if (!steps)
                return TeamTalkConnectionError::internalError(refusal);
            if (steps->contains(AccountEditPlan::Step::deleteOriginal)) {
                // Creating under a taken name would overwrite that account.
                bool taken = false;
                // Error is an optional, so this branch is taken when the lookup itself failed.
                // Without a reliable answer the edit ends here, with nothing changed on the
                // server.
                if (const Error error = findUserAccountLocked(instance, updated.username, &taken))
                    return error;
                if (taken)
                    return TeamTalkConnectionError::internalError(qtTrId("accounts.error.usernameTaken"));
            }
            const bool renaming = steps->contains(AccountEditPlan::Step::deleteOriginal);
            // Serves both the removal of the original and the undo of a new account. It captures
            // by reference, which holds because it is called just within this task.
            auto deleteAccount = [&](const QString &username) -> Error {
                const qint32 commandID = TT_DoDeleteUserAccount(instance, username.toUtf8().constData());
                if (commandID < 1)
                    return TeamTalkConnectionError::internalError(QStringLiteral("deleteUserAccount failed"));
                return waitForCommandCompletionLocked(instance, commandID);
            };
            for (const AccountEditPlan::Step step : *steps) {
                if (step == AccountEditPlan::Step::createUpdated) {
                    const UserAccount record = makeSDKAccount(updated);
                    const qint32 commandID = TT_DoNewUserAccount(instance, &record);
                    if (commandID < 1)
                        return TeamTalkConnectionError::internalError(
                            QStringLiteral("updateUserAccount create failed"));
                    // Returning on a failed create keeps any later delete step from running, so
                    // the original account is not removed without its replacement.
                    if (const Error error = waitForCommandCompletionLocked(instance, commandID)) {
                        // Made in the server's memory only: taken back, so that
                        // what logs in now is what logs in after a restart.
                        if (renaming && AccountEditPlan::isNotStored(*error))
                            return AccountEditPlan::renameNotStored(originalUsername, updated.username,
                                                                    deleteAccount(updated.username));
                        return error;
                    }
                } else if (const Error error = deleteAccount(originalUsername)) {
                    // Already gone (another administrator): the rename holds.
                    if (!AccountEditPlan::isAccountMissing(*error))
                        return AccountEditPlan::originalNotRemoved(originalUsername, updated.username, *error);
                }
            }
            return std::nullopt;
        });
}

// Looks a name up by running a full account listing inside the current task and reading the rows
// from m_deferredMessages. The result is in exists, which is meaningful when no error is returned.
TeamTalkConnectionController::Error TeamTalkConnectionController::findUserAccountLocked(TTInstance *instance,
                                                                                      const QString &username,
                                                                                      bool *exists)
{
    *exists = false;
    // Messages before this index were set aside earlier and are left alone.
    const qsizetype start = m_deferredMessages.size();
    const qint32 commandID = TT_DoListUserAccounts(instance, 0, 100000);
    if (const Error error = awaitAcceptedCommandLocked(instance, commandID))
        return error;
    // The wait set the rows aside. The server answers in order, so the rows
    // of this listing are those after the last other answer set aside with them.
    qsizetype first = start;
    // Suppose start is 3 and the wait added a row at 3, a success at 4 and rows at 5 and 6. Then
    // first becomes 5: the row at 3 belongs to an earlier listing and stays, while 5 and 6 are
    // examined. With no success among them, first remains at start.
    for (qsizetype i = start; i < m_deferredMessages.size(); ++i)
        if (m_deferredMessages.at(i).nEvent == TT_EVENT_CMD_SUCCESS)
            first = i + 1;
    // Going backwards keeps removeAt from shifting entries that are still to be visited.
    for (qsizetype i = m_deferredMessages.size() - 1; i >= first; --i) {
        const TTMessage &message = m_deferredMessages.at(i);
        if (message.nEvent != TT_EVENT_USERACCOUNT)
            continue;
        // The match is exact, including case. The loop goes on after a hit because the remaining
        // rows must be removed as well.
        if (TeamTalkText::read(message.useraccount.szUsername) == username)
            *exists = true;
        // Rows left behind would be added to m_pendingUserAccounts if handleListingEventLocked
        // received them later. The reference to the message is invalid from here on, so the name
        // is compared first.
        m_deferredMessages.removeAt(i);
    }
    return std::nullopt;
}

void TeamTalkConnectionController::deleteUserAccount(const QString &username, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, username](TTInstance *instance) -> Error {
                           // The temporary UTF-8 buffer lives until the end of this full
                           // expression, so the pointer is valid for the duration of the call.
                           const qint32 commandID = TT_DoDeleteUserAccount(instance, username.toUtf8().constData());
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(
                                   QStringLiteral("deleteUserAccount failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::addBan(const BannedUserProperties &ban, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, ban](TTInstance *instance) -> Error {
                           const BannedUser record = makeSDKBan(ban);
                           const qint32 commandID = TT_DoBan(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(QStringLiteral("addBan failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}

void TeamTalkConnectionController::removeBan(const BannedUserProperties &ban, Completion completion)
{
    runInstanceCommand(std::move(completion), TeamTalkConnectionError::sdkUnavailable(),
                       [this, ban](TTInstance *instance) -> Error {
                           // The ban to lift is described by the same four fields that addBan
                           // sends, not by a listing index.
                           const BannedUser record = makeSDKBan(ban);
                           const qint32 commandID = TT_DoUnBanUserEx(instance, &record);
                           if (commandID < 1)
                               return TeamTalkConnectionError::internalError(QStringLiteral("removeBan failed"));
                           return waitForCommandCompletionLocked(instance, commandID);
                       });
}
