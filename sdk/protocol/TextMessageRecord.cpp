/*
 * Converts one part of a text message to a message and back by matching keys; joining the parts of
 * a longer text is left to the caller.
 */
#include "protocol/TextMessageRecord.h"

namespace protocol {

void TextMessageRecord::writeTo(Message &out) const
{
    out.setInteger("msgType", msgType);
    out.setInteger("fromUserId", fromUserId);
    out.setString("fromUsername", fromUsername);
    out.setInteger("toUserId", toUserId);
    out.setInteger("channelId", channelId);
    out.setString("message", message);
    // Written even when false, so the final part says that it is final: a text in three parts
    // carries true, true, false.
    out.setBoolean("more", more);
}

Message TextMessageRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

TextMessageRecord TextMessageRecord::readFrom(const Message &in)
{
    TextMessageRecord r;
    r.msgType = qint32(in.integer("msgType"));
    r.fromUserId = qint32(in.integer("fromUserId"));
    r.fromUsername = in.string("fromUsername");
    r.toUserId = qint32(in.integer("toUserId"));
    r.channelId = qint32(in.integer("channelId"));
    r.message = in.string("message");
    r.more = in.boolean("more");
    return r;
}

} // namespace protocol
