// The menu bar's commands. Most forward to the window that does the work; a
// command that does not fit the main window's mode does nothing.
#include "app/AppDelegate.h"

#include "platform/AccessibilityAnnouncer.h"
#include "platform/SpokenText.h"
#include "settings/AppPreferences.h"
#include "settings/ServerPasswordStore.h"
#include "sound/SoundPlayer.h"
#include "ui/main/SavedServersTableView.h"
#include "ui/common/DialogFocus.h"
#include "ui/common/FocusKeepingEnabler.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/TypedText.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/ServerPropertiesViewController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"

#include <QLineEdit>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>

// Carries out the menu bar's commands, each of which first checks whether the main window's mode,
// and where needed the selection or administrator rights, allow it. Commands for the saved-servers
// list or the connected-server view bring the main window up and pass the work to its view. Others
// open secondary windows, which are created on first use and filled from a copy of the session
// snapshot or from a request to the connection controller. Answers can arrive after a window or
// the delegate is gone, so the callbacks hold QPointer guards and test them first. The focus
// commands choose between the private-messages window and the main window.
bool AppDelegate::isListMode() const
{
    return m_menuState.mode() == SavedServersMenuState::Mode::savedServers;
}

bool AppDelegate::isConnectedMode() const
{
    return m_menuState.mode() == SavedServersMenuState::Mode::connectedServer;
}

void AppDelegate::disconnectFromServer()
{
    if (isConnectedMode())
        connectionController().disconnect();
}

void AppDelegate::openPreferences()
{
    showPreferencesWindow();
}

// Acts on whichever window of the application is active, main or secondary. A window that still
// holds typed text stays open, and the user hears why instead of losing the text.
void AppDelegate::closeKeyWindow()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        return;
    if (TypedText::isHeldIn(window)) {
        announceTypedTextKept(window);
        return;
    }
    window->close();
}

void AppDelegate::announceTypedTextKept(const QWidget *window)
{
    if (!m_announcer)
        return;
    // Closing the main window during a session leaves the server, and the
    // notice says so; it holds typed text only during a session.
    const bool leavesServer = window && window == m_savedServersWindowController.get() && isConnectedMode();
    // The session wording needs both conditions: the main window and connected mode. For other
    // windows, and for the main window outside a session, the general notice is used.
    m_announcer->announce(leavesServer ? qtTrId("typedText.kept.session") : TypedText::keptNotice(window));
}

// The saved-servers list's commands.

void AppDelegate::addSavedServer()
{
    if (!isListMode())
        return;
    // The window is shown before the view pointer is tested, so the view acts in a window the user
    // can see. The other list commands keep the same order.
    showSavedServersWindow();
    if (m_savedServersViewController)
        m_savedServersViewController->addServer();
}

void AppDelegate::importTeamTalkServers()
{
    if (!isListMode())
        return;
    showSavedServersWindow();
    if (m_savedServersViewController)
        m_savedServersViewController->importTeamTalkServers();
}

// Unlike the edit, delete and export commands, this does not ask the menu state for a selection;
// the view receives the call even when nothing is selected.
void AppDelegate::connectSelectedSavedServer()
{
    if (!isListMode())
        return;
    showSavedServersWindow();
    if (m_savedServersViewController)
        m_savedServersViewController->connectSelectedServer();
}

void AppDelegate::editSelectedSavedServer()
{
    if (!isListMode() || !m_menuState.hasSelection())
        return;
    showSavedServersWindow();
    if (m_savedServersViewController)
        m_savedServersViewController->editSelectedServer();
}

void AppDelegate::deleteSelectedSavedServer()
{
    if (!isListMode() || !m_menuState.hasSelection())
        return;
    showSavedServersWindow();
    if (m_savedServersViewController)
        m_savedServersViewController->deleteSelectedServer();
}

void AppDelegate::exportSelectedSavedServerTTFile()
{
    if (!isListMode() || !m_menuState.hasSelection())
        return;
    showSavedServersWindow();
    if (m_savedServersViewController)
        m_savedServersViewController->exportSelectedTTFile();
}

