/*
 * Tests the accessibility elements that AccessibleItemRows::install gives a tree, table or list
 * view, with one child element per displayed row. TreeFixture builds a model and a view, installs
 * a function that offers actions for a row, and records the row of each action that runs, so a
 * test can change the view or model and compare what QAccessible answers next. The table and list
 * views are installed without such a function. The last test checks how the child numbers in Qt's
 * own notifications are turned into row numbers.
 */
#include "ui/common/AccessibleItemRows.h"

#include "audio/QtTestPrinters.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The item has no owner yet, so the caller must append it to a model or a parent item, which then
// deletes it. Without an accessible text the role stays unset, and the tests expect the row to be
// named by its display text.
QStandardItem *item(const QString &text, const QString &accessibleText = QString())
{
    auto *result = new QStandardItem(text);
    if (!accessibleText.isEmpty())
        result->setData(accessibleText, Qt::AccessibleTextRole);
    return result;
}

// Lobby (ann, bob, Music (carol), Empty), Secret.
struct TreeFixture
{
    // Declared before the view so that it is destroyed after it, because the view points to the
    // model without owning it.
    QStandardItemModel model;
    QTreeView view;
    // Persistent indexes keep naming the same item when rows are inserted or removed between the
    // action and the comparison.
    QList<QPersistentModelIndex> triggered;

    TreeFixture()
    {
        // The two texts differ on purpose: the element's name has to be "Lobby (2/3)", while the
        // action below is built from the display text and reads "Open Lobby".
        QStandardItem *lobby = item(QStringLiteral("Lobby"), QStringLiteral("Lobby (2/3)"));
        lobby->appendRow(item(QStringLiteral("ann")));
        lobby->appendRow(item(QStringLiteral("bob")));
        QStandardItem *music = item(QStringLiteral("Music"));
        music->appendRow(item(QStringLiteral("carol")));
        lobby->appendRow(music);
        lobby->appendRow(item(QStringLiteral("Empty")));
        model.appendRow(lobby);
        model.appendRow(item(QStringLiteral("Secret")));
        view.setHeaderHidden(true);
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The function keeps the fixture's address, so the fixture must stay where it was
        // constructed for as long as actions can run.
        AccessibleItemRows::install(&view, [this](const QModelIndex &index) {
            // The actions run after this call has returned, and a plain QModelIndex is not meant
            // to be kept that long.
            const QPersistentModelIndex row(index);
            QList<AccessibleItemRows::Action> actions;
            actions.append({QStringLiteral("Open ") + index.data().toString(),
                            [this, row] { triggered.append(row); }});
            // Only rows below another row can be muted, so Lobby has one action and bob has two.
            if (index.parent().isValid())
                actions.append({QStringLiteral("Mute"), [this, row] { triggered.append(row); }});
            return actions;
        });
        view.resize(300, 400);
        view.show();
    }

    QAccessibleInterface *rows() { return QAccessible::queryAccessibleInterface(&view); }

    // The names come in child order, which is the order on screen from top to bottom. Rows inside
    // a collapsed branch are not children and do not appear.
    QStringList names()
    {
        QStringList result;
        QAccessibleInterface *tree = rows();
        for (int i = 0; i < tree->childCount(); ++i)
            result.append(tree->child(i)->text(QAccessible::Name));
        return result;
    }
};

} // namespace

