/*
 * Moves the server's counters into a message and back. writeTo and readFrom pair up by key, and
 * toMessage wraps writeTo for callers that need a new message rather than an addition to an
 * existing one. The counters are copied as they stand; no totals are computed from the separate
 * streams here.
 */
#include "protocol/ServerStatisticsRecord.h"

namespace protocol {

// Adds to a message the caller owns, so other fields can be set on the same message before or
// after.
void ServerStatisticsRecord::writeTo(Message &out) const
{
    out.setInteger("totalBytesTX", totalBytesTX);
    out.setInteger("totalBytesRX", totalBytesRX);
    out.setInteger("voiceBytesTX", voiceBytesTX);
    out.setInteger("voiceBytesRX", voiceBytesRX);
    out.setInteger("videoCaptureBytesTX", videoCaptureBytesTX);
    out.setInteger("videoCaptureBytesRX", videoCaptureBytesRX);
    out.setInteger("mediaFileBytesTX", mediaFileBytesTX);
    out.setInteger("mediaFileBytesRX", mediaFileBytesRX);
    out.setInteger("desktopBytesTX", desktopBytesTX);
    out.setInteger("desktopBytesRX", desktopBytesRX);
    out.setInteger("totalPacketsTX", totalPacketsTX);
    out.setInteger("totalPacketsRX", totalPacketsRX);
    out.setInteger("usersServed", usersServed);
    out.setInteger("usersPeak", usersPeak);
    out.setInteger("filesTx", filesTx);
    out.setInteger("filesRx", filesRx);
    out.setInteger("uptimeMSec", uptimeMSec);
}

Message ServerStatisticsRecord::toMessage(const char *lineName) const
{
    Message m{QByteArray(lineName)};
    writeTo(m);
    return m;
}

ServerStatisticsRecord ServerStatisticsRecord::readFrom(const Message &in)
{
    ServerStatisticsRecord r;
    // Byte counters need the 64-bit cast: at 10,000,000 bytes per second a qint32 would run out
    // after about 215 seconds.
    r.totalBytesTX = qint64(in.integer("totalBytesTX"));
    r.totalBytesRX = qint64(in.integer("totalBytesRX"));
    r.voiceBytesTX = qint64(in.integer("voiceBytesTX"));
    r.voiceBytesRX = qint64(in.integer("voiceBytesRX"));
    r.videoCaptureBytesTX = qint64(in.integer("videoCaptureBytesTX"));
    r.videoCaptureBytesRX = qint64(in.integer("videoCaptureBytesRX"));
    r.mediaFileBytesTX = qint64(in.integer("mediaFileBytesTX"));
    r.mediaFileBytesRX = qint64(in.integer("mediaFileBytesRX"));
    r.desktopBytesTX = qint64(in.integer("desktopBytesTX"));
    r.desktopBytesRX = qint64(in.integer("desktopBytesRX"));
    r.totalPacketsTX = qint64(in.integer("totalPacketsTX"));
    r.totalPacketsRX = qint64(in.integer("totalPacketsRX"));
    // The two user counts are 32-bit members, unlike the counters around them, so the cast here
    // follows the member's width.
    r.usersServed = qint32(in.integer("usersServed"));
    r.usersPeak = qint32(in.integer("usersPeak"));
    r.filesTx = qint64(in.integer("filesTx"));
    r.filesRx = qint64(in.integer("filesRx"));
    r.uptimeMSec = qint64(in.integer("uptimeMSec"));
    return r;
}

} // namespace protocol
