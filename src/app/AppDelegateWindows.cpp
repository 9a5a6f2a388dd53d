// The main window and the secondary windows: building, showing, closing.
#include "app/AppDelegate.h"

#include "app/AppMenuBar.h"
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioDeviceChangeMonitor.h"
#include "platform/AccessibilityAnnouncer.h"
#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "ui/common/SecondaryWindow.h"
#include "ui/common/TypedText.h"
#include "ui/main/SavedServersViewController.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"

#include <QApplication>
#include <QDir>

namespace {

// Where the main window's frame is kept between runs.
const QString mainWindowFrameKey = QStringLiteral("windowFrame.SavedServersWindow");

} // namespace

// Empties the pointer by handing the window to letGo, so the matching show method finds none and
// builds a new one next time. With no window it does nothing, which lets the close methods be
// called at any time. The window type needs an onUserClose member, a close method and QObject as a
// base.
template<typename Window>
void AppDelegate::retireWindow(std::unique_ptr<Window> &window)
{
    if (!window)
        return;
    // Cleared before close() so that nothing the close sets off can reach the handler. The
    // handlers set in this file release the same unique_ptr; had one run here, release() below
    // would hand letGo a null pointer.
    window->onUserClose = nullptr;
    window->close();
    // Never deleted under a handler of its own that may still be running.
    letGo(window.release());
}

// Takes a window its unique_ptr has already released, so from here the pending deletion is what
// frees it. The pointer must not be null, as it is dereferenced below.
void AppDelegate::letGo(QObject *window)
{
    // Remembered so that a delegate going before the event loop came round
    // takes the window with it, before the announcer and controller it uses.
    std::erase_if(m_windowsLetGo, [](const QPointer<QObject> &gone) { return gone.isNull(); });
    // The QPointer turns null by itself once the window is deleted, and the next call sweeps such
    // entries out, so the list does not grow with each window opened and closed.
    m_windowsLetGo.emplace_back(window);
    window->deleteLater();
}

// Built on first use and kept, so later calls return the same store. The device control is made
// first because the store is constructed from a reference to it.
AdvancedMicrophoneSettingsStore &AppDelegate::advancedMicrophoneSettingsStore()
{
    if (!m_advancedMicrophoneSettingsStore) {
        m_audioDeviceControl = std::make_unique<ConnectionControllerAudioDeviceControl>(connectionController());
        m_advancedMicrophoneSettingsStore =
            std::make_unique<AdvancedMicrophoneSettingsStore>(*m_preferencesStore, *m_audioDeviceControl);
    }
    return *m_advancedMicrophoneSettingsStore;
}

// Works before or after the main window exists: a window already built gets its bar at once, a
// later one gets it in buildMainWindow. An empty factory is stored but leaves the present bar
// alone.
void AppDelegate::setMenuBarFactory(std::function<AppMenuBar *(QWidget *)> factory)
{
    m_menuBarFactory = std::move(factory);
    if (m_savedServersWindowController && m_menuBarFactory)
        m_savedServersWindowController->setMenuBar(m_menuBarFactory(m_savedServersWindowController.get()));
}

// Affects windows made from now on. Unlike setMenuBarFactory it does not go back to those already
// open, so it has to be set before the first secondary window that should carry a bar.
void AppDelegate::setWindowMenuBarFactory(std::function<QMenuBar *(QWidget *)> factory)
{
    m_windowMenuBarFactory = std::move(factory);
}

void AppDelegate::installWindowMenuBar(SecondaryWindow *window)
{
    if (window && m_windowMenuBarFactory)
        window->installMenuBar(m_windowMenuBarFactory(window));
}

// Builds the window around the given content without showing it; callers present it afterwards.
// Both callers check first that no main window exists.
void AppDelegate::buildMainWindow(QWidget *content)
{
    auto window = std::make_unique<SavedServersWindowController>();
    window->setWindowTitle(qtTrId("savedServers.window.title"));
    window->setContentView(content);
    // The default size and centring come first and stand when no frame was saved. A saved frame
    // then overrides both.
    window->resize(SavedServersWindowController::defaultContentSizeOn(window->availableArea()));
    window->center();
    // Kept from another run, perhaps on another screen or at another scale:
    // the window puts itself wholly on its screen as it shows.
    if (const auto frame = m_userDefaults->data(mainWindowFrameKey))
        window->restoreGeometry(*frame);
    QPointer<AppDelegate> guard(this);
    // The window may ask after the delegate has gone; the guard is null by then and the close is
    // allowed.
    window->setShouldCloseHandler([guard] { return guard ? guard->windowShouldClose() : true; });
    if (m_menuBarFactory)
        window->setMenuBar(m_menuBarFactory(window.get()));
    // Stored last, so while the menu bar factory runs above the delegate still has no main window.
    // The factory must work with the widget it is given.
    m_savedServersWindowController = std::move(window);
}

