/*
 * Keeps the records the table shows and turns each new list into row changes matched by id, so
 * that persistent indexes stay with their servers. The steps of setRecords build on one another:
 * the reordering needs the vanished rows gone, the insertions need the kept rows in their final
 * order, and the last comparison needs both lists to agree row by row. Cell, header and spoken
 * texts are made on demand from m_records and the current translation.
 */
#include "ui/main/SavedServersTableModel.h"

#include <QHash>
#include <QSet>

namespace {
// Stops at the first id met twice; an empty list has no duplicates.
bool hasDuplicateIDs(const QList<SavedServerRecord> &records)
{
    QSet<QUuid> seen;
    for (const SavedServerRecord &record : records) {
        if (seen.contains(record.id))
            return true;
        seen.insert(record.id);
    }
    return false;
}
} // namespace

SavedServersTableModel::SavedServersTableModel(QObject *parent) : QAbstractTableModel(parent) {}

QString SavedServersTableModel::identifier(Column column)
{
    switch (column) {
    case Column::name:
        return QStringLiteral("name");
    case Column::host:
        return QStringLiteral("host");
    case Column::tcp:
        return QStringLiteral("tcp");
    case Column::udp:
        return QStringLiteral("udp");
    case Column::secure:
        return QStringLiteral("secure");
    }
    return QString();
}

void SavedServersTableModel::setRecords(const QList<SavedServerRecord> &records)
{
    // Matching by id needs each id once on both sides. The old rows are tested too, because an
    // earlier reset may have put duplicates into m_records.
    if (hasDuplicateIDs(records) || hasDuplicateIDs(m_records)) {
        beginResetModel();
        m_records = records;
        endResetModel();
        return;
    }

    QSet<QUuid> newIDs;
    for (const SavedServerRecord &record : records)
        newIDs.insert(record.id);
    // Runs from the last row up, so that a removal does not shift the rows still to be looked at.
    for (int row = int(m_records.size()) - 1; row >= 0; --row) {
        if (newIDs.contains(m_records.at(row).id))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_records.removeAt(row);
        endRemoveRows();
    }

    QSet<QUuid> keptIDs;
    for (const SavedServerRecord &record : std::as_const(m_records))
        keptIDs.insert(record.id);
    // Holds the same ids as m_records does now, but in the new order and with the new contents.
    QList<SavedServerRecord> keptInNewOrder;
    for (const SavedServerRecord &record : records) {
        if (keptIDs.contains(record.id))
            keptInNewOrder.append(record);
    }
    moveToOrderOf(keptInNewOrder);

    // What is left now is the new list without its new rows, in the same
    // order, so each new row goes in at its final position.
    for (int row = 0; row < records.size(); ++row) {
        if (keptIDs.contains(records.at(row).id))
            continue;
        // With A and C kept and A, B, C wanted, B goes in at row 1 and pushes C to row 2, where it
        // belongs.
        beginInsertRows(QModelIndex(), row, row);
        m_records.insert(row, records.at(row));
        endInsertRows();
    }

    // Both lists now have the same id in each row, so a difference here is one of contents, and
    // only such rows are announced.
    for (int row = 0; row < records.size(); ++row) {
        if (m_records.at(row) == records.at(row))
            continue;
        m_records[row] = records.at(row);
        emit dataChanged(index(row, 0), index(row, columnCountValue - 1));
    }
}

// Expects target to hold exactly the ids of m_records, each once; only its order is used.
void SavedServersTableModel::moveToOrderOf(const QList<SavedServerRecord> &target)
{
    bool sameOrder = true;
    for (int row = 0; row < target.size(); ++row) {
        if (m_records.at(row).id != target.at(row).id) {
            sameOrder = false;
            break;
        }
    }
    if (sameOrder)
        return;

    // Sent before the persistent indexes are read, since a listener such as a selection model may
    // create its own in answer.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<QUuid, int> newRows;
    for (int row = 0; row < target.size(); ++row)
        newRows.insert(target.at(row).id, row);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before) {
        // m_records is still in the old order here, so the old row leads to the id and the id to
        // the new row. Going from A, B, C to C, A, B, an index on row 0 moves to row 1.
        const int row = newRows.value(m_records.at(index.row()).id);
        after.append(this->index(row, index.column()));
    }
    // Contents are brought up to date afterwards, row by row.
    QList<SavedServerRecord> reordered(target.size());
    for (const SavedServerRecord &record : std::as_const(m_records))
        reordered[newRows.value(record.id)] = record;
    m_records = reordered;
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Gives the first row with this id, or none.
std::optional<int> SavedServersTableModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).id == id)
            return row;
    }
    return std::nullopt;
}

QString SavedServersTableModel::accessibleText(const SavedServerRecord &record)
{
    //: A saved server read as one row: name, host, TCP port, UDP port, and
    //: whether the connection is encrypted.
    return qtTrId("savedServers.row.accessibleText")
        .arg(record.name, record.host, QString::number(record.tcpPort), QString::number(record.udpPort),
             record.encrypted ? qtTrId("savedServers.row.encrypted") : qtTrId("savedServers.row.notEncrypted"));
}

QString SavedServersTableModel::cellText(const SavedServerRecord &record, int column)
{
    switch (static_cast<Column>(column)) {
    case Column::name:
        return record.name;
    case Column::host:
        return record.host;
    case Column::tcp:
        return QString::number(record.tcpPort);
    case Column::udp:
        return QString::number(record.udpPort);
    case Column::secure:
        return record.encrypted ? qtTrId("savedServers.secure.yes") : qtTrId("savedServers.secure.no");
    }
    // Reached only by a column number outside the enum.
    return QString();
}

int SavedServersTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: only the invisible root has rows, so a valid parent reports none.
    return parent.isValid() ? 0 : int(m_records.size());
}

int SavedServersTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCountValue;
}

QVariant SavedServersTableModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes of another model or outside the table, so the row can be used below
    // without a range check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const SavedServerRecord &record = m_records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(record, index.column());
    case Qt::AccessibleTextRole:
        // Every cell speaks for its whole row: the row is what the user acts on.
        return accessibleText(record);
    default:
        return QVariant();
    }
}

QVariant SavedServersTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCountValue)
        return QVariant();
    switch (static_cast<Column>(section)) {
    case Column::name:
        return qtTrId("savedServers.column.name");
    case Column::host:
        return qtTrId("savedServers.column.host");
    case Column::tcp:
        return qtTrId("savedServers.column.tcp");
    case Column::udp:
        return qtTrId("savedServers.column.udp");
    case Column::secure:
        return qtTrId("savedServers.column.secure");
    }
    return QVariant();
}

Qt::ItemFlags SavedServersTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
