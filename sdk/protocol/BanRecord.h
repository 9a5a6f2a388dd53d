#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// A ban.
struct BanRecord
{
    QString ipAddress;
    QString channelPath;
    QString banTime;
    QString nickname;
    QString username;
    qint64 banTypes = 0;
    QString owner;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static BanRecord readFrom(const Message &in);

    bool operator==(const BanRecord &) const = default;
};

} // namespace protocol
