// The bans window against the real server: banning refuses the peer, lifting
// lets it in again; the order, the subjects and the selection of the list.
#include "TableTextFit.h"
#include "WindowTestSupport.h"
#include "support/SettleLayouts.h"
#include "ui/windows/AddBanDialog.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/BansTableModel.h"
#include "ui/windows/ProportionalColumns.h"
#include "ui/windows/WindowTableView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <string>

namespace {

BannedUserProperties ban(const QString &time, const QString &nickname, const QString &username = QString(),
                         const QString &ip = QString(), quint32 types = 0x4)
{
    BannedUserProperties b;
    b.banTime = time;
    b.nickname = nickname;
    b.username = username;
    b.ipAddress = ip;
    b.banTypes = types;
    return b;
}

QStringList nicknames(const BansTableModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, BansTableModel::nickname).data().toString());
    return names;
}

QMessageBox *question(QWidget *parent)
{
    return waitForDialog<QMessageBox>(parent);
}

} // namespace

TEST(BansTableModelTest, NewestFirstAndEqualTimesInTheServersOrder)
{
    BansTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setBans({ban("2024-05-02 10:00", "later"), ban("2024-01-01 09:00", "earlier"),
                   ban("2024-05-02 10:00", "later again")});
    EXPECT_EQ(nicknames(model), (QStringList{"later", "later again", "earlier"}));

    model.setBans({ban("t", "both", "bob", "10.0.0.1", 0x6)});
    EXPECT_EQ(model.index(0, BansTableModel::type).data().toString(),
              qtTrId("bans.type.ip") + QStringLiteral(", ") + qtTrId("bans.type.username"));
    EXPECT_EQ(model.index(0, BansTableModel::ip).data().toString(), QStringLiteral("10.0.0.1"));
    // The type words as their translations have them, also first in the cell.
    model.setBans({ban("t", "name", "bob", QString(), 0x4)});
    EXPECT_EQ(model.index(0, BansTableModel::type).data().toString(), qtTrId("bans.type.username"));
    EXPECT_EQ(model.headerData(BansTableModel::owner, Qt::Horizontal).toString(), qtTrId("bans.column.owner"));
}

TEST(BansTableModelTest, RowsAreNamedByWhatTheyBan)
{
    BansTableModel model;
    model.setBans({ban("t", QString(), QString(), QStringLiteral("10.1.2.3"), 0x2)});
    const QString text = model.index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("10.1.2.3, "))) << text.toStdString();
    EXPECT_TRUE(text.contains(qtTrId("bans.type.ip")));
}

