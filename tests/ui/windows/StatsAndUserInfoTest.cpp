// The statistics and user-information windows: their figures, formats and
// accessibility, fed by the real controller against the in-process server.
#include "WindowTestSupport.h"
#include "ui/common/HeadingLabel.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/StatsViewController.h"
#include "ui/windows/UserInfoViewController.h"
#include "ui/windows/UserInfoWindowController.h"

#include <QAccessible>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

namespace {

// Numbers in these windows never take the locale's decimal comma.
class FrenchLocale
{
public:
    // QLocale() copies the current default, and the member is initialised before the body replaces
    // it. French writes 2,5 where these windows must write 2.5, so a text formatted through the
    // default locale would fail its test.
    FrenchLocale() : m_previous(QLocale()) { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    // The default locale belongs to the whole process; without this, later tests would run in
    // French.
    ~FrenchLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// Searches depth first: the users of a channel, then its child channels. It returns a copy, which
// stays valid after the channel list is gone, and nullopt when the id is nowhere in the tree.
std::optional<ConnectedServerUser> userWithID(const QList<ConnectedServerChannel> &channels, qint32 id)
{
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users)
            if (user.id == id)
                return user;
        // Stops at the first branch that has the user; an empty result goes on to the next
        // channel.
        if (std::optional<ConnectedServerUser> found = userWithID(channel.children, id))
            return found;
    }
    return std::nullopt;
}

// Gives the name that assistive technology is told, or an empty string when the widget has no
// accessible interface, so that a comparison fails instead of crashing.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The same for the value, which for a text field is its content.
QString accessibleValue(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Value) : QString();
}

} // namespace

