/*
 * Converts a user account to a message and back. The two directions differ in one point: writeTo
 * may leave the password out, while readFrom always asks for it.
 */
#include "protocol/UserAccountRecord.h"

namespace protocol {

void UserAccountRecord::writeTo(Message &out) const
{
    out.setString("username", username);
    // Without this test an account with no password set would still carry the key, and a receiver
    // could not tell "not given" from "given as empty".
    if (!password.isEmpty())
        out.setString("password", password);
    out.setInteger("userType", userType);
    out.setInteger("userRights", userRights);
    out.setString("note", note);
    out.setString("initChannel", initChannel);
    out.setInteger("audioBpsLimit", audioBpsLimit);
    out.setInteger("commandsLimit", commandsLimit);
    out.setInteger("commandsIntervalMSec", commandsIntervalMSec);
    out.setString("lastLoginTime", lastLoginTime);
}

Message UserAccountRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

UserAccountRecord UserAccountRecord::readFrom(const Message &in)
{
    UserAccountRecord r;
    r.username = in.string("username");
    // The key can be absent, as writeTo skips an empty password; the field then holds what Message
    // returns for a missing string.
    r.password = in.string("password");
    r.userType = qint64(in.integer("userType"));
    r.userRights = qint64(in.integer("userRights"));
    r.note = in.string("note");
    r.initChannel = in.string("initChannel");
    r.audioBpsLimit = qint32(in.integer("audioBpsLimit"));
    r.commandsLimit = qint32(in.integer("commandsLimit"));
    r.commandsIntervalMSec = qint32(in.integer("commandsIntervalMSec"));
    r.lastLoginTime = in.string("lastLoginTime");
    return r;
}

} // namespace protocol
