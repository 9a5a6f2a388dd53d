/*
 * Carries the server's settings in a message and rebuilds them from it. toMessage creates the
 * message under the caller's name and lets writeTo fill it; readFrom is the inverse and looks
 * fields up by the same keys. A field added to the record has to be added in both directions, or
 * it is lost on the way.
 */
#include "protocol/ServerPropertiesRecord.h"

namespace protocol {

void ServerPropertiesRecord::writeTo(Message &out) const
{
    out.setString("name", name);
    out.setString("motd", motd);
    // The expanded motd and its source text travel side by side, so a receiver can show the one
    // and edit the other without expanding variables itself.
    out.setString("motdRaw", motdRaw);
    out.setInteger("maxUsers", maxUsers);
    out.setInteger("maxLoginAttempts", maxLoginAttempts);
    out.setInteger("maxLoginsPerIPAddress", maxLoginsPerIPAddress);
    out.setInteger("maxVoiceTxPerSecond", maxVoiceTxPerSecond);
    out.setInteger("maxVideoCaptureTxPerSecond", maxVideoCaptureTxPerSecond);
    out.setInteger("maxMediaFileTxPerSecond", maxMediaFileTxPerSecond);
    out.setInteger("maxDesktopTxPerSecond", maxDesktopTxPerSecond);
    out.setInteger("maxTotalTxPerSecond", maxTotalTxPerSecond);
    out.setBoolean("autoSave", autoSave);
    out.setInteger("tcpPort", tcpPort);
    out.setInteger("udpPort", udpPort);
    out.setInteger("userTimeout", userTimeout);
    out.setInteger("loginDelayMSec", loginDelayMSec);
    out.setString("serverVersion", serverVersion);
    out.setInteger("protocolVersion", protocolVersion);
}

// The record does not store a message name, so one set of properties can be sent under different
// names.
Message ServerPropertiesRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

ServerPropertiesRecord ServerPropertiesRecord::readFrom(const Message &in)
{
    // The member defaults do not outlast this function: each field is assigned below, so for an
    // absent key the result is whatever Message returns.
    ServerPropertiesRecord r;
    r.name = in.string("name");
    r.motd = in.string("motd");
    r.motdRaw = in.string("motdRaw");
    r.maxUsers = qint32(in.integer("maxUsers"));
    r.maxLoginAttempts = qint32(in.integer("maxLoginAttempts"));
    r.maxLoginsPerIPAddress = qint32(in.integer("maxLoginsPerIPAddress"));
    r.maxVoiceTxPerSecond = qint32(in.integer("maxVoiceTxPerSecond"));
    r.maxVideoCaptureTxPerSecond = qint32(in.integer("maxVideoCaptureTxPerSecond"));
    r.maxMediaFileTxPerSecond = qint32(in.integer("maxMediaFileTxPerSecond"));
    r.maxDesktopTxPerSecond = qint32(in.integer("maxDesktopTxPerSecond"));
    r.maxTotalTxPerSecond = qint32(in.integer("maxTotalTxPerSecond"));
    r.autoSave = in.boolean("autoSave");
    r.tcpPort = qint32(in.integer("tcpPort"));
    r.udpPort = qint32(in.integer("udpPort"));
    r.userTimeout = qint32(in.integer("userTimeout"));
    r.loginDelayMSec = qint32(in.integer("loginDelayMSec"));
    r.serverVersion = in.string("serverVersion");
    r.protocolVersion = qint32(in.integer("protocolVersion"));
    return r;
}

} // namespace protocol
