#pragma once

#include "protocol/AudioCodec.h"
#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// A channel. path is set by the server and ignored in commands.
struct ChannelRecord
{
    qint32 channelId = 0;
    qint32 parentId = 0;
    QString path;
    QString name;
    QString topic;
    // Sent only to administrators and the channel's operators.
    QString password;
    bool passwordProtected = false;
    // Sent only to administrators.
    QString opPassword;
    qint32 maxUsers = 0;
    qint64 channelType = 0;
    AudioCodec audioCodec;
    // Ids of the channel's operators.
    QList<qint64> operators;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static ChannelRecord readFrom(const Message &in);

    bool operator==(const ChannelRecord &) const = default;
};

} // namespace protocol