void AppDelegate::presentWindow(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

// The active window comes first, so a dialog opened from a secondary window belongs to that one
// and not to the main window behind it. The result is null when no window is active and the main
// one was never built.
QWidget *AppDelegate::mainWindowForDialogs() const
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_savedServersWindowController.get();
}

// More than a factory: it also records the new view and forgets the connected one, so at most one
// of the two pointers is set when the caller swaps the content.
SavedServersViewController *AppDelegate::makeSavedServersViewController()
{
    // The importer keeps its bookmark in the application's own settings, never beside them.
    auto *view = new SavedServersViewController(*m_store, *m_passwordStore, *m_preferencesStore, m_menuState,
                                                connectionController(), *m_userDefaults, QDir::homePath());
    m_savedServersViewController = view;
    m_connectedServerViewController = nullptr;
    return view;
}

// Unlike its counterpart for the list, this leaves both view pointers alone;
// showConnectedServerWindow sets them.
ConnectedServerViewController *AppDelegate::makeConnectedServerViewController(const ConnectedServerSession &session)
{
    auto *view = new ConnectedServerViewController(session, *m_preferencesStore, connectionController(), m_menuState,
                                                   *m_announcer);
    QPointer<AppDelegate> guard(this);
    view->setApplicationActiveProvider([guard] { return guard && guard->isApplicationActive(); });
    return view;
}

// Needs an existing connected view; the pointer is not checked here.
void AppDelegate::applySessionToConnectedServerView(const ConnectedServerSession &session)
{
    m_connectedServerViewController->applySession(session, true);
    m_connectedServerViewController->startRelativeTimestampTimerIfNeeded();
}

// Three cases: no window yet, the list already in place, or other content to replace. In the
// second the list view is kept as it is, and a visible window is not raised, so a repeated call
// does not take the focus.
void AppDelegate::showSavedServersWindow()
{
    bool toShow = false;
    if (!m_savedServersWindowController) {
        buildMainWindow(makeSavedServersViewController());
        toShow = true;
    } else if (m_savedServersViewController
               && m_savedServersWindowController->contentView() == m_savedServersViewController) {
        toShow = !m_savedServersWindowController->isVisible();
    } else {
        retitleMainWindow(qtTrId("savedServers.window.title"));
        m_savedServersWindowController->setContentView(makeSavedServersViewController());
        toShow = true;
    }
    m_menuState.setMode(SavedServersMenuState::Mode::savedServers);
    m_menuState.setConnectedState(false, false);
    m_menuState.resetConnectedTransientState();
    // Runs in every case, even when the list was already showing. Closing the private messages
    // also drops their drafts.
    closePrivateMessagesWindow();
    closeChannelFilesWindow();
    if (toShow)
        presentWindow(m_savedServersWindowController.get());
}

void AppDelegate::showConnectedServerWindow(const ConnectedServerSession &session)
{
    bool toShow = false;
    if (!m_savedServersWindowController) {
        // A placeholder, since the connected view is made further down; setContentView replaces it
        // before the window is shown.
        buildMainWindow(new QWidget);
        toShow = true;
    } else if (m_connectedServerViewController
               && m_savedServersWindowController->contentView() == m_connectedServerViewController) {
        toShow = !m_savedServersWindowController->isVisible();
    } else {
        toShow = true;
    }
    retitleMainWindow(qtTrId("connectedServer.window.title").arg(session.displayName));
    // An existing view is updated in place rather than rebuilt, so a new session state does not
    // cost the user what the view holds.
    if (m_connectedServerViewController) {
        applySessionToConnectedServerView(session);
    } else {
        m_connectedServerViewController = makeConnectedServerViewController(session);
        // With this pointer null, the next showSavedServersWindow takes its last branch and makes
        // a fresh list.
        m_savedServersViewController = nullptr;
    }
    m_savedServersWindowController->setContentView(m_connectedServerViewController);
    m_menuState.setMode(SavedServersMenuState::Mode::connectedServer);
    m_menuState.setHasSelection(false);
    if (toShow)
        presentWindow(m_savedServersWindowController.get());
}