TEST(ProportionalColumnsTest, ColumnsShareTheWidthAndNoneCutsItsContentWhileOthersHaveRoom)
{
    const QList<int> widths = {120, 120, 90, 130, 90, 100, 100};
    const struct
    {
        const char *name;
        QList<int> widths;
        QList<int> needs;
        QList<int> titles;
        int available;
        QList<int> expected;
    } cases[] = {
        {"as given", widths, {}, {}, 750, widths},
        {"twice as wide", widths, {}, {}, 1500, {240, 240, 180, 260, 180, 200, 200}},
        // Rounded on the running sum: the widths add up to the table's.
        {"a little narrower", widths, {}, {}, 734, {117, 117, 88, 128, 88, 98, 98}},
        // The others keep their proportions among themselves.
        {"the address needs more", widths, {0, 0, 0, 0, 0, 0, 110}, {}, 734, {115, 115, 86, 125, 87, 96, 110}},
        // An empty column keeps its title; the width beyond the needs goes
        // to the columns that need less than their share.
        {"a column needs more than its share", {100, 100, 100}, {0, 150, 50}, {60, 40, 40}, 300, {75, 150, 75}},
        {"the needs do not fit: the widest are cut to one width", {100, 100, 100, 100}, {50, 300, 200, 80},
         {60, 40, 40, 40}, 400, {60, 130, 130, 80}},
        {"a pixel more goes to the first cut column", {100, 100, 100, 100}, {50, 300, 200, 80}, {60, 40, 40, 40}, 401,
         {60, 131, 130, 80}},
        {"a title wider than the cut width stays whole", {100, 100, 100}, {0, 300, 300}, {150, 40, 40}, 350,
         {150, 100, 100}},
        {"the contents need more than there is", widths, {130, 130, 100, 140, 100, 110, 110}, {}, 734,
         {107, 107, 100, 107, 100, 107, 106}},
        {"the titles alone need more: each keeps its title", {100, 100}, {0, 300}, {100, 100}, 150, {100, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> sizes = ProportionalColumns::share(c.widths, c.needs, c.titles, c.available);
        EXPECT_EQ(sizes, c.expected);
        QList<int> titles, needs;
        for (qsizetype column = 0; column < c.widths.size(); ++column) {
            titles.append(column < c.titles.size() ? c.titles.at(column) : 0);
            needs.append(qMax(titles.last(), column < c.needs.size() ? c.needs.at(column) : 0));
        }
        const bool needsFit = std::accumulate(needs.cbegin(), needs.cend(), 0) <= c.available;
        // Never below the title; below the need only when the needs do not fit.
        for (qsizetype column = 0; column < sizes.size(); ++column) {
            EXPECT_GE(sizes.at(column), titles.at(column)) << column;
            if (needsFit) {
                EXPECT_GE(sizes.at(column), needs.at(column)) << column;
            }
        }
        if (std::accumulate(titles.cbegin(), titles.cend(), 0) <= c.available) {
            EXPECT_EQ(std::accumulate(sizes.cbegin(), sizes.cend(), 0), c.available);
        }
    }
}

namespace {

BannedUserProperties banOf(quint32 types, const QString &ip, const QString &username = QString(),
                           const QString &channel = QString(), const QString &nickname = QString())
{
    BannedUserProperties b = ban(QStringLiteral("2026-05-02 10:04:17"), nickname, username, ip, types);
    b.channelPath = channel;
    b.owner = QStringLiteral("demo");
    return b;
}

// The four bans an administrator adds by hand: an IPv6 address in a
// channel, an address with a user name, a user name, an IPv4 address.
QList<BannedUserProperties> fourBans()
{
    return {banOf(0x3, QStringLiteral("2001:db8:85a3::8a2e:370:7334"), QString(),
                  QStringLiteral("/Lobby/Quiet corner/")),
            banOf(0x6, QStringLiteral("192.168.100.200"), QStringLiteral("troublemaker")),
            banOf(0x4, QString(), QStringLiteral("spammer42")), banOf(0x2, QStringLiteral("10.9.8.7"))};
}

std::string sizeText(const QWidget *window)
{
    return std::to_string(window->width()) + "x" + std::to_string(window->height());
}

// The bans window as it opens, with no server behind it.
struct BansWindow
{
    AccessibilityAnnouncer announcer;
    BannedUsersViewController *view = new BannedUsersViewController(nullptr, announcer);
    BannedUsersWindowController window{view};

    BansWindow()
    {
        window.show();
        settleLayouts(&window);
    }

    WindowTableView *table() const { return view->tableView(); }

    void show(const QList<BannedUserProperties> &bans, const QSize &size)
    {
        window.resize(size);
        view->update(bans);
        settleLayouts(&window);
    }
};

} // namespace

// While the contents fit, every title and every cell shows whole, each
// column in view, and nothing scrolls sideways.
TEST(BansColumnsTest, EveryColumnShowsItsContentWholeWhileTheContentsFit)
{
    QList<BannedUserProperties> everyType;
    for (quint32 types = 0x1; types <= 0x7; ++types)
        everyType.append(banOf(types, types & 0x2 ? QStringLiteral("172.16.254.1") : QString(),
                               types & 0x4 ? QStringLiteral("mallory") : QString(),
                               types & 0x1 ? QStringLiteral("/Lobby/") : QString()));
    const struct
    {
        const char *name;
        QList<BannedUserProperties> bans;
    } lists[] = {
        {"the four bans of every kind", fourBans()},
        {"IPv4 addresses", {banOf(0x2, QStringLiteral("10.9.8.7")), banOf(0x2, QStringLiteral("255.255.255.255"))}},
        {"IPv6 addresses, one written out whole",
         {banOf(0x2, QStringLiteral("fe80::1")), banOf(0x2, QStringLiteral("fd12:3456:789a:1:abcd:ef01:2345:6789"))}},
        {"long user names",
         {banOf(0x4, QString(), QStringLiteral("the.night.owl.of.the.lower.deck")),
          banOf(0x6, QStringLiteral("10.0.0.2"), QStringLiteral("troublemaker_from_far_away"))}},
        {"a long channel path",
         {banOf(0x3, QStringLiteral("10.1.2.3"), QString(), QStringLiteral("/Lobby/Quiet corner/Board meetings/"))}},
        {"every type", everyType},
        {"every column filled",
         {banOf(0x6, QStringLiteral("192.168.1.20"), QStringLiteral("bob"), QString(),
                QStringLiteral("Bobby Tables"))}},
        {"no bans", {}},
    };
    BansWindow bans;
    const QSize defaultSize = bans.window.size();
    for (const auto &list : lists) {
        bans.show(list.bans, QSize(1280, 900));
        // Just wide enough for what the columns need (a pixel each to spare
        // for rounding), at which no column may keep more than its need.
        int needed = 0;
        for (const ColumnFit &fit : columnFits(bans.table()))
            needed += fit.need + 1;
        const QSize justWide(bans.window.width() - bans.table()->viewport()->width() + needed, 900);
        for (const QSize &size : {defaultSize, QSize(1280, 900), justWide}) {
            bans.show(list.bans, size);
            SCOPED_TRACE(std::string(list.name) + " at " + sizeText(&bans.window));
            for (const QString &fault : cutOrHiddenColumns(bans.table()))
                ADD_FAILURE() << fault.toStdString();
            EXPECT_FALSE(bans.table()->horizontalScrollBar()->isVisible());
        }
    }
}

// Contents wider than the table: the widest columns are cut to one width,
// every title stays whole and every column in view, and no column keeps room
// it does not need while another is cut.
TEST(BansColumnsTest, WhenTheContentsDoNotFitTheWidestColumnsAreCutAlike)
{
    const QString longPath = QStringLiteral("/Lobby/Quiet corner/Board meetings/The annual general meeting of the "
                                            "society, second half, with questions from the floor/");
    const QString longName = QStringLiteral("a.user.name.handed.out.by.the.directory.of.a.very.large.organisation");
    const struct
    {
        const char *name;
        QList<BannedUserProperties> bans;
    } lists[] = {
        {"a long channel path and an IPv6 address",
         fourBans() << banOf(0x3, QStringLiteral("fd12:3456:789a:1:abcd:ef01:2345:6789"), QString(), longPath)},
        {"a long user name and a long path",
         {banOf(0x5, QString(), longName, longPath), banOf(0x2, QStringLiteral("10.9.8.7"))}},
    };
    BansWindow bans;
    const QSize defaultSize = bans.window.size();
    for (const auto &list : lists) {
        for (const QSize &size : {defaultSize, QSize(1280, 900)}) {
            bans.show(list.bans, size);
            SCOPED_TRACE(std::string(list.name) + " at " + sizeText(&bans.window));
            EXPECT_FALSE(bans.table()->horizontalScrollBar()->isVisible());
            const QList<ColumnFit> fits = columnFits(bans.table());
            QList<int> cutWidths;
            for (const ColumnFit &fit : fits) {
                EXPECT_TRUE(fit.inView) << fit.title.toStdString();
                EXPECT_FALSE(fit.cutsTitle) << fit.title.toStdString();
                if (fit.cutsText)
                    cutWidths.append(fit.width);
                // Rounding may leave one pixel.
                EXPECT_LE(fit.width, fit.need + 1) << fit.title.toStdString() << " keeps room while others are cut";
            }
            ASSERT_FALSE(cutWidths.isEmpty()) << "the contents were meant not to fit";
            const auto [narrowest, widest] = std::minmax_element(cutWidths.cbegin(), cutWidths.cend());
            EXPECT_LE(*widest - *narrowest, 1);
        }
    }
}

// At its smallest the window still shows four whole rows and every column
// with its title, nothing behind a scroll bar; and four rows above the
// sideways scroll bar that a column the user widened past the table brings.
// In a larger font too.
TEST(BansColumnsTest, AtItsSmallestTheWindowShowsFourWholeRowsAndEveryTitle)
{
    const struct
    {
        const char *font;
        qreal scale;
    } fonts[] = {{"the default font", 1.0}, {"a larger font", 1.5}};
    for (const auto &c : fonts) {
        BansWindow bans;
        QFont font = bans.window.font();
        font.setPointSizeF(font.pointSizeF() * c.scale);
        bans.window.setFont(font);
        bans.show(fourBans() << banOf(0x2, QStringLiteral("10.0.0.1")) << banOf(0x4, QString(), QStringLiteral("eve")),
                  QSize(1, 1));
        SCOPED_TRACE(std::string(c.font) + " at " + sizeText(&bans.window));
        WindowTableView *table = bans.table();
        const auto wholeRows = [&] {
            int rows = 0;
            for (int row = 0; row < bans.view->model()->rowCount(); ++row) {
                const QRect rect = table->visualRect(bans.view->model()->index(row, 0));
                if (rect.top() >= 0 && rect.bottom() < table->viewport()->height())
                    ++rows;
            }
            return rows;
        };
        EXPECT_GE(wholeRows(), 4);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        for (const ColumnFit &fit : columnFits(table)) {
            EXPECT_TRUE(fit.inView) << fit.title.toStdString();
            EXPECT_FALSE(fit.cutsTitle) << fit.title.toStdString();
        }

        QHeaderView *header = table->horizontalHeader();
        header->resizeSection(BansTableModel::channel, header->sectionSize(BansTableModel::channel) + 240);
        settleLayouts(&bans.window);
        ASSERT_TRUE(table->horizontalScrollBar()->isVisible());
        EXPECT_GE(wholeRows(), 4) << "above the sideways scroll bar";
    }
}

// A column the user widened keeps its share when the list comes again.
TEST(BansColumnsTest, AColumnTheUserWidenedKeepsItsShareAcrossRefreshes)
{
    BansWindow bans;
    bans.show(fourBans(), QSize(1280, 900));
    QHeaderView *header = bans.table()->horizontalHeader();
    const int before = header->sectionSize(BansTableModel::channel);
    header->resizeSection(BansTableModel::channel, before + 240);
    bans.show(fourBans(), QSize(1280, 900));
    EXPECT_GT(header->sectionSize(BansTableModel::channel), before + 120);
    EXPECT_TRUE(cutOrHiddenColumns(bans.table()).isEmpty());
}

// A larger font widens the columns with their text.
TEST(BansColumnsTest, TheColumnsFollowAChangeOfFont)
{
    BansWindow bans;
    bans.show(fourBans(), QSize(1280, 900));
    EXPECT_TRUE(cutOrHiddenColumns(bans.table()).isEmpty());
    QFont larger = bans.window.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.3);
    bans.window.setFont(larger);
    settleLayouts(&bans.window);
    for (const QString &fault : cutOrHiddenColumns(bans.table()))
        ADD_FAILURE() << fault.toStdString();
}

TEST(BannedUsersSubjectTest, NicknameThenUserNameThenAddressThenACount)
{
    EXPECT_EQ(BannedUsersViewController::subject({ban("t", "Bob", "bob")}), QStringLiteral("Bob"));
    EXPECT_EQ(BannedUsersViewController::subject({ban("t", QString(), "bob")}), QStringLiteral("bob"));
    EXPECT_EQ(BannedUsersViewController::subject({ban("t", QString(), QString(), "10.1.2.3", 0x2)}),
              QStringLiteral("10.1.2.3"));
    EXPECT_EQ(BannedUsersViewController::subject({ban("a", "x"), ban("b", "y"), ban("c", "z")}),
              QStringLiteral("3 utilisateurs"));
}

class BansWindowTest : public WindowFixture
{
protected:
    // A plain user is refused the listing: then nothing is waited for.
    void openAs(const QString &username, const QString &password, bool waitForList = true)
    {
        connectAs(username, password);
        m_view = new BannedUsersViewController(m_controller.get(), m_announcer);
        m_window = std::make_unique<BannedUsersWindowController>(m_view);
        routing().onBans = [this](const QList<BannedUserProperties> &bans) {
            if (m_view)
                m_view->update(bans);
        };
        m_window->present(true);
        if (waitForList)
            listAndWait();
        else
            m_view->refresh();
    }

    void TearDown() override
    {
        routing().onBans = nullptr;
        m_window.reset();
        WindowFixture::TearDown();
    }

    // Asks for the list and waits until the window shows it.
    void listAndWait()
    {
        const qsizetype before = m_routing->banListings.size();
        m_view->refresh();
        ASSERT_TRUE(waitUntil([&] { return m_routing->banListings.size() > before; }));
    }

    bool waitForRows(int count)
    {
        return waitUntil([&] { return m_view->model()->rowCount() == count; });
    }

    void selectRows(const QList<int> &rows)
    {
        m_view->tableView()->clearSelection();
        for (int row : rows)
            m_view->tableView()->selectionModel()->select(
                m_view->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void addBan(int typeIndex, const QString &value)
    {
        m_view->addBan();
        auto *dialog = waitForDialog<AddBanDialog>(m_view);
        ASSERT_NE(dialog, nullptr);
        // The value is where typing goes first.
        EXPECT_EQ(dialog->focusWidget(), dialog->valueField());
        // On Linux a pop-up's name is its value; its label comes by relation.
        EXPECT_EQ(labelOf(dialog->typePopUp()), qtTrId("bans.add.type") + QStringLiteral(" :"));
        EXPECT_EQ(labelOf(dialog->valueField()), qtTrId("bans.add.value") + QStringLiteral(" :"));
        dialog->typePopUp()->setCurrentIndex(typeIndex);
        dialog->valueField()->setText(value);
        dialog->accept();
    }

    int rowOfUsername(const QString &username) const
    {
        for (int row = 0; row < m_view->model()->rowCount(); ++row)
            if (m_view->model()->bans().at(row).username == username)
                return row;
        return -1;
    }

    QPointer<BannedUsersViewController> m_view;
    std::unique_ptr<BannedUsersWindowController> m_window;
};

TEST_F(BansWindowTest, BansAUserNameAndAnAddressThenLiftsThem)
{
    openAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    QAbstractItemModelTester tester(m_view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(m_view->model()->rowCount(), 0);
    EXPECT_FALSE(m_view->unbanButton()->isEnabled());
    SpeechLog log;

    addBan(1, QStringLiteral("  carol "));
    ASSERT_TRUE(waitForRows(1));
    EXPECT_TRUE(heard(log, qtTrId("bans.announced.banned").arg(QStringLiteral("carol"))));
    EXPECT_EQ(m_view->model()->bans().first().username, QStringLiteral("carol"));
    EXPECT_EQ(m_view->model()->bans().first().banTypes, 0x4u);
    EXPECT_FALSE(canLogIn(QStringLiteral("carol"), QStringLiteral("carolpw")));

    addBan(0, QStringLiteral(" 10.1.2.3 "));
    ASSERT_TRUE(waitForRows(2));
    EXPECT_TRUE(heard(log, qtTrId("bans.announced.banned").arg(QStringLiteral("10.1.2.3"))));

    // Blank: nothing is sent. A listing asked for afterwards passes through
    // the controller after any such request, so it would show its effect.
    addBan(0, QStringLiteral("   "));
    listAndWait();
    EXPECT_EQ(m_view->model()->rowCount(), 2);
    EXPECT_EQ(openDialog<QMessageBox>(m_view), nullptr);

    // The address-only ban is named by its address, in the question and once lifted.
    const int ipRow = rowOfUsername(QString());
    ASSERT_GE(ipRow, 0);
    selectRows({ipRow});
    EXPECT_TRUE(m_view->unbanButton()->isEnabled());
    log.mark();
    QTest::keyClick(m_view->tableView(), Qt::Key_Delete);
    QMessageBox *box = question(m_view);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), qtTrId("bans.unban.title").arg(QStringLiteral("10.1.2.3")));
    buttonTitled(box, qtTrId("bans.unban.confirm"))->click();
    ASSERT_TRUE(waitForRows(1));
    EXPECT_TRUE(heard(log, qtTrId("bans.announced.unbanned").arg(QStringLiteral("10.1.2.3"))));

    // Cancelled: nothing is sent and nothing said.
    selectRows({0});
    m_view->confirmUnban();
    box = question(m_view);
    ASSERT_NE(box, nullptr);
    buttonTitled(box, qtTrId("common.cancel"))->click();
    listAndWait();
    EXPECT_EQ(m_view->model()->rowCount(), 1);

    m_view->confirmUnban();
    box = question(m_view);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), qtTrId("bans.unban.title").arg(QStringLiteral("carol")));
    buttonTitled(box, qtTrId("bans.unban.confirm"))->click();
    ASSERT_TRUE(waitForRows(0));
    EXPECT_TRUE(heard(log, qtTrId("bans.announced.unbanned").arg(QStringLiteral("carol"))));
    EXPECT_FALSE(m_view->unbanButton()->isEnabled());
    EXPECT_TRUE(canLogIn(QStringLiteral("carol"), QStringLiteral("carolpw")));
}