// The connected-server view's commands.

ConnectedServerViewController *AppDelegate::connectedViewForCommand()
{
    // The gate for the commands below: outside connected mode it returns null and leaves the
    // windows alone. Otherwise it restores the main window before handing out the view, so a
    // prompt does not open over a hidden or minimized window. The result can be null in connected
    // mode too, hence the test in each caller.
    if (!isConnectedMode())
        return nullptr;
    restoreMainWindow();
    return m_connectedServerViewController;
}

void AppDelegate::changeNickname()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->promptChangeNickname();
}

void AppDelegate::changeStatus()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->promptChangeStatus();
}

void AppDelegate::broadcastMessage()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->promptBroadcastMessage();
}

void AppDelegate::exportChat()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->exportChatHistory();
}

void AppDelegate::openServerProperties()
{
    // Administrator rights come from the menu state, which didUpdateSession refreshes with each
    // snapshot it handles.
    if (!isConnectedMode() || !m_menuState.isAdministrator())
        return;
    restoreMainWindow();
    // A QPointer because the view is used again in callbacks that run later; it turns null if the
    // view is destroyed in the meantime.
    QPointer<ConnectedServerViewController> view = m_connectedServerViewController;
    if (!view)
        return;
    // Read without waiting on the controller's queue, which may be busy with
    // a command waiting for the server.
    QPointer<TeamTalkConnectionController> controller = &connectionController();
    controller->requestServerProperties([view, controller](const std::optional<ServerPropertiesData> &properties) {
        // The findChild test keeps a second sheet from opening when the command was given twice
        // before the first answer came. It works because the sheet is created as a child of the
        // view.
        if (!view || !controller || !properties || view->findChild<ServerPropertiesViewController *>())
            return;
        auto *sheet = new ServerPropertiesViewController(*properties, view);
        // Deleting the sheet on close also removes it from the view's children, so the findChild
        // test above lets the command open a new one afterwards.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        // The handler captures the view and the controller but not the sheet, because the server's
        // answer may come after the sheet has closed and been deleted. Both error and success are
        // therefore reported through the view.
        sheet->onSave = [view, controller](const ServerPropertiesData &edited) {
            if (!view || !controller)
                return;
            controller->updateServerProperties(edited, [view](const std::optional<TeamTalkConnectionError> &error) {
                if (!view)
                    return;
                if (error)
                    view->presentActionError(error->errorDescription());
                else
                    view->queueAnnouncement(qtTrId("serverProperties.announced.updated"));
            });
        };
        DialogFocus::returnToOpener(sheet);
        sheet->open();
    });
}

void AppDelegate::toggleMicrophone()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->toggleMicrophone();
}

void AppDelegate::joinSelectedChannel()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->joinSelectedChannel();
}

void AppDelegate::leaveCurrentChannel()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->leaveCurrentChannel();
}

void AppDelegate::createChannel()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->promptCreateChannel();
}

void AppDelegate::updateChannel()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->promptUpdateChannel();
}

void AppDelegate::deleteChannel()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->promptDeleteChannel();
}

void AppDelegate::toggleMuteSelectedUser()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->toggleMuteUserAction();
}

void AppDelegate::adjustSelectedUserVolume()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->adjustUserVolume();
}

void AppDelegate::toggleChannelOperator()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->toggleChannelOperatorAction();
}

void AppDelegate::kickSelectedUser()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->kickUserAction();
}

void AppDelegate::kickSelectedUserFromServer()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->kickUserFromServerAction();
}

void AppDelegate::kickBanSelectedUser()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->kickBanUserAction();
}

void AppDelegate::moveSelectedUser()
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->moveUserAction();
}

void AppDelegate::setSelectedUsersSubscription(UserSubscriptionOption option, bool enabled)
{
    if (ConnectedServerViewController *view = connectedViewForCommand())
        view->setSelectedUsersSubscription(option, enabled);
}

