// The main window on a small screen and on a tall one, at the interface scales
// people with low vision set: its least size fits the screen's free area, the
// panes giving up rows (and scrolling) where three each would not fit, and
// every opening, also with a frame kept from another screen or scale, puts the
// whole window on that area. On ever shorter screens the panes give up rows in
// turn, down to one each. Besides the offscreen run, the suites on the screen
// the window is on run in the real window on X11 at 1366×768 at 1.0 and 1.25
// times the scale, in text 1.25 times larger, on an 800×480 display and on a
// tall screen (CMakeLists.txt); there the X server tells where the window
// stands, frame and all. A frame the window manager tells only after the
// window showed, or changes while it is open, still leaves the window whole
// on its screen. With QUILLMERE_LAYOUT_SHOTS naming a folder, each state is
// saved there as a picture of the screen, to be looked at.
#include "WindowLayoutChecks.h"
#include "WindowLayoutFixture.h"
#include "HeardFromTheServer.h"
#include "X11Server.h"

#include "platform/UserDefaults.h"
#include "support/SettleLayouts.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/WindowLayout.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServersWindowController.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>

#include <functional>
#include <optional>

namespace {

std::string text(const QRect &rect)
{
    return QStringLiteral("%1×%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()).toStdString();
}

// A window manager frames the windows (the X11 runs say so).
bool framedByAManager()
{
    return qEnvironmentVariableIntValue("QUILLMERE_TEST_WINDOW_MANAGER") == 1;
}

// How long the window manager may take to answer, on a machine whose cores are
// all busy: every wait on it ends as soon as it has done what is waited for.
constexpr int windowManagerMs = 60000;

// Where the X server has the window: the frame its manager tells, where the
// window stands with it and the screen's free area.
struct OnTheServer
{
    std::optional<QMargins> extents;
    QRect frame;
    QRect area;

    bool wholly() const { return extents && area.contains(frame); }
};

OnTheServer onTheServer(const X11Server &server, QWidget *window)
{
    const auto id = xcb_window_t(window->winId());
    return {server.frameExtents(id), server.onScreen(id), server.workArea()};
}

std::string text(const OnTheServer &seen)
{
    if (!seen.extents)
        return "the window manager has not framed the window";
    return "the window stands at " + text(seen.frame) + " in a frame of " + std::to_string(seen.extents->left()) + "," +
           std::to_string(seen.extents->top()) + "," + std::to_string(seen.extents->right()) + "," +
           std::to_string(seen.extents->bottom()) + ", the screen's free area is " + text(seen.area);
}

class MainWindowScreenFixture : public WindowLayoutFixture
{
protected:
    SavedServersWindowController *window() { return delegate().savedServersWindowController(); }
    ConnectedServerViewController *view() { return delegate().connectedServerViewController(); }
    QList<QAbstractItemView *> lists()
    {
        return {view()->outlineView(), view()->chatTableView(), view()->historyTableView()};
    }

    // As the administrator in the Lobby, with Bob there and a line from him in the chat.
    void connect()
    {
        const SavedServerRecord admin =
            saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
        ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
        m_bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bobby"));
        ASSERT_TRUE(m_bob->joinPath(QStringLiteral("/Lobby/")));
        ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
            return AppDelegate::flattenedUsers(s.rootChannels).size() == 2;
        }));
        const qint32 lobby = delegate().connectionController().sessionSnapshot()->currentChannelID;
        ASSERT_TRUE(m_bob->sendText(MSGTYPE_CHANNEL, 0, lobby, QStringLiteral("Hello everybody.")));
        ASSERT_TRUE(waitForHandledSession(
            [](const ConnectedServerSession &s) { return !s.channelChatHistory.isEmpty(); }));
        ASSERT_NE(view(), nullptr);
        settleLayouts(window());
    }

    // The window as small as it goes, each list scrolled to its top.
    void makeSmallest()
    {
        // The least size may follow a change only once the layouts have, and
        // a window manager answers a request in its own time.
        waitUntil(
            [this] {
                window()->resize(1, 1);
                settleLayouts(window());
                return window()->size() == window()->minimumSize();
            },
            windowManagerMs);
        for (QAbstractItemView *list : lists())
            list->scrollToTop();
        settleLayouts(window());
    }

    // The window at its smallest fits `area` with `frame` round it; each pane
    // shows a whole row at least, and three where the area has room.
    void checkSmallest(const QRect &area, const QMargins &frame, std::optional<bool> roomForThreeRows,
                       const std::string &where)
    {
        const QSize least = window()->size();
        const std::string at = where + ", least size " + std::to_string(least.width()) + "×" +
                               std::to_string(least.height()) + " on " + text(area);
        EXPECT_LE(least.height() + frame.top() + frame.bottom(), area.height()) << at;
        EXPECT_LE(least.width() + frame.left() + frame.right(), area.width()) << at;
        const QList<int> rows = view()->leastRows();
        const char *names[] = {"tree", "chat", "history"};
        for (qsizetype i = 0; i < lists().size(); ++i)
            EXPECT_GE(rowsShown(lists().at(i)), std::max(1, rows.at(i))) << at << ": the " << names[i];
        // Rows are given up only where three each do not fit.
        if (roomForThreeRows) {
            EXPECT_EQ(rows == QList<int>({3, 3, 3}), *roomForThreeRows)
                << at << ": the tree, chat and history keep " << rows.at(0) << ", " << rows.at(1) << " and "
                << rows.at(2) << " rows";
        }
        for (const QString &fault : layoutFaults(window(), {}))
            ADD_FAILURE() << at << ": " << fault.toStdString();
    }

    void save(const QString &name)
    {
        const QString file = shotFile(name);
        if (file.isEmpty())
            return;
        // The screen as the user sees it, frame and all, where there is one.
        QPixmap shot = window()->screen()->grabWindow(0);
        if (shot.isNull() || QGuiApplication::platformName() == QStringLiteral("offscreen"))
            shot = window()->grab();
        shot.save(file);
    }

    // The window, frame and all, stands on the screen's free area once the
    // window manager has framed it, as the X server tells (at the latest
    // when the wait on the manager ends).
    void expectWhollyOnTheServersScreen(const std::string &where)
    {
        std::optional<X11Server> server = X11Server::connect();
        ASSERT_TRUE(server) << where << ": not on X11";
        ASSERT_TRUE(waitUntil([&] { return server->frameExtents(xcb_window_t(window()->winId())).has_value(); },
                              windowManagerMs))
            << where << ": the window manager did not frame the window in " << windowManagerMs / 1000 << " s";
        // As soon as the program has placed the window by its frame; it never
        // moves it off the screen again.
        OnTheServer seen;
        waitUntil([&] { return (seen = onTheServer(*server, window())).wholly(); }, windowManagerMs);
        EXPECT_TRUE(seen.wholly()) << where << ": " << text(seen);
    }

    std::unique_ptr<PeerClient> m_bob;
};

