#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// The server's properties. motd is motdRaw with its variables expanded by the server.
struct ServerPropertiesRecord
{
    QString name;
    QString motd;
    QString motdRaw;
    qint32 maxUsers = 0;
    qint32 maxLoginAttempts = 0;
    qint32 maxLoginsPerIPAddress = 0;
    qint32 maxVoiceTxPerSecond = 0;
    qint32 maxVideoCaptureTxPerSecond = 0;
    qint32 maxMediaFileTxPerSecond = 0;
    qint32 maxDesktopTxPerSecond = 0;
    qint32 maxTotalTxPerSecond = 0;
    bool autoSave = false;
    qint32 tcpPort = 0;
    qint32 udpPort = 0;
    qint32 userTimeout = 0;
    qint32 loginDelayMSec = 0;
    QString serverVersion;
    qint32 protocolVersion = 0;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static ServerPropertiesRecord readFrom(const Message &in);

    bool operator==(const ServerPropertiesRecord &) const = default;
};

} // namespace protocol
