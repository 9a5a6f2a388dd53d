/*
 * Copies a ban into the fields of a message and back; writeTo and readFrom must use the same keys,
 * because a key missing on reading gives an empty string or 0, not an error.
 */
#include "protocol/BanRecord.h"

namespace protocol {

void BanRecord::writeTo(Message &out) const
{
    out.setString("ipAddress", ipAddress);
    out.setString("channelPath", channelPath);
    out.setString("banTime", banTime);
    out.setString("nickname", nickname);
    out.setString("username", username);
    out.setInteger("banTypes", banTypes);
    out.setString("owner", owner);
}

// The caller picks the line name, so one field set can serve several lines.
Message BanRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

BanRecord BanRecord::readFrom(const Message &in)
{
    BanRecord r;
    r.ipAddress = in.string("ipAddress");
    r.channelPath = in.string("channelPath");
    r.banTime = in.string("banTime");
    r.nickname = in.string("nickname");
    r.username = in.string("username");
    r.banTypes = qint64(in.integer("banTypes"));
    r.owner = in.string("owner");
    return r;
}

} // namespace protocol
