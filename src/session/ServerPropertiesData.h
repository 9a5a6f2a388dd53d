#pragma once

#include <QString>

// The server's properties as the server-properties sheet shows and edits them.
struct ServerPropertiesData
{
    QString name;
    QString motdRaw;
    qint32 maxUsers = 0;
    qint32 userTimeout = 0;
    qint32 loginDelayMSec = 0;
    qint32 maxLoginAttempts = 0;
    qint32 maxLoginsPerIPAddress = 0;
    bool autoSave = false;
    qint32 maxVoiceTxPerSecond = 0;
    qint32 maxVideoCaptureTxPerSecond = 0;
    qint32 maxMediaFileTxPerSecond = 0;
    qint32 maxDesktopTxPerSecond = 0;
    qint32 maxTotalTxPerSecond = 0;
};
