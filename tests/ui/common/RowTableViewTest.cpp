#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/RowTableView.h"

#include "audio/QtTestPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Five rows of three columns in a window, with a line edit to come from.
struct TableFixture
{
    QStandardItemModel model{0, 3};
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    RowTableView *table;

    explicit TableFixture(RowTableView *view) : table(view)
    {
        for (int row = 0; row < 5; ++row) {
            QList<QStandardItem *> cells;
            for (int column = 0; column < 3; ++column)
                cells.append(new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
            model.appendRow(cells);
        }
        table->setParent(&window);
        table->setModel(&model);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(table);
        window.resize(400, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
    }

    int currentRow() const { return table->currentIndex().row(); }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : table->selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

// Every kind of table the windows build on.
const QList<std::pair<const char *, std::function<RowTableView *()>>> tableKinds = {
    {"RowTableView", [] { return new RowTableView; }},
    {"MeasuredRowsTableView", [] { return new MeasuredRowsTableView; }},
};

} // namespace

TEST(RowTableViewTest, HomeAndEndGoToTheFirstAndLastRowAndTheCursorStaysInTheFirstColumn)
{
    for (const auto &[kind, make] : tableKinds) {
        SCOPED_TRACE(kind);
        TableFixture fixture(make());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
        fixture.table->setSelectionMode(QAbstractItemView::SingleSelection);
        fixture.table->setFocus();
        fixture.table->setCurrentIndex(fixture.model.index(2, 0));

        struct Step
        {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int row;
        };
        const QList<Step> steps = {{Qt::Key_End, Qt::NoModifier, 4},          {Qt::Key_Home, Qt::NoModifier, 0},
                                   {Qt::Key_Down, Qt::NoModifier, 1},         {Qt::Key_Right, Qt::NoModifier, 1},
                                   {Qt::Key_End, Qt::ControlModifier, 4},     {Qt::Key_Home, Qt::ControlModifier, 0},
                                   {Qt::Key_PageDown, Qt::NoModifier, -1}};
        for (const Step &step : steps) {
            QTest::keyClick(fixture.table, step.key, step.modifiers);
            if (step.row >= 0) {
                EXPECT_EQ(fixture.currentRow(), step.row) << QTest::toString(step.key);
            }
            EXPECT_EQ(fixture.table->currentIndex().column(), 0);
            // The row heard is the row the actions take.
            EXPECT_EQ(fixture.selectedRows(), QList<int>({fixture.currentRow()}));
        }
    }
}

TEST(RowTableViewTest, TheRowTheKeysAreOnIsSelectedWithThem)
{
    for (const auto &[kind, make] : tableKinds) {
        SCOPED_TRACE(kind);
        TableFixture fixture(make());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
        fixture.table->setSelectionMode(QAbstractItemView::SingleSelection);

        // Taking the focus, Qt makes the first row current without selecting it.
        fixture.table->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(fixture.currentRow(), 0);
        EXPECT_EQ(fixture.selectedRows(), QList<int>({0}));

        // A caller that moves the cursor alone moves the selection with it.
        fixture.table->selectionModel()->setCurrentIndex(fixture.model.index(3, 0), QItemSelectionModel::NoUpdate);
        EXPECT_EQ(fixture.selectedRows(), QList<int>({3}));
    }
}

TEST(RowTableViewTest, ATableOfSeveralRowsSelectsTheCurrentRowOnlyWhenNothingElseIs)
{
    TableFixture fixture(new RowTableView);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
    fixture.table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fixture.table->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({0}));

    QTest::keyClick(fixture.table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({0, 1}));
    // Ctrl with the arrows moves the cursor alone, to pick rows with Ctrl+Space.
    QTest::keyClick(fixture.table, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(fixture.table, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(fixture.currentRow(), 3);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({0, 1}));

    fixture.table->clearSelection();
    fixture.table->selectionModel()->setCurrentIndex(fixture.model.index(4, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({4}));
}