void AppDelegate::retitleMainWindow(const QString &title)
{
    // Before the content changes: the screen reader says the new title as
    // the window's, then the control the new content focuses.
    if (m_savedServersWindowController)
        m_savedServersWindowController->setWindowTitle(title);
}

void AppDelegate::restoreMainWindow()
{
    if (m_connectionController && m_connectionController->sessionSnapshot())
        showConnectedServerWindow(*m_connectionController->sessionSnapshot());
    else
        showSavedServersWindow();
    // The methods above skip presenting a window that is already visible, perhaps behind others,
    // so it is brought to the front here in any case.
    presentWindow(m_savedServersWindowController.get());
}

// Writes under the key buildMainWindow reads, in the format restoreGeometry takes back. Without a
// window the saved frame stays as it was.
void AppDelegate::saveMainWindowFrame()
{
    if (m_savedServersWindowController)
        m_userDefaults->setData(mainWindowFrameKey, m_savedServersWindowController->saveGeometry());
}

// Returns true, letting the window close, only outside connected mode. The frame is saved first,
// so even a refused close records it.
bool AppDelegate::windowShouldClose()
{
    saveMainWindowFrame();
    if (m_menuState.mode() != SavedServersMenuState::Mode::connectedServer)
        return true;
    // The window manager's close (Alt+F4, the title bar's button) does what
    // Close Window does: a chat message typed and not sent keeps the session.
    // Quitting closes no window and may drop it.
    QWidget *window = m_savedServersWindowController.get();
    if (window && TypedText::isHeldIn(window)) {
        announceTypedTextKept(window);
        return false;
    }
    // The window stays; the end of the session brings back the list.
    connectionController().disconnect();
    return false;
}

bool AppDelegate::isPrivateMessagesWindowKey() const
{
    return m_privateMessagesWindowController && m_privateMessagesWindowController->isActiveWindow();
}

// Serves both to open the window and to refresh it with a new session state. The view and its
// window are checked separately, and each is built only if missing.
void AppDelegate::showPrivateMessagesWindow(const ConnectedServerSession &session, std::optional<qint32> select,
                                            bool activate)
{
    // Both flags are worked out before anything is built, because the code below makes the view
    // and the window exist and would change the answers.
    const bool wasHidden = !m_privateMessagesWindowController || !m_privateMessagesWindowController->isShownToUser();
    // The first opening selects even without a given conversation, passing on the empty value. A
    // later refresh without one leaves the user's current conversation alone.
    const bool selectConversation = !m_privateMessagesViewController || select.has_value();
    if (m_privateMessagesViewController) {
        m_privateMessagesViewController->applySession(session, true, activate);
    } else {
        m_privateMessagesViewController =
            new PrivateMessagesViewController(session, &connectionController(), *m_preferencesStore, *m_announcer,
                                              &m_privateMessageDrafts);
        QPointer<AppDelegate> guard(this);
        m_privateMessagesViewController->setApplicationActiveProvider(
            [guard] { return guard && guard->isApplicationActive(); });
    }
    if (m_privateMessagesWindowController) {
        m_privateMessagesWindowController->setContent(m_privateMessagesViewController);
    } else {
        m_privateMessagesWindowController =
            std::make_unique<PrivateMessagesWindowController>(m_privateMessagesViewController);
        installWindowMenuBar(m_privateMessagesWindowController.get());
        QPointer<AppDelegate> guard(this);
        // Drafts survive this close, unlike closePrivateMessagesWindow: the view was given the
        // delegate's own m_privateMessageDrafts, which is not cleared here, so reopening during
        // the session finds them.
        m_privateMessagesWindowController->onUserClose = [guard] {
            if (!guard)
                return;
            if (guard->m_connectionController)
                guard->m_connectionController->updatePrivateMessagesConsultation(false, std::nullopt);
            // Must come before the window is let go and the pointer is cleared, while the view can
            // still be reached.
            if (guard->m_privateMessagesViewController)
                guard->m_privateMessagesViewController->announceKeptDraft();
            guard->letGo(guard->m_privateMessagesWindowController.release());
            guard->m_privateMessagesViewController = nullptr;
        };
    }
    m_privateMessagesWindowController->setWindowTitle(qtTrId("privateMessages.window.title"));
    // The last argument is true only when a conversation was named and the window is to be
    // activated: 7 with activate true gives true, 7 with activate false gives false, and no
    // conversation gives false.
    if (selectConversation)
        m_privateMessagesViewController->selectConversation(select, activate, select.has_value() && activate);
    // A window already shown is left where it is when activate is false, so a background update
    // does not disturb it. A hidden one is presented either way, with activate passed on.
    if (wasHidden || activate)
        m_privateMessagesWindowController->present(activate);
}

