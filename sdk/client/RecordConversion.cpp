/*
 * Copies records field by field between the protocol types, with QString texts and lists, and the
 * fixed-size C structs. Each toC zeroes its whole target first, so members it does not set read as
 * 0 or empty, then writes texts through FixedText, which cuts them to the array. Each fromC builds
 * a fresh record and leaves fields it does not read at their defaults. Channels reuse the codec
 * pair for their nested codec.
 */
#include "client/RecordConversion.h"

#include "client/FixedText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// For quantities and enum values: one out of range stops at the nearest limit instead of wrapping,
// so 5000000000 becomes 2147483647.
INT32 clamp32(qint64 value)
{
    return INT32(std::clamp<qint64>(value, std::numeric_limits<INT32>::min(), std::numeric_limits<INT32>::max()));
}

// For bit masks, where clamping would switch on unrelated bits. The low 32 bits are kept and
// higher ones dropped: 0x100000005 becomes 5, and -1 becomes 0xFFFFFFFF.
UINT32 bits32(qint64 value) { return UINT32(quint64(value) & 0xFFFFFFFFu); }

// The codec parameter blocks share their bytes, so they travel as one list of words.
constexpr std::size_t kCodecWords = sizeof(OpusCodec) / sizeof(INT32);

} // namespace

// The words are copied through the opus member whatever nCodec says, since the blocks overlap.
// Parameters missing from the list stay 0 and those beyond kCodecWords are ignored: a list of
// three fills words 0 to 2 and leaves the rest 0.
void RecordConversion::toC(const protocol::AudioCodec &in, AudioCodec &out)
{
    std::memset(&out, 0, sizeof out);
    out.nCodec = Codec(clamp32(in.codec));
    INT32 words[kCodecWords] = {};
    for (std::size_t i = 0; i < kCodecWords && i < std::size_t(in.params.size()); ++i)
        words[i] = clamp32(in.params[qsizetype(i)]);
    std::memcpy(&out.opus, words, sizeof words);
}

// The list has kCodecWords entries for every codec, so a shorter list that went through toC comes
// back padded with zeros. The order of the words is the order of the parameters on the wire, so a
// change to the layout of OpusCodec changes both directions.
protocol::AudioCodec RecordConversion::fromC(const AudioCodec &in)
{
    protocol::AudioCodec out;
    out.codec = in.nCodec;
    INT32 words[kCodecWords];
    std::memcpy(words, &in.opus, sizeof words);
    for (INT32 w : words)
        out.params.append(w);
    return out;
}

// Overwrites the whole struct, including members that do not come from the server's record. Code
// that keeps its own values in a User must put them back after converting.
void RecordConversion::toC(const protocol::UserRecord &in, User &out)
{
    std::memset(&out, 0, sizeof out);
    out.nUserID = in.userId;
    FixedText::write(out.szUsername, in.username);
    FixedText::write(out.szNickname, in.nickname);
    out.nChannelID = in.channelId;
    out.nStatusMode = in.statusMode;
    FixedText::write(out.szStatusMsg, in.statusMsg);
    out.uUserType = bits32(in.userType);
    FixedText::write(out.szIPAddress, in.ipAddress);
    FixedText::write(out.szClientName, in.clientName);
    out.uVersion = bits32(in.version);
    out.uPeerSubscriptions = bits32(in.peerSubscriptions);
    // The volume and the two stereo flags have no source in the record; each converted user starts
    // at 1000 with both sides on.
    out.nVolumeVoice = 1000;
    out.stereoPlaybackVoice[0] = TRUE;
    out.stereoPlaybackVoice[1] = TRUE;
}

void RecordConversion::toC(const protocol::ChannelRecord &in, Channel &out)
{
    std::memset(&out, 0, sizeof out);
    out.nParentID = in.parentId;
    out.nChannelID = in.channelId;
    FixedText::write(out.szName, in.name);
    FixedText::write(out.szTopic, in.topic);
    FixedText::write(out.szPassword, in.password);
    // Taken from the record's own flag, not from the password text, so a channel can show as
    // protected while szPassword is empty.
    out.bPassword = in.passwordProtected ? TRUE : FALSE;
    out.uChannelType = bits32(in.channelType);
    out.nMaxUsers = in.maxUsers;
    // Clears and fills only the nested codec; the members set above are kept.
    toC(in.audioCodec, out.audiocodec);
}

