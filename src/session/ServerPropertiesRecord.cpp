/*
 * Copies the server's properties field by field between the SDK's record and the plain values of
 * the sheet. read() and write() cover the same thirteen fields, so a field added to one belongs in
 * the other as well. Numbers pass through unchanged; only texts and the auto-save flag are
 * converted.
 */
#include "session/ServerPropertiesRecord.h"

#include "session/TeamTalkText.h"

ServerPropertiesData ServerPropertiesRecord::read(const ServerProperties &record)
{
    ServerPropertiesData data;
    data.name = TeamTalkText::read(record.szServerName);
    data.motdRaw = TeamTalkText::read(record.szMOTDRaw);
    data.maxUsers = record.nMaxUsers;
    data.userTimeout = record.nUserTimeout;
    data.loginDelayMSec = record.nLoginDelayMSec;
    data.maxLoginAttempts = record.nMaxLoginAttempts;
    data.maxLoginsPerIPAddress = record.nMaxLoginsPerIPAddress;
    // The record holds the flag as an integer: any nonzero value reads as true, and write() gives
    // back exactly 1 or 0.
    data.autoSave = record.bAutoSave != 0;
    data.maxVoiceTxPerSecond = record.nMaxVoiceTxPerSecond;
    data.maxVideoCaptureTxPerSecond = record.nMaxVideoCaptureTxPerSecond;
    data.maxMediaFileTxPerSecond = record.nMaxMediaFileTxPerSecond;
    data.maxDesktopTxPerSecond = record.nMaxDesktopTxPerSecond;
    data.maxTotalTxPerSecond = record.nMaxTotalTxPerSecond;
    return data;
}

// Changes the caller's record in place, so start from the record last read: one that was merely
// zeroed would keep zeros in its other fields.
void ServerPropertiesRecord::write(const ServerPropertiesData &data, ServerProperties &record)
{
    TeamTalkText::assign(data.name, record.szServerName);
    TeamTalkText::assign(data.motdRaw, record.szMOTDRaw);
    record.nMaxUsers = data.maxUsers;
    record.nUserTimeout = data.userTimeout;
    record.nLoginDelayMSec = data.loginDelayMSec;
    record.nMaxLoginAttempts = data.maxLoginAttempts;
    record.nMaxLoginsPerIPAddress = data.maxLoginsPerIPAddress;
    record.bAutoSave = data.autoSave ? 1 : 0;
    record.nMaxVoiceTxPerSecond = data.maxVoiceTxPerSecond;
    record.nMaxVideoCaptureTxPerSecond = data.maxVideoCaptureTxPerSecond;
    record.nMaxMediaFileTxPerSecond = data.maxMediaFileTxPerSecond;
    record.nMaxDesktopTxPerSecond = data.maxDesktopTxPerSecond;
    record.nMaxTotalTxPerSecond = data.maxTotalTxPerSecond;
}
