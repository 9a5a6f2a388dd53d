/*
 * Copies a channel into the fields of a message and back, leaving the codec's share to AudioCodec;
 * a key missing on reading leaves an empty value, 0 or false.
 */
#include "protocol/ChannelRecord.h"

namespace protocol {

void ChannelRecord::writeTo(Message &out) const
{
    out.setInteger("channelId", channelId);
    out.setInteger("parentId", parentId);
    out.setString("path", path);
    out.setString("name", name);
    out.setString("topic", topic);
    out.setString("password", password);
    out.setBoolean("passwordProtected", passwordProtected);
    out.setString("opPassword", opPassword);
    out.setInteger("maxUsers", maxUsers);
    out.setInteger("channelType", channelType);
    // The codec has no nesting of its own: its keys "codec" and "codecParams" sit beside the
    // channel's, so no channel field may take either name, or set() would overwrite one with the
    // other.
    audioCodec.writeTo(out);
    out.setIntegers("operators", operators);
}

Message ChannelRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

ChannelRecord ChannelRecord::readFrom(const Message &in)
{
    ChannelRecord r;
    r.channelId = qint32(in.integer("channelId"));
    r.parentId = qint32(in.integer("parentId"));
    r.path = in.string("path");
    r.name = in.string("name");
    r.topic = in.string("topic");
    r.password = in.string("password");
    r.passwordProtected = in.boolean("passwordProtected");
    r.opPassword = in.string("opPassword");
    r.maxUsers = qint32(in.integer("maxUsers"));
    r.channelType = qint64(in.integer("channelType"));
    // Reads from the same message, picking out its own two keys.
    r.audioCodec = AudioCodec::readFrom(in);
    r.operators = in.integers("operators");
    return r;
}

} // namespace protocol
