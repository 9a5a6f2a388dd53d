/*
 * Turns each history entry into one line of text, for display and screen reader alike, on top of
 * the list kept by SnapshotListModel.
 */
#include "ui/main/SessionHistoryModel.h"

SessionHistoryModel::SessionHistoryModel(TimeFormatter formatter, QObject *parent)
    : SnapshotListModel<SessionHistoryEntry>(parent), m_formatter(std::move(formatter))
{
}

QString SessionHistoryModel::line(const SessionHistoryEntry &entry) const
{
    // The time is formatted at each read, so refreshAll() is enough to show it in a new format.
    // The formatter must not be empty, as calling an empty std::function throws.
    return QStringLiteral("%1, %2").arg(entry.message, m_formatter(entry.timestamp));
}

QVariant SessionHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return line(items().at(index.row()));
    default:
        return {};
    }
}

Qt::ItemFlags SessionHistoryModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
