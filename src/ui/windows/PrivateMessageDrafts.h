#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

// What the user typed to each peer and has not sent. The private-messages
// window comes and goes (closing it lets it go); the drafts stay with their
// conversations until sent or cleared. They hold for one connection only: a
// user id is the server's, and after a reconnection it may name someone else.
class PrivateMessageDrafts : public QObject
{
    Q_OBJECT
public:
    explicit PrivateMessageDrafts(QObject *parent = nullptr) : QObject(parent) {}

    // Empty when there is none, or it was written under another connection.
    QString text(const QUuid &connectionID, qint32 peerUserID) const;
    // Empty text drops the draft. A draft of a new connection drops those of the last.
    void setText(const QUuid &connectionID, qint32 peerUserID, const QString &text);
    void clear();
    bool isEmpty() const { return m_texts.isEmpty(); }

private:
    QUuid m_connectionID;
    QHash<qint32, QString> m_texts;
};
