// The connection controller's callbacks: each keeps the main window, the menu
// state and the secondary windows in step with the session.
#include "app/AppDelegate.h"

#include "platform/AccessibilityAnnouncer.h"
#include "settings/AppPreferencesStore.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/UserInfoWindowController.h"

void AppDelegate::didUpdateSession(const ConnectedServerSession &session)
{
    if (m_isTerminating)
        return;
    handleBackgroundSessionHistory(m_lastObservedSessionHistory, session);
    m_lastObservedSessionHistory = session.sessionHistory;

    m_menuState.setIsAdministrator(session.isAdministrator);
    m_menuState.setCanSendBroadcast(session.canSendBroadcast);
    m_menuState.setIsNicknameLocked(session.isNicknameLocked);
    m_menuState.setIsStatusLocked(session.isStatusLocked);

    showConnectedServerWindow(session);

    const qint32 previousChannelID = m_lastObservedChannelID;
    m_lastObservedChannelID = session.currentChannelID;
    restartRecordingAfterChannelChangeIfNeeded(session, previousChannelID);

    // Before the window shows the conversation a fold kept: with what was typed in either.
    m_privateMessageDrafts.followFolds(session);
    if (m_privateMessagesWindowController)
        showPrivateMessagesWindow(session, std::nullopt, false);
    announceUndeliveredPrivateMessages(session);
    if (m_channelFilesWindowController) {
        if (session.currentChannelID < 1)
            closeChannelFilesWindow();
        else
            showChannelFilesWindow(session, false);
    }
    updateUserInfoWindow(session);
    emit sessionHandled();
}

void AppDelegate::announceUndeliveredPrivateMessages(const ConnectedServerSession &session)
{
    // Whether or not the window is open: the user sent it and believes it went.
    // The words say where its text is now.
    using Place = PrivateMessagesViewController::UndeliveredTextPlace;
    for (const PrivateMessageDrafts::Undelivered &refused : m_privateMessageDrafts.takeUndelivered(session)) {
        Place place = Place::conversation;
        // "The message field" only in the window in front: from another,
        // it would be taken for that window's own.
        if (refused.isBackInDraft)
            place = isPrivateMessagesWindowKey() && m_privateMessagesViewController
                            && m_privateMessagesViewController->showsDraftOf(refused.conversationID)
                        ? Place::messageField
                        : Place::draft;
        if (m_announcer)
            m_announcer->announce(
                PrivateMessagesViewController::notDeliveredText(refused.peerDisplayName, refused.reason, place));
    }
}

void AppDelegate::restartRecordingAfterChannelChangeIfNeeded(const ConnectedServerSession &session,
                                                             qint32 previousChannelID)
{
    if (session.currentChannelID <= 0 || session.currentChannelID == previousChannelID || session.recordingActive)
        return;
    // Stopped there because the channel forbids it: a new start would only be refused.
    if (session.currentChannelID == m_recordingForbiddenChannelID)
        return;
    const AppPreferences preferences = m_preferencesStore->preferences();
    if (!preferences.autoRestartRecording || !preferences.lastRecordingWasActive)
        return;
    // Without a folder that resolves the restart is skipped: no panel here.
    if (const std::optional<QUrl> folder = m_preferencesStore->resolveRecordingFolderURL())
        startRecordingToFolder(*folder);
}

QList<ConnectedServerUser> AppDelegate::flattenedUsers(const QList<ConnectedServerChannel> &channels)
{
    QList<ConnectedServerUser> users;
    for (const ConnectedServerChannel &channel : channels) {
        users.append(channel.users);
        users.append(flattenedUsers(channel.children));
    }
    return users;
}

void AppDelegate::resetSessionBookkeeping()
{
    releaseRecordingFolderAccess();
    m_activeRecordingMode = 0;
    m_recordingForbiddenChannelID = 0;
    m_lastObservedChannelID = 0;
    m_lastObservedSessionHistory.clear();
}

void AppDelegate::didDisconnect(const std::optional<QString> &message)
{
    resetSessionBookkeeping();
    closeUserAccountsWindow();
    closeBannedUsersWindow();
    closeUserInfoWindow();
    if (m_isTerminating) {
        m_sessionEndedWhileTerminating = true;
        emit sessionEndHandled();
        return;
    }
    showSavedServersWindow();
    if (message)
        presentDisconnectedAlert(*message);
    emit sessionEndHandled();
}