protocol::ChannelRecord RecordConversion::fromC(const Channel &in)
{
    protocol::ChannelRecord out;
    out.channelId = in.nChannelID;
    out.parentId = in.nParentID;
    out.name = FixedText::read(in.szName);
    out.topic = FixedText::read(in.szTopic);
    out.password = FixedText::read(in.szPassword);
    // Protection follows from the text alone and bPassword is not read: a caller protects a
    // channel by filling in szPassword, and an empty one means no password.
    out.passwordProtected = !out.password.isEmpty();
    out.maxUsers = in.nMaxUsers;
    out.channelType = in.uChannelType;
    out.audioCodec = fromC(in.audiocodec);
    return out;
}

// A text longer than szMessage is cut at a character boundary, not split into several messages.
// bMore only carries the record's flag across, so splitting has to happen before this point.
void RecordConversion::toC(const protocol::TextMessageRecord &in, TextMessage &out)
{
    std::memset(&out, 0, sizeof out);
    out.nMsgType = TextMsgType(clamp32(in.msgType));
    out.nFromUserID = in.fromUserId;
    FixedText::write(out.szFromUsername, in.fromUsername);
    out.nToUserID = in.toUserId;
    out.nChannelID = in.channelId;
    FixedText::write(out.szMessage, in.message);
    out.bMore = in.more ? TRUE : FALSE;
}

// The sender's name is not read back; fromUsername keeps the record's default even when
// szFromUsername is filled in.
protocol::TextMessageRecord RecordConversion::fromC(const TextMessage &in)
{
    protocol::TextMessageRecord out;
    out.msgType = in.nMsgType;
    out.fromUserId = in.nFromUserID;
    out.toUserId = in.nToUserID;
    out.channelId = in.nChannelID;
    out.message = FixedText::read(in.szMessage);
    // Any nonzero value counts as true, not just TRUE.
    out.more = in.bMore != 0;
    return out;
}

// A file name too long for the array comes out shortened, while nFileID is copied unchanged and
// still tells such files apart.
void RecordConversion::toC(const protocol::RemoteFileRecord &in, RemoteFile &out)
{
    std::memset(&out, 0, sizeof out);
    out.nChannelID = in.channelId;
    out.nFileID = in.fileId;
    FixedText::write(out.szFileName, in.fileName);
    out.nFileSize = in.fileSize;
    FixedText::write(out.szUsername, in.username);
}

void RecordConversion::toC(const protocol::UserAccountRecord &in, UserAccount &out)
{
    std::memset(&out, 0, sizeof out);
    FixedText::write(out.szUsername, in.username);
    FixedText::write(out.szPassword, in.password);
    // Type and rights are both masks, so they go through bits32; the limits below are plain
    // numbers.
    out.uUserType = bits32(in.userType);
    out.uUserRights = bits32(in.userRights);
    FixedText::write(out.szNote, in.note);
    FixedText::write(out.szInitChannel, in.initChannel);
    out.nAudioCodecBpsLimit = in.audioBpsLimit;
    out.nCommandsLimit = in.commandsLimit;
    out.nCommandsIntervalMSec = in.commandsIntervalMSec;
    FixedText::write(out.szLastLoginTime, in.lastLoginTime);
}

// Reads what toC writes except szLastLoginTime, which goes outward only: a value that a caller
// leaves there has no effect on the record.
protocol::UserAccountRecord RecordConversion::fromC(const UserAccount &in)
{
    protocol::UserAccountRecord out;
    out.username = FixedText::read(in.szUsername);
    out.password = FixedText::read(in.szPassword);
    out.userType = in.uUserType;
    out.userRights = in.uUserRights;
    out.note = FixedText::read(in.szNote);
    out.initChannel = FixedText::read(in.szInitChannel);
    out.audioBpsLimit = in.nAudioCodecBpsLimit;
    out.commandsLimit = in.nCommandsLimit;
    out.commandsIntervalMSec = in.nCommandsIntervalMSec;
    return out;
}

// All seven fields travel in both directions, so a ban converted to C and back is the same unless
// a text was cut to its array or banTypes had bits above the lowest 32. A field added here needs
// its partner in fromC.
void RecordConversion::toC(const protocol::BanRecord &in, BannedUser &out)
{
    std::memset(&out, 0, sizeof out);
    FixedText::write(out.szIPAddress, in.ipAddress);
    FixedText::write(out.szChannelPath, in.channelPath);
    FixedText::write(out.szBanTime, in.banTime);
    FixedText::write(out.szNickname, in.nickname);
    FixedText::write(out.szUsername, in.username);
    out.uBanTypes = bits32(in.banTypes);
    FixedText::write(out.szOwner, in.owner);
}

protocol::BanRecord RecordConversion::fromC(const BannedUser &in)
{
    protocol::BanRecord out;
    out.ipAddress = FixedText::read(in.szIPAddress);
    out.channelPath = FixedText::read(in.szChannelPath);
    out.banTime = FixedText::read(in.szBanTime);
    out.nickname = FixedText::read(in.szNickname);
    out.username = FixedText::read(in.szUsername);
    out.banTypes = in.uBanTypes;
    out.owner = FixedText::read(in.szOwner);
    return out;
}