TEST(StatsFormatTest, UptimeAndBytesReadAsTheFixedFormats)
{
    FrenchLocale french;
    // Zero and negative times read as no value. Seconds are dropped, not rounded: 59'999 ms is
    // still "0 min". Once a larger unit appears the smaller ones stay, even at zero, as in "1j 0h
    // 0min" for 86'400'000 ms.
    const struct
    {
        qint64 milliseconds;
        const char *text;
    } uptimes[] = {
        {0, "—"},
        {-5, "—"},
        {59'999, "0 min"},
        {7 * 60'000, "7 min"},
        {3'600'000, "1h 0min"},
        {5 * 3'600'000 + 7 * 60'000, "5h 7min"},
        {86'400'000, "1j 0h 0min"},
        {2 * 86'400'000LL + 5 * 3'600'000 + 7 * 60'000, "2j 5h 7min"},
    };
    for (const auto &c : uptimes)
        EXPECT_EQ(StatsViewController::formatUptime(c.milliseconds), QString::fromUtf8(c.text)) << c.milliseconds;

    // Sizes below 1024 bytes are already given in Ko: 512 / 1024 is 0.5, and 1023 / 1024 rounds to
    // 1.0. In the last case 536'870'912 is half of 1'073'741'824, which makes 5.5 Go; the 5LL
    // keeps the product, over five thousand million, from overflowing an int.
    const struct
    {
        qint64 bytes;
        const char *text;
    } sizes[] = {
        {0, "0 o"},
        {-1, "0 o"},
        {512, "0.5 Ko"},
        {1023, "1.0 Ko"},
        {1536, "1.5 Ko"},
        {1'048'576, "1.0 Mo"},
        {1'073'741'824, "1.0 Go"},
        {5LL * 1'073'741'824 + 536'870'912, "5.5 Go"},
    };
    for (const auto &c : sizes)
        EXPECT_EQ(StatsViewController::formatBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(StatsFormatTest, RowsFollowTheRecordAndAddRoundTripsWhenKnown)
{
    ServerStatisticsData stats;
    stats.nUptimeMSec = 3'600'000;
    stats.nUsersServed = 12345;
    stats.nUsersPeak = 7;
    stats.nTotalBytesTX = 2048;
    // Without client statistics there are seven rows. The view addresses its figures by these
    // positions, so a changed order would also break the tests that use valueAt().
    const QList<StatsViewController::Row> rows = StatsViewController::buildRows(stats, std::nullopt);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.at(0), (StatsViewController::Row{qtTrId("stats.uptime"), QStringLiteral("1h 0min")}));
    // Plain decimal numbers, no grouping.
    EXPECT_EQ(rows.at(1).value, QStringLiteral("12345"));
    EXPECT_EQ(rows.at(2).value, QStringLiteral("7"));
    EXPECT_EQ(rows.at(3).value, QStringLiteral("2.0 Ko"));

    ClientStatisticsData client;
    client.nUdpPingTimeMs = 12;
    client.nTcpPingTimeMs = -1;
    // The two round trips are added at the end, at 7 and 8, so the server's figures keep their
    // positions.
    const QList<StatsViewController::Row> withClient = StatsViewController::buildRows(stats, client);
    ASSERT_EQ(withClient.size(), 9);
    EXPECT_EQ(withClient.at(7), (StatsViewController::Row{qtTrId("stats.pingUDP"), QStringLiteral("12 ms")}));
    // Not yet measured reads as no value rather than "-1 ms".
    EXPECT_EQ(withClient.at(8).value, QStringLiteral("—"));
}

TEST(StatsViewTest, AsksAtOnceOnShowingThenPeriodicallyAndStopsWhenHidden)
{
    auto *view = new StatsViewController;
    int requests = 0;
    view->onRefreshNeeded = [&] { ++requests; };
    // A short interval, so that the periodic requests come quickly.
    view->setRefreshIntervalMs(40);
    SecondaryWindowController window(view, QSize(400, 260), QStringLiteral("Statistics"));
    // Building the window must not ask for anything; showing it does.
    EXPECT_EQ(requests, 0);

    window.present(true);
    // No events have run since present(), so this request was made inside the call and not by the
    // timer.
    EXPECT_EQ(requests, 1);
    // The first request plus at least two from the timer.
    ASSERT_TRUE(waitUntil([&] { return requests >= 3; }, 5000));

    window.close();
    const int afterClose = requests;
    EXPECT_FALSE(view->isRefreshing());
    EXPECT_EQ(requests, afterClose);

    window.present(true);
    // Showing the window again asks at once, as it did the first time, without waiting for an
    // interval to pass.
    EXPECT_EQ(requests, afterClose + 1);
}

TEST(StatsViewTest, WritesServerFiguresAtOnceAndRoundTripsWhenTheirAnswerComes)
{
    StatsViewController view;
    // All nine rows stand there before any data has come, so figures arriving later fill rows
    // instead of adding them.
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(view.valueAt(row), QStringLiteral("—")) << row;

    // The provider below keeps the answer callback here instead of calling it, which lets the test
    // decide when the client's figures arrive.
    StatsViewController::ClientStatisticsAnswer pending;
    int asked = 0;
    view.clientStatisticsProvider = [&](StatsViewController::ClientStatisticsAnswer answer) {
        ++asked;
        pending = std::move(answer);
    };
    ServerStatisticsData stats;
    stats.nUsersServed = 3;
    // update() writes the server's figures and asks the provider in the same call.
    view.update(stats);
    // Nothing waits for the client's figures.
    EXPECT_EQ(view.valueAt(1), QStringLiteral("3"));
    EXPECT_EQ(view.valueAt(7), QStringLiteral("—"));
    // While one question is open no second one is asked.
    view.update(stats);
    EXPECT_EQ(asked, 1);

    ClientStatisticsData client;
    client.nUdpPingTimeMs = 4;
    client.nTcpPingTimeMs = 9;
    // Answering the one open question fills both round-trip rows.
    pending(client);
    EXPECT_EQ(view.valueAt(7), QStringLiteral("4 ms"));
    EXPECT_EQ(view.valueAt(8), QStringLiteral("9 ms"));
}

TEST(StatsViewTest, EveryFigureIsAFocusableNamedValue)
{
    StatsViewController view;
    view.show();
    // Built from empty records for the labels and the row count; the client record is passed so
    // that the two round-trip rows are included.
    const QList<StatsViewController::Row> rows = StatsViewController::buildRows({}, ClientStatisticsData{});
    QWidget *previous = nullptr;
    for (int row = 0; row < rows.size(); ++row) {
        QLineEdit *field = view.valueField(row);
        ASSERT_NE(field, nullptr);
        // Read-only fields must still be reachable with Tab, or a keyboard user could not get to
        // the figures.
        EXPECT_TRUE(field->focusPolicy() & Qt::TabFocus);
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_EQ(accessibleName(field), rows.at(row).label);
        // This view is never given statistics, so each field holds the dash.
        EXPECT_EQ(accessibleValue(field), QStringLiteral("—"));
        // The first field has no predecessor to check; from the second on, Tab must lead from one
        // row to the next.
        if (previous) {
            EXPECT_EQ(nextTabStop(previous), field) << row;
        }
        previous = field;
    }
}

// Under the window's heading, the grid stands in the middle of the window
// both ways, whatever its size, and keeps 20 px from the edges.
TEST(StatsViewTest, TheGridIsCentredInTheWindow)
{
    StatsViewController view;
    // The same view is resized from small to large, so the grid has to be centred again and not
    // just once.
    for (const QSize size : {QSize(420, 380), QSize(900, 640)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // On the second round the window is already exposed, so the wait may return at once;
        // running the pending events lets the new size reach the layout.
        QCoreApplication::processEvents();
        // Begins as a null rectangle, which united() ignores, and grows to enclose each visible
        // child except the heading.
        QRect grid;
        const HeadingLabel *heading = view.findChild<HeadingLabel *>();
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->pos(), QPoint(20, 20));
        for (QWidget *child : view.findChildren<QWidget *>())
            if (child->isVisible() && child != heading)
                grid = grid.united(child->geometry());
        ASSERT_TRUE(view.rect().contains(grid));
        EXPECT_GE(grid.left(), 20);
        EXPECT_GT(grid.top(), heading->geometry().bottom());
        // QRect::right() is the last column inside, hence the 1. In a window 420 wide, a grid over
        // columns 100 to 319 leaves 100 on the left and 419 - 319 = 100 on the right. An odd
        // remainder may put one side a pixel ahead.
        EXPECT_NEAR(grid.left(), view.width() - 1 - grid.right(), 1);
        // As wide as its labels and figures need, not the window's width.
        EXPECT_LE(view.valueField(0)->width(), view.valueField(0)->sizeHint().width());
        // The room between the heading and the bottom margin is shared above
        // and below it (the heading's spacing aside).
        const int above = grid.top() - heading->geometry().bottom() - 1;
        // Leaves out the 20 px margin: in a window 380 high, a grid ending at row 339 has 379 -
        // 339 - 20 = 20 left below.
        const int below = view.height() - 1 - grid.bottom() - 20;
        EXPECT_NEAR(above, below, view.layout()->spacing() + 1);
        EXPECT_GE(below, 0);
        // The labels end where the values begin, 12 px apart.
        QLineEdit *uptime = view.valueField(0);
        // The label is found through its buddy link, which is also what ties it to the field for
        // keyboard and screen reader.
        QWidget *label = nullptr;
        for (QLabel *candidate : view.findChildren<QLabel *>())
            if (candidate->buddy() == uptime)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(uptime->x() - (label->geometry().right() + 1), 12);
    }
}

TEST(UserInfoFormatTest, PacketLossReadsAsAPercentWithAPoint)
{
    FrenchLocale french;
    // The share is lost over received plus lost: 5 / (195 + 5) is 2.5%, and 1 / (2 + 1) rounds to
    // 33.3%. With no packets at all there is nothing to divide by, and the text is a bare "0%".
    const struct
    {
        qint64 received;
        qint64 lost;
        const char *text;
    } cases[] = {
        {195, 5, "2.5% (5 / 200)"},
        {0, 0, "0%"},
        {0, 3, "100.0% (3 / 3)"},
        {2, 1, "33.3% (1 / 3)"},
    };
    for (const auto &c : cases) {
        UserStatisticsData statistics;
        statistics.nVoicePacketsRecv = c.received;
        statistics.nVoicePacketsLost = c.lost;
        EXPECT_EQ(UserInfoViewController::packetLossText(statistics), QString::fromUtf8(c.text));
    }
}

TEST(UserInfoViewTest, HidesEmptyRowsAndFallsBackWhenTheUserIsGone)
{
    UserInfoViewController view;
    EXPECT_TRUE(view.isEmptyTextShown());

    ConnectedServerUser user;
    // Zero is a real id here: its row must be shown, unlike the rows whose text is empty.
    user.id = 0;
    // A name containing %1 must come through untouched; filling in a text that already holds the
    // name would replace that part of it.
    user.nickname = QStringLiteral("Guest %1");
    user.statusMode = TeamTalkStatusMode::question;
    user.gender = TeamTalkGender::female;
    user.isChannelOperator = true;
    view.update(user);
    EXPECT_FALSE(view.isEmptyTextShown());
    EXPECT_EQ(view.heading(), QStringLiteral("Guest %1"));
    EXPECT_EQ(view.value(QStringLiteral("id")), QStringLiteral("0"));
    EXPECT_FALSE(view.isRowShown(QStringLiteral("username")));
    EXPECT_FALSE(view.isRowShown(QStringLiteral("ipAddress")));
    // The status word as its translation has it, the case of no letter changed.
    EXPECT_EQ(view.value(QStringLiteral("statusMode")), qtTrId("connectedServer.statusMode.question"));
    EXPECT_EQ(view.value(QStringLiteral("gender")), qtTrId("teamTalk.gender.female"));
    EXPECT_EQ(view.value(QStringLiteral("channelOperator")), qtTrId("common.yes"));
    EXPECT_EQ(view.value(QStringLiteral("userType")), qtTrId("userInfo.value.userType.default"));
    // No provider: no packet loss.
    EXPECT_FALSE(view.isRowShown(QStringLiteral("packetLoss")));
    EXPECT_EQ(UserInfoWindowController::titleFor(user), qtTrId("userInfo.window.title.withName").arg("Guest %1"));

    // Going back to no user must clear what the first update showed: rows, heading and title.
    view.update(std::nullopt);
    EXPECT_TRUE(view.isEmptyTextShown());
    for (const QString &key : UserInfoViewController::rowKeys())
        EXPECT_FALSE(view.isRowShown(key)) << key.toStdString();
    EXPECT_EQ(view.heading(), qtTrId("userInfo.window.title"));
    EXPECT_EQ(UserInfoWindowController::titleFor(std::nullopt), qtTrId("userInfo.window.title"));
}

// The figures are asked for without waiting; a late answer for a user no
// longer shown is dropped, and the last figure of the shown user stays while
// the next one is on its way.
TEST(UserInfoViewTest, PacketLossArrivesAsynchronouslyForTheUserShown)
{
    UserInfoViewController view;
    // Questions wait here with the user id they were asked for, and the test answers them in its
    // own time and order.
    QList<std::pair<qint32, UserInfoViewController::UserStatisticsAnswer>> questions;
    view.userStatisticsProvider = [&](qint32 userID, UserInfoViewController::UserStatisticsAnswer answer) {
        questions.append({userID, std::move(answer)});
    };
    ConnectedServerUser first;
    first.id = 5;
    first.nickname = QStringLiteral("First");
    ConnectedServerUser second = first;
    second.id = 6;
    second.nickname = QStringLiteral("Second");

    view.update(first);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_FALSE(view.isRowShown(QStringLiteral("packetLoss")));
    UserStatisticsData some;
    some.nVoicePacketsRecv = 98;
    some.nVoicePacketsLost = 2;
    // 2 lost out of 98 + 2 packets makes 2.0%. The answer writes the row before it returns.
    questions.takeFirst().second(some);
    EXPECT_EQ(view.value(QStringLiteral("packetLoss")), QStringLiteral("2.0% (2 / 100)"));

    // A new snapshot of the same user keeps the figure until the answer.
    view.update(first);
    EXPECT_EQ(view.value(QStringLiteral("packetLoss")), QStringLiteral("2.0% (2 / 100)"));
    // Snapshots that come while the question is open ask once more afterwards.
    view.update(first);
    // The update just after the first answer opened a question, and the two that follow find it
    // open, so the list still holds one. Changing to the second user hides the first one's figure
    // at once.
    view.update(second);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_FALSE(view.isRowShown(QStringLiteral("packetLoss")));
    questions.takeFirst().second(some); // the answer for the first user: dropped
    EXPECT_FALSE(view.isRowShown(QStringLiteral("packetLoss")));
    // The view asks again from inside the answer it has just been given. takeFirst() had removed
    // the old entry before the call, so the one left is the new question, for user 6.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first().first, 6);
    questions.takeFirst().second(UserStatisticsData{});
    EXPECT_EQ(view.value(QStringLiteral("packetLoss")), QStringLiteral("0%"));
}

TEST(UserInfoViewTest, ValuesAreFocusableAndNamedByTheirTitles)
{
    UserInfoViewController view;
    ConnectedServerUser user;
    user.id = 9;
    user.nickname = QStringLiteral("Nick");
    user.username = QStringLiteral("nick");
    view.update(user);
    view.show();
    QLineEdit *nickname = view.valueField(QStringLiteral("nickname"));
    ASSERT_NE(nickname, nullptr);
    EXPECT_EQ(accessibleName(nickname), qtTrId("userInfo.field.nickname"));
    EXPECT_EQ(accessibleValue(nickname), QStringLiteral("Nick"));
    EXPECT_TRUE(nickname->isReadOnly());
    // The nickname comes right after the id in the tab order; the rows shown must follow one
    // another for the keyboard too.
    EXPECT_EQ(nextTabStop(view.valueField(QStringLiteral("id"))), nickname);
}

class StatsAndUserInfoServerTest : public WindowFixture
{
};

TEST_F(StatsAndUserInfoServerTest, StatisticsShowTheServersFiguresToAPlainUser)
{
    connectAs(QStringLiteral("ann"), QStringLiteral("annpw"));
    auto *view = new StatsViewController;
    // Starts the round: the view asks, the controller queries the server, the routing hands the
    // result to update(), and update() asks for the client's figures through the provider.
    view->onRefreshNeeded = [this] { m_controller->queryServerStats(); };
    view->clientStatisticsProvider = [this](StatsViewController::ClientStatisticsAnswer answer) {
        m_controller->requestClientStatistics(std::move(answer));
    };
    routing().onStatistics = [view](const ServerStatisticsData &stats) { view->update(stats); };
    SecondaryWindowController window(view, QSize(400, 260), qtTrId("stats.window.title"));
    window.present(true);

    ASSERT_TRUE(waitUntil([&] { return m_routing->statistics > 0; }));
    // A reference to the latest record, not a copy. The comparisons below run no events in
    // between, so the view and this record still show the same answer.
    const ServerStatisticsData &stats = m_routing->lastStatistics;
    EXPECT_GE(stats.nUsersServed, 1);
    EXPECT_EQ(view->valueAt(0), StatsViewController::formatUptime(stats.nUptimeMSec));
    EXPECT_EQ(view->valueAt(1), QString::number(stats.nUsersServed));
    EXPECT_EQ(view->valueAt(2), QString::number(stats.nUsersPeak));
    EXPECT_EQ(view->valueAt(4), StatsViewController::formatBytes(stats.nTotalBytesRX));
    // Logging in has already sent bytes to the server, so its received total cannot be zero.
    EXPECT_NE(view->valueAt(4), QStringLiteral("0 o"));
    // The client's round trips follow, asked without blocking.
    ASSERT_TRUE(waitUntil([&] { return view->valueAt(8) != QStringLiteral("—"); }));
    EXPECT_TRUE(view->valueAt(8).endsWith(QStringLiteral(" ms")));
    // The callback holds a plain pointer to the view, while the routing belongs to the fixture and
    // outlives this test body.
    routing().onStatistics = nullptr;
}

TEST_F(StatsAndUserInfoServerTest, UserInformationFollowsAPeerAndItsPacketLoss)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    // Bob having joined on his side is not enough: the controller under test must have heard of
    // him before his id can be looked up in its session.
    ASSERT_TRUE(waitUntil([&] { return userNamed(QStringLiteral("bob")).has_value(); }));
    // Kept apart because the peer is destroyed further down, while the lookup still needs the id.
    const qint32 bobID = bob->userID();

    auto *view = new UserInfoViewController;
    view->userStatisticsProvider = [this](qint32 userID, UserInfoViewController::UserStatisticsAnswer answer) {
        m_controller->requestUserStatistics(userID, std::move(answer));
    };
    UserInfoWindowController window(view);
    // As the application does: each snapshot looks the user up by id.
    const auto lookUp = [&](const ConnectedServerSession &session) {
        window.setUser(userWithID(session.rootChannels, bobID));
    };
    routing().onSession = lookUp;
    // The snapshot that contains Bob has already arrived, so it is looked up by hand; later ones
    // come through onSession.
    lookUp(m_routing->last());
    window.present(true);

    EXPECT_EQ(window.windowTitle(), qtTrId("userInfo.window.title.withName").arg(QStringLiteral("Bob (bob)")));
    EXPECT_EQ(view->heading(), QStringLiteral("Bob (bob)"));
    EXPECT_EQ(view->value(QStringLiteral("id")), QString::number(bobID));
    EXPECT_EQ(view->value(QStringLiteral("nickname")), QStringLiteral("Bob"));
    EXPECT_EQ(view->value(QStringLiteral("username")), QStringLiteral("bob"));
    EXPECT_EQ(view->value(QStringLiteral("client")), QStringLiteral("PeerClient"));
    EXPECT_EQ(view->value(QStringLiteral("userType")), qtTrId("userInfo.value.userType.default"));
    EXPECT_EQ(view->value(QStringLiteral("channelOperator")), qtTrId("common.no"));
    // No voice came from Bob yet.
    ASSERT_TRUE(waitUntil([&] { return view->isRowShown(QStringLiteral("packetLoss")); }));
    EXPECT_EQ(view->value(QStringLiteral("packetLoss")), QStringLiteral("0%"));

    // Bob leaves the server.
    bob.reset();
    ASSERT_TRUE(waitUntil([&] { return view->isEmptyTextShown(); }));
    EXPECT_EQ(window.windowTitle(), qtTrId("userInfo.window.title"));
    EXPECT_EQ(view->heading(), qtTrId("userInfo.window.title"));
    // lookUp refers to locals of this test, so it must not be called once they are gone.
    routing().onSession = nullptr;
}

// Shown for a snapshot or an incoming message, a window takes neither the
// front nor the keyboard from the window the user is in.
TEST(SecondaryWindowTest, PresentingWithoutActivatingLeavesTheActiveWindowActive)
{
    QWidget main;
    main.show();
    main.activateWindow();
    // The main window must really be active first, or the checks that it stays active would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    SecondaryWindowController window(new QWidget, QSize(200, 100), QStringLiteral("Files"));
    int closes = 0;
    window.onUserClose = [&] { ++closes; };

    window.present(false);
    EXPECT_TRUE(window.isVisible());
    // Activation arrives as an event, so pending ones are run first; otherwise a window that did
    // take the front might go unnoticed.
    flushWindowEvents();
    EXPECT_TRUE(main.isActiveWindow());
    EXPECT_FALSE(window.isActiveWindow());
    // Already shown: nothing moves.
    window.present(false);
    flushWindowEvents();
    EXPECT_TRUE(main.isActiveWindow());

    // The window is already visible, and this time it is asked to come to the front.
    window.present(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.close();
    EXPECT_FALSE(window.isVisible());
    // One close gives one call of onUserClose, and neither showing nor activating the window
    // counted as a close.
    EXPECT_EQ(closes, 1);
}
