/*
 * Checks how a table's width is shared out among its columns, first as plain arithmetic on lists
 * of widths, then in a real QTableView. The second part uses a fixture that installs the column
 * rules on a small table, resizes the view and lets the posted layout work finish before it
 * measures. The order matters there: a width read before settle() may still be the old one.
 */
#include "ui/common/TableColumns.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Column 0 is the name, which takes what is left.
TEST(TableColumnsTest, SharesSpareWidthWithTheColumnsThatCutTheirTextFirst)
{
    struct Case
    {
        const char *what;
        int room;
        // The first three lists go to share() as they stand, one entry per column. The expected
        // widths add up to the room in the cases below: with 400, the least widths take 250, and
        // the 150 left is split 2 to 1 because the columns lack 200 and 100.
        QList<int> least, content, own, expected;
    };
    const QList<Case> cases{
        {"room for all: the cut column gets its content, the name the rest",
         1000, {120, 220, 40}, {100, 400, 40}, {0, 220, 40}, {560, 400, 40}},
        {"a column of its own width wider than its content gives way to a cut name",
         300, {100, 90, 40}, {500, 90, 40}, {0, 160, 40}, {170, 90, 40}},
        {"two cut columns share the little there is in proportion to what each lacks",
         400, {100, 100, 50}, {300, 200, 50}, {0, 100, 50}, {200, 150, 50}},
        {"no cut text: columns come up to their own width before the name grows",
         600, {100, 90, 40}, {100, 90, 40}, {0, 160, 40}, {400, 160, 40}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TableColumns::share(c.room, 0, c.least, c.content, c.own), c.expected) << c.what;
}

struct Table
{
    QStandardItemModel model{0, 3};
    QTableView view;

    Table()
    {
        model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("By")});
        model.appendRow({new QStandardItem(QStringLiteral("A file name long enough to be cut somewhere")),
                         new QStandardItem(QStringLiteral("1.5 Ko")), new QStandardItem(QStringLiteral("ann"))});
        view.setModel(&model);
        TableColumns::install(&view, 0, {280, TableColumns::fitContent, 160});
        view.resize(700, 300);
        view.show();
        settle();
    }

    void settle()
    {
        // Handling one layout request can post another, so a single pass might stop halfway.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    int content(int column) const
    {
        // QTableView makes sizeHintForColumn() protected while the base class has it public, hence
        // the cast. The header's hint counts too, since its label may be wider than the cells.
        return qMax(static_cast<const QAbstractItemView &>(view).sizeHintForColumn(column),
                    view.horizontalHeader()->sectionSizeHint(column));
    }
};

TEST(TableColumnsTest, OnlyTheUsersOwnResizeKeepsAColumnsWidth)
{
    Table table;
    QHeaderView *header = table.view.horizontalHeader();
    // The window's own settings change section sizes too: they are no choice of the user's.
    header->setMinimumSectionSize(60);
    // Too narrow for the long name, so the last column has to come down from its own 160 to its
    // content.
    table.view.resize(320, 300);
    table.settle();
    EXPECT_GE(header->sectionSize(1), table.content(1));
    EXPECT_EQ(header->sectionSize(2), table.content(2)) << "the uploader gives its spare width to the cut name";

    // A drag on the header: that width stays, whatever the table's width.
    table.view.resize(700, 300);
    table.settle();
    // The resize happens between press and release, so it arrives with the button held, as in a
    // real drag.
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    header->resizeSection(2, 230);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    table.settle();
    // A new table width makes the columns be shared out again; 230 has to survive that.
    table.view.resize(650, 300);
    table.settle();
    EXPECT_EQ(header->sectionSize(2), 230);
}

} // namespace
