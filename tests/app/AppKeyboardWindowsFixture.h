#pragma once

// The application with an administrator connected and Bob in the Lobby, and
// every window of such a session with the way it is opened: what the keyboard
// suites of the windows start from.
#include "AppDelegateTestSupport.h"

#include "audio/AudioPreferencesStore.h"
#include "platform/AccessibilityAnnouncer.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/preferences/PreferencesContainerViewController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <functional>

using Mode = SavedServersMenuState::Mode;

// A window of the program and how it is opened.
struct WindowCase
{
    const char *name;
    std::function<QMainWindow *()> open;
    bool closesWithEscape = true;
};

// The focus as the screen reader is told it: the object and the child.
struct FocusEvents
{
    FocusEvents()
    {
        seen().clear();
        wasActive = QAccessible::isActive();
        QAccessible::setActive(true);
        previous = QAccessible::installUpdateHandler(&record);
    }
    ~FocusEvents()
    {
        QAccessible::installUpdateHandler(previous);
        QAccessible::setActive(wasActive);
    }
    static QList<std::pair<QPointer<QObject>, int>> &seen()
    {
        static QList<std::pair<QPointer<QObject>, int>> events;
        return events;
    }
    // Only what a screen reader is told of: a table whose rows arrive while a
    // menu is open reports its current row, but the program's own handler,
    // which this one stands in for, drops that.
    static void record(QAccessibleEvent *event)
    {
        if (event->type() != QAccessible::Focus)
            return;
        auto *view = qobject_cast<QAbstractItemView *>(event->object());
        if (view && (!view->hasFocus() || QApplication::activePopupWidget()))
            return;
        seen().append({event->object(), event->child()});
    }
    static QString describe()
    {
        QStringList parts;
        for (const auto &[object, child] : seen())
            parts << QStringLiteral("%1 %2 #%3").arg(object ? object->metaObject()->className() : "(gone)",
                                                     object ? object->objectName() : QString(), QString::number(child));
        return parts.join(QStringLiteral(", "));
    }
    QAccessible::UpdateHandler previous = nullptr;
    bool wasActive = false;
};

class AppKeyboardWindowsTest : public AppDelegateFixture
{
protected:
    // The dialog the program shows over the window, once it shows.
    static QDialog *shownDialog(QWidget *owner)
    {
        QDialog *found = nullptr;
        // The caller checks for null, which says the dialog never showed.
        (void)QTest::qWaitFor([&] {
            for (QDialog *dialog : owner->window()->findChildren<QDialog *>())
                if (dialog->isVisible())
                    found = dialog;
            return found != nullptr;
        });
        return found;
    }

    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        launch();
    }

    // The preferences on a pane once it has settled: the audio pane's device
    // lists load in the background, and until they have, its pickers and the
    // button that restarts the sound system are not yet what the user meets.
    QWidget *openPreferencesPane(PreferencesPane pane)
    {
        delegate().openPreferences();
        PreferencesWindowController *preferences = delegate().preferencesWindowController();
        PreferencesContainerViewController *container = preferences->container();
        container->selectPane(pane, true);
        if (pane == PreferencesPane::audio) {
            EXPECT_TRUE(QTest::qWaitFor(
                [container] { return !container->audioPreferencesStore().state().isCatalogLoading; }, 20000))
                << "the device lists never loaded";
        }
        return preferences->window();
    }

    void connectAsAdminInLobbyWithBob()
    {
        const SavedServerRecord admin = saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"),
                                                   QStringLiteral("/Lobby/"));
        ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
        ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
            if (s.currentChannelID <= 0 || !s.isAdministrator)
                return false;
            for (const ConnectedServerUser &user : AppDelegate::flattenedUsers(s.rootChannels))
                if (user.id == m_bob->userID())
                    return true;
            return false;
        }));
    }

    ConnectedServerViewController *view() { return delegate().connectedServerViewController(); }

    // Brings the window to the front with the keyboard, as the user would find it.
    void activate(QWidget *window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->window()->windowHandle(), key, modifiers);
    }

    void focus(QWidget *control)
    {
        activate(control->window());
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == control; }));
    }

    static QMenu *openMenu() { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }

    static void closeMenus()
    {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    // Every window of a session of an administrator with Bob in the Lobby.
    QList<WindowCase> connectedWindows()
    {
        return {
            {"main window",
             [this] { return static_cast<QMainWindow *>(delegate().savedServersWindowController()); }, false},
            {"private messages",
             [this] {
                 delegate().openMessages();
                 return static_cast<QMainWindow *>(delegate().privateMessagesWindowController());
             }},
            {"channel files",
             [this] {
                 delegate().openChannelFiles();
                 return static_cast<QMainWindow *>(delegate().channelFilesWindowController());
             }},
            {"statistics",
             [this] {
                 delegate().openStats();
                 return static_cast<QMainWindow *>(delegate().statsWindowController());
             }},
            {"user accounts",
             [this] {
                 delegate().openUserAccounts();
                 return static_cast<QMainWindow *>(delegate().userAccountsWindowController());
             }},
            {"bans",
             [this] {
                 delegate().openBannedUsers();
                 return static_cast<QMainWindow *>(delegate().bannedUsersWindowController());
             }},
            {"user information",
             [this] {
                 view()->selectNode(ConnectedServerViewController::SelectionKey::user(m_bob->userID()));
                 delegate().openSelectedUserInfo();
                 return static_cast<QMainWindow *>(delegate().userInfoWindowController());
             }},
            {"preferences",
             [this] {
                 delegate().openPreferences();
                 return static_cast<QMainWindow *>(delegate().preferencesWindowController()->window());
             }},
        };
    }

    std::unique_ptr<PeerClient> m_bob;
};
