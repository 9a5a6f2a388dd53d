/*
 * Holds a copy of the shown conversation's messages and turns each new list into the smallest
 * change it recognises: changed rows, appended rows or a full reset. data serves the cell's roles
 * from that copy, and the time text is made on request by the formatter given at construction, so
 * it is not stored and refreshTimes only has to signal.
 */
#include "ui/windows/PrivateMessagesModel.h"

#include "ui/common/ChannelChatTableCellView.h"

PrivateMessagesModel::PrivateMessagesModel(TimeFormatter formatter, QObject *parent)
    : QAbstractListModel(parent), m_formatter(std::move(formatter))
{
}

void PrivateMessagesModel::setMessages(const QList<PrivateChatMessage> &messages)
{
    const qsizetype previous = m_messages.size();
    // Compared by ID alone, so a message whose state changed still counts as the same row. Two
    // empty lists match as well, and nothing is emitted.
    bool sameMessages = messages.size() == previous;
    for (qsizetype i = 0; sameMessages && i < previous; ++i)
        sameMessages = messages.at(i).id == m_messages.at(i).id;
    if (sameMessages) {
        // A reset would take the screen reader off the row it reads.
        for (qsizetype i = 0; i < previous; ++i) {
            if (messages.at(i) == m_messages.at(i))
                continue;
            m_messages[i] = messages.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    bool appended = messages.size() >= previous;
    // Here the old rows must be equal in full, not just by ID: an insert signal would not tell the
    // view that an earlier row changed too.
    for (qsizetype i = 0; appended && i < previous; ++i)
        appended = messages.at(i) == m_messages.at(i);
    if (!appended) {
        beginResetModel();
        m_messages = messages;
        endResetModel();
        return;
    }
    if (messages.size() == previous)
        return;
    // Going from 2 messages to 3 inserts rows 2 to 2; the range is inclusive and must be announced
    // before the list changes.
    beginInsertRows(QModelIndex(), int(previous), int(messages.size() - 1));
    m_messages = messages;
    endInsertRows();
}

void PrivateMessagesModel::refreshTimes()
{
    // An empty list has no last row to name in the signal.
    if (!m_messages.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

int PrivateMessagesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant PrivateMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const PrivateChatMessage &message = m_messages.at(index.row());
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
        return QVariant();
    }
}

QString PrivateMessagesModel::timeText(const PrivateChatMessage &message) const
{
    // An empty formatter is allowed and gives an empty time; calling it would throw.
    const QString time = m_formatter ? m_formatter(message.receivedAt) : QString();
    if (!message.isUndelivered())
        return time;
    // Both values go into one arg() call, so a "%1" inside the server's reason is not replaced in
    // turn.
    return qtTrId("privateMessages.message.notDelivered").arg(time, message.deliveryError);
}
