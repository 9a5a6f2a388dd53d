#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// A file transfer as the server reports it.
struct FileTransferRecord
{
    qint32 transferId = 0;
    qint32 status = 0;
    qint32 channelId = 0;
    qint32 fileId = 0;
    QString fileName;
    qint64 fileSize = 0;
    qint64 transferred = 0;
    // A download (to the client).
    bool inbound = false;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static FileTransferRecord readFrom(const Message &in);

    bool operator==(const FileTransferRecord &) const = default;
};

} // namespace protocol