TEST(AccessibleItemRowsTest, TreeRowsAreDisplayedRowsWithTheirTextLevelAndExpansion)
{
    TreeFixture fixture;
    QAccessibleInterface *tree = fixture.rows();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    // Nothing is expanded yet, so only the two top-level rows count.
    EXPECT_EQ(fixture.names(), QStringList({QStringLiteral("Lobby (2/3)"), QStringLiteral("Secret")}));

    const QModelIndex lobby = fixture.model.index(0, 0);
    fixture.view.expand(lobby);
    // Music is row 2 below Lobby. Its own branch has to be opened too, or carol would stay hidden.
    fixture.view.expand(fixture.model.index(2, 0, lobby));
    EXPECT_EQ(fixture.names(), QStringList({QStringLiteral("Lobby (2/3)"), QStringLiteral("ann"), QStringLiteral("bob"),
                                            QStringLiteral("Music"), QStringLiteral("carol"), QStringLiteral("Empty"),
                                            QStringLiteral("Secret")}));

    // Levels start at 1 for a top-level row. A row is expandable only if it has children, so
    // "Empty" is not.
    struct Expected
    {
        int level;
        bool expandable;
        bool expanded;
    };
    // In display order: Lobby, ann, bob, Music, carol, Empty, Secret. For example, carol is at
    // level 3, below Music at 2 and Lobby at 1.
    const QList<Expected> expected = {{1, true, true},  {2, false, false}, {2, false, false}, {2, true, true},
                                      {3, false, false}, {2, false, false}, {1, false, false}};
    // Stops the test on a wrong count, since the loop would otherwise use a null child or leave
    // rows unchecked.
    ASSERT_EQ(tree->childCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QAccessibleInterface *row = tree->child(i);
        SCOPED_TRACE(row->text(QAccessible::Name).toStdString());
        EXPECT_EQ(row->role(), QAccessible::TreeItem);
        EXPECT_EQ(row->parent(), tree);
        EXPECT_EQ(tree->indexOfChild(row), i);
        EXPECT_EQ(AccessibleItemRows::levelOfRow(row), expected[i].level);
        EXPECT_EQ(bool(row->state().expandable), expected[i].expandable);
        EXPECT_EQ(bool(row->state().expanded), expected[i].expanded);
        // Collapsed is not simply the opposite of expanded: a row without children, such as ann,
        // is neither.
        EXPECT_EQ(bool(row->state().collapsed), expected[i].expandable && !expected[i].expanded);
    }

    // The same row keeps its element across a collapse elsewhere.
    QAccessibleInterface *secret = tree->child(6);
    // This hides only carol: seven rows become six, Secret moves from 6 to 5, and Music stays at
    // 3.
    fixture.view.collapse(fixture.model.index(2, 0, lobby));
    EXPECT_EQ(tree->childCount(), 6);
    EXPECT_EQ(tree->child(5), secret);
    EXPECT_TRUE(tree->child(3)->state().collapsed);
}

TEST(AccessibleItemRowsTest, ActionsActOnTheirOwnRowWhateverIsSelected)
{
    TreeFixture fixture;
    const QModelIndex lobby = fixture.model.index(0, 0);
    fixture.view.expandAll();
    const QModelIndex bob = fixture.model.index(1, 0, lobby);
    // The current row is ann while the action is run on bob, so an action that followed the
    // current row would record the wrong item.
    fixture.view.setCurrentIndex(fixture.model.index(0, 0, lobby));

    QAccessibleInterface *bobRow = fixture.rows()->child(2);
    ASSERT_EQ(AccessibleItemRows::indexOfRow(bobRow), bob);
    QAccessibleActionInterface *actions = bobRow->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList({QStringLiteral("Open bob"), QStringLiteral("Mute")}));
    EXPECT_EQ(fixture.rows()->child(0)->actionInterface()->actionNames(), QStringList({QStringLiteral("Open Lobby")}));

    actions->doAction(QStringLiteral("Mute"));
    actions->doAction(QStringLiteral("No such action"));
    // One entry shows both that Mute ran once and that the unknown name ran nothing.
    ASSERT_EQ(fixture.triggered.size(), 1);
    EXPECT_EQ(fixture.triggered.first(), QPersistentModelIndex(bob));
    EXPECT_EQ(fixture.view.currentIndex(), fixture.model.index(0, 0, lobby));
    EXPECT_EQ(AccessibleItemRows::actions(&fixture.view, bob).size(), 2);
}

TEST(AccessibleItemRowsTest, RemovedRowsLoseTheirElementsAndTheRestRenumber)
{
    TreeFixture fixture;
    fixture.view.expandAll();
    QAccessibleInterface *tree = fixture.rows();
    ASSERT_EQ(tree->childCount(), 7);
    // The id is kept instead of the pointer because the element goes away with its row: an id can
    // still be looked up and then gives null, but the old pointer could not be used.
    const QAccessible::Id bobID = QAccessible::uniqueId(tree->child(2));
    QAccessibleInterface *secret = tree->child(6);

    // Removes bob, the second child of Lobby, so Music moves from 3 to 2 and Secret from 6 to 5.
    fixture.model.item(0)->removeRow(1);
    EXPECT_EQ(QAccessible::accessibleInterface(bobID), nullptr);
    EXPECT_EQ(tree->childCount(), 6);
    EXPECT_EQ(tree->child(5), secret);
    EXPECT_EQ(tree->indexOfChild(secret), 5);
    EXPECT_EQ(fixture.names().at(2), QStringLiteral("Music"));

    fixture.model.clear();
    EXPECT_EQ(tree->childCount(), 0);
    EXPECT_EQ(tree->child(0), nullptr);
}

