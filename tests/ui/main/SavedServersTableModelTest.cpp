/*
 * Checks the two parts behind the rows of the saved-servers list: the sorting of records and the
 * table model that shows them. The sorting tests run a table of cases through one function and
 * compare names. The model tests pass whole lists to setRecords and watch, through signal spies
 * and a selection model, how the difference to the previous list is announced. That matters
 * because a selection survives moves and inserts but not a model reset.
 */
#include "ui/main/SavedServersDisplayOrder.h"
#include "ui/main/SavedServersTableModel.h"
#include "SavedServersTestSupport.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Each call makes a new identifier, so records with equal names are still different servers. A
// test that needs the same server twice has to keep and copy the record.
SavedServerRecord server(const QString &name, int tcpPort = 10333, const QString &host = QStringLiteral("h"),
                         int udpPort = 10333)
{
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = name;
    record.host = host;
    record.tcpPort = tcpPort;
    record.udpPort = udpPort;
    return record;
}

QStringList namesOf(const QList<SavedServerRecord> &records)
{
    QStringList names;
    for (const SavedServerRecord &record : records)
        names << record.name;
    return names;
}

} // namespace

// Descending is not ascending reversed: by name the store order b, A, a gives A, a, b upwards and
// b, A, a downwards, with A before a both times. Only the manual order is truly reversed.
TEST(SavedServersDisplayOrder, SortsByEachFieldAndKeepsStoreOrderForEqualKeys)
{
    // Store order matters: it breaks every tie, in both directions.
    const QList<SavedServerRecord> byName = {server("b"), server("A"), server("a")};
    // Sorted as text, 10333 would come before 9; the expected order starts with nine, so the ports
    // are compared as numbers.
    const QList<SavedServerRecord> byPort = {server("first", 10333), server("nine", 9), server("second", 10333),
                                             server("big", 20000)};
    // The second and third hosts differ in case alone and count as equal, so y stays before z.
    const QList<SavedServerRecord> byHost = {server("x", 1, "Zeta.example"), server("y", 1, "alpha.example"),
                                             server("z", 1, "ALPHA.example")};
    QList<SavedServerRecord> byUdp = {server("u1", 1, "h", 500), server("u2", 1, "h", 40), server("u3", 1, "h", 500)};

    struct Case
    {
        const char *label;
        QList<SavedServerRecord> store;
        SavedServersSortField field;
        bool ascending;
        QStringList expected;
    } cases[] = {
        {"name ascending, case-insensitive", byName, SavedServersSortField::name, true, {"A", "a", "b"}},
        {"name descending keeps A before a", byName, SavedServersSortField::name, false, {"b", "A", "a"}},
        {"tcp ascending is numeric", byPort, SavedServersSortField::tcpPort, true, {"nine", "first", "second", "big"}},
        {"tcp descending keeps ties in store order", byPort, SavedServersSortField::tcpPort, false,
         {"big", "first", "second", "nine"}},
        {"host ascending", byHost, SavedServersSortField::host, true, {"y", "z", "x"}},
        {"udp descending", byUdp, SavedServersSortField::udpPort, false, {"u1", "u3", "u2"}},
        {"manual ascending is the store", byPort, SavedServersSortField::manual, true,
         {"first", "nine", "second", "big"}},
        {"manual descending is the store reversed", byPort, SavedServersSortField::manual, false,
         {"big", "second", "nine", "first"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(namesOf(SavedServersDisplayOrder::sorted(c.store, {c.field, c.ascending})), c.expected);
    }
}

// The model is declared first because the other members take its address; it is also destroyed
// last, after everything that watches it.
class SavedServersTableModelTest : public ::testing::Test
{
protected:
    SavedServersTableModel model;
    // Follows the model's signals through every test and aborts the run as soon as they do not
    // match the rows.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QItemSelectionModel selection{&model};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy inserts{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removals{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy changes{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy layouts{&model, &QAbstractItemModel::layoutChanged};
};

TEST_F(SavedServersTableModelTest, ShowsFiveColumnsAndReadsEachRowAsOneSentence)
{
    // The two ports differ, so swapped TCP and UDP columns would show.
    SavedServerRecord secure = server("Home", 10333, "tt.example", 10334);
    secure.encrypted = true;
    model.setRecords({secure, server("Work", 9)});

    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 5);
    const QStringList headers = {model.headerData(0, Qt::Horizontal).toString(),
                                 model.headerData(4, Qt::Horizontal).toString()};
    EXPECT_EQ(headers, QStringList({qtTrId("savedServers.column.name"), qtTrId("savedServers.column.secure")}));
    EXPECT_EQ(model.index(0, 1).data().toString(), "tt.example");
    EXPECT_EQ(model.index(0, 2).data().toString(), "10333");
    EXPECT_EQ(model.index(0, 3).data().toString(), "10334");
    EXPECT_EQ(model.index(0, 4).data().toString(), qtTrId("savedServers.secure.yes"));
    EXPECT_EQ(model.index(1, 4).data().toString(), qtTrId("savedServers.secure.no"));
    // The sentence is the same from any column: it is asked of the UDP column here and of the name
    // column below.
    EXPECT_EQ(model.index(0, 3).data(Qt::AccessibleTextRole).toString(),
              "Home, tt.example, TCP port 10333, UDP port 10334, encrypted");
    EXPECT_EQ(model.index(1, 0).data(Qt::AccessibleTextRole).toString(),
              "Work, h, TCP port 9, UDP port 10333, not encrypted");
    EXPECT_EQ(SavedServersTableModel::identifier(SavedServersTableModel::Column::tcp), "tcp");
}

// Each setRecords call is compared with the list before it, and servers are matched by identifier.
// The steps build on each other, so the rows and the selection at the end depend on all the
// earlier calls.
TEST_F(SavedServersTableModelTest, ChangesArriveAsInsertsRemovalsMovesAndRowUpdatesNeverAsAReset)
{
    const SavedServerRecord a = server("a"), b = server("b"), c = server("c");
    model.setRecords({a, b, c});
    // How the first filling is announced is not judged, so its signals are dropped.
    resets.clear();
    inserts.clear();

    // Re-sorting moves rows; the selected server stays selected.
    selection.select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    model.setRecords({c, b, a});
    EXPECT_EQ(layouts.count(), 1);
    ASSERT_EQ(selection.selectedRows().size(), 1);
    // The middle row stays in the middle when three rows are reversed, so this alone proves
    // little. The next step selects c at row 0 and expects it at row 2.
    EXPECT_EQ(selection.selectedRows().constFirst().row(), 1);
    selection.select(model.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    model.setRecords({a, b, c});
    EXPECT_EQ(selection.selectedRows().constFirst().row(), 2);

    // One new server: one inserted row, at its place.
    const SavedServerRecord d = server("d");
    model.setRecords({a, d, b, c});
    ASSERT_EQ(inserts.count(), 1);
    // Argument 1 of rowsInserted is the first new row: d comes between a and b, at row 1.
    EXPECT_EQ(inserts.constFirst().at(1).toInt(), 1);
    EXPECT_EQ(namesOf(model.records()), QStringList({"a", "d", "b", "c"}));

    // One changed server: that row alone.
    SavedServerRecord renamed = b;
    renamed.name = QStringLiteral("b2");
    changes.clear();
    model.setRecords({a, d, renamed, c});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.constFirst().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(model.index(2, 0).data().toString(), "b2");

    // Removal, addition and a move at once.
    const SavedServerRecord e = server("e");
    model.setRecords({c, e, a});
    EXPECT_EQ(namesOf(model.records()), QStringList({"c", "e", "a"}));
    // The list was a, d, b2, c. Both d and b2 go, each with its own signal although they are
    // neighbours; e comes in, and a and c change places.
    EXPECT_EQ(removals.count(), 2);
    EXPECT_EQ(resets.count(), 0);
    // The selection was put on c earlier and has followed it through all the changes.
    EXPECT_EQ(selection.selectedRows().constFirst().row(), 0);
    EXPECT_EQ(model.rowOf(e.id), 1);
    EXPECT_FALSE(model.rowOf(b.id).has_value());
}
