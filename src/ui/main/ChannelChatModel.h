#pragma once

#include "model/ChannelChatMessage.h"
#include "ui/main/SnapshotListModel.h"

#include <functional>

// The channel chat of the connected-server view: one row per message, drawn
// by ChannelChatTableCellView from its roles; the row's accessible text is the
// whole line (sender, message, time). A message the server refused says so
// after its time.
class ChannelChatModel : public SnapshotListModel<ChannelChatMessage>
{
public:
    using TimeFormatter = std::function<QString(const QDateTime &)>;

    explicit ChannelChatModel(TimeFormatter formatter, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The time, and why the server refused it when it did.
    QString timeText(const ChannelChatMessage &message) const;

    TimeFormatter m_formatter;
};