// Commands carried out here.

void AppDelegate::openMessages()
{
    // Connected mode alone is not enough: the snapshot is an optional and must hold a session
    // before it is dereferenced below.
    if (!isConnectedMode() || !connectionController().sessionSnapshot())
        return;
    const ConnectedServerSession session = *connectionController().sessionSnapshot();
    showPrivateMessagesWindow(session, session.selectedPrivateConversationUserID, true);
}

void AppDelegate::openChannelFiles()
{
    if (!isConnectedMode() || !connectionController().sessionSnapshot())
        return;
    const ConnectedServerSession session = *connectionController().sessionSnapshot();
    // An id of 0 or less means that the user is in no channel, so there are no files to show.
    // didUpdateSession closes an open files window by the same rule.
    if (session.currentChannelID <= 0)
        return;
    showChannelFilesWindow(session, true);
}

// openChannelFiles can return without showing anything, for example when the user is in no
// channel. The conditions are therefore tested after the call, and the upload prompt opens only in
// a files window that is visible.
void AppDelegate::uploadFile()
{
    openChannelFiles();
    if (isConnectedMode() && m_channelFilesViewController && m_channelFilesWindowController
        && m_channelFilesWindowController->isVisible())
        m_channelFilesViewController->promptUpload();
}

void AppDelegate::openStats()
{
    if (!isConnectedMode())
        return;
    // Made once; neither the end of a session nor closing it drops the window.
    if (!m_statsWindowController) {
        // The view outlives a single session, so its callbacks look up the delegate's current
        // controller on each call rather than capturing one.
        auto *view = new StatsViewController;
        QPointer<AppDelegate> guard(this);
        view->onRefreshNeeded = [guard] {
            if (guard && guard->m_connectionController)
                guard->m_connectionController->queryServerStats();
        };
        // The answer is called with nullopt when there is no controller, so the view gets a reply
        // on either path. A branch that dropped it would leave the request unanswered.
        view->clientStatisticsProvider = [guard](StatsViewController::ClientStatisticsAnswer answer) {
            if (guard && guard->m_connectionController)
                guard->m_connectionController->requestClientStatistics(std::move(answer));
            else
                answer(std::nullopt);
        };
        // Kept so that didReceiveServerStatistics can pass the figures to the view when they
        // arrive.
        m_statsViewController = view;
        m_statsWindowController =
            std::make_unique<SecondaryWindowController>(view, QSize(400, 260), qtTrId("stats.window.title"));
        installWindowMenuBar(m_statsWindowController.get());
    }
    m_statsWindowController->present(true);
}

// Does not go through connectedViewForCommand: the state is only spoken, so the main window is not
// restored and the user stays where they are.
void AppDelegate::announceAudioState()
{
    if (!isConnectedMode() || !m_connectedServerViewController)
        return;
    m_connectedServerViewController->queueAnnouncement(m_connectedServerViewController->session().audioStatusText);
}

void AppDelegate::openSelectedUserInfo()
{
    if (!isConnectedMode() || !m_connectedServerViewController)
        return;
    const QList<ConnectedServerUser> selected = m_connectedServerViewController->selectedUserNodes();
    if (selected.isEmpty())
        return;
    // With several users selected, the window shows the first one only.
    const ConnectedServerUser user = selected.first();
    // The view and its window are tested separately because the window controller can still exist
    // when the view is gone. A new view is then put into the existing window by setContent, and a
    // second window is not made.
    if (!m_userInfoViewController) {
        m_userInfoViewController = new UserInfoViewController;
        QPointer<AppDelegate> guard(this);
        // As with the statistics window, the answer is given on both paths, with nullopt when the
        // delegate or its controller no longer exists.
        m_userInfoViewController->userStatisticsProvider =
            [guard](qint32 userID, UserInfoViewController::UserStatisticsAnswer answer) {
                if (guard && guard->m_connectionController)
                    guard->m_connectionController->requestUserStatistics(userID, std::move(answer));
                else
                    answer(std::nullopt);
            };
    }
    if (m_userInfoWindowController) {
        m_userInfoWindowController->setContent(m_userInfoViewController);
    } else {
        m_userInfoWindowController = std::make_unique<UserInfoWindowController>(m_userInfoViewController);
        installWindowMenuBar(m_userInfoWindowController.get());
    }
    // The stored id is what updateUserInfoWindow looks for in later snapshots, so it must change
    // together with the content. The view and the title are filled at once here, without waiting
    // for the next snapshot.
    m_userInfoUserID = user.id;
    m_userInfoViewController->update(user);
    m_userInfoWindowController->setWindowTitle(UserInfoWindowController::titleFor(user));
    m_userInfoWindowController->present(true);
}

