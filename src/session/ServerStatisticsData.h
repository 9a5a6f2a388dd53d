#pragma once

#include <QtGlobal>

// The server's statistics as the statistics window shows them; the fields
// carry the names of the server's own record.
struct ServerStatisticsData
{
    qint64 nTotalBytesTX = 0;
    qint64 nTotalBytesRX = 0;
    qint64 nVoiceBytesTX = 0;
    qint64 nVoiceBytesRX = 0;
    qint64 nVideoCaptureBytesTX = 0;
    qint64 nVideoCaptureBytesRX = 0;
    qint64 nMediaFileBytesTX = 0;
    qint64 nMediaFileBytesRX = 0;
    qint64 nDesktopBytesTX = 0;
    qint64 nDesktopBytesRX = 0;
    qint64 nUsersServed = 0;
    qint64 nUsersPeak = 0;
    qint64 nFilesTx = 0;
    qint64 nFilesRx = 0;
    qint64 nUptimeMSec = 0;

    bool operator==(const ServerStatisticsData &) const = default;
};
