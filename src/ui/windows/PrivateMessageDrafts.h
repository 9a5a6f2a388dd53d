#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

struct ConnectedServerSession;

// What the user typed to each peer and has not sent, by conversation. The
// private-messages window comes and goes (closing it lets it go); the drafts
// stay with their conversations until sent or cleared, and so does a message
// on its way, so that whichever window is open when its send completes shows
// where its text is. A conversation kept through a reconnection keeps its
// draft, whatever user id its peer comes back under.
//
// Return takes the text out of the draft at once, as it goes: what the user
// types while it is on its way is the next message, and a message that did
// not go comes back (into the draft when that is blank, else it stays in its
// conversation, marked as not delivered), so no letter typed is lost and
// nothing that went is offered again.
class PrivateMessageDrafts : public QObject
{
    Q_OBJECT
public:
    // A message of the user's that did not go, as the session shows it.
    struct Undelivered
    {
        QUuid conversationID;
        qint32 peerUserID = 0;
        QString peerDisplayName;
        QString text;
        QString reason;
        // Its text became the conversation's draft again (there was none).
        bool isBackInDraft = false;
    };

    // Where the text of a message is once its send has completed.
    enum class SendOutcome {
        // It went out.
        sent,
        // It did not, and the session already showed it as not delivered:
        // its text is where takeUndelivered put it, and the user was told.
        toldAlready,
        // It did not, and its text is the draft again.
        backInDraft,
        // It did not, and its text is kept nowhere: the draft held other
        // text, or the session it belonged to has ended.
        notKept,
    };

    explicit PrivateMessageDrafts(QObject *parent = nullptr) : QObject(parent) {}

    // Empty when there is none.
    QString text(const QUuid &conversationID) const;
    // Empty text drops the draft.
    void setText(const QUuid &conversationID, const QString &text);
    void clear();
    bool isEmpty() const { return m_texts.isEmpty(); }

    // A message typed in the conversation is on its way. Each Return sends
    // what the field holds, however many are still on their way.
    bool isSending(const QUuid &conversationID) const;
    // Return sent the text: it leaves the draft at once. The number names
    // this send when it completes.
    quint64 beginSending(const QUuid &conversationID, const QString &text);
    // The send completed; a message that did not go gives its text back into
    // a blank draft, unless the session already brought it back.
    SendOutcome finishSending(const QUuid &conversationID, quint64 sendID, bool wentOut);

    // The user's messages the session shows as not delivered that were not
    // taken before, oldest first in each conversation. Each one's text
    // becomes its conversation's draft again when that draft is blank: the
    // user lost nothing, and sends it again with Return.
    QList<Undelivered> takeUndelivered(const ConnectedServerSession &session);

    // A conversation the session folded into another (a reconnection found
    // its person again) hands its draft and its messages on their way to
    // that one, under either id; where both have a draft, both stay, the
    // other one's first.
    void followFolds(const ConnectedServerSession &session);

signals:
    // A draft changed: the field showing it follows.
    void textChanged(const QUuid &conversationID);
    void sendingChanged(const QUuid &conversationID);

private:
    struct Sending
    {
        quint64 id = 0;
        QString text;
        // The session showed it as not delivered before its send completed.
        bool told = false;
    };

    // The conversation a folded one became.
    QUuid current(QUuid conversationID) const;

    QHash<QUuid, QString> m_texts;
    // Oldest first in each conversation.
    QHash<QUuid, QList<Sending>> m_sending;
    quint64 m_lastSendID = 0;
    QSet<QUuid> m_takenUndelivered;
    QHash<QUuid, QUuid> m_foldedInto;
};
