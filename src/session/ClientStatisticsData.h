/*
 * Holds one reading of traffic counters and delays, comparable as a whole: two readings are equal
 * only when no figure differs.
 */
#pragma once

#include <QtGlobal>

// This client's own traffic and round-trip times.
struct ClientStatisticsData
{
    qint64 nUdpBytesSent = 0;
    qint64 nUdpBytesRecv = 0;
    qint64 nVoiceBytesSent = 0;
    qint64 nVoiceBytesRecv = 0;
    qint64 nVideoCaptureBytesSent = 0;
    qint64 nVideoCaptureBytesRecv = 0;
    qint64 nMediaFileAudioBytesSent = 0;
    qint64 nMediaFileAudioBytesRecv = 0;
    qint64 nMediaFileVideoBytesSent = 0;
    qint64 nMediaFileVideoBytesRecv = 0;
    qint64 nDesktopBytesSent = 0;
    qint64 nDesktopBytesRecv = 0;
    // -1 while not yet measured.
    qint32 nUdpPingTimeMs = -1;
    // Starts at -1 too, so that a measured 0 ms stays distinct from no measurement.
    qint32 nTcpPingTimeMs = -1;
    qint32 nTcpServerSilenceSec = 0;
    qint32 nUdpServerSilenceSec = 0;
    qint32 nSoundInputDeviceDelayMSec = 0;

    bool operator==(const ClientStatisticsData &) const = default;
};
