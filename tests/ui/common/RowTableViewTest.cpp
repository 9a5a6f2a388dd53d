/*
 * Checks keyboard movement, selection and row heights in the row tables, mostly running the same
 * steps on both RowTableView and MeasuredRowsTableView. Each fixture puts a fresh table of five
 * rows under a line edit that has the focus, so a test decides itself when the table is entered.
 * The tests then compare the current row with the selected rows, which should agree unless the
 * user has picked several. The last test changes the font under an open table and measures its
 * rows again.
 */
#include "ui/common/ChannelChatTableCellView.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/RowTableView.h"

#include "audio/QtTestPrinters.h"
#include "support/TableRowFit.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Five rows of three columns in a window, with a line edit to come from.
struct TableFixture
{
    // Starts with no rows and three columns. It is declared before the window so that it is
    // destroyed after it, and the table, a child of the window, never outlives its model.
    QStandardItemModel model{0, 3};
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    RowTableView *table;

    // Takes a view without a parent and hands it to the window, which deletes it.
    explicit TableFixture(RowTableView *view) : table(view)
    {
        for (int row = 0; row < 5; ++row) {
            QList<QStandardItem *> cells;
            // The text tells where a cell is: row 1, column 2 holds "r1c2".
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
    // Counts only rows selected across all their columns. They come in the order of the
    // selection's ranges, so they are sorted to compare with a plain list.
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

        // A key press and the row it should lead to. With -1 the row is not checked, as for Page
        // Down, whose reach depends on the table's height; the column and the selection still are.
        struct Step
        {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int row;
        };
        // The steps build on each other from row 2: End goes to 4, Home to 0, Down to 1, and Right
        // stays on row 1 instead of moving to the next column.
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
        // NoUpdate tells the selection model to leave the selection alone, so row 3 is selected
        // only if the table sees to it.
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

    // Shift extends the selection from row 0, where the focus put it, to row 1.
    QTest::keyClick(fixture.table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({0, 1}));
    // Ctrl with the arrows moves the cursor alone, to pick rows with Ctrl+Space.
    QTest::keyClick(fixture.table, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(fixture.table, Qt::Key_Down, Qt::ControlModifier);
    // Two steps down from row 1. Rows 0 and 1 stay selected, and row 3 is current without joining
    // them.
    EXPECT_EQ(fixture.currentRow(), 3);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({0, 1}));

    // Now nothing is selected, so the same kind of move as above, by the cursor alone, must select
    // the row it reaches.
    fixture.table->clearSelection();
    fixture.table->selectionModel()->setCurrentIndex(fixture.model.index(4, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(fixture.selectedRows(), QList<int>({4}));
}

// A table left open while the font grows and shrinks again, the application's
// or the window's: every row holds its text whole at each size, and at the
// first size again the rows are as high as at first.
TEST(RowTableViewTest, TheRowsFollowAChangeOfFontWhileTheTableIsOpen)
{
    // The application font is shared with the other tests, so the guard puts it back however this
    // one ends.
    const QFont original = QApplication::font();
    const auto restore = qScopeGuard([original] { QApplication::setFont(original); });
    for (const auto &[kind, make] : tableKinds) {
        for (const FontChangeWay &way : fontChangeWays) {
            SCOPED_TRACE(std::string(kind) + ", " + way.name);
            TableFixture fixture(make());
            // Rows that measure themselves are messages, as in the chat, one of
            // them wrapping onto several lines.
            if (qobject_cast<MeasuredRowsTableView *>(fixture.table)) {
                // The table is made the parent because a view doesn't own its delegate.
                fixture.table->setItemDelegate(new ChannelChatTableCellView(fixture.table));
                for (int row = 0; row < fixture.model.rowCount(); ++row) {
                    QStandardItem *message = fixture.model.item(row, 0);
                    message->setData(QStringLiteral("carol"), ChannelChatTableCellView::SenderRole);
                    message->setData(QStringLiteral("10:00"), ChannelChatTableCellView::TimeRole);
                    // Row 2 gets 220 characters, enough to wrap; the others stay on one line.
                    message->setData(row == 2 ? QString(QStringLiteral("many words ")).repeated(20)
                                              : QStringLiteral("Hello"),
                                     ChannelChatTableCellView::MessageRole);
                }
                // The message roles are set on column 0 only, so the other cells are hidden.
                fixture.table->setColumnHidden(1, true);
                fixture.table->setColumnHidden(2, true);
            }
            // Taken only after the delegate and the texts are in place, since both decide the
            // heights that the last check compares with.
            const QList<int> first = rowHeights(fixture.table);
            // Each scale is applied to the original font, not to the one before: the sizes are 3,
            // 1.5 and 1 times the original.
            for (const qreal scale : {3.0, 1.5, 1.0}) {
                setFontScale(&fixture.window, original, scale, way.by);
                // Lets pending layout and font events reach the table before its rows are
                // measured.
                QApplication::processEvents();
                SCOPED_TRACE("at " + std::to_string(scale) + " times the font");
                for (const QString &fault : rowsCutByTheirHeight(fixture.table))
                    ADD_FAILURE() << fault.toStdString();
            }
            // Rows that grew but never shrank would cut no text and pass the check above; this
            // comparison catches them.
            EXPECT_EQ(rowHeights(fixture.table), first);
            // The next table must be built, and its first heights taken, in the original font.
            QApplication::setFont(original);
        }
    }
}