TEST(AccessibleItemRowsTest, TableAndListRowsAreOneElementWithTheWholeRowText)
{
    QStandardItemModel model(0, 3);
    model.appendRow({item(QStringLiteral("Home")), item(QStringLiteral("example.org")), item(QStringLiteral("10333"))});
    // The accessible text of the first column stands for the whole row, so "w.test" is not added
    // to the name.
    model.appendRow({item(QStringLiteral("Work"), QStringLiteral("Work server, reachable")), item(QStringLiteral("w.test")),
                     item(QString())});
    QTableView table;
    // Qt's stock element is made first: the install replaces it.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&table), nullptr);
    table.setModel(&model);
    // The hidden third column must stay out of the name: the first row reads "Home, example.org"
    // without "10333".
    table.setColumnHidden(2, true);
    AccessibleItemRows::install(&table);
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(&table);
    EXPECT_EQ(rows->role(), QAccessible::List);
    ASSERT_EQ(rows->childCount(), 2);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name), QStringLiteral("Home, example.org"));
    EXPECT_EQ(rows->child(1)->text(QAccessible::Name), QStringLiteral("Work server, reachable"));
    EXPECT_EQ(rows->child(0)->role(), QAccessible::ListItem);
    EXPECT_TRUE(rows->child(0)->actionInterface()->actionNames().isEmpty());

    table.selectRow(1);
    EXPECT_FALSE(rows->child(0)->state().selected);
    EXPECT_TRUE(rows->child(1)->state().selected);

    // A list view shows only the first column of the same model, so the name is "Home" alone.
    QListView list;
    list.setModel(&model);
    AccessibleItemRows::install(&list);
    QAccessibleInterface *listRows = QAccessible::queryAccessibleInterface(&list);
    ASSERT_EQ(listRows->childCount(), 2);
    EXPECT_EQ(listRows->child(0)->text(QAccessible::Name), QStringLiteral("Home"));
}

TEST(AccessibleItemRowsTest, ViewNotificationsReachTheRowTheKeyboardIsOn)
{
    TreeFixture fixture;
    fixture.view.expandAll();
    // Makes Music the current row, which is displayed row 3 after Lobby, ann and bob. The focus
    // case below expects that number.
    fixture.view.setCurrentIndex(fixture.model.index(2, 0, fixture.model.index(0, 0)));

    // Qt's tree numbers its notifications by its stock cell layout: the header
    // first, then one cell per column of each displayed row; its table adds a
    // row header before each row and a corner before the column headers.
    QStandardItemModel model(0, 2);
    model.appendRow({item(QStringLiteral("a")), item(QStringLiteral("b"))});
    model.appendRow({item(QStringLiteral("c")), item(QStringLiteral("d"))});
    QTableView table;
    table.setModel(&model);
    AccessibleItemRows::install(&table);
    // This table never gets the install, so even a number that is valid for the other table must
    // give -1.
    QTableView stranger;
    stranger.setModel(&model);

    struct Case
    {
        QAbstractItemView *view;
        QAccessible::Event type;
        int stockChild;
        int expectedRow;
    };
    // In the table each line takes three numbers: 0 to 2 are the corner and column headers, 3 to 5
    // are row 0, and 6 to 8 are row 1, where 6 is the row header and 7 and 8 are cells. The tree
    // has seven rows in one column, so 99 lies past its end.
    const QList<Case> cases = {
        {&fixture.view, QAccessible::Focus, 4, 3},            // the current row, whatever number came
        {&fixture.view, QAccessible::SelectionAdd, 5, 4},     // (4 + 1) * 1 column
        {&fixture.view, QAccessible::SelectionRemove, 0, -1}, // the header
        {&fixture.view, QAccessible::Selection, 99, -1},
        {&table, QAccessible::SelectionAdd, 7, 1}, // (1 + 1) * (2 + 1) + 0 + 1
        {&table, QAccessible::SelectionAdd, 8, 1},
        {&table, QAccessible::SelectionAdd, 6, -1}, // the row header of row 1
        {&stranger, QAccessible::SelectionAdd, 7, -1},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(AccessibleItemRows::rowForViewNotification(testCase.view, testCase.type, testCase.stockChild),
                  testCase.expectedRow)
            << testCase.stockChild;
}
