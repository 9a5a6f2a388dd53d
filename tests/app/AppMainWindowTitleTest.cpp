// The main window's title as the screen reader is told it when connecting
// and disconnecting change it in place. Accessibility notifications flow only
// where the platform has accessibility: the suite's X11 runs.
#include "ConnectedAppFixture.h"

#include "platform/AccessibilityAnnouncer.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServersViewController.h"
#include "ui/main/SavedServersWindowController.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

using Mode = SavedServersMenuState::Mode;

class MainWindowTitleTest : public ConnectedAppFixture
{
};

// What the screen reader is told of the main window's element and of the
// focus, in order, while it lives.
class WindowElementEvents
{
public:
    struct Event
    {
        QAccessible::Event type = QAccessible::InvalidEvent;
        QAccessible::Id element = 0;
        bool active = false;
        QString name;
        QPointer<QObject> object;
    };

    WindowElementEvents()
    {
        seen().clear();
        m_wasActive = QAccessible::isActive();
        QAccessible::setActive(true);
        m_previous = QAccessible::installUpdateHandler(&record);
    }
    ~WindowElementEvents()
    {
        QAccessible::installUpdateHandler(m_previous);
        QAccessible::setActive(m_wasActive);
    }
    static QList<Event> &seen()
    {
        static QList<Event> events;
        return events;
    }

private:
    static void record(QAccessibleEvent *event)
    {
        QAccessibleInterface *element = event->accessibleInterface();
        if (!element)
            return;
        const bool activation = event->type() == QAccessible::StateChanged
                                && static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().active;
        if (!activation && event->type() != QAccessible::Focus)
            return;
        seen().append({event->type(), QAccessible::uniqueId(element), bool(element->state().active),
                       element->text(QAccessible::Name), event->object()});
    }

    bool m_wasActive = false;
    QAccessible::UpdateHandler m_previous = nullptr;
};

// Connecting and disconnecting change the active main window's title and
// content in place, which the screen reader does not say by itself: the
// window's element is retired (reported inactive) and a new one activated
// with the new title, before the new content's control takes the focus. So
// the screen reader says the title once, as a window's, however far behind
// it is (what it still has queued about the old element is passed over), and
// the program does not say it too.
TEST_F(MainWindowTitleTest, AChangeOfTheMainWindowsTitleInPlaceActivatesItAnew)
{
    // The bridge turns accessibility on once it has reached the accessibility bus.
    waitUntil([] { return QAccessible::isActive(); }, 10000);
    if (!QAccessible::isActive())
        GTEST_SKIP() << "accessibility notifications need the X11 platform and the accessibility bus";
    SavedServersWindowController *window = delegate().savedServersWindowController();
    activate(window);
    connectAsAdminInLobby();
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->outlineView()->hasFocus(); }));
    const QString connectedTitle = qtTrId("connectedServer.window.title").arg(session().displayName);
    const QString savedTitle = qtTrId("savedServers.window.title");
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);

    // Each way: the old element goes inactive, a new one is active under the
    // new title, and only then is the new content's control focused.
    auto expectActivatedAnew = [&](const QString &title, QWidget *newFocus) {
        const QList<WindowElementEvents::Event> &events = WindowElementEvents::seen();
        qsizetype retired = -1, activated = -1, focused = -1;
        for (qsizetype i = 0; i < events.size(); ++i) {
            const WindowElementEvents::Event &event = events.at(i);
            if (event.type == QAccessible::StateChanged && !event.active && retired < 0)
                retired = i;
            else if (event.type == QAccessible::StateChanged && event.active && activated < 0)
                activated = i;
            else if (event.type == QAccessible::Focus && event.object == newFocus && focused < 0)
                focused = i;
        }
        ASSERT_GE(retired, 0) << "the old element is reported inactive";
        ASSERT_GT(activated, retired) << "then a new element is activated";
        EXPECT_NE(events.at(activated).element, events.at(retired).element);
        EXPECT_EQ(events.at(activated).element, QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window)));
        EXPECT_EQ(events.at(activated).name, title);
        ASSERT_GT(focused, activated) << "the new content's control is focused after the window is activated";
        int activations = 0;
        for (const WindowElementEvents::Event &event : events)
            activations += event.type == QAccessible::StateChanged && event.active;
        EXPECT_EQ(activations, 1);
        for (const QList<QVariant> &call : spoken)
            EXPECT_FALSE(call.first().toString().contains(title)) << "the program does not say the title itself";
    };

    {
        WindowElementEvents events;
        delegate().connectionController().disconnect();
        ASSERT_TRUE(waitForMode(Mode::savedServers));
        ASSERT_TRUE(waitUntil([&] {
            return delegate().savedServersViewController() && window->focusWidget()
                   && delegate().savedServersViewController()->isAncestorOf(window->focusWidget());
        }));
        EXPECT_EQ(window->windowTitle(), savedTitle);
        expectActivatedAnew(savedTitle, window->focusWidget());
    }
    {
        WindowElementEvents events;
        spoken.clear();
        connectAsAdminInLobby();
        view = delegate().connectedServerViewController();
        ASSERT_TRUE(waitUntil([&] { return view->outlineView()->hasFocus(); }));
        EXPECT_EQ(window->windowTitle(), connectedTitle);
        expectActivatedAnew(connectedTitle, view->outlineView());

        // Later snapshots keep the title: nothing more is activated.
        WindowElementEvents::seen().clear();
        auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bobby"));
        ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
            for (const ConnectedServerUser &user : AppDelegate::flattenedUsers(s.rootChannels))
                if (user.nickname == QStringLiteral("Bobby"))
                    return true;
            return false;
        }));
        for (const WindowElementEvents::Event &event : WindowElementEvents::seen())
            EXPECT_NE(event.type, QAccessible::StateChanged);
    }
    {
        // Hidden, the window keeps its element: shown again, it is announced as it opens.
        window->hide();
        // Hiding deactivates the window, which the window system reports when
        // it gets to it (late on a busy machine); that is not the title's doing.
        waitUntil([&] { return QApplication::activeWindow() != window; }, 5000);
        QCoreApplication::processEvents();
        WindowElementEvents events;
        const QAccessible::Id element = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window));
        delegate().connectionController().disconnect();
        ASSERT_TRUE(waitForMode(Mode::savedServers));
        EXPECT_EQ(window->windowTitle(), savedTitle);
        EXPECT_EQ(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(window)), element);
        // Neither retired nor activated anew. The hidden window's own
        // deactivation may still be reported: the window system's, not the title's.
        for (const WindowElementEvents::Event &event : WindowElementEvents::seen()) {
            if (event.type != QAccessible::StateChanged)
                continue;
            EXPECT_FALSE(event.active) << event.name.toStdString();
            if (event.object == window) {
                EXPECT_EQ(event.element, element) << event.name.toStdString();
            }
        }
    }
}

} // namespace
