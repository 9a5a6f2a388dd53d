/*
 * Keeps unsent text and messages on their way by conversation ID, apart from the window that shows
 * them. beginSending moves a text from the draft to the sending list, and finishSending takes it
 * off again and decides where it ends up. takeUndelivered reads refusals from a session snapshot,
 * which may come before the completion of the same send; the told mark keeps the two from handling
 * one message twice. IDs pass through current, so a caller holding a folded ID still reaches the
 * right conversation.
 */
#include "ui/windows/PrivateMessageDrafts.h"

#include "model/ConnectedServerSession.h"

#include <algorithm>

QUuid PrivateMessageDrafts::current(QUuid conversationID) const
{
    // Each fold names a live conversation; the bound only guards the loop.
    for (int fold = 0; fold < 64; ++fold) {
        // With A folded into B and B into C, A leads to C; an ID that was not folded comes back
        // unchanged.
        const auto into = m_foldedInto.constFind(conversationID);
        if (into == m_foldedInto.cend())
            break;
        conversationID = *into;
    }
    return conversationID;
}

QString PrivateMessageDrafts::text(const QUuid &id) const
{
    return m_texts.value(current(id));
}

void PrivateMessageDrafts::setText(const QUuid &id, const QString &text)
{
    const QUuid conversationID = current(id);
    // Storing what is already there is silent. This ends the echo when a field shows a draft and
    // reports it back as typed.
    if (m_texts.value(conversationID) == text)
        return;
    if (text.isEmpty())
        m_texts.remove(conversationID);
    else
        m_texts.insert(conversationID, text);
    emit textChanged(conversationID);
}

void PrivateMessageDrafts::clear()
{
    m_texts.clear();
    m_sending.clear();
    m_takenUndelivered.clear();
    m_foldedInto.clear();
}

bool PrivateMessageDrafts::isSending(const QUuid &conversationID) const
{
    return m_sending.contains(current(conversationID));
}

quint64 PrivateMessageDrafts::beginSending(const QUuid &conversation, const QString &text)
{
    const QUuid conversationID = current(conversation);
    // The counter goes on after clear(), so a late completion of an older send cannot match a
    // newer one.
    const quint64 id = ++m_lastSendID;
    m_sending[conversationID].append({id, text});
    emit sendingChanged(conversationID);
    setText(conversationID, QString());
    return id;
}

PrivateMessageDrafts::SendOutcome PrivateMessageDrafts::finishSending(const QUuid &id, quint64 sendID, bool wentOut)
{
    const QUuid conversationID = current(id);
    const auto conversation = m_sending.find(conversationID);
    // After clear() the entry is gone: a failed send then has no text left to give back.
    if (conversation == m_sending.end())
        return wentOut ? SendOutcome::sent : SendOutcome::notKept;
    const auto found = std::find_if(conversation->begin(), conversation->end(),
                                    [sendID](const Sending &sending) { return sending.id == sendID; });
    if (found == conversation->end())
        return wentOut ? SendOutcome::sent : SendOutcome::notKept;
    const Sending sending = *found;
    conversation->erase(found);
    // isSending asks whether the key exists, so an empty list must not stay behind.
    if (conversation->isEmpty())
        m_sending.erase(conversation);
    SendOutcome outcome = SendOutcome::sent;
    if (!wentOut) {
        if (sending.told) {
            outcome = SendOutcome::toldAlready;
        } else if (text(conversationID).trimmed().isEmpty()) {
            setText(conversationID, sending.text);
            outcome = SendOutcome::backInDraft;
        } else {
            outcome = SendOutcome::notKept;
        }
    }
    emit sendingChanged(conversationID);
    return outcome;
}

QList<PrivateMessageDrafts::Undelivered> PrivateMessageDrafts::takeUndelivered(const ConnectedServerSession &session)
{
    QList<Undelivered> taken;
    for (const PrivateConversation &conversation : session.privateConversations) {
        for (const PrivateChatMessage &message : conversation.messages) {
            if (!message.isOwnMessage || !message.isUndelivered() || m_takenUndelivered.contains(message.id))
                continue;
            m_takenUndelivered.insert(message.id);
            // A send refused before its completion came: this is its answer.
            if (const auto sending = m_sending.find(conversation.id); sending != m_sending.end()) {
                // The first untold send with the same text is marked. If "hi" went twice and one
                // is refused, the older is marked; a second refusal marks the other.
                const auto untold = std::find_if(sending->begin(), sending->end(), [&message](const Sending &s) {
                    return !s.told && s.text == message.message;
                });
                if (untold != sending->end())
                    untold->told = true;
            }
            // With "a" and "b" both refused and a blank draft, "a" becomes the draft, and "b" then
            // finds it filled and is reported with blank false.
            const bool blank = text(conversation.id).trimmed().isEmpty();
            if (blank)
                setText(conversation.id, message.message);
            taken.append({conversation.id, conversation.peerUserID, conversation.peerDisplayName, message.message,
                          message.deliveryError, blank});
        }
    }
    return taken;
}

void PrivateMessageDrafts::followFolds(const ConnectedServerSession &session)
{
    for (const PrivateConversation &conversation : session.privateConversations) {
        for (const QUuid &folded : conversation.foldedConversationIDs) {
            m_foldedInto.insert(folded, conversation.id);
            // take() empties the old entry, so following the same fold again changes nothing.
            if (const QString moved = m_texts.take(folded); !moved.isEmpty()) {
                const QString kept = m_texts.value(conversation.id);
                // "see you" kept and "at ten" moved become "see you at ten".
                setText(conversation.id, kept.trimmed().isEmpty() ? moved : kept + QLatin1Char(' ') + moved);
            }
            if (const QList<Sending> going = m_sending.take(folded); !going.isEmpty()) {
                QList<Sending> &all = m_sending[conversation.id];
                all += going;
                // Send numbers only grow, so sorting by them restores the order of sending.
                std::sort(all.begin(), all.end(), [](const Sending &a, const Sending &b) { return a.id < b.id; });
                emit sendingChanged(conversation.id);
            }
        }
    }
}