// A screen's free area and the text size on it, as the user has them.
struct Screen
{
    const char *name;
    QRect area;
    double font;
    bool roomForThreeRows;
};

class MainWindowScreenTest : public MainWindowScreenFixture
{
};

// On each screen, the connected window at its smallest fits the screen's
// free area with a frame round it; the panes keep three rows where that fits
// and give up rows where it does not, each still showing a whole row; and
// nothing overlaps or is squeezed. The screen stands in for the real one, as
// at 1.25 times the scale the program sees 1366×768 as 1093×614.
TEST_F(MainWindowScreenTest, TheConnectedWindowAtItsSmallestFitsEachScreenAndScale)
{
    launch();
    connect();
    const QFont original = QApplication::font();
    const auto restore = qScopeGuard([original] { QApplication::setFont(original); });
    const Screen screens[] = {
        {"1366×768", QRect(0, 0, 1366, 768), 1.0, true},
        {"1366×768 at 1.25 times the scale", QRect(0, 0, 1093, 614), 1.0, false},
        {"1366×768 at 1.25 times the scale, with a panel", QRect(0, 26, 1093, 588), 1.0, false},
        {"1366×768 at 1.25 times the scale, in text 1.25 times larger", QRect(0, 0, 1093, 614), 1.25, false},
        {"1280×1600 in text 1.5 times larger", QRect(0, 0, 1280, 1600), 1.5, true},
    };
    for (const Screen &screen : screens) {
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * screen.font);
        QApplication::setFont(font);
        window()->setAvailableAreaProvider([area = screen.area] { return area; });
        makeSmallest();
        save(QStringLiteral("connected smallest on ") + QString::fromUtf8(screen.name));
        checkSmallest(screen.area, WindowLayout::frameMargins(window()), screen.roomForThreeRows, screen.name);
    }

    // Back on a screen with room, every pane has its three rows again.
    QApplication::setFont(original);
    window()->setAvailableAreaProvider([] { return QRect(0, 0, 1366, 768); });
    makeSmallest();
    EXPECT_EQ(view()->leastRows(), QList<int>({3, 3, 3}));
}

