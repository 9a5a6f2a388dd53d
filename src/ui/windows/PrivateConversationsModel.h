#pragma once

#include "model/PrivateConversation.h"

#include <QAbstractListModel>
#include <QList>

// The private conversations, one two-line row each: the peer, then the
// online state, unread mark and the last message. While the peers stay the
// same in the same order, only the rows that changed are redrawn.
class PrivateConversationsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PrivateConversationsModel(QObject *parent = nullptr);

    void setConversations(const QList<PrivateConversation> &conversations);
    const QList<PrivateConversation> &conversations() const { return m_conversations; }
    int rowOf(qint32 peerUserID) const;

    static QString rowText(const PrivateConversation &conversation);
    static QString accessibleText(const PrivateConversation &conversation);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<PrivateConversation> m_conversations;
};
