// The bans window against the real server: banning refuses the peer, lifting
// lets it in again; the order, the subjects and the selection of the list.
#include "WindowTestSupport.h"
#include "ui/windows/AddBanDialog.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/BansTableModel.h"
#include "ui/windows/ProportionalColumns.h"
#include "ui/windows/WindowTableView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <numeric>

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
        QList<int> needs;
        int available;
        QList<int> expected;
    } cases[] = {
        {"as given", {}, 750, widths},
        {"twice as wide", {}, 1500, {240, 240, 180, 260, 180, 200, 200}},
        // Rounded on the running sum: the widths add up to the table's.
        {"a little narrower", {}, 734, {117, 117, 88, 128, 88, 98, 98}},
        {"the address needs more", {0, 0, 0, 0, 0, 0, 110}, 734, {115, 115, 87, 125, 86, 96, 110}},
        {"the contents need more than there is", {130, 130, 100, 140, 100, 110, 110}, 734,
         {130, 130, 100, 140, 100, 110, 110}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> sizes = ProportionalColumns::share(widths, c.needs, c.available);
        EXPECT_EQ(sizes, c.expected);
        if (c.needs.isEmpty() || std::accumulate(c.needs.cbegin(), c.needs.cend(), 0) <= c.available) {
            EXPECT_EQ(std::accumulate(sizes.cbegin(), sizes.cend(), 0), c.available);
        }
        for (qsizetype column = 0; column < c.needs.size(); ++column) {
            EXPECT_GE(sizes.at(column), c.needs.at(column)) << column;
        }
    }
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
