// Launch, the main window, the menu state through a whole session, and quit.
#include "AppDelegateTestSupport.h"

#include "app/AppMenuBar.h"
#include "app/TerminationRequests.h"
#include "audio/AudioDeviceChangeMonitor.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "sound/AudioLogger.h"
#include "ui/main/SavedServersWindowController.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>

namespace {

using Mode = SavedServersMenuState::Mode;

class AppDelegateLaunchTest : public AppDelegateFixture
{
protected:
    bool enabled(const char *command) { return menuBar()->action(QString::fromLatin1(command))->isEnabled(); }

    void activateMainWindow()
    {
        QWidget *window = delegate().savedServersWindowController();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

TEST_F(AppDelegateLaunchTest, LaunchShowsTheSavedServersListWithTheMenuBar)
{
    launch();
    SavedServersWindowController *window = delegate().savedServersWindowController();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), qtTrId("savedServers.window.title"));
    ASSERT_NE(delegate().savedServersViewController(), nullptr);
    EXPECT_EQ(window->contentView(), delegate().savedServersViewController());
    EXPECT_EQ(window->menuBar(), menuBar());
    EXPECT_EQ(menuState().mode(), Mode::savedServers);
    EXPECT_TRUE(delegate().hasFinishedLaunching());

    // The screen reader finds the window, the menu bar and every menu by name.
    QAccessibleInterface *windowAccessible = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(windowAccessible, nullptr);
    EXPECT_EQ(windowAccessible->text(QAccessible::Name), qtTrId("savedServers.window.title"));
    QAccessibleInterface *barAccessible = QAccessible::queryAccessibleInterface(menuBar());
    ASSERT_NE(barAccessible, nullptr);
    EXPECT_EQ(barAccessible->role(), QAccessible::MenuBar);
    for (QMenu *menu : {menuBar()->applicationMenu(), menuBar()->savedServersMenu(), menuBar()->shortcutsMenu()})
        EXPECT_FALSE(menu->title().isEmpty()) << menu->objectName().toStdString();

    // The audio log starts afresh with the launch line.
    AudioLogger::shared().waitForPendingWrites();
    QFile log(AudioLogger::defaultLogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    ASSERT_FALSE(TeamTalkConnectionController::sdkVersion().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("] App launched — TeamTalk SDK ") + TeamTalkConnectionController::sdkVersion()));
}

TEST_F(AppDelegateLaunchTest, TheMenuStateFollowsASessionForAnAdministratorAndForAUser)
{
    launch();
    const SavedServerRecord admin = saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"));
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    SavedServersWindowController *window = delegate().savedServersWindowController();
    ASSERT_NE(delegate().connectedServerViewController(), nullptr);
    EXPECT_EQ(window->contentView(), delegate().connectedServerViewController());
    EXPECT_EQ(delegate().savedServersViewController(), nullptr);
    const ConnectedServerSession session = *delegate().connectionController().sessionSnapshot();
    EXPECT_EQ(window->windowTitle(), qtTrId("connectedServer.window.title").arg(session.displayName));
    // The title ends with the program's name (its display name, which the
    // platform adds to a title that does not end with it): it is there once.
    EXPECT_TRUE(window->windowTitle().endsWith(qtTrId("app.name"))) << window->windowTitle().toStdString();
    EXPECT_EQ(window->windowTitle().count(qtTrId("app.name")), 1);
    EXPECT_TRUE(menuState().isAdministrator());
    EXPECT_FALSE(menuState().hasSelection());
    EXPECT_TRUE(menuBar()->userMenu()->menuAction()->isVisible());
    for (const char *command : {"openUserAccounts", "openBannedUsers", "openServerProperties", "saveServerConfig",
                                "openStats", "disconnect", "copyServerLink"})
        EXPECT_TRUE(enabled(command)) << command;
    EXPECT_FALSE(menuBar()->action(QStringLiteral("connectSelectedSavedServer"))->isVisible());

    // F2 ends the session through the real menu; the list comes back and the state is reset.
    activateMainWindow();
    QTest::keyClick(window, Qt::Key_F2);
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_NE(delegate().savedServersViewController(), nullptr);
    EXPECT_EQ(window->contentView(), delegate().savedServersViewController());
    EXPECT_EQ(window->windowTitle(), qtTrId("savedServers.window.title"));
    EXPECT_TRUE(window->windowTitle().endsWith(qtTrId("app.name")));
    EXPECT_FALSE(menuState().isInChannel());
    EXPECT_FALSE(menuState().canSendBroadcast());
    EXPECT_FALSE(menuBar()->userMenu()->menuAction()->isVisible());
    EXPECT_FALSE(menuBar()->action(QStringLiteral("disconnect"))->isVisible());

    // A user who is not an administrator gets no administration commands.
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    EXPECT_FALSE(menuState().isAdministrator());
    for (const char *command : {"openUserAccounts", "openBannedUsers", "openServerProperties", "saveServerConfig"})
        EXPECT_FALSE(enabled(command)) << command;
    EXPECT_TRUE(enabled("openStats"));
}

TEST_F(AppDelegateLaunchTest, ClosingTheMainWindowDuringASessionDisconnectsAndKeepsItOpen)
{
    launch();
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    SavedServersWindowController *window = delegate().savedServersWindowController();
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_EQ(window->contentView(), delegate().savedServersViewController());
    EXPECT_FALSE(delegate().connectionController().sessionSnapshot().has_value());

    // Without a session the window closes; launching again restores its frame.
    window->resize(900, 600);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    delegate().applicationShouldHandleReopen(false);
    EXPECT_TRUE(window->isVisible());
}

// Wherever the user left the main window, the next start finds it there,
// whichever way the program ended.
TEST_F(AppDelegateLaunchTest, TheMainWindowsFrameIsKeptForTheNextStartOnEveryWayOut)
{
    const struct
    {
        const char *name;
        bool connected;
        bool closeWindowFirst;
    } cases[] = {
        {"window closed, then quit", false, true},
        {"quit with the list shown", false, false},
        {"quit while connected", true, false},
    };
    int width = 700;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        if (c.connected) {
            const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
            ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
        }
        width += 20;
        // A size the window allows: no smaller than what the list and the connected view need.
        delegate().savedServersWindowController()->resize(width, 680);
        if (c.closeWindowFirst) {
            EXPECT_TRUE(delegate().savedServersWindowController()->close());
        }
        EXPECT_TRUE(delegate().applicationWillTerminate());
        m_app.reset();

        launch();
        EXPECT_EQ(delegate().savedServersWindowController()->size(), QSize(width, 680));
        EXPECT_TRUE(delegate().applicationWillTerminate());
        m_app.reset();
    }
}

