#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

// A flat list of a session snapshot (chat messages, history entries) as a
// list model. A new list that only adds rows at the end inserts those rows; one
// that also lost rows at its start (the session keeps a bounded list) removes
// them and inserts the new ones; only any other change resets the model. A
// screen reader in the list keeps its place however the list grows.
template<typename T>
class SnapshotListModel : public QAbstractListModel
{
public:
    enum class Change { unchanged, appended, trimmedAndAppended, reset };

    using QAbstractListModel::QAbstractListModel;

    const QList<T> &items() const { return m_items; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    Change apply(const QList<T> &items)
    {
        const qsizetype oldCount = m_items.size();
        if (items.size() >= oldCount && std::equal(m_items.cbegin(), m_items.cend(), items.cbegin())) {
            if (items.size() == oldCount)
                return Change::unchanged;
            beginInsertRows(QModelIndex(), int(oldCount), int(items.size() - 1));
            m_items = items;
            endInsertRows();
            return Change::appended;
        }
        const qsizetype dropped = droppedFromStart(items);
        if (dropped > 0) {
            beginRemoveRows(QModelIndex(), 0, int(dropped - 1));
            m_items.remove(0, dropped);
            endRemoveRows();
            if (items.size() > m_items.size()) {
                beginInsertRows(QModelIndex(), int(m_items.size()), int(items.size() - 1));
                m_items = items;
                endInsertRows();
            } else {
                m_items = items;
            }
            return Change::trimmedAndAppended;
        }
        beginResetModel();
        m_items = items;
        endResetModel();
        return Change::reset;
    }

    // Starts over with the list (a model reset): nothing of the old rows,
    // their selection or the place in them is kept.
    void replaceAll(const QList<T> &items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    // Every row's data changed (the times are read anew); no reset.
    void refreshAll()
    {
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size() - 1)));
    }

private:
    // How many rows went from the start when the rest of the old list is the
    // start of the new one; 0 otherwise.
    qsizetype droppedFromStart(const QList<T> &items) const
    {
        if (items.isEmpty() || m_items.isEmpty())
            return 0;
        qsizetype start = -1;
        for (qsizetype i = 1; i < m_items.size(); ++i) {
            if (m_items.at(i).id == items.first().id) {
                start = i;
                break;
            }
        }
        if (start < 0)
            return 0;
        const qsizetype kept = m_items.size() - start;
        if (items.size() < kept || !std::equal(m_items.cbegin() + start, m_items.cend(), items.cbegin()))
            return 0;
        return start;
    }

    QList<T> m_items;
};
