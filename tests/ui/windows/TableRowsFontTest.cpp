// The tables of the secondary windows while the font changes under them: a
// user with low vision enlarges the text with the window left open, and
// shrinks it again.
#include "WindowTestSupport.h"
#include "support/SettleLayouts.h"
#include "support/TableRowFit.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/UserAccountsViewController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/WindowTableView.h"

#include <QApplication>
#include <QScopeGuard>
#include <functional>
#include <memory>
#include <string>

namespace {

struct OpenWindow
{
    std::unique_ptr<QWidget> window;
    WindowTableView *table = nullptr;
};

BannedUserProperties ban(const QString &nickname, const QString &ip)
{
    BannedUserProperties b;
    b.banTime = QStringLiteral("2026-05-02 10:04:17");
    b.nickname = nickname;
    b.ipAddress = ip;
    b.banTypes = 0x2;
    b.owner = QStringLiteral("demo");
    return b;
}

UserAccountProperties account(const QString &username)
{
    UserAccountProperties a;
    a.username = username;
    a.userType = UserAccountType::defaultUser;
    return a;
}

ChannelFile file(qint32 id, const QString &name)
{
    ChannelFile f;
    f.id = id;
    f.channelID = 7;
    f.name = name;
    f.size = 2048 * id;
    f.uploader = QStringLiteral("bob");
    return f;
}

// The rows wholly inside the table's viewport.
int wholeRows(const QTableView *table)
{
    int rows = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        if (rect.top() >= 0 && rect.bottom() < table->viewport()->height())
            ++rows;
    }
    return rows;
}

// The window at its smallest, then back at a comfortable size.
QSize smallestSize(QWidget *window)
{
    window->resize(1, 1);
    settleLayouts(window);
    return window->size();
}

} // namespace

// Every row of each window's table holds its text whole as the font grows
// threefold and comes back, whether the application's font changes or the
// window's own; at the first font again the rows, and the window's smallest
// size, are as they were. A window that keeps whole rows at its smallest
// keeps them in every font.
TEST(TableRowsFontTest, EachWindowsRowsFollowTheFontWhileItIsOpen)
{
    AccessibilityAnnouncer announcer;
    const struct
    {
        const char *name;
        std::function<OpenWindow()> open;
        // The whole rows the window keeps in view at its smallest.
        int leastRows;
    } windows[] = {
        {"Bans",
         [&] {
             auto *view = new BannedUsersViewController(nullptr, announcer);
             OpenWindow open{std::make_unique<BannedUsersWindowController>(view), view->tableView()};
             view->update({ban(QStringLiteral("Mallory"), QStringLiteral("10.9.8.7")),
                           ban(QStringLiteral("Trudy"), QStringLiteral("192.168.100.200")),
                           ban(QStringLiteral("Eve"), QStringLiteral("fe80::1")),
                           ban(QStringLiteral("Oscar"), QStringLiteral("172.16.254.1")),
                           ban(QStringLiteral("Wendy"), QStringLiteral("10.0.0.1"))});
             return open;
         },
         4},
        {"User accounts",
         [&] {
             auto *view = new UserAccountsViewController(nullptr, announcer);
             OpenWindow open{std::make_unique<UserAccountsWindowController>(view), view->tableView()};
             view->update({account(QStringLiteral("admin")), account(QStringLiteral("ann")),
                           account(QStringLiteral("bob")), account(QStringLiteral("carol")),
                           account(QStringLiteral("dave"))});
             return open;
         },
         4},
        {"Channel files",
         [&] {
             auto *view = new ChannelFilesViewController(
                 sessionInChannelWithFiles({file(1, QStringLiteral("minutes.txt")),
                                            file(2, QStringLiteral("Quarterly.pdf")),
                                            file(3, QStringLiteral("yearly report.odt"))}),
                 nullptr, announcer);
             return OpenWindow{std::make_unique<ChannelFilesWindowController>(view), view->tableView()};
         },
         0},
    };

    const QFont original = QApplication::font();
    const auto restore = qScopeGuard([original] { QApplication::setFont(original); });
    for (const auto &kind : windows) {
        for (const FontChangeWay &way : fontChangeWays) {
            SCOPED_TRACE(std::string(kind.name) + ", " + way.name);
            OpenWindow open = kind.open();
            QWidget *window = open.window.get();
            window->show();
            const QSize smallest = smallestSize(window);
            window->resize(900, 700);
            settleLayouts(window);
            ASSERT_GT(open.table->model()->rowCount(), 0);
            const QList<int> first = rowHeights(open.table);
            for (const qreal scale : {3.0, 1.5, 1.0}) {
                SCOPED_TRACE("at " + std::to_string(scale) + " times the font");
                setFontScale(window, original, scale, way.by);
                settleLayouts(window);
                for (const QString &fault : rowsCutByTheirHeight(open.table))
                    ADD_FAILURE() << fault.toStdString();
                if (kind.leastRows > 0) {
                    smallestSize(window);
                    EXPECT_GE(wholeRows(open.table), kind.leastRows) << "at the window's smallest";
                    window->resize(900, 700);
                    settleLayouts(window);
                }
            }
            EXPECT_EQ(rowHeights(open.table), first);
            EXPECT_EQ(smallestSize(window), smallest);
            QApplication::setFont(original);
        }
    }
}
