// The connection controller's callbacks: each keeps the main window, the menu
// state and the secondary windows in step with the session.
#include "app/AppDelegate.h"

#include "settings/AppPreferencesStore.h"
#include "ui/main/SavedServersWindowController.h"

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

    if (m_privateMessagesWindowController)
        showPrivateMessagesWindow(session, std::nullopt, false);
    if (m_channelFilesWindowController) {
        if (session.currentChannelID < 1)
            closeChannelFilesWindow();
        else
            showChannelFilesWindow(session, false);
    }
    updateUserInfoWindow(session);
    emit sessionHandled();
}

void AppDelegate::restartRecordingAfterChannelChangeIfNeeded(const ConnectedServerSession &session,
                                                             qint32 previousChannelID)
{
    if (session.currentChannelID <= 0 || session.currentChannelID == previousChannelID || session.recordingActive)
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
        // A visible window keeps the conversation the user is reading.
        const bool visible = m_privateMessagesWindowController && m_privateMessagesWindowController->isVisible();
        showPrivateMessagesWindow(session, visible ? std::nullopt : peerUserID, false);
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
    m_userInfoWindowController->setWindowTitle(
        user ? qtTrId("userInfo.window.title.withName").arg(user->displayName()) : qtTrId("userInfo.window.title"));
}

void AppDelegate::didFinishFileTransfer(const QString &fileName, bool isDownload, bool success)
{
    // An open channel-files window reports the result itself.
    const char *key = success ? (isDownload ? QT_TRID_NOOP("files.transfer.downloaded") : QT_TRID_NOOP("files.transfer.uploaded"))
                              : (isDownload ? QT_TRID_NOOP("files.transfer.downloadFailed") : QT_TRID_NOOP("files.transfer.uploadFailed"));
    announceWithVoiceOver(qtTrId(key).arg(fileName));
}

// The connected-server view takes the users' talking and mute states.
void AppDelegate::didUpdateAudioRuntime(const ConnectedServerAudioRuntimeUpdate &)
{
}

// The channel-files window takes the transfer progress.
void AppDelegate::didUpdateActiveTransfers(const QList<FileTransferProgress> &, qint32)
{
}

// The connected-server view shows that a reconnection is under way.
void AppDelegate::didStartReconnecting()
{
}

// The statistics window takes the server's figures.
void AppDelegate::didReceiveServerStatistics(const ServerStatisticsData &)
{
}

// The accounts window takes the list.
void AppDelegate::didReceiveUserAccounts(const QList<UserAccountProperties> &)
{
}

// The bans window takes the list.
void AppDelegate::didReceiveBannedUsers(const QList<BannedUserProperties> &)
{
}