// The view has to exist before the list is requested, because didReceiveUserAccounts drops the
// accounts when there is no view. The request is sent on every call, so opening the window again
// also refreshes the list.
void AppDelegate::openUserAccounts()
{
    if (!isConnectedMode() || !m_menuState.isAdministrator())
        return;
    if (!m_userAccountsWindowController) {
        m_userAccountsViewController = new UserAccountsViewController(&connectionController(), *m_announcer);
        m_userAccountsWindowController = std::make_unique<UserAccountsWindowController>(m_userAccountsViewController);
        installWindowMenuBar(m_userAccountsWindowController.get());
    }
    m_userAccountsWindowController->present(true);
    connectionController().listUserAccounts();
}

// Follows the same order as the user accounts: the window first, then the request whose result
// didReceiveBannedUsers hands to the view.
void AppDelegate::openBannedUsers()
{
    if (!isConnectedMode() || !m_menuState.isAdministrator())
        return;
    if (!m_bannedUsersWindowController) {
        m_bannedUsersViewController = new BannedUsersViewController(&connectionController(), *m_announcer);
        m_bannedUsersWindowController = std::make_unique<BannedUsersWindowController>(m_bannedUsersViewController);
        installWindowMenuBar(m_bannedUsersWindowController.get());
    }
    m_bannedUsersWindowController->present(true);
    connectionController().listBans();
}

void AppDelegate::saveServerConfig()
{
    if (!isConnectedMode() || !m_menuState.isAdministrator())
        return;
    QPointer<AppDelegate> guard(this);
    // The result comes through a callback, by which time the delegate may be gone. Success is
    // marked by a sound alone, while a failure is both shown as a sheet and spoken.
    connectionController().saveServerConfig([guard](const std::optional<TeamTalkConnectionError> &error) {
        if (!guard)
            return;
        if (!error) {
            SoundPlayer::shared().play(NotificationSound::fileTxComplete);
            return;
        }
        // A configuration the server did not save must not pass for saved.
        const QString text = qtTrId("serverConfig.alert.saveFailed.title");
        guard->m_prompts->showSheetAlert({AppPrompts::Style::critical, text, error->errorDescription(), {}},
                                         guard->mainWindowForDialogs());
        // Title and reason are joined into one announcement, so that the second does not have to
        // compete with the first.
        guard->announceWithVoiceOver(SpokenText::joined({text, error->errorDescription()}));
    });
}

// Builds a temporary record just to generate the link, so the random id is not stored anywhere.
// The result is an empty string when the draft does not make a valid record.
QString AppDelegate::serverLink(const SavedServerDraft &draft, bool includePasswords)
{
    const std::optional<SavedServerRecord> record = draft.makeRecord(QUuid::createUuid());
    if (!record)
        return {};
    // Turns an empty text into nullopt, so the link generator is told that a part is absent and is
    // not given an empty value. The channel path is trimmed first; the passwords are passed as
    // typed, since spaces may belong to them.
    const auto present = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    const std::optional<QString> channelPath = present(AppPreferences::trimmedText(draft.initialChannelPath));
    if (!includePasswords)
        return record->generateLink(std::nullopt, channelPath, std::nullopt);
    return record->generateLink(present(draft.password), channelPath, present(draft.initialChannelPassword));
}