TEST_F(BansWindowTest, SeveralBansAreLiftedAtOnceUnderTheirCount)
{
    openAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    // One after the other: each add asks for the list again.
    int count = 0;
    for (const char *name : {"ann", "bob", "carol"}) {
        addBan(1, QString::fromLatin1(name));
        ASSERT_TRUE(waitForRows(++count));
    }
    SpeechLog log;
    selectRows({0, 1, 2});
    m_view->confirmUnban();
    QMessageBox *box = question(m_view);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), qtTrId("bans.unban.title").arg(QStringLiteral("3 utilisateurs")));
    buttonTitled(box, qtTrId("bans.unban.confirm"))->click();
    ASSERT_TRUE(waitForRows(0));
    EXPECT_TRUE(heard(log, qtTrId("bans.announced.unbanned").arg(QStringLiteral("3 utilisateurs"))));
}

// Lifting several bans of which the server no longer has one: the others
// are spoken as lifted, the missing one is shown as refused.
TEST_F(BansWindowTest, APartlyRefusedUnbanSpeaksWhatWasLiftedAndShowsTheRest)
{
    openAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    addBan(1, QStringLiteral("carol"));
    ASSERT_TRUE(waitForRows(1));
    addBan(0, QStringLiteral("10.1.2.3"));
    ASSERT_TRUE(waitForRows(2));
    // Lifted elsewhere while this window still lists it.
    const BannedUserProperties carols = m_view->model()->bans().at(rowOfUsername(QStringLiteral("carol")));
    ASSERT_FALSE(runAndWait([&](TeamTalkConnectionController::Completion c) {
        m_controller->removeBan(carols, std::move(c));
    }));
    ASSERT_EQ(m_view->model()->rowCount(), 2);

    SpeechLog log;
    selectRows({0, 1});
    m_view->confirmUnban();
    QMessageBox *box = question(m_view);
    ASSERT_NE(box, nullptr);
    buttonTitled(box, qtTrId("bans.unban.confirm"))->click();
    QMessageBox *error = waitForDialog<QMessageBox>(m_view, 10000);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), qtTrId("bans.error.unbanFailed").arg(QStringLiteral("carol")));
    EXPECT_TRUE(heard(log, qtTrId("bans.announced.unbanned").arg(QStringLiteral("10.1.2.3"))));
    ASSERT_TRUE(waitForRows(0));
}