TEST_F(AppDelegateLaunchTest, ShowingTheListAgainResetsTheMenuStateWithoutRaisingAnything)
{
    launch();
    QSignalSpy changed(&menuState(), &SavedServersMenuState::changed);
    menuState().setHasSelectedUsers(true);
    menuState().setIsMasterMuted(true);
    QWidget *list = delegate().savedServersViewController();
    delegate().showSavedServersWindow();
    EXPECT_EQ(delegate().savedServersViewController(), list) << "the visible list is kept";
    EXPECT_FALSE(menuState().hasSelectedUsers());
    EXPECT_FALSE(menuState().isMasterMuted());
}

TEST_F(AppDelegateLaunchTest, QuitEndsTheSessionWithinAShortTime)
{
    launch();
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    auto watcher = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(delegate().applicationWillTerminate());
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(delegate().connectionController().sessionSnapshot().has_value());
    EXPECT_TRUE(watcher->waitFor([](const TTMessage &m) { return m.nEvent == TT_EVENT_USER_LOGGEDOUT; }));
}

// The main window refuses to close while connected (closing it ends the
// session instead); neither the Quit command nor a termination request from
// outside may be cancelled by that.
TEST_F(AppDelegateLaunchTest, QuitWhileConnectedEndsTheEventLoop)
{
    launch();
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    TerminationRequests terminationRequests;
    const struct
    {
        const char *name;
        std::function<void()> request;
    } cases[] = {
        {"the Quit command", [this] { menuBar()->action(QStringLiteral("quit"))->trigger(); }},
        {"a termination signal", [] { ::raise(SIGTERM); }},
    };
    for (const auto &quitCase : cases) {
        SCOPED_TRACE(quitCase.name);
        ASSERT_TRUE(delegate().connectionController().sessionSnapshot().has_value());
        QTimer::singleShot(0, &delegate(), quitCase.request);
        // Should the quit be cancelled, the loop ends with another code.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_TRUE(delegate().savedServersWindowController()->isVisible());
    }
}

TEST_F(AppDelegateLaunchTest, ABurstOfDeviceChangesRestartsTheSoundSystemOnceAfterTheLast)
{
    launch();
    AudioDeviceChangeMonitor &monitor = delegate().audioDeviceChangeMonitor();
    EXPECT_TRUE(monitor.isListening()) << "launching starts the monitor";
    // Suites running alongside add and remove devices in the shared sound
    // server; each would be one more change here. Only the test's own burst
    // may count: the monitor stops listening, and what it had already posted
    // is delivered now, before the burst.
    monitor.stop();
    QCoreApplication::sendPostedEvents(&monitor, QEvent::MetaCall);

    QSignalSpy restarts(&delegate(), &AppDelegate::soundSystemRestartRequested);
    // The event loop does not run between the changes: a machine too busy to
    // keep the 200 ms spacing cannot let the restart fire inside the burst.
    // A restart timed from the first change still shows, 100 ms after the last.
    QElapsedTimer sinceLastChange;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QTest::qSleep(200);
        emit monitor.audioDevicesDidChange();
        sinceLastChange.start();
    }
    EXPECT_EQ(restarts.count(), 0);
    ASSERT_TRUE(restarts.wait(10000));
    EXPECT_GE(sinceLastChange.elapsed(), 450);
    QTest::qWait(700);
    EXPECT_EQ(restarts.count(), 1);
}

} // namespace
