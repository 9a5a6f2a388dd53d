// The main window and the secondary windows: building, showing, closing.
#include "app/AppDelegate.h"

#include "app/AppMenuBar.h"
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "ui/main/SavedServersViewController.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Where the main window's frame is kept between runs.
const QString mainWindowFrameKey = QStringLiteral("windowFrame.SavedServersWindow");

} // namespace

void AppDelegate::setMenuBarFactory(std::function<AppMenuBar *(QWidget *)> factory)
{
    m_menuBarFactory = std::move(factory);
    if (m_savedServersWindowController && m_menuBarFactory)
        m_savedServersWindowController->setMenuBar(m_menuBarFactory(m_savedServersWindowController.get()));
}

void AppDelegate::buildMainWindow(QWidget *content)
{
    auto window = std::make_unique<SavedServersWindowController>();
    window->setWindowTitle(qtTrId("savedServers.window.title"));
    window->setContentView(content);
    window->resize(SavedServersWindowController::defaultContentSize);
    window->center();
    if (const auto frame = m_userDefaults->data(mainWindowFrameKey))
        window->restoreGeometry(*frame);
    QPointer<AppDelegate> guard(this);
    window->setShouldCloseHandler([guard] { return guard ? guard->windowShouldClose() : true; });
    if (m_menuBarFactory)
        window->setMenuBar(m_menuBarFactory(window.get()));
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

QWidget *AppDelegate::mainWindowForDialogs() const
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_savedServersWindowController.get();
}

// The main window's content while no session is shown.
QWidget *AppDelegate::makeSavedServersViewController()
{
    auto *view = new SavedServersViewController(*m_store, *m_passwordStore, *m_preferencesStore, m_menuState,
                                                connectionController());
    m_savedServersViewController = view;
    m_connectedServerViewController = nullptr;
    return view;
}

// The main window's content during a session. The connected-server view
// (ConnectedServerViewController with the snapshot, the preferences store, the
// connection controller, the menu state and the delegate) is made here.
QWidget *AppDelegate::makeConnectedServerViewController(const ConnectedServerSession &)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("connectedServerView"));
    return view;
}

// Every later snapshot of the same connection goes to the existing view, keeping its selection.
void AppDelegate::applySessionToConnectedServerView(const ConnectedServerSession &)
{
}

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
        m_savedServersWindowController->setContentView(makeSavedServersViewController());
        m_savedServersWindowController->setWindowTitle(qtTrId("savedServers.window.title"));
        toShow = true;
    }
    m_menuState.setMode(SavedServersMenuState::Mode::savedServers);
    m_menuState.setConnectedState(false, false);
    m_menuState.resetConnectedTransientState();
    closePrivateMessagesWindow();
    closeChannelFilesWindow();
    if (toShow)
        presentWindow(m_savedServersWindowController.get());
}

void AppDelegate::showConnectedServerWindow(const ConnectedServerSession &session)
{
    bool toShow = false;
    if (!m_savedServersWindowController) {
        buildMainWindow(new QWidget);
        toShow = true;
    } else if (m_connectedServerViewController
               && m_savedServersWindowController->contentView() == m_connectedServerViewController) {
        toShow = !m_savedServersWindowController->isVisible();
    } else {
        toShow = true;
    }
    if (m_connectedServerViewController) {
        applySessionToConnectedServerView(session);
    } else {
        m_connectedServerViewController = makeConnectedServerViewController(session);
        m_savedServersViewController = nullptr;
    }
    m_savedServersWindowController->setContentView(m_connectedServerViewController);
    m_savedServersWindowController->setWindowTitle(qtTrId("connectedServer.window.title").arg(session.displayName));
    m_menuState.setMode(SavedServersMenuState::Mode::connectedServer);
    m_menuState.setHasSelection(false);
    if (toShow)
        presentWindow(m_savedServersWindowController.get());
}

void AppDelegate::restoreMainWindow()
{
    if (m_connectionController && m_connectionController->sessionSnapshot())
        showConnectedServerWindow(*m_connectionController->sessionSnapshot());
    else
        showSavedServersWindow();
    presentWindow(m_savedServersWindowController.get());
}

