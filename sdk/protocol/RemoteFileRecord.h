#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// A file stored in a channel.
struct RemoteFileRecord
{
    qint32 channelId = 0;
    qint32 fileId = 0;
    QString fileName;
    qint64 fileSize = 0;
    // The uploader.
    QString username;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static RemoteFileRecord readFrom(const Message &in);

    bool operator==(const RemoteFileRecord &) const = default;
};

} // namespace protocol
