/*
 * Serves chat rows to a view: data() works out each role on request from the row's message in
 * items(), so no display text is stored here. The time role and the accessible text both go
 * through timeText(), so a refusal is shown and read out in the same words.
 */
#include "ui/main/ChannelChatModel.h"

#include "ui/common/ChannelChatTableCellView.h"

ChannelChatModel::ChannelChatModel(TimeFormatter formatter, QObject *parent)
    : SnapshotListModel<ChannelChatMessage>(parent), m_formatter(std::move(formatter))
{
}

QVariant ChannelChatModel::data(const QModelIndex &index, int role) const
{
    // Guards items().at() below against a row out of range; an index with a parent is refused too,
    // as the list is flat.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChannelChatMessage &message = items().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case ChannelChatTableCellView::MessageRole:
        return message.message;
    case ChannelChatTableCellView::SenderRole:
        return ChannelChatTableCellView::senderText(message.isOwnMessage, message.senderDisplayName);
    case ChannelChatTableCellView::TimeRole:
        return timeText(message);
    case Qt::AccessibleTextRole:
        return ChannelChatTableCellView::accessibilityLabel(message, timeText(message));
    default:
        return {};
    }
}

Qt::ItemFlags ChannelChatModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QString ChannelChatModel::timeText(const ChannelChatMessage &message) const
{
    const QString time = m_formatter(message.receivedAt);
    if (!message.isUndelivered())
        return time;
    // Both values go in with one arg() call, so a "%1" inside the error text is left as it stands.
    return qtTrId("connectedServer.chat.message.notDelivered").arg(time, message.deliveryError);
}