// The height of the list's tallest row.
int tallestRow(const QAbstractItemView *list)
{
    int tallest = 0;
    for (QModelIndex index = list->model()->index(0, 0, list->rootIndex()); index.isValid();
         index = rowBelow(list, index))
        tallest = std::max(tallest, list->visualRect(index).height());
    return tallest;
}

// How many of its rows the list shows, whichever they are.
int rowsOfAnyKindShown(const QAbstractItemView *list)
{
    const int tallest = tallestRow(list);
    return tallest > 0 ? list->viewport()->height() / tallest : 0;
}

// On screens too short for three rows in every pane, each a little shorter
// than the last, the panes give up rows one at a time and in turn, the
// history first and the tree last, round again, down to one row each; only
// then does the window outgrow the screen. At every height on the way the
// window fits and nothing overlaps or is squeezed.
TEST_F(MainWindowScreenTest, OnShorterScreensThePanesGiveUpRowsInTurnDownToOneEach)
{
    launch();
    connect();
    const QMargins frame = WindowLayout::frameMargins(window());
    window()->setAvailableAreaProvider([] { return QRect(0, 0, 1366, 1600); });
    makeSmallest();
    // The free height three rows in every pane need, and steps shorter than
    // any pane's row, so that no row is given up unseen.
    const int roomForThree = window()->height() + frame.top() + frame.bottom();
    int step = roomForThree;
    for (const QAbstractItemView *list : lists())
        step = std::min(step, std::max(1, tallestRow(list) / 2));

    QList<QList<int>> seen;
    for (int height = roomForThree; height > 0; height -= step) {
        const QRect area(0, 0, 1366, height);
        window()->setAvailableAreaProvider([area] { return area; });
        makeSmallest();
        QList<int> rows;
        for (const QAbstractItemView *list : lists())
            rows.append(rowsOfAnyKindShown(list));
        if (seen.isEmpty() || seen.last() != rows)
            seen.append(rows);
        const std::string where = "a free height of " + std::to_string(height);
        if (window()->height() + frame.top() + frame.bottom() > height) {
            EXPECT_EQ(rows, QList<int>({1, 1, 1}))
                << "at " << where << " the window outgrew the screen before every pane was down to one row";
            break;
        }
        save(QStringLiteral("connected smallest at a free height of %1").arg(height));
        checkSmallest(area, frame, std::nullopt, where);
    }
    const QList<QList<int>> inTurn{{3, 3, 3}, {3, 3, 2}, {3, 2, 2}, {2, 2, 2}, {2, 2, 1}, {2, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(seen, inTurn) << "the rows the tree, chat and history show, screen after shorter screen";
}

// A frame the window kept from an earlier run, and where it came from.
struct KeptFrame
{
    const char *name;
    std::optional<QRect> frame;
};

void PrintTo(const KeptFrame &kept, std::ostream *out)
{
    *out << kept.name;
}

// What an earlier run kept of a window of that frame: the same numbers a run
// at another scale writes, as Qt keeps a window's place in the program's own
// (scaled) pixels.
QByteArray keptGeometry(const QRect &frame)
{
    QWidget widget;
    widget.setGeometry(frame);
    return widget.saveGeometry();
}

class MainWindowOnItsScreenTest : public MainWindowScreenFixture, public ::testing::WithParamInterface<KeptFrame>
{
protected:
    // The window, frame and all, is on the screen's free area once the
    // window manager (if any) has framed and placed it, as the X server tells.
    void expectWhollyOnItsScreen(const std::string &where)
    {
        if (framedByAManager()) {
            expectWhollyOnTheServersScreen(where);
            return;
        }
        const QRect area = WindowLayout::availableArea(window());
        waitUntil([&] { return area.contains(window()->frameGeometry()); }, windowManagerMs);
        EXPECT_TRUE(area.contains(window()->frameGeometry()))
            << where << ": the window stands at " << text(window()->frameGeometry()) << ", the screen's free area is "
            << text(area);
    }
};

// However it opens, first or with a frame kept from a run at another scale or
// on a larger screen, the main window stands wholly on its screen's free
// area, with the saved-servers list and as the connected window. At its
// smallest the connected window still fits, and each pane stands whole on
// the screen with a row at least, three where the screen has room.
TEST_P(MainWindowOnItsScreenTest, OpensWhollyOnItsScreenAndFitsItAtItsSmallest)
{
    const KeptFrame &kept = GetParam();
    makeApp();
    if (kept.frame)
        delegate().userDefaults().setData(QStringLiteral("windowFrame.SavedServersWindow"), keptGeometry(*kept.frame));
    launch();
    ASSERT_TRUE(waitUntil([this] { return window() && window()->isVisible(); }));
    const QString scale = QString::number(window()->devicePixelRatioF());
    const QString shot = QStringLiteral("main window at %1x, %2, ").arg(scale, QString::fromUtf8(kept.name));
    expectWhollyOnItsScreen("the saved-servers list");
    save(shot + QStringLiteral("list"));

    connect();
    expectWhollyOnItsScreen("the connected window");
    save(shot + QStringLiteral("connected"));

    makeSmallest();
    save(shot + QStringLiteral("connected smallest"));
    const QRect area = WindowLayout::availableArea(window());
    std::optional<bool> roomForThreeRows;
    if (qEnvironmentVariableIsSet("QUILLMERE_TEST_ROOM_FOR_THREE_ROWS"))
        roomForThreeRows = qEnvironmentVariableIntValue("QUILLMERE_TEST_ROOM_FOR_THREE_ROWS") == 1;
    checkSmallest(area, WindowLayout::frameMargins(window()), roomForThreeRows, "the connected window");
    expectWhollyOnItsScreen("the connected window at its smallest");
    const char *names[] = {"tree", "chat", "history"};
    for (qsizetype i = 0; i < lists().size(); ++i) {
        const QAbstractItemView *list = lists().at(i);
        const QRect onScreen(list->mapToGlobal(QPoint(0, 0)), list->size());
        EXPECT_TRUE(area.contains(onScreen)) << "the " << names[i] << " stands at " << text(onScreen)
                                             << ", the screen's free area is " << text(area);
    }
}

class MainWindowFrameTest : public MainWindowScreenFixture
{
protected:
    // Waits until the X server has done what was asked and the program has
    // heard of it, then lets the program do what it made it do.
    void waitForTheServer(const std::function<bool()> &done, const std::function<bool()> &heard,
                          const std::string &what)
    {
        ASSERT_TRUE(waitUntil([&] { return done() && heard(); }, windowManagerMs))
            << what << ": not done in " << windowManagerMs / 1000 << " s";
        QCoreApplication::sendPostedEvents();
    }

    HeardFromTheServer m_heard;
};

// The window manager gives the open window a larger frame (the user has it
// decorated again, or another theme), long after it opened. The window the
// user put at the foot of the screen, its new lower border now below the
// screen, moves up just as far as the frame needs.
TEST_F(MainWindowFrameTest, ALargerFrameGivenLaterKeepsTheWindowOnItsScreen)
{
    if (!framedByAManager())
        GTEST_SKIP() << "no window manager frames the windows";
    launch();
    ASSERT_TRUE(waitUntil([this] { return window() && window()->isVisible(); }));
    expectWhollyOnTheServersScreen("opened");
    std::optional<X11Server> server = X11Server::connect();
    ASSERT_TRUE(server);
    static const char undecorated[] = "_OB_WM_STATE_UNDECORATED";
    ASSERT_TRUE(server->managerSupports(undecorated)) << "the window manager cannot take a frame away";
    const auto id = xcb_window_t(window()->winId());
    const xcb_atom_t extents = server->atom("_NET_FRAME_EXTENTS");
    const std::optional<QMargins> decorated = server->frameExtents(id);
    ASSERT_TRUE(decorated);

    int told = m_heard.changes(id, extents);
    server->setState(id, undecorated, true);
    waitForTheServer(
        [&] {
            const std::optional<QMargins> frame = server->frameExtents(id);
            return frame && frame->bottom() < decorated->bottom();
        },
        [&] { return m_heard.changes(id, extents) > told; }, "the window manager taking the frame away");
    const QRect area = server->workArea();
    const QRect bare = server->onScreen(id);
    const int moves = m_heard.configures(id);
    server->moveFrame(id, QPoint(bare.left(), area.bottom() + 1 - bare.height()));
    waitForTheServer([&] { return server->onScreen(id).bottom() == area.bottom(); },
                     [&] { return m_heard.configures(id) > moves; }, "the user moving the window to the foot");

    told = m_heard.changes(id, extents);
    server->setState(id, undecorated, false);
    waitForTheServer([&] { return server->frameExtents(id) == decorated; },
                     [&] { return m_heard.changes(id, extents) > told; }, "the window manager giving the frame back");
    expectWhollyOnTheServersScreen("given its frame back at the foot of the screen");
    EXPECT_EQ(server->onScreen(id).bottom(), area.bottom()) << "the window moved further up than its frame needs";
}

// A window manager that tells the frame only after the window has shown and
// last moved or resized, as a busy one does, and a frame taller than the one
// the program assumes (a large title bar): the program places the window by
// the frame told, wholly on the screen. The test plays the window manager.
TEST_F(MainWindowFrameTest, AFrameToldAfterTheWindowShowedPlacesItByThatFrame)
{
    std::optional<X11Server> server = X11Server::connect();
    if (!server || framedByAManager())
        GTEST_SKIP() << "the test plays the window manager on an X server without one";
    const xcb_atom_t supported = server->atom("_NET_SUPPORTED");
    const int announced = m_heard.changes(server->root(), supported);
    server->announce({"_NET_FRAME_EXTENTS"});
    waitForTheServer([] { return true; }, [&] { return m_heard.changes(server->root(), supported) > announced; },
                     "the window manager saying which words it speaks");
    // As tall as the screen, as kept from a taller one.
    makeApp();
    delegate().userDefaults().setData(QStringLiteral("windowFrame.SavedServersWindow"),
                                      keptGeometry(QRect(200, 250, 900, 1300)));
    launch();
    ASSERT_TRUE(waitUntil([this] { return window() && window()->windowHandle() && window()->windowHandle()->isExposed(); },
                          windowManagerMs))
        << "the window did not show";
    QCoreApplication::sendPostedEvents();
    const auto id = xcb_window_t(window()->winId());
    const QMargins frame(6, 60, 6, 6);
    ASSERT_FALSE(server->workArea().contains(server->onScreen(id).marginsAdded(frame)))
        << "the window stood wholly on the screen with its frame to come";

    const xcb_atom_t extents = server->atom("_NET_FRAME_EXTENTS");
    const int told = m_heard.changes(id, extents);
    server->tellFrame(id, frame);
    waitForTheServer([] { return true; }, [&] { return m_heard.changes(id, extents) > told; },
                     "the window manager telling the frame");
    expectWhollyOnTheServersScreen("framed after it showed");
}

std::string caseName(const ::testing::TestParamInfo<KeptFrame> &info)
{
    const char *names[] = {"First", "KeptAtAnotherScale", "KeptOnATallScreen", "KeptOnAScreenGone"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Frames, MainWindowOnItsScreenTest,
                         ::testing::Values(KeptFrame{"first opening", std::nullopt},
                                           KeptFrame{"760x720 kept from a run at 1.0 on 1366x768",
                                                     QRect(303, 24, 760, 720)},
                                           KeptFrame{"900x1300 kept low on a tall screen",
                                                     QRect(200, 250, 900, 1300)},
                                           KeptFrame{"kept on a screen to the right that is gone",
                                                     QRect(1500, 40, 760, 600)}),
                         caseName);

} // namespace
