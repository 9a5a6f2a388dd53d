#pragma once

#include "model/SavedServerRecord.h"

#include <QAbstractTableModel>
#include <QList>
#include <optional>

// The rows of the saved-servers table: one saved server per row, five columns.
// New contents are applied as removals, moves, insertions and changed rows
// rather than a reset, so the view keeps its selection and the screen reader
// its place when the list is re-sorted or one server changes.
class SavedServersTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Column { name, host, tcp, udp, secure };
    static constexpr int columnCountValue = 5;

    explicit SavedServersTableModel(QObject *parent = nullptr);

    // The column's identifier ("name", "host", "tcp", "udp", "secure").
    static QString identifier(Column column);

    void setRecords(const QList<SavedServerRecord> &records);
    const QList<SavedServerRecord> &records() const { return m_records; }
    std::optional<int> rowOf(const QUuid &id) const;

    // The row as one sentence, for the screen reader.
    static QString accessibleText(const SavedServerRecord &record);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    static QString cellText(const SavedServerRecord &record, int column);
    void moveToOrderOf(const QList<SavedServerRecord> &target);

    QList<SavedServerRecord> m_records;
};
