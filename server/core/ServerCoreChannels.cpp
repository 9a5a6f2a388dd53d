// Channel commands: join, leave, make, update, remove, operators.
#include "core/ServerCore.h"

#include "protocol/Protocol.h"

#include <QDir>

using namespace protocol;

// Changes the channels in m_channels and who is in them or operates them. Changes to a record go
// out through broadcastChannel(), and autoSave() is called only where a stored channel is
// concerned. The two password checks, in cmdJoin() and cmdChannelOp(), first call
// throttlePassword(): 0 lets the check go on, while another value must be returned at once, before
// the password is compared. The caller then reports a wrong password to m_passwordThrottle. On
// Wait the command is handed to retryLater() and kDeferred is returned.
int ServerCore::throttlePassword(Session &s, const Message &m, const QString &key)
{
    const LoginThrottle::Decision decision =
        m_passwordThrottle.decide(s.connection->peerAddress(), key, m_clock.elapsed());
    if (decision.verdict == LoginThrottle::Verdict::Refused)
        return Error::TooManyAttempts;
    if (decision.verdict == LoginThrottle::Verdict::Wait) {
        retryLater(s, m, decision.waitMs);
        return kDeferred;
    }
    return 0;
}

int ServerCore::cmdJoin(Session &s, const Message &m, Message &)
{
    Channel *channel = visibleChannel(s, qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (s.user.channelId == channel->record.channelId)
        return Error::AlreadyInChannel;
    if (!isAdmin(s) && !channel->record.password.isEmpty()) {
        // The key names the channel and the kind of password, so failures here for channel 7 count
        // under "channel:7", apart from the "op:7" of cmdChannelOp().
        const QString key = QStringLiteral("channel:%1").arg(channel->record.channelId);
        const int throttled = throttlePassword(s, m, key);
        if (throttled != 0)
            return throttled;
        if (m.string("password") != channel->record.password) {
            m_passwordThrottle.failed(s.connection->peerAddress(), key, m_clock.elapsed());
            return Error::IncorrectChannelPassword;
        }
    }
    // Ban and room are checked after the password, and admins skip all three. A maxUsers of 0 or
    // less means no limit; with 5, the sixth user is refused.
    if (!isAdmin(s) && isBannedFromChannel(s.user.ipAddress, s.user.username, channelPath(channel->record.channelId)))
        return Error::Banned;
    if (!isAdmin(s) && channel->record.maxUsers > 0 && usersInChannel(channel->record.channelId) >= channel->record.maxUsers)
        return Error::ChannelFull;
    joinChannel(s, *channel);
    return 0;
}

int ServerCore::cmdLeave(Session &s, const Message &, Message &)
{
    if (s.user.channelId == 0)
        return Error::NotInChannel;
    leaveChannel(s);
    return 0;
}

int ServerCore::cmdMakeChannel(Session &s, const Message &m, Message &ok)
{
    ChannelRecord r = ChannelRecord::readFrom(m);
    const bool permanent = r.channelType & ChannelType::Permanent;
    if (!hasRight(s, UserRight::ModifyChannels)
        && (permanent || !hasRight(s, UserRight::CreateTemporaryChannel)))
        return Error::NotAuthorized;
    Channel *parent = visibleChannel(s, r.parentId);
    if (!parent)
        return Error::ChannelNotFound;
    // It would go with its parent, and could not be saved without it.
    if (permanent && !isStored(*parent))
        return kPermanentBelowTemporary;
    if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')) || r.audioCodec.params.size() > AudioCodec::kMaxParams)
        return Error::InvalidParameter;
    // One pass does two jobs: it refuses a name already used under the same parent and counts the
    // caller's channels. Only temporary channels get a creatorUserId below, so one made as
    // permanent does not count. With a limit of 2, the third temporary channel is refused; 0 means
    // no limit.
    int madeByUser = 0;
    for (const auto &[id, ch] : m_channels) {
        if (ch.record.parentId == r.parentId && ch.record.name == r.name)
            return Error::ChannelExists;
        madeByUser += ch.creatorUserId == s.user.userId;
    }
    if (!permanent && !isAdmin(s) && m_config.maxTemporaryChannelsPerUser > 0
        && madeByUser >= m_config.maxTemporaryChannelsPerUser)
        return Error::LimitReached;
    Channel channel;
    channel.record = r;
    channel.record.channelId = m_nextChannelId++;
    // A channel of this id that a stopped server left behind may have left files.
    if (const QString folder = channelFolder(channel.record.channelId); !folder.isEmpty())
        QDir(folder).removeRecursively();
    if (!permanent)
        channel.creatorUserId = s.user.userId;
    // The record came from the client, so the operators and path it may carry are dropped, and an
    // operator password is kept only from an admin.
    channel.record.operators.clear();
    channel.record.path.clear();
    if (!isAdmin(s))
        channel.record.opPassword.clear();
    const qint32 id = channel.record.channelId;
    m_channels.emplace(id, std::move(channel));
    Channel &created = m_channels.at(id);
    const bool join = m.boolean("join");
    // The creator becomes operator before the broadcast, so that ChannelAdded already shows it,
    // and the broadcast comes before joinChannel(), so that the channel is announced before its
    // first user enters.
    if (join && !permanent)
        created.record.operators.append(s.user.userId);
    broadcastChannel(Event::ChannelAdded, created);
    if (join) {
        joinChannel(s, created);
    } else if (!permanent) {
        // Made and never used, it would stay for good.
        created.unusedSince.start();
    }
    ok.setInteger("channelId", id);
    return permanent ? autoSave() : 0;
}

int ServerCore::cmdUpdateChannel(Session &s, const Message &m, Message &)
{
    Channel *channel = visibleChannel(s, qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (!hasRight(s, UserRight::ModifyChannels) && !isOperator(s, channel->record.channelId))
        return Error::NotAuthorized;
    // r holds what the message asks for and c is the live record; only fields the message names
    // are copied across. In the test below, the exclusive or leaves the Permanent bit set only if
    // the old and new type differ in it, so an operator may send the type back unchanged.
    const ChannelRecord r = ChannelRecord::readFrom(m);
    ChannelRecord &c = channel->record;
    // Refusals first, so that a refused update changes nothing. Only those who
    // may make permanent channels decide whether one is.
    if (m.has("channelType") && c.parentId != 0 && ((r.channelType ^ c.channelType) & ChannelType::Permanent)
        && !hasRight(s, UserRight::ModifyChannels))
        return Error::NotAuthorized;
    if (m.has("codecParams") && r.audioCodec.params.size() > AudioCodec::kMaxParams)
        return Error::InvalidParameter;
    // Taken before the type can change: a channel that turns temporary needs one more save to
    // leave the stored state, though isStored() may no longer hold for it by then.
    const bool wasStored = isStored(*channel);
    if (m.has("channelType") && c.parentId != 0) {
        // No permanent channel below a temporary one, whichever of them changes.
        const bool permanent = r.channelType & ChannelType::Permanent;
        if (permanent && !isStored(*channelById(c.parentId)))
            return kPermanentBelowTemporary;
        if (!permanent)
            for (const auto &[id, ch] : m_channels)
                if (ch.record.parentId == c.channelId && (ch.record.channelType & ChannelType::Permanent))
                    return kPermanentBelowTemporary;
    }
    // An unchanged name skips the check, or the channel would collide with itself in the loop. A
    // new name for the channel with parentId 0 is ignored without an error. The last refusal lies
    // in here, so from the assignment on the update goes through.
    if (m.has("name") && c.parentId != 0 && r.name != c.name) {
        if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')))
            return Error::InvalidParameter;
        for (const auto &[id, ch] : m_channels)
            if (ch.record.parentId == c.parentId && ch.record.name == r.name)
                return Error::ChannelExists;
        c.name = r.name;
    }
    if (m.has("topic"))
        c.topic = r.topic;
    if (m.has("password"))
        c.password = r.password;
    if (m.has("opPassword") && isAdmin(s))
        c.opPassword = r.opPassword;
    if (m.has("maxUsers"))
        c.maxUsers = r.maxUsers;
    // A channel with parentId 0 stays permanent: the bit is put back whatever the message says.
    if (m.has("channelType"))
        c.channelType = c.parentId == 0 ? (r.channelType | ChannelType::Permanent) : r.channelType;
    if (m.has("codec"))
        c.audioCodec.codec = r.audioCodec.codec;
    if (m.has("codecParams"))
        c.audioCodec.params = r.audioCodec.params;
    c.passwordProtected = !c.password.isEmpty();
    const bool stored = wasStored || isStored(*channel);
    broadcastChannel(Event::ChannelUpdated, *channel);
    return stored ? autoSave() : 0;
}

int ServerCore::cmdRemoveChannel(Session &s, const Message &m, Message &)
{
    Channel *channel = visibleChannel(s, qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (!hasRight(s, UserRight::ModifyChannels))
        return Error::NotAuthorized;
    if (channel->record.parentId == 0)
        return Error::NotAuthorized;
    // Asked before the removal, since channel points at an entry that removeChannelTree() takes
    // away.
    const bool stored = isStored(*channel);
    removeChannelTree(channel->record.channelId);
    return stored ? autoSave() : 0;
}

int ServerCore::cmdChannelOp(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    Channel *channel = visibleChannel(s, qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    const QString opPassword = m.string("opPassword");
    const bool byRight = hasRight(s, UserRight::OperatorEnable) || isOperator(s, channel->record.channelId);
    if (!byRight) {
        // Without the right or operator status, the password works only for the caller's own
        // session. These refusals come before the throttle and so do not count as failed attempts.
        if (opPassword.isEmpty() || target != &s)
            return Error::NotAuthorized;
        const QString key = QStringLiteral("op:%1").arg(channel->record.channelId);
        const int throttled = throttlePassword(s, m, key);
        if (throttled != 0)
            return throttled;
        // A channel without an operator password refuses whatever is sent, and counts it as a
        // failure with the same error as a wrong password.
        if (channel->record.opPassword.isEmpty() || opPassword != channel->record.opPassword) {
            m_passwordThrottle.failed(s.connection->peerAddress(), key, m_clock.elapsed());
            return Error::IncorrectOperatorPassword;
        }
    }
    QList<qint64> &ops = channel->record.operators;
    const qint64 id = target->user.userId;
    if (m.boolean("makeOperator")) {
        if (!ops.contains(id))
            ops.append(id);
    } else {
        ops.removeAll(id);
    }
    broadcastChannel(Event::ChannelUpdated, *channel);
    return 0;
}
