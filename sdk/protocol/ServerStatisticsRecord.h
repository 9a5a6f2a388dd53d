/*
 * Declares a plain value holding one snapshot of the server's counters, with conversion to and
 * from a message.
 */
#pragma once

#include "protocol/Message.h"

#include <QList>
#include <QString>

namespace protocol {

// The server's counters.
struct ServerStatisticsRecord
{
    qint64 totalBytesTX = 0;
    qint64 totalBytesRX = 0;
    qint64 voiceBytesTX = 0;
    qint64 voiceBytesRX = 0;
    qint64 videoCaptureBytesTX = 0;
    qint64 videoCaptureBytesRX = 0;
    qint64 mediaFileBytesTX = 0;
    qint64 mediaFileBytesRX = 0;
    qint64 desktopBytesTX = 0;
    qint64 desktopBytesRX = 0;
    qint64 totalPacketsTX = 0;
    qint64 totalPacketsRX = 0;
    qint32 usersServed = 0;
    qint32 usersPeak = 0;
    qint64 filesTx = 0;
    qint64 filesRx = 0;
    // Milliseconds outgrow 32 bits after about 24.8 days, hence the 64-bit type.
    qint64 uptimeMSec = 0;

    // Adds every field to the message (keys as the field names).
    void writeTo(Message &out) const;
    Message toMessage(const char *lineName) const;
    static ServerStatisticsRecord readFrom(const Message &in);

    // Compares all members, uptime included, so two snapshots with equal traffic still differ if
    // taken at different uptimes.
    bool operator==(const ServerStatisticsRecord &) const = default;
};

} // namespace protocol