// A new list keeps the selected bans selected, wherever they moved.
TEST_F(BansWindowTest, SelectionFollowsItsBanAcrossRefreshes)
{
    openAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    addBan(1, QStringLiteral("bob"));
    ASSERT_TRUE(waitForRows(1));
    selectRows({0});
    m_view->tableView()->setCurrentIndex(m_view->model()->index(0, 0));
    m_view->tableView()->selectionModel()->select(m_view->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // A later ban sorts first and pushes bob's down.
    BannedUserProperties newer = ban(QStringLiteral("9999-12-31 23:59"), QStringLiteral("Newest"), QStringLiteral("x"));
    QList<BannedUserProperties> list = m_view->model()->bans();
    list.append(newer);
    m_view->update(list);
    const QList<BannedUserProperties> selected = m_view->selectedBans();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().username, QStringLiteral("bob"));
    EXPECT_EQ(m_view->tableView()->currentIndex().row(), 1);
    EXPECT_TRUE(m_view->unbanButton()->isEnabled());

    // Gone from the list: the row the keys stay on is selected with them.
    m_view->update({newer});
    ASSERT_EQ(m_view->selectedBans().size(), 1);
    EXPECT_EQ(m_view->selectedBans().first().nickname, QStringLiteral("Newest"));
    EXPECT_EQ(m_view->tableView()->currentIndex().row(), 0);
    EXPECT_TRUE(m_view->unbanButton()->isEnabled());

    // Nothing left: nothing selected, Unban off.
    m_view->update({});
    EXPECT_TRUE(m_view->selectedBans().isEmpty());
    EXPECT_FALSE(m_view->unbanButton()->isEnabled());
}