void AppDelegate::copyServerLink()
{
    if (!isConnectedMode() || !connectionController().sessionSnapshot())
        return;
    const ConnectedServerSession session = *connectionController().sessionSnapshot();
    // The first path component is the root channel's, which carries the
    // server's name; a channel path names the channels below it.
    QString channelPath;
    // For the components "Server", "Music", "Jazz", mid(1) drops the first and the path becomes
    // "/Music/Jazz". In the root channel nothing is left after the drop and the path is "/".
    // Without a current channel it stays empty, and serverLink then leaves it out.
    if (session.currentChannelID > 0) {
        if (const auto channel = ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels))
            channelPath = QStringLiteral("/") + channel->pathComponents.mid(1).join(QLatin1Char('/'));
    }
    // The channel password of a saved server lives in the keychain; the record only mirrors it.
    const ServerPasswordStore::ReadResult channelPassword =
        m_passwordStore->storedPassword(session.savedServer.id, ServerPasswordStore::Kind::channel);
    // The server password comes from the running session, the channel password from the store. One
    // that is missing becomes an empty string, which serverLink later treats as absent.
    SavedServerDraft draft(session.savedServer, connectionController().sessionServerPassword().value_or(QString()),
                           channelPassword.password.value_or(QString()));
    // Replaces the saved server's initial channel, so that the link leads to where the user is
    // now.
    draft.initialChannelPath = channelPath;

    QPointer<AppDelegate> guard(this);
    QWidget *parent = m_connectedServerViewController ? m_connectedServerViewController->window()
                                                      : m_savedServersWindowController.get();
    // The editor answers through a callback, and the parent window may have been destroyed by
    // then. The alert below falls back to the delegate's main window in that case.
    const QPointer<QWidget> window(parent);
    m_prompts->showServerEditor(
        SavedServerEditorMode::copyLink, draft, parent,
        [guard, window](const std::optional<SavedServerDraft> &confirmed) {
            // No draft means that the editor was not confirmed. The record made here is thrown
            // away: it only tests that the draft is valid, so that an empty link does not replace
            // the clipboard's content.
            if (!guard || !confirmed || !confirmed->makeRecord(QUuid::createUuid()))
                return;
            // Passwords go on the clipboard only when the user says so.
            if (confirmed->password.isEmpty() && confirmed->initialChannelPassword.isEmpty()) {
                guard->copyServerLink(*confirmed, false);
                return;
            }
            // A copy, because the confirmed draft is a reference into this callback and the
            // alert's answer may arrive after it has returned.
            const SavedServerDraft link = *confirmed;
            guard->m_prompts->showModalAlert(
                {AppPrompts::Style::warning, qtTrId("connectedServer.serverLink.passwords.title"),
                 qtTrId("connectedServer.serverLink.passwords.message"),
                 {qtTrId("connectedServer.serverLink.passwords.exclude"),
                  qtTrId("connectedServer.serverLink.passwords.include"), qtTrId("common.cancel")}},
                window ? window.data() : guard->mainWindowForDialogs(), [guard, link](int answer) {
                    // The answer is the index of the button in the list above: 0 excludes the
                    // passwords, 1 includes them, 2 cancels. Any value other than 0 or 1 copies
                    // nothing, so the order of the buttons and this test must change together.
                    if (guard && (answer == 0 || answer == 1))
                        guard->copyServerLink(link, answer == 1);
                });
        });
}

void AppDelegate::copyServerLink(const SavedServerDraft &link, bool includePasswords)
{
    QGuiApplication::clipboard()->setText(serverLink(link, includePasswords));
    queueConnectedViewAnnouncement(qtTrId("connectedServer.serverLink.copied"));
}

// Texts of the delegate that belong to the session go through the connected-server
// view's announcement queue, so they join what the view itself says.
void AppDelegate::queueConnectedViewAnnouncement(const QString &text)
{
    // Without a connected-server view the text is dropped; there is no fallback to the announcer
    // here.
    if (m_connectedServerViewController)
        m_connectedServerViewController->queueAnnouncement(text);
}

