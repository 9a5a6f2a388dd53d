#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// A user as seen by the receiving client.
struct UserRecord
{
    qint32 userId = 0;
    QString username;
    QString nickname;
    qint32 channelId = 0;
    qint32 statusMode = 0;
    QString statusMsg;
    qint64 userType = 0;
    QString ipAddress;
    QString clientName;
    qint64 version = 0;
    // The subscriptions the receiving client holds on this user.
    qint64 peerSubscriptions = 0;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static UserRecord readFrom(const Message &in);

    bool operator==(const UserRecord &) const = default;
};

} // namespace protocol