// The window opens on its table before the server's list comes: the first row
// is the keys' row and the selected one, so Delete lifts the ban just heard.
TEST_F(BansWindowTest, TheWindowOpensOnTheFirstBanSelected)
{
    openAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    addBan(1, QStringLiteral("bob"));
    ASSERT_TRUE(waitForRows(1));
    m_window.reset();
    m_view = new BannedUsersViewController(m_controller.get(), m_announcer);
    m_window = std::make_unique<BannedUsersWindowController>(m_view);
    m_window->present(true);
    listAndWait();
    ASSERT_TRUE(waitUntil([&] { return m_view->unbanButton()->isEnabled(); }));
    EXPECT_TRUE(m_view->tableView()->hasFocus());
    EXPECT_EQ(m_view->tableView()->currentIndex().row(), 0);
    QTest::keyClick(m_view->tableView(), Qt::Key_Delete);
    auto *box = waitForDialog<QMessageBox>(m_view);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("bob")) || box->text().contains(QStringLiteral("bob")));
    box->reject();
}

// A plain user's ban is refused by the server: that is shown, never spoken as done.
TEST_F(BansWindowTest, ARefusedBanIsReportedNotAnnounced)
{
    openAs(QStringLiteral("ann"), QStringLiteral("annpw"), false);
    addBan(0, QStringLiteral("10.9.8.7"));
    QMessageBox *error = waitForDialog<QMessageBox>(m_view, 10000);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), qtTrId("bans.error.addFailed").arg(QStringLiteral("10.9.8.7")));
    EXPECT_FALSE(error->informativeText().isEmpty());
    EXPECT_FALSE(m_announced.contains(qtTrId("bans.announced.banned").arg(QStringLiteral("10.9.8.7"))));
}

TEST_F(BansWindowTest, KeysNamesAndTabOrder)
{
    openAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    // Delete without a selection asks nothing.
    QTest::keyClick(m_view->tableView(), Qt::Key_Backspace);
    EXPECT_EQ(openDialog<QMessageBox>(m_view), nullptr);

    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_view->tableView())->text(QAccessible::Name),
              qtTrId("bans.table.accessibilityLabel"));
    EXPECT_NE(qtTrId("bans.table.accessibilityLabel"), qtTrId("bans.window.title"));
    EXPECT_EQ(nextTabStop(m_view->tableView()), m_view->refreshButton());
    EXPECT_EQ(nextTabStop(m_view->refreshButton()), m_view->addButton());
    m_view->unbanButton()->setEnabled(true);
    EXPECT_EQ(nextTabStop(m_view->addButton()), m_view->unbanButton());
    EXPECT_EQ(m_window->windowTitle(), qtTrId("bans.window.title"));
}
