// Where the screen reader is sent when item views take the focus, as the
// AT-SPI bridge gets the notifications (on the test environment's display).
#include "ui/common/AccessibleItemRows.h"

#include "audio/QtTestPrinters.h"
#include "support/AccessibleEventLog.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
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