// Focus commands. While the private-messages window is the key window they act on it.

void AppDelegate::focusControl(QWidget *control)
{
    if (!control || !control->window())
        return;
    // Has to be read before the two calls below, which move the focus and would make the control
    // look as if it had held it all along.
    const bool alreadyThere = control->window()->isActiveWindow() && control->hasFocus();
    control->window()->activateWindow();
    control->setFocus(Qt::ShortcutFocusReason);
    // A focus that does not move is not spoken by the screen reader; the user
    // asked where the keys are, so say the control and the row they are on.
    if (!alreadyThere || !m_announcer)
        return;
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(control);
    if (!element)
        return;
    QStringList parts{element->text(QAccessible::Name)};
    // The focused child is the current row of a list or tree. It is null when there is none, and
    // then only the control's own name is spoken.
    if (QAccessibleInterface *row = element->focusChild())
        parts.append(row->text(QAccessible::Name));
    // Removes empty names too, as an empty QString equals a null one, so no stray separator is
    // spoken. A control "Channels" on the row "Lobby" gives "Channels. Lobby"; without a row name
    // it gives "Channels".
    parts.removeAll(QString());
    if (!parts.isEmpty())
        m_announcer->announce(parts.join(QStringLiteral(". ")));
}

void AppDelegate::focusPrimaryArea()
{
    // Tested before the mode, because the private-messages window can be in front while the main
    // window is in connected mode. Without this order the command would pull the user out of it.
    if (isPrivateMessagesWindowKey()) {
        focusPrivateMessagesPrimaryArea();
        return;
    }
    if (isConnectedMode()) {
        restoreMainWindow();
        if (m_connectedServerViewController)
            focusControl(m_connectedServerViewController->outlineView());
        return;
    }
    showSavedServersWindow();
    if (m_savedServersViewController)
        focusControl(m_savedServersViewController->tableView());
}

void AppDelegate::focusSecondaryArea()
{
    if (isPrivateMessagesWindowKey()) {
        focusPrivateMessagesSecondaryArea();
        return;
    }
    // The saved-servers list has no second area, so outside connected mode the command does
    // nothing.
    if (!isConnectedMode())
        return;
    restoreMainWindow();
    if (m_connectedServerViewController)
        focusControl(m_connectedServerViewController->chatTableView());
}

void AppDelegate::focusMessageArea()
{
    if (isPrivateMessagesWindowKey()) {
        focusPrivateMessagesMessageArea();
        return;
    }
    if (!isConnectedMode())
        return;
    restoreMainWindow();
    // The state is asked of FocusKeepingEnabler and not of the widget itself. A field reported as
    // disabled does not get the focus, although the main window has already been restored.
    if (m_connectedServerViewController && FocusKeepingEnabler::isEnabled(m_connectedServerViewController->messageField()))
        focusControl(m_connectedServerViewController->messageField());
}

// Has no branch for the private-messages window: in connected mode this leads to the main window's
// history, whichever window is in front.
void AppDelegate::focusHistoryArea()
{
    if (!isConnectedMode())
        return;
    restoreMainWindow();
    if (m_connectedServerViewController)
        focusControl(m_connectedServerViewController->historyTableView());
}

// The view decides which of its controls takes the focus, so this and the next two do not use
// focusControl and its spoken fallback.
void AppDelegate::focusPrivateMessagesPrimaryArea()
{
    if (m_privateMessagesViewController)
        m_privateMessagesViewController->focusPrimaryArea();
}

void AppDelegate::focusPrivateMessagesSecondaryArea()
{
    if (m_privateMessagesViewController)
        m_privateMessagesViewController->focusSecondaryArea();
}

void AppDelegate::focusPrivateMessagesMessageArea()
{
    if (m_privateMessagesViewController)
        m_privateMessagesViewController->focusMessageArea();
}
