// Where the screen reader is sent when item views take the focus, as the
// AT-SPI bridge gets the notifications (on the test environment's display).
#include "ui/common/AccessibleItemRows.h"

#include "ui/common/RowTableView.h"

#include "audio/QtTestPrinters.h"
#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

QStandardItem *item(const QString &text, const QString &accessibleText = QString())
{
    auto *result = new QStandardItem(text);
    if (!accessibleText.isEmpty())
        result->setData(accessibleText, Qt::AccessibleTextRole);
    return result;
}

// A window with a line edit and one view of each kind, every view with rows
// for the screen reader; the line edit has the focus.
struct FocusFixture
{
    QStandardItemModel model{0, 2};
    QStandardItemModel empty;
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QTreeView *tree = new QTreeView(&window);
    QTableView *table = new QTableView(&window);
    QListView *list = new QListView(&window);
    QListView *emptyList = new QListView(&window);

    FocusFixture()
    {
        // Named alike in every kind of view (a list shows one column).
        model.appendRow({item(QStringLiteral("Home"), QStringLiteral("Home, example.org")),
                         item(QStringLiteral("example.org"))});
        model.appendRow({item(QStringLiteral("Work"), QStringLiteral("Work, w.test")), item(QStringLiteral("w.test"))});
        model.appendRow({item(QStringLiteral("Club"), QStringLiteral("Club, c.test")), item(QStringLiteral("c.test"))});
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(edit);
        for (QAbstractItemView *view : views()) {
            view->setModel(&model);
            view->setAccessibleName(QStringLiteral("Servers"));
            AccessibleItemRows::install(view);
            layout->addWidget(view);
        }
        emptyList->setModel(&empty);
        emptyList->setAccessibleName(QStringLiteral("Nothing"));
        AccessibleItemRows::install(emptyList);
        layout->addWidget(emptyList);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }

    QList<QAbstractItemView *> views() const { return {tree, table, list}; }
};

// The names of the elements the screen reader was sent to, in order.
QStringList focusNames()
{
    QStringList names;
    for (const AccessibleEventLog::Event &event : AccessibleEventLog::events(QAccessible::Focus))
        names.append(event.name);
    return names;
}

// Whether the view's element says the row it lands on is focused.
bool currentRowSaysFocused(QAbstractItemView *view)
{
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(view)->focusChild();
    return row && row->state().focused;
}

class AccessibleItemRowsFocusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!AccessibleEventLog::available())
            GTEST_SKIP() << "no display with accessibility";
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_fixture.window));
        QCoreApplication::processEvents();
        AccessibleEventLog::clear();
    }

    FocusFixture m_fixture;
};

} // namespace

TEST_F(AccessibleItemRowsFocusTest, AViewTakingTheFocusSendsTheScreenReaderToItsCurrentRow)
{
    for (QAbstractItemView *view : m_fixture.views()) {
        SCOPED_TRACE(view->metaObject()->className());
        view->setCurrentIndex(m_fixture.model.index(1, 0));
        AccessibleEventLog::clear();
        view->setFocus(Qt::ShortcutFocusReason);
        ASSERT_TRUE(view->hasFocus());
        // Not the list alone: the row the keys are on, which says it is focused.
        EXPECT_EQ(focusNames(), QStringList({QStringLiteral("Work, w.test")}));
        EXPECT_TRUE(currentRowSaysFocused(view));
        m_fixture.edit->setFocus();
    }

    // A list without rows has no row to land on: the list itself.
    AccessibleEventLog::clear();
    m_fixture.emptyList->setFocus(Qt::ShortcutFocusReason);
    EXPECT_EQ(focusNames(), QStringList({QStringLiteral("Nothing")}));
}

TEST_F(AccessibleItemRowsFocusTest, ARowIsSaidFocusedOnlyInTheViewThatHasTheFocus)
{
    for (QAbstractItemView *view : m_fixture.views()) {
        SCOPED_TRACE(view->metaObject()->className());
        // Qt's table reports its new current cell as focused even while the
        // keys are elsewhere: the screen reader would leave the line edit.
        AccessibleEventLog::clear();
        view->setCurrentIndex(m_fixture.model.index(2, 0));
        EXPECT_TRUE(focusNames().isEmpty()) << focusNames().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(m_fixture.edit->hasFocus());

        view->setFocus(Qt::ShortcutFocusReason);
        AccessibleEventLog::clear();
        QTest::keyClick(view, Qt::Key_Up);
        EXPECT_EQ(focusNames(), QStringList({QStringLiteral("Work, w.test")}));
        m_fixture.edit->setFocus();
    }
}

