#include "session/TeamTalkConnectionController.h"

#include <QDateTime>
#include <algorithm>

// What an automatic reconnection keeps of the lost session: the channel chat,
// the history and the private conversations the user was reading and writing,
// and the messages that were on their way, marked as not delivered. A
// conversation belongs to a person, found again by account and nickname; a
// user who disconnects or quits ends the session with all of it.

bool TeamTalkConnectionController::keepUndeliveredPrivateMessageLocked(
    QMap<qint32, PrivateConversation> &conversations, qint32 peerUserID, const QString &text,
    const QString &reason, const QString &ownName)
{
    const auto conversation = conversations.find(peerUserID);
    if (conversation == conversations.end())
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint32 ownID = 0;
    if (m_instance)
        ownID = TT_GetMyUserID(m_instance);
    conversation->messages.append(
        {QUuid::createUuid(), peerUserID, conversation->peerDisplayName, ownID, ownName, text, true, now, reason});
    conversation->lastActivityAt = now;
    conversation->hasUnreadMessages = false;
    return true;
}

void TeamTalkConnectionController::keepSessionForReconnectionLocked()
{
    KeptSession kept;
    kept.identity = m_ownIdentity;
    kept.masterMuted = m_masterMuted;
    kept.hearMyself = m_hearMyselfEnabled;
    // Nothing was shown yet: only who the user was and where.
    if (!m_lastBuiltSessionSnapshot) {
        m_keptSession = std::move(kept);
        return;
    }
    // The server never answered these, and nobody may have received them:
    // they are told as not delivered, their text kept, as a refusal is, with
    // words that say no more than is known.
    const QString lost = qtTrId("connectedServer.message.unanswered");
    QList<QUuid> channelMessages;
    for (const PendingChannelMessage &pending : std::as_const(m_pendingChannelMessageCommandIDs)) {
        if (channelMessages.contains(pending.messageID))
            continue;
        channelMessages.append(pending.messageID);
        const bool shown = std::any_of(m_channelChatHistory.cbegin(), m_channelChatHistory.cend(),
                                       [&](const ChannelChatMessage &chat) { return chat.id == pending.messageID; });
        if (!shown)
            appendChatLocked({pending.messageID, pending.channelID, pending.senderUserID, pending.senderDisplayName,
                              pending.text, true, QDateTime::currentDateTimeUtc(), lost});
    }
    for (const PendingPrivateMessage &pending : std::as_const(m_pendingPrivateMessageCommandIDs)) {
        const auto conversation = m_privateConversations.find(pending.peerUserID);
        if (conversation == m_privateConversations.end())
            continue;
        for (PrivateChatMessage &sent : conversation->messages)
            if (sent.id == pending.messageID && !sent.isUndelivered())
                sent.deliveryError = lost;
    }

    notePrivatePeersLocked();
    kept.snapshot = m_lastBuiltSessionSnapshot;
    kept.chat = m_channelChatHistory;
    kept.history = m_sessionHistory;
    kept.peers = m_privatePeers;
    // A user id names no one once the connection is gone: the next session
    // may give it to someone else. Each conversation waits under a key of its
    // own for its peer, known by the account and nickname last seen.
    for (auto it = m_privateConversations.cbegin(); it != m_privateConversations.cend(); ++it) {
        PrivateConversation conversation = *it;
        const qint32 key = it.key() > 0 ? --m_lastKeptPeerKey : it.key();
        conversation.peerUserID = key;
        conversation.isPeerCurrentlyOnline = false;
        kept.conversations.insert(key, conversation);
        if (m_selectedPrivateConversationUserID == it.key())
            kept.selectedConversation = key;
    }
    m_keptSession = std::move(kept);
}

void TeamTalkConnectionController::notePrivatePeersLocked()
{
    const QHash<qint32, ConnectedServerUser> &users = m_treeCache.users();
    QHash<PrivatePeer, int> logins;
    for (auto it = m_privateConversations.cbegin(); it != m_privateConversations.cend(); ++it) {
        const auto peer = users.constFind(it.key());
        const auto known = m_privatePeers.constFind(it->id);
        if (peer == users.cend() || (known != m_privatePeers.cend() && !*known))
            continue;
        if (logins.isEmpty())
            for (const ConnectedServerUser &user : users)
                ++logins[{user.username, user.nickname}];
        const PrivatePeer person{peer->username, peer->nickname};
        std::optional<PrivatePeer> &noted = m_privatePeers[it->id];
        if (logins.value(person) > 1)
            noted.reset();
        else
            noted = person;
    }
}