void AppDelegate::closePrivateMessagesWindow()
{
    if (m_connectionController)
        m_connectionController->updatePrivateMessagesConsultation(false, std::nullopt);
    retireWindow(m_privateMessagesWindowController);
    m_privateMessagesViewController = nullptr;
    // The session is over: its drafts go with it.
    m_privateMessageDrafts.clear();
}

// Presents the window on every call, even if it is already shown; activate is handed on to
// present.
void AppDelegate::showChannelFilesWindow(const ConnectedServerSession &session, bool activate)
{
    if (m_channelFilesViewController)
        m_channelFilesViewController->update(session);
    else
        m_channelFilesViewController =
            new ChannelFilesViewController(session, &connectionController(), *m_announcer);
    if (m_channelFilesWindowController) {
        m_channelFilesWindowController->setContent(m_channelFilesViewController);
    } else {
        m_channelFilesWindowController = std::make_unique<ChannelFilesWindowController>(m_channelFilesViewController);
        installWindowMenuBar(m_channelFilesWindowController.get());
        QPointer<AppDelegate> guard(this);
        m_channelFilesWindowController->onUserClose = [guard] {
            if (!guard)
                return;
            // Released rather than reset, because this handler belongs to the window and is still
            // running. The view pointer is cleared too, so the next opening builds both again.
            guard->letGo(guard->m_channelFilesWindowController.release());
            guard->m_channelFilesViewController = nullptr;
        };
    }
    m_channelFilesWindowController->setWindowTitle(ChannelFilesWindowController::titleFor(session));
    m_channelFilesWindowController->present(activate);
}

void AppDelegate::closeChannelFilesWindow()
{
    retireWindow(m_channelFilesWindowController);
    m_channelFilesViewController = nullptr;
}

void AppDelegate::closeUserAccountsWindow()
{
    retireWindow(m_userAccountsWindowController);
    m_userAccountsViewController = nullptr;
}

void AppDelegate::closeBannedUsersWindow()
{
    retireWindow(m_bannedUsersWindowController);
    m_bannedUsersViewController = nullptr;
}

void AppDelegate::closeUserInfoWindow()
{
    retireWindow(m_userInfoWindowController);
    m_userInfoViewController = nullptr;
    // The user's ID goes with the window, so no stale one is left behind once it is closed.
    m_userInfoUserID.reset();
}

// This and the getters below lend a pointer the delegate still owns, null while there is no such
// window. Do not keep it: a closed window is deleted once the event loop comes round.
PrivateMessagesWindowController *AppDelegate::privateMessagesWindowController() const
{
    return m_privateMessagesWindowController.get();
}
ChannelFilesWindowController *AppDelegate::channelFilesWindowController() const
{
    return m_channelFilesWindowController.get();
}
SecondaryWindowController *AppDelegate::statsWindowController() const { return m_statsWindowController.get(); }
UserInfoWindowController *AppDelegate::userInfoWindowController() const { return m_userInfoWindowController.get(); }
UserAccountsWindowController *AppDelegate::userAccountsWindowController() const
{
    return m_userAccountsWindowController.get();
}
BannedUsersWindowController *AppDelegate::bannedUsersWindowController() const
{
    return m_bannedUsersWindowController.get();
}
PreferencesWindowController *AppDelegate::preferencesWindowController() const
{
    return m_preferencesWindowController.get();
}

// No onUserClose is set here, so closing this window does not release it as it does the others,
// and later calls reuse it.
void AppDelegate::makePreferencesWindowIfNeeded()
{
    if (m_preferencesWindowController)
        return;
    // Asking for the microphone store here creates it, with its device control, if nothing needed
    // it before.
    m_preferencesWindowController = std::make_unique<PreferencesWindowController>(
        *m_preferencesStore, connectionController(), advancedMicrophoneSettingsStore(),
        m_audioDeviceChangeMonitor.get());
    installWindowMenuBar(m_preferencesWindowController->window());
}

// Builds the window ahead of time without asking it to show, so a later showPreferencesWindow
// finds it ready.
void AppDelegate::preloadPreferences()
{
    makePreferencesWindowIfNeeded();
    m_preferencesWindowController->preloadPreferencesIfNeeded();
}

void AppDelegate::showPreferencesWindow()
{
    makePreferencesWindowIfNeeded();
    m_preferencesWindowController->showPreferences();
}
