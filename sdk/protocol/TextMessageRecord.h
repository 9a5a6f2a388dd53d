#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// One part of a text message.
struct TextMessageRecord
{
    qint32 msgType = 0;
    qint32 fromUserId = 0;
    QString fromUsername;
    qint32 toUserId = 0;
    qint32 channelId = 0;
    QString message;
    // Further parts of the same text follow.
    bool more = false;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static TextMessageRecord readFrom(const Message &in);

    bool operator==(const TextMessageRecord &) const = default;
};

} // namespace protocol