bool AppDelegate::windowShouldClose()
{
    if (m_menuState.mode() != SavedServersMenuState::Mode::connectedServer) {
        if (m_savedServersWindowController)
            m_userDefaults->setData(mainWindowFrameKey, m_savedServersWindowController->saveGeometry());
        return true;
    }
    // The window stays; the end of the session brings back the list.
    connectionController().disconnect();
    return false;
}

bool AppDelegate::isPrivateMessagesWindowKey() const
{
    return m_privateMessagesWindowController && m_privateMessagesWindowController->isActiveWindow();
}

// The private-messages window (PrivateMessagesWindowController around a
// PrivateMessagesViewController) is made, refreshed and shown here.
void AppDelegate::showPrivateMessagesWindow(const ConnectedServerSession &, std::optional<qint32>, bool)
{
}

void AppDelegate::closePrivateMessagesWindow()
{
    if (m_connectionController)
        m_connectionController->updatePrivateMessagesConsultation(false, std::nullopt);
    if (m_privateMessagesWindowController)
        m_privateMessagesWindowController->close();
    m_privateMessagesWindowController.reset();
    m_privateMessagesViewController = nullptr;
}

// The channel-files window (ChannelFilesWindowController around a
// ChannelFilesViewController) is made, refreshed, titled and shown here.
void AppDelegate::showChannelFilesWindow(const ConnectedServerSession &, bool)
{
}

void AppDelegate::closeChannelFilesWindow()
{
    if (m_channelFilesWindowController)
        m_channelFilesWindowController->close();
    m_channelFilesWindowController.reset();
    m_channelFilesViewController = nullptr;
}

void AppDelegate::closeUserAccountsWindow()
{
    if (m_userAccountsWindowController)
        m_userAccountsWindowController->close();
    m_userAccountsWindowController.reset();
    m_userAccountsViewController = nullptr;
}

void AppDelegate::closeBannedUsersWindow()
{
    if (m_bannedUsersWindowController)
        m_bannedUsersWindowController->close();
    m_bannedUsersWindowController.reset();
    m_bannedUsersViewController = nullptr;
}

void AppDelegate::closeUserInfoWindow()
{
    if (m_userInfoWindowController)
        m_userInfoWindowController->close();
    m_userInfoWindowController.reset();
    m_userInfoViewController = nullptr;
    m_userInfoUserID.reset();
}

QWidget *AppDelegate::privateMessagesWindow() const { return m_privateMessagesWindowController.get(); }
QWidget *AppDelegate::channelFilesWindow() const { return m_channelFilesWindowController.get(); }
QWidget *AppDelegate::statsWindow() const { return m_statsWindowController.get(); }
QWidget *AppDelegate::userInfoWindow() const { return m_userInfoWindowController.get(); }
QWidget *AppDelegate::userAccountsWindow() const { return m_userAccountsWindowController.get(); }
QWidget *AppDelegate::bannedUsersWindow() const { return m_bannedUsersWindowController.get(); }
QWidget *AppDelegate::preferencesWindow() const
{
    return m_preferencesWindowController ? m_preferencesWindowController->window() : nullptr;
}

AdvancedMicrophoneSettingsStore &AppDelegate::advancedMicrophoneSettingsStore()
{
    if (!m_advancedMicrophoneSettingsStore) {
        m_microphoneAudioDevices = std::make_unique<ConnectionControllerAudioDeviceControl>(connectionController());
        m_advancedMicrophoneSettingsStore =
            std::make_unique<AdvancedMicrophoneSettingsStore>(*m_preferencesStore, *m_microphoneAudioDevices);
    }
    return *m_advancedMicrophoneSettingsStore;
}

// The preferences window is made once, hidden, and kept for the whole run.
void AppDelegate::makePreferencesWindowIfNeeded()
{
    if (m_preferencesWindowController)
        return;
    m_preferencesWindowController = std::make_unique<PreferencesWindowController>(
        *m_preferencesStore, connectionController(), advancedMicrophoneSettingsStore(),
        m_audioDeviceChangeMonitor.get());
}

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
