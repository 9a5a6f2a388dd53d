// User commands: text messages, nickname and status, subscriptions, kick and
// move, user statistics.
#include "core/ServerCore.h"

#include "protocol/Protocol.h"
#include "protocol/TextMessageRecord.h"
#include "protocol/UserStatisticsRecord.h"

using namespace protocol;

int ServerCore::cmdTextMessage(Session &s, const Message &m, Message &)
{
    TextMessageRecord r = TextMessageRecord::readFrom(m);
    // The sender is taken from the session, whatever the client wrote, so nobody can speak in
    // another's name.
    r.fromUserId = s.user.userId;
    r.fromUsername = s.user.username;
    // Made after the sender is filled in; all recipients get this same message.
    const Message out = r.toMessage(Event::TextMessage);
    switch (r.msgType) {
    case MessageType::User: {
        if (!hasRight(s, UserRight::TextMessageUser))
            return Error::TransmissionBlocked;
        Session *to = userById(r.toUserId);
        if (!to)
            return Error::UserNotFound;
        r.channelId = 0;
        for (Session *u : m_users) {
            if (u == &s)
                continue;
            // The addressee decides by what he subscribes to from the sender. Anyone else gets a
            // copy if he intercepts private messages of either of the two. An addressee who
            // declines is not reported: the sender still gets success.
            const bool wanted = u == to ? (subscriptionOf(*u, s.user.userId) & Subscription::PrivateMessages)
                                        : ((subscriptionOf(*u, s.user.userId) | subscriptionOf(*u, to->user.userId))
                                           & Subscription::InterceptPrivateMessages);
            if (wanted)
                u->connection->send(out);
        }
        return 0;
    }
    case MessageType::Channel: {
        // One can write just to the channel one is in; being in none, 0, is ruled out separately,
        // or a message to channel 0 would match.
        if (s.user.channelId == 0 || r.channelId != s.user.channelId)
            return Error::NotInChannel;
        if (!hasRight(s, UserRight::TextMessageChannel))
            return Error::TransmissionBlocked;
        for (Session *u : m_users) {
            const qint64 sub = subscriptionOf(*u, s.user.userId);
            // The sender gets his own copy whatever he subscribes to. Others inside need
            // ChannelMessages, those outside need the intercepting kind.
            const bool wanted = u == &s
                || (u->user.channelId == r.channelId ? (sub & Subscription::ChannelMessages)
                                                     : (sub & Subscription::InterceptChannelMessages));
            if (wanted)
                u->connection->send(out);
        }
        return 0;
    }
    case MessageType::Broadcast:
        if (!hasRight(s, UserRight::BroadcastMessage))
            return Error::NotAuthorized;
        // The sender is not left out; his subscription to himself decides whether he gets a copy.
        for (Session *u : m_users)
            if (subscriptionOf(*u, s.user.userId) & Subscription::BroadcastMessages)
                u->connection->send(out);
        return 0;
    default:
        return Error::InvalidParameter;
    }
}

int ServerCore::cmdChangeNickname(Session &s, const Message &m, Message &)
{
    // This bit takes something away, so hasRight() will not do: it says yes for every
    // administrator and would lock them all.
    if (!isAdmin(s) && (s.account.userRights & UserRight::LockedNickname))
        return Error::NotAuthorized;
    s.user.nickname = m.string("nickname");
    broadcastUser(Event::UserUpdated, s);
    return 0;
}

int ServerCore::cmdChangeStatus(Session &s, const Message &m, Message &)
{
    // A restricting bit like LockedNickname, hence the same explicit exception for administrators.
    if (!isAdmin(s) && (s.account.userRights & UserRight::LockedStatus))
        return Error::NotAuthorized;
    s.user.statusMode = qint32(m.integer("statusMode"));
    s.user.statusMsg = m.string("statusMsg");
    broadcastUser(Event::UserUpdated, s);
    return 0;
}

int ServerCore::cmdSubscribe(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    const qint64 bits = m.integer("subscriptions");
    // Ordinary subscriptions are open to everybody; a single intercepting bit among them makes the
    // whole request one for administrators, and nothing of it is stored.
    if ((bits & Subscription::AllIntercept) && !isAdmin(s))
        return Error::NotAuthorized;
    // Adds to what is in force, the default included, and stores the full set. With bits 3 in
    // force, a request for 4 stores 7.
    s.subscriptions.insert(target->user.userId, subscriptionOf(s, target->user.userId) | bits);
    // Sent to the subscriber alone, because the subscriptions in a user record are those of its
    // viewer.
    s.connection->send(userFor(*target, s).toMessage(Event::UserUpdated));
    return 0;
}

int ServerCore::cmdUnsubscribe(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    const qint64 bits = m.integer("subscriptions");
    // Clears the named bits and leaves the rest: 7 without 1 stores 6. If nothing was stored
    // before, the default is the starting point. Giving up an intercepting bit needs no right.
    s.subscriptions.insert(target->user.userId, subscriptionOf(s, target->user.userId) & ~bits);
    s.connection->send(userFor(*target, s).toMessage(Event::UserUpdated));
    return 0;
}

int ServerCore::cmdKick(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    const qint32 channelId = qint32(m.integer("channelId"));
    Message kicked(Event::Kicked);
    kicked.setInteger("channelId", channelId).setInteger("kickerId", s.user.userId);
    // Channel 0 stands for the whole server. Being an operator does not help here, only the right
    // to kick does.
    if (channelId == 0) {
        if (!hasRight(s, UserRight::KickUsers))
            return Error::NotAuthorized;
        // Logged out, not just cut off: a client must not take this for a lost
        // connection and come straight back.
        target->connection->send(kicked);
        logoutSession(*target);
        target->connection->send(Message(Event::LoggedOut));
        // Closes after the flush, so that both events still reach the client.
        target->connection->closeAfterFlush();
        return 0;
    }
    // An operator may kick from his own channel without the general right.
    if (!hasRight(s, UserRight::KickUsers) && !isOperator(s, channelId))
        return Error::NotAuthorized;
    if (target->user.channelId != channelId)
        return Error::NotInChannel;
    // Goes out before the leaving, so the client knows the reason when UserLeft arrives.
    target->connection->send(kicked);
    leaveChannel(*target);
    return 0;
}

int ServerCore::cmdMoveUser(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::MoveUsers))
        return Error::NotAuthorized;
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    // What counts is whether the mover sees the channel. A hidden channel and a missing one give
    // the same answer, so nothing is given away.
    Channel *channel = visibleChannel(s, qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (target->user.channelId == channel->record.channelId)
        return Error::AlreadyInChannel;
    // The target need not have known the channel: joinChannel() makes it known to him before the
    // join is announced.
    joinChannel(*target, *channel);
    return 0;
}

int ServerCore::cmdQueryUserStats(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    UserStatisticsRecord stats;
    stats.userId = target->user.userId;
    stats.voicePacketsRecv = target->voicePacketsReceived;
    stats.voicePacketsLost = target->voicePacketsLost;
    // Goes to the one who asked, as an event of its own.
    s.connection->send(stats.toMessage(Event::UserStats));
    return 0;
}
