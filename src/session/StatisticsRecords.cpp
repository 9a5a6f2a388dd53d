/*
 * Copies the SDK's statistics structs field by field into the session's own structs, with the
 * overload picked by the type of the record passed in. The functions hold no state and call
 * nothing, so they can run in any order; filling the record beforehand is the caller's part. A
 * counter added to one of the session's structs needs its own line here, since the compiler does
 * not report a field left out.
 */
#include "session/StatisticsRecords.h"

ServerStatisticsData StatisticsRecords::read(const ServerStatistics &record)
{
    ServerStatisticsData data;
    data.nTotalBytesTX = record.nTotalBytesTX;
    data.nTotalBytesRX = record.nTotalBytesRX;
    data.nVoiceBytesTX = record.nVoiceBytesTX;
    data.nVoiceBytesRX = record.nVoiceBytesRX;
    data.nVideoCaptureBytesTX = record.nVideoCaptureBytesTX;
    data.nVideoCaptureBytesRX = record.nVideoCaptureBytesRX;
    data.nMediaFileBytesTX = record.nMediaFileBytesTX;
    data.nMediaFileBytesRX = record.nMediaFileBytesRX;
    data.nDesktopBytesTX = record.nDesktopBytesTX;
    data.nDesktopBytesRX = record.nDesktopBytesRX;
    data.nUsersServed = record.nUsersServed;
    data.nUsersPeak = record.nUsersPeak;
    data.nFilesTx = record.nFilesTx;
    data.nFilesRx = record.nFilesRx;
    // Handed on in the record's own unit, with no scaling or rounding, so whoever displays it does
    // the conversion.
    data.nUptimeMSec = record.nUptimeMSec;
    return data;
}

ClientStatisticsData StatisticsRecords::read(const ClientStatistics &record)
{
    ClientStatisticsData data;
    data.nUdpBytesSent = record.nUdpBytesSent;
    data.nUdpBytesRecv = record.nUdpBytesRecv;
    data.nVoiceBytesSent = record.nVoiceBytesSent;
    data.nVoiceBytesRecv = record.nVoiceBytesRecv;
    data.nVideoCaptureBytesSent = record.nVideoCaptureBytesSent;
    data.nVideoCaptureBytesRecv = record.nVideoCaptureBytesRecv;
    data.nMediaFileAudioBytesSent = record.nMediaFileAudioBytesSent;
    data.nMediaFileAudioBytesRecv = record.nMediaFileAudioBytesRecv;
    data.nMediaFileVideoBytesSent = record.nMediaFileVideoBytesSent;
    data.nMediaFileVideoBytesRecv = record.nMediaFileVideoBytesRecv;
    data.nDesktopBytesSent = record.nDesktopBytesSent;
    data.nDesktopBytesRecv = record.nDesktopBytesRecv;
    // The delays and silences mix milliseconds and seconds, as the field suffixes show, and are
    // not brought to one unit here.
    data.nUdpPingTimeMs = record.nUdpPingTimeMs;
    data.nTcpPingTimeMs = record.nTcpPingTimeMs;
    data.nTcpServerSilenceSec = record.nTcpServerSilenceSec;
    data.nUdpServerSilenceSec = record.nUdpServerSilenceSec;
    data.nSoundInputDeviceDelayMSec = record.nSoundInputDeviceDelayMSec;
    return data;
}

UserStatisticsData StatisticsRecords::read(const UserStatistics &record)
{
    UserStatisticsData data;
    // Of the user's streams, only voice and media file audio are taken over, as raw packet counts;
    // a loss rate has to be worked out by the caller, who must allow for zero received packets.
    data.nVoicePacketsRecv = record.nVoicePacketsRecv;
    data.nVoicePacketsLost = record.nVoicePacketsLost;
    data.nVoicePacketsLate = record.nVoicePacketsLate;
    data.nMediaFileAudioPacketsRecv = record.nMediaFileAudioPacketsRecv;
    data.nMediaFileAudioPacketsLost = record.nMediaFileAudioPacketsLost;
    return data;
}
