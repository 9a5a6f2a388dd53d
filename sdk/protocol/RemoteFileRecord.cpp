/*
 * Turns a stored-file record into a named message and back. The string keys are the contract, so a
 * key changed in writeTo must change in readFrom too.
 */
#include "protocol/RemoteFileRecord.h"

namespace protocol {

void RemoteFileRecord::writeTo(Message &out) const
{
    out.setInteger("channelId", channelId);
    out.setInteger("fileId", fileId);
    out.setString("fileName", fileName);
    out.setInteger("fileSize", fileSize);
    out.setString("username", username);
}

Message RemoteFileRecord::toMessage(const char *lineName) const
{
    // Braces matter here: with parentheses this would declare a function taking a QByteArray, not
    // a message.
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

RemoteFileRecord RemoteFileRecord::readFrom(const Message &in)
{
    RemoteFileRecord r;
    r.channelId = qint32(in.integer("channelId"));
    r.fileId = qint32(in.integer("fileId"));
    r.fileName = in.string("fileName");
    r.fileSize = qint64(in.integer("fileSize"));
    r.username = in.string("username");
    return r;
}

} // namespace protocol