void TeamTalkConnectionController::notePrivatePeerLocked(qint32 userID)
{
    const auto conversation = m_privateConversations.constFind(userID);
    const QHash<qint32, ConnectedServerUser> &users = m_treeCache.users();
    const auto peer = users.constFind(userID);
    if (conversation == m_privateConversations.cend() || peer == users.cend())
        return;
    const auto known = m_privatePeers.constFind(conversation->id);
    if (known != m_privatePeers.cend() && !*known)
        return;
    const PrivatePeer person{peer->username, peer->nickname};
    const auto same = std::count_if(users.cbegin(), users.cend(), [&](const ConnectedServerUser &user) {
        return user.username == person.first && user.nickname == person.second;
    });
    std::optional<PrivatePeer> &noted = m_privatePeers[conversation->id];
    if (same > 1)
        noted.reset();
    else
        noted = person;
}

void TeamTalkConnectionController::publishKeptSessionLocked()
{
    if (!m_keptSession || !m_keptSession->snapshot)
        return;
    ConnectedServerSession &session = *m_keptSession->snapshot;
    session.channelChatHistory = m_keptSession->chat;
    session.sessionHistory = m_keptSession->history;
    session.privateConversations = sortedConversations(m_keptSession->conversations);
    session.selectedPrivateConversationUserID = m_keptSession->selectedConversation;
    // The notice stays in the status line whatever the snapshot brings.
    session.statusText = qtTrId("connectedServer.reconnecting");
    deliverSession(session);
}

void TeamTalkConnectionController::resumeKeptSessionLocked(const SavedServerRecord &record, KeptSession kept)
{
    m_channelChatHistory = kept.chat;
    m_sessionHistory = kept.history;
    m_privateConversations = kept.conversations;
    m_privatePeers = kept.peers;
    m_selectedPrivateConversationUserID = kept.selectedConversation;
    appendHistoryLocked(SessionHistoryEntry::Kind::connected, qtTrId("history.reconnected").arg(record.name));
}

void TeamTalkConnectionController::findKeptConversationPeersLocked(qint32 ownUserID)
{
    QHash<PrivatePeer, QList<qint32>> waiting;
    for (auto it = m_privateConversations.cbegin(); it != m_privateConversations.cend(); ++it) {
        const std::optional<PrivatePeer> peer = m_privatePeers.value(it->id);
        if (it.key() < 1 && peer)
            waiting[*peer].append(it.key());
    }
    if (waiting.isEmpty())
        return;
    QHash<PrivatePeer, QList<qint32>> online;
    for (const ConnectedServerUser &user : m_treeCache.users())
        if (user.id != ownUserID)
            online[{user.username, user.nickname}].append(user.id);
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        const QList<qint32> users = online.value(it.key());
        // Two conversations with one person, or two people it could be: text
        // typed to one must never reach another, so none is given back.
        if (it->size() != 1 || users.size() != 1)
            continue;
        const qint32 from = it->first();
        const qint32 to = users.first();
        PrivateConversation conversation = m_privateConversations.take(from);
        conversation.peerUserID = to;
        // He wrote, or the user did, before the two met again: one
        // conversation, what was kept first.
        const auto started = m_privateConversations.constFind(to);
        if (started != m_privateConversations.cend()) {
            for (PrivateChatMessage message : started->messages) {
                message.peerUserID = to;
                conversation.messages.append(message);
            }
            conversation.peerDisplayName = started->peerDisplayName;
            conversation.isPeerCurrentlyOnline = started->isPeerCurrentlyOnline;
            conversation.hasUnreadMessages = conversation.hasUnreadMessages || started->hasUnreadMessages;
            conversation.lastActivityAt = std::max(conversation.lastActivityAt, started->lastActivityAt);
            conversation.foldedConversationIDs += started->foldedConversationIDs;
            conversation.foldedConversationIDs.append(started->id);
            m_privatePeers.remove(started->id);
        }
        m_privateConversations.insert(to, conversation);
        if (m_selectedPrivateConversationUserID == from)
            m_selectedPrivateConversationUserID = to;
        if (m_visiblePrivateConversationUserID == from)
            m_visiblePrivateConversationUserID = to;
    }
}
