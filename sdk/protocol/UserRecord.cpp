/*
 * Converts a user's state to a message and back, with the same keys in both directions. toMessage
 * builds on writeTo, so a field added there appears in both.
 */
#include "protocol/UserRecord.h"

namespace protocol {

void UserRecord::writeTo(Message &out) const
{
    out.setInteger("userId", userId);
    out.setString("username", username);
    out.setString("nickname", nickname);
    out.setInteger("channelId", channelId);
    out.setInteger("statusMode", statusMode);
    out.setString("statusMsg", statusMsg);
    out.setInteger("userType", userType);
    out.setString("ipAddress", ipAddress);
    out.setString("clientName", clientName);
    out.setInteger("version", version);
    // This value belongs to the receiving client, not to the user described, so a message built
    // for one client does not suit another whose subscriptions differ.
    out.setInteger("peerSubscriptions", peerSubscriptions);
}

Message UserRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

UserRecord UserRecord::readFrom(const Message &in)
{
    UserRecord r;
    r.userId = qint32(in.integer("userId"));
    r.username = in.string("username");
    r.nickname = in.string("nickname");
    r.channelId = qint32(in.integer("channelId"));
    r.statusMode = qint32(in.integer("statusMode"));
    r.statusMsg = in.string("statusMsg");
    // userType, version and peerSubscriptions are 64-bit members; a narrower cast here would drop
    // their upper bits.
    r.userType = qint64(in.integer("userType"));
    r.ipAddress = in.string("ipAddress");
    r.clientName = in.string("clientName");
    r.version = qint64(in.integer("version"));
    r.peerSubscriptions = qint64(in.integer("peerSubscriptions"));
    return r;
}

} // namespace protocol