// A pop-up menu (a row's context menu) closed with Escape gives the keys back
// without moving the focus: the screen reader, which followed the menu, is
// sent back to the row.
TEST_F(AccessibleItemRowsFocusTest, ClosingAPopUpMenuSendsTheScreenReaderBackToTheRow)
{
    QTableView *table = m_fixture.table;
    table->setCurrentIndex(m_fixture.model.index(1, 0));
    table->setFocus(Qt::ShortcutFocusReason);
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.popup(table->viewport()->mapToGlobal(table->visualRect(table->currentIndex()).center()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &menu; }));
    AccessibleEventLog::clear();
    QTest::keyClick(&menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }));
    EXPECT_TRUE(table->hasFocus());
    EXPECT_EQ(focusNames(), QStringList({QStringLiteral("Work, w.test")}));
}

// Rows that change under an open menu (a snapshot while a row's context menu
// is open) leave the screen reader in the menu; the row the keys come back to
// is said once the menu closes.
TEST_F(AccessibleItemRowsFocusTest, ARowChangingUnderAnOpenMenuLeavesTheScreenReaderInTheMenu)
{
    QTableView *table = m_fixture.table;
    table->setCurrentIndex(m_fixture.model.index(1, 0));
    table->setFocus(Qt::ShortcutFocusReason);
    QMenu menu;
    menu.addAction(QStringLiteral("Copy"));
    menu.popup(table->viewport()->mapToGlobal(table->visualRect(table->currentIndex()).center()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == &menu; }));
    AccessibleEventLog::clear();
    table->setCurrentIndex(m_fixture.model.index(2, 0));
    EXPECT_TRUE(focusNames().isEmpty()) << focusNames().join(QStringLiteral(" | ")).toStdString();

    QTest::keyClick(&menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }));
    EXPECT_EQ(focusNames(), QStringList({QStringLiteral("Club, c.test")}));
}

namespace {

// Qt's complaints of a notification naming a child the view's element does
// not have, while a ChildWarnings lives.
class ChildWarnings
{
public:
    ChildWarnings() { previous = qInstallMessageHandler(record); }
    ~ChildWarnings() { qInstallMessageHandler(previous); }
    static QStringList &seen()
    {
        static QStringList warnings;
        return warnings;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QStringLiteral("accessible child")) || message.contains(QStringLiteral("Invalid child")))
            seen().append(message);
        if (previous)
            previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

// Qt's tables number their notifications by their stock cells (headers
// first, hidden columns counted) and resolve that number among the view's
// children before any handler sees it: the tables of the program send theirs
// by rows, so every notification names a row element that exists. Lists
// number theirs by rows already.
TEST_F(AccessibleItemRowsFocusTest, EveryNotificationOfAViewNamesARowElementThatExists)
{
    QStandardItemModel model(0, 4);
    for (const char *name : {"Home", "Work", "Club", "Shed"})
        model.appendRow({item(QString::fromLatin1(name)), item(QStringLiteral("host")), item(QStringLiteral("10333")),
                         item(QStringLiteral("hidden"))});
    RowTableView table(&m_fixture.window);
    table.setModel(&model);
    table.setColumnHidden(3, true);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    AccessibleItemRows::install(&table);
    QListView list(&m_fixture.window);
    list.setModel(&model);
    AccessibleItemRows::install(&list);
    QListWidget widgetList(&m_fixture.window);
    widgetList.addItems({QStringLiteral("General"), QStringLiteral("Connection"), QStringLiteral("Audio")});
    AccessibleItemRows::install(&widgetList);
    m_fixture.window.layout()->addWidget(&table);
    m_fixture.window.layout()->addWidget(&list);
    m_fixture.window.layout()->addWidget(&widgetList);
    QCoreApplication::processEvents();

    const ChildWarnings warnings;
    for (QAbstractItemView *view : QList<QAbstractItemView *>{&table, &list, &widgetList}) {
        SCOPED_TRACE(view->metaObject()->className());
        AccessibleEventLog::clear();
        view->setFocus(Qt::TabFocusReason);
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home})
            QTest::keyClick(view, key);
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        // No cell numbers, no header cells: one element per row, each there.
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(view);
        const int rows = view->model()->rowCount();
        ASSERT_EQ(element->childCount(), rows);
        for (int i = 0; i < rows; ++i) {
            QAccessibleInterface *row = element->child(i);
            ASSERT_NE(row, nullptr) << i;
            EXPECT_EQ(element->indexOfChild(row), i);
            EXPECT_EQ(row->parent(), element);
        }
        EXPECT_EQ(element->child(rows), nullptr);
        int notifications = 0;
        for (const AccessibleEventLog::Event &event : AccessibleEventLog::events()) {
            if (event.object != view || event.child < 0)
                continue;
            ++notifications;
            EXPECT_LT(event.child, rows) << event.type;
            if (event.type == QAccessible::Focus) {
                EXPECT_EQ(event.name, element->child(event.child)->text(QAccessible::Name));
            }
        }
        EXPECT_GT(notifications, 5);
        m_fixture.edit->setFocus();
    }
    EXPECT_TRUE(ChildWarnings::seen().isEmpty()) << ChildWarnings::seen().join(QStringLiteral("\n")).toStdString();
}
