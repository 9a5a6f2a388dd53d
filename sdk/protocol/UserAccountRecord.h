#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// A user account. The server never sends a stored password.
struct UserAccountRecord
{
    QString username;
    // Only in commands; written only when not empty.
    QString password;
    qint64 userType = 0;
    qint64 userRights = 0;
    QString note;
    QString initChannel;
    qint32 audioBpsLimit = 0;
    qint32 commandsLimit = 0;
    qint32 commandsIntervalMSec = 0;
    QString lastLoginTime;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static UserAccountRecord readFrom(const Message &in);

    bool operator==(const UserAccountRecord &) const = default;
};

} // namespace protocol
