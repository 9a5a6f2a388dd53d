#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// What the server counted of one user's voice.
struct UserStatisticsRecord
{
    qint32 userId = 0;
    qint64 voicePacketsRecv = 0;
    qint64 voicePacketsLost = 0;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static UserStatisticsRecord readFrom(const Message &in);

    bool operator==(const UserStatisticsRecord &) const = default;
};

} // namespace protocol
