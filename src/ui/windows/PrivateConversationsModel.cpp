/*
 * Feeds the conversation list from a copy of the session's conversations. setConversations decides
 * between a full reset and single-row updates; data then builds the text from the stored copy when
 * a view asks, one form for the eye and one for the screen reader. Rows follow the order of the
 * list passed in, so a row number also indexes that list.
 */
#include "ui/windows/PrivateConversationsModel.h"

namespace {

QString statusText(const PrivateConversation &conversation)
{
    return conversation.isPeerCurrentlyOnline ? qtTrId("privateMessages.conversation.online")
                                              : qtTrId("privateMessages.conversation.offline");
}

QString previewText(const PrivateConversation &conversation)
{
    // A last message with empty text counts as no preview, and the status stands in.
    if (!conversation.messages.isEmpty() && !conversation.messages.last().message.isEmpty())
        return conversation.messages.last().message;
    return statusText(conversation);
}

} // namespace

PrivateConversationsModel::PrivateConversationsModel(QObject *parent) : QAbstractListModel(parent) { }

void PrivateConversationsModel::setConversations(const QList<PrivateConversation> &conversations)
{
    // The sizes are compared first, which keeps both at(i) calls in range. A peer that moved,
    // joined or left makes the lists differ, as does one back under a new user ID.
    bool samePeers = conversations.size() == m_conversations.size();
    for (qsizetype i = 0; samePeers && i < conversations.size(); ++i)
        samePeers = conversations.at(i).peerUserID == m_conversations.at(i).peerUserID;
    if (!samePeers) {
        beginResetModel();
        m_conversations = conversations;
        endResetModel();
        return;
    }
    QList<int> changed;
    for (qsizetype i = 0; i < conversations.size(); ++i)
        if (!(conversations.at(i) == m_conversations.at(i)))
            changed.append(int(i));
    // The changed rows are found against the old list, and the new list is stored before the
    // signals, because views read data() when dataChanged arrives.
    m_conversations = conversations;
    for (int row : std::as_const(changed))
        emit dataChanged(index(row), index(row));
}

int PrivateConversationsModel::rowOf(qint32 peerUserID) const
{
    for (qsizetype row = 0; row < m_conversations.size(); ++row)
        if (m_conversations.at(row).peerUserID == peerUserID)
            return int(row);
    return -1;
}

QString PrivateConversationsModel::rowText(const PrivateConversation &conversation)
{
    const QString bullet = QStringLiteral(" \u2022 ");
    QString second = statusText(conversation);
    if (conversation.hasUnreadMessages)
        second += bullet + qtTrId("privateMessages.conversation.unread");
    // With an unread message "Hi", the second line reads: status, bullet, unread mark, bullet,
    // "Hi".
    second += bullet + previewText(conversation);
    return conversation.peerDisplayName + QLatin1Char('\n') + second;
}

QString PrivateConversationsModel::accessibleText(const PrivateConversation &conversation)
{
    QString text = conversation.peerDisplayName + QStringLiteral(", ") + statusText(conversation);
    if (conversation.hasUnreadMessages)
        text += QStringLiteral(", ") + qtTrId("privateMessages.conversation.unread");
    return text + QStringLiteral(", ") + previewText(conversation);
}

int PrivateConversationsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_conversations.size());
}

QVariant PrivateConversationsModel::data(const QModelIndex &index, int role) const
{
    // Rejects an invalid index or a row past the end before at() would assert on it.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const PrivateConversation &conversation = m_conversations.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return rowText(conversation);
    case Qt::AccessibleTextRole:
        return accessibleText(conversation);
    default:
        return QVariant();
    }
}