// The message of the day travels as two separate texts, motd and motdRaw; neither is derived from
// the other here.
void RecordConversion::toC(const protocol::ServerPropertiesRecord &in, ServerProperties &out)
{
    std::memset(&out, 0, sizeof out);
    FixedText::write(out.szServerName, in.name);
    FixedText::write(out.szMOTD, in.motd);
    FixedText::write(out.szMOTDRaw, in.motdRaw);
    out.nMaxUsers = in.maxUsers;
    out.nMaxLoginAttempts = in.maxLoginAttempts;
    out.nMaxLoginsPerIPAddress = in.maxLoginsPerIPAddress;
    out.nMaxVoiceTxPerSecond = in.maxVoiceTxPerSecond;
    out.nMaxVideoCaptureTxPerSecond = in.maxVideoCaptureTxPerSecond;
    out.nMaxMediaFileTxPerSecond = in.maxMediaFileTxPerSecond;
    out.nMaxDesktopTxPerSecond = in.maxDesktopTxPerSecond;
    out.nMaxTotalTxPerSecond = in.maxTotalTxPerSecond;
    out.bAutoSave = in.autoSave ? TRUE : FALSE;
    out.nTcpPort = in.tcpPort;
    out.nUdpPort = in.udpPort;
    out.nUserTimeout = in.userTimeout;
    FixedText::write(out.szServerVersion, in.serverVersion);
    // A number in the record but text in the C struct: 5 is written as "5" and fromC parses it
    // back to 5.
    FixedText::write(out.szServerProtocolVersion, QString::number(in.protocolVersion));
    out.nLoginDelayMSec = in.loginDelayMSec;
}

protocol::ServerPropertiesRecord RecordConversion::fromC(const ServerProperties &in)
{
    protocol::ServerPropertiesRecord out;
    out.name = FixedText::read(in.szServerName);
    out.motd = FixedText::read(in.szMOTD);
    out.motdRaw = FixedText::read(in.szMOTDRaw);
    out.maxUsers = in.nMaxUsers;
    out.maxLoginAttempts = in.nMaxLoginAttempts;
    out.maxLoginsPerIPAddress = in.nMaxLoginsPerIPAddress;
    out.maxVoiceTxPerSecond = in.nMaxVoiceTxPerSecond;
    out.maxVideoCaptureTxPerSecond = in.nMaxVideoCaptureTxPerSecond;
    out.maxMediaFileTxPerSecond = in.nMaxMediaFileTxPerSecond;
    out.maxDesktopTxPerSecond = in.nMaxDesktopTxPerSecond;
    out.maxTotalTxPerSecond = in.nMaxTotalTxPerSecond;
    out.autoSave = in.bAutoSave != 0;
    out.tcpPort = in.nTcpPort;
    out.udpPort = in.nUdpPort;
    out.userTimeout = in.nUserTimeout;
    out.loginDelayMSec = in.nLoginDelayMSec;
    out.serverVersion = FixedText::read(in.szServerVersion);
    // toInt gives 0 for an empty or non-numeric text, so a struct that a caller filled without a
    // version yields 0 and no error.
    out.protocolVersion = FixedText::read(in.szServerProtocolVersion).toInt();
    return out;
}

// Replaces the earlier contents with the record's counters; nothing is added up between calls, so
// a caller that wants differences must keep the previous struct.
void RecordConversion::toC(const protocol::ServerStatisticsRecord &in, ServerStatistics &out)
{
    std::memset(&out, 0, sizeof out);
    out.nTotalBytesTX = in.totalBytesTX;
    out.nTotalBytesRX = in.totalBytesRX;
    out.nVoiceBytesTX = in.voiceBytesTX;
    out.nVoiceBytesRX = in.voiceBytesRX;
    out.nVideoCaptureBytesTX = in.videoCaptureBytesTX;
    out.nVideoCaptureBytesRX = in.videoCaptureBytesRX;
    out.nMediaFileBytesTX = in.mediaFileBytesTX;
    out.nMediaFileBytesRX = in.mediaFileBytesRX;
    out.nDesktopBytesTX = in.desktopBytesTX;
    out.nDesktopBytesRX = in.desktopBytesRX;
    out.nUsersServed = in.usersServed;
    out.nUsersPeak = in.usersPeak;
    out.nFilesTx = in.filesTx;
    out.nFilesRx = in.filesRx;
    out.nUptimeMSec = in.uptimeMSec;
}