void AppDelegate::presentDisconnectedAlert(const QString &message)
{
    if (!m_savedServersWindowController)
        return;
    m_prompts->showSheetAlert({AppPrompts::Style::warning, qtTrId("connectedServer.disconnect.alert.title"), message, {}},
                              m_savedServersWindowController.get());
}

void AppDelegate::didRequestPrivateMessagesWindow(std::optional<qint32> peerUserID,
                                                  PrivateMessagesPresentationReason reason)
{
    if (!m_connectionController || !m_connectionController->sessionSnapshot())
        return;
    const ConnectedServerSession session = *m_connectionController->sessionSnapshot();
    if (reason == PrivateMessagesPresentationReason::incomingMessage) {
        // A window on screen keeps the conversation the user is reading; a
        // minimized one turns to the sender, who is there when it comes back.
        const bool shown = m_privateMessagesWindowController && m_privateMessagesWindowController->isShownToUser();
        showPrivateMessagesWindow(session, shown ? std::nullopt : peerUserID, false);
    } else {
        showPrivateMessagesWindow(session, peerUserID, true);
    }
}

void AppDelegate::didReceiveIncomingTextMessage(const IncomingTextMessageEvent &event)
{
    handleBackgroundIncomingTextMessage(event);
}

// The user-information window follows the user it shows: the view gets the
// user of the snapshot (or none once the user left) and the title follows.
void AppDelegate::updateUserInfoWindow(const ConnectedServerSession &session)
{
    if (!m_userInfoUserID || !m_userInfoWindowController)
        return;
    std::optional<ConnectedServerUser> user;
    for (const ConnectedServerUser &candidate : flattenedUsers(session.rootChannels)) {
        if (candidate.id == *m_userInfoUserID) {
            user = candidate;
            break;
        }
    }
    if (m_userInfoViewController)
        m_userInfoViewController->update(user);
    m_userInfoWindowController->setWindowTitle(UserInfoWindowController::titleFor(user));
}

void AppDelegate::didFinishFileTransfer(const QString &fileName, bool isDownload, bool success)
{
    // A channel-files window on screen reports the result itself; a hidden or
    // minimized one does not, so the delegate says it.
    if (m_channelFilesViewController && m_channelFilesWindowController
        && m_channelFilesWindowController->isShownToUser()) {
        m_channelFilesViewController->announceTransferResult(fileName, isDownload, success);
        return;
    }
    const char *key = success ? (isDownload ? QT_TRID_NOOP("files.transfer.downloaded") : QT_TRID_NOOP("files.transfer.uploaded"))
                              : (isDownload ? QT_TRID_NOOP("files.transfer.downloadFailed") : QT_TRID_NOOP("files.transfer.uploadFailed"));
    announceWithVoiceOver(qtTrId(key).arg(fileName));
}

void AppDelegate::didUpdateAudioRuntime(const ConnectedServerAudioRuntimeUpdate &update)
{
    if (m_connectedServerViewController)
        m_connectedServerViewController->applyAudioRuntimeUpdate(update);
}

void AppDelegate::didUpdateActiveTransfers(const QList<FileTransferProgress> &transfers, qint32 currentChannelID)
{
    if (m_channelFilesViewController)
        m_channelFilesViewController->updateActiveTransfers(transfers, currentChannelID);
}

void AppDelegate::didStartReconnecting()
{
    if (m_connectedServerViewController)
        m_connectedServerViewController->showReconnecting();
}

void AppDelegate::didReceiveServerStatistics(const ServerStatisticsData &statistics)
{
    if (m_statsViewController)
        m_statsViewController->update(statistics);
}

void AppDelegate::didReceiveUserAccounts(const QList<UserAccountProperties> &accounts)
{
    if (m_userAccountsViewController)
        m_userAccountsViewController->update(accounts);
}

void AppDelegate::didReceiveBannedUsers(const QList<BannedUserProperties> &bans)
{
    if (m_bannedUsersViewController)
        m_bannedUsersViewController->update(bans);
}
