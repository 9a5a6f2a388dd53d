#include "ui/windows/PrivateMessageDrafts.h"

#include "model/ConnectedServerSession.h"

#include <algorithm>

QString PrivateMessageDrafts::text(const QUuid &conversationID) const
{
    return m_texts.value(conversationID);
}

void PrivateMessageDrafts::setText(const QUuid &conversationID, const QString &text)
{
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
}

bool PrivateMessageDrafts::isSending(const QUuid &conversationID) const
{
    return m_sending.contains(conversationID);
}

quint64 PrivateMessageDrafts::beginSending(const QUuid &conversationID, const QString &text)
{
    const quint64 id = ++m_lastSendID;
    m_sending[conversationID].append({id, text});
    emit sendingChanged(conversationID);
    setText(conversationID, QString());
    return id;
}

PrivateMessageDrafts::SendOutcome PrivateMessageDrafts::finishSending(const QUuid &conversationID, quint64 sendID,
                                                                      bool wentOut)
{
    const auto conversation = m_sending.find(conversationID);
    if (conversation == m_sending.end())
        return wentOut ? SendOutcome::sent : SendOutcome::notKept;
    const auto found = std::find_if(conversation->begin(), conversation->end(),
                                    [sendID](const Sending &sending) { return sending.id == sendID; });
    if (found == conversation->end())
        return wentOut ? SendOutcome::sent : SendOutcome::notKept;
    const Sending sending = *found;
    conversation->erase(found);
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
                const auto untold = std::find_if(sending->begin(), sending->end(), [&message](const Sending &s) {
                    return !s.told && s.text == message.message;
                });
                if (untold != sending->end())
                    untold->told = true;
            }
            const bool blank = text(conversation.id).trimmed().isEmpty();
            if (blank)
                setText(conversation.id, message.message);
            taken.append({conversation.id, conversation.peerUserID, conversation.peerDisplayName, message.message,
                          message.deliveryError, blank});
        }
    }
    return taken;
}
