#pragma once

#include "model/SessionHistoryEntry.h"
#include "ui/main/SnapshotListModel.h"

#include <functional>

// The session history of the connected-server view: one row per entry, its
// line (and accessible text) the entry's message, ", " and its time.
class SessionHistoryModel : public SnapshotListModel<SessionHistoryEntry>
{
public:
    using TimeFormatter = std::function<QString(const QDateTime &)>;

    explicit SessionHistoryModel(TimeFormatter formatter, QObject *parent = nullptr);

    QString line(const SessionHistoryEntry &entry) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TimeFormatter m_formatter;
};
