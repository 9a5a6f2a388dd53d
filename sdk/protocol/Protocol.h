#pragma once

#include <QString>
#include <QtGlobal>

// Names and numbers of the Quillmere conference protocol (see PROTOCOL.md).
namespace protocol {

// 2: the voice token (and, over TLS, the voice key) comes with the login.
inline constexpr qint64 kProtocolVersion = 2;
// Longest line in bytes, without its "\n".
inline constexpr qsizetype kMaxLineLength = 64 * 1024;
inline constexpr quint16 kDefaultPort = 10333;
// Longest text of any field in bytes of UTF-8: the SDK's fixed text fields
// hold this much and a terminator.
inline constexpr qsizetype kMaxTextBytes = 511;

// Client to server; every command carries id=<command id>.
namespace Command {
inline constexpr char Login[] = "login";
inline constexpr char Logout[] = "logout";
inline constexpr char Join[] = "join";
inline constexpr char Leave[] = "leave";
inline constexpr char MakeChannel[] = "makeChannel";
inline constexpr char UpdateChannel[] = "updateChannel";
inline constexpr char RemoveChannel[] = "removeChannel";
inline constexpr char TextMessage[] = "textMessage";
inline constexpr char ChangeNickname[] = "changeNickname";
inline constexpr char ChangeStatus[] = "changeStatus";
inline constexpr char Subscribe[] = "subscribe";
inline constexpr char Unsubscribe[] = "unsubscribe";
inline constexpr char Kick[] = "kick";
inline constexpr char BanUser[] = "banUser";
inline constexpr char Ban[] = "ban";
inline constexpr char Unban[] = "unban";
inline constexpr char MoveUser[] = "moveUser";
inline constexpr char ChannelOp[] = "channelOp";
inline constexpr char ListAccounts[] = "listAccounts";
inline constexpr char NewAccount[] = "newAccount";
inline constexpr char DeleteAccount[] = "deleteAccount";
inline constexpr char ListBans[] = "listBans";
inline constexpr char UpdateServer[] = "updateServer";
inline constexpr char SaveConfig[] = "saveConfig";
inline constexpr char QueryServerStats[] = "queryServerStats";
inline constexpr char QueryUserStats[] = "queryUserStats";
inline constexpr char Upload[] = "upload";
inline constexpr char Download[] = "download";
inline constexpr char DeleteFile[] = "deleteFile";
inline constexpr char Ping[] = "ping";
// First and only command line of a file-transfer connection.
inline constexpr char Transfer[] = "transfer";
} // namespace Command

// Server to client.
namespace Event {
inline constexpr char Welcome[] = "welcome";
inline constexpr char Ok[] = "ok";
inline constexpr char Error[] = "error";
inline constexpr char LoggedIn[] = "loggedIn";
inline constexpr char LoggedOut[] = "loggedOut";
inline constexpr char ServerUpdated[] = "serverUpdated";
inline constexpr char ChannelAdded[] = "channelAdded";
inline constexpr char ChannelUpdated[] = "channelUpdated";
inline constexpr char ChannelRemoved[] = "channelRemoved";
inline constexpr char UserLoggedIn[] = "userLoggedIn";
inline constexpr char UserLoggedOut[] = "userLoggedOut";
inline constexpr char UserUpdated[] = "userUpdated";
inline constexpr char UserJoined[] = "userJoined";
inline constexpr char UserLeft[] = "userLeft";
inline constexpr char TextMessage[] = "textMessage";
inline constexpr char Kicked[] = "kicked";
inline constexpr char FileAdded[] = "fileAdded";
inline constexpr char FileRemoved[] = "fileRemoved";
inline constexpr char AccountRow[] = "accountRow";
inline constexpr char BanRow[] = "banRow";
inline constexpr char ServerStats[] = "serverStats";
inline constexpr char UserStats[] = "userStats";
inline constexpr char TransferReady[] = "transferReady";
inline constexpr char Transfer[] = "transfer";
// On a file-transfer connection.
inline constexpr char TransferStart[] = "transferStart";
inline constexpr char TransferDone[] = "transferDone";
} // namespace Event

// Error numbers of `error` lines.
namespace Error {
inline constexpr int SyntaxError = 1000;
inline constexpr int UnknownCommand = 1001;
inline constexpr int InvalidParameter = 1002;
inline constexpr int NotLoggedIn = 1003;
inline constexpr int AlreadyLoggedIn = 1004;
inline constexpr int NotAuthorized = 2000;
inline constexpr int IncorrectChannelPassword = 2001;
inline constexpr int InvalidAccount = 2002;
inline constexpr int ServerFull = 2003;
inline constexpr int Banned = 2004;
inline constexpr int ChannelFull = 2005;
inline constexpr int TransmissionBlocked = 2006;
inline constexpr int ChannelNotFound = 2007;
inline constexpr int UserNotFound = 2008;
inline constexpr int ChannelExists = 2009;
inline constexpr int FileNotFound = 2010;
inline constexpr int FileExists = 2011;
inline constexpr int AccountNotFound = 2012;
inline constexpr int BanNotFound = 2013;
inline constexpr int NotInChannel = 2014;
inline constexpr int AlreadyInChannel = 2015;
inline constexpr int IncorrectOperatorPassword = 2016;
inline constexpr int AccountDisabled = 2017;
inline constexpr int TransferNotFound = 2018;
inline constexpr int TooManyAttempts = 2019;
inline constexpr int QuotaExceeded = 2020;
inline constexpr int LimitReached = 2021;
inline constexpr int InternalError = 3000;
} // namespace Error

// The English text the server sends with an error number (also usable by
// the SDK when an error arrives without a text). Empty for unknown numbers.
QString errorText(int number);

// The TLS cipher suites both sides offer (OpenSSL names): those of TLS 1.3,
// and of TLS 1.2 only ECDHE key exchange with an AEAD cipher (forward secrecy,
// no CBC or SHA-1 record protection).
bool isOfferedTlsCipher(const QString &name);

// Channel-type bits.
namespace ChannelType {
inline constexpr qint64 Permanent = 0x1;
inline constexpr qint64 SoloTransmit = 0x2;
inline constexpr qint64 NoVoiceActivation = 0x10;
inline constexpr qint64 NoRecording = 0x20;
inline constexpr qint64 Hidden = 0x40;
} // namespace ChannelType

// User-type bits.
namespace UserType {
inline constexpr qint64 Disabled = 0x0;
inline constexpr qint64 Default = 0x1;
inline constexpr qint64 Admin = 0x2;
} // namespace UserType

// User-right bits of an account.
namespace UserRight {
inline constexpr qint64 MultiLogin = 0x1;
inline constexpr qint64 ViewAllUsers = 0x2;
inline constexpr qint64 CreateTemporaryChannel = 0x4;
inline constexpr qint64 ModifyChannels = 0x8;
inline constexpr qint64 BroadcastMessage = 0x10;
inline constexpr qint64 KickUsers = 0x20;
inline constexpr qint64 BanUsers = 0x40;
inline constexpr qint64 MoveUsers = 0x80;
inline constexpr qint64 OperatorEnable = 0x100;
inline constexpr qint64 UploadFiles = 0x200;
inline constexpr qint64 DownloadFiles = 0x400;
inline constexpr qint64 UpdateServerProperties = 0x800;
inline constexpr qint64 TransmitVoice = 0x1000;
inline constexpr qint64 LockedNickname = 0x40000;
inline constexpr qint64 LockedStatus = 0x80000;
inline constexpr qint64 RecordVoice = 0x100000;
inline constexpr qint64 ViewHiddenChannels = 0x200000;
inline constexpr qint64 TextMessageUser = 0x400000;
inline constexpr qint64 TextMessageChannel = 0x800000;
inline constexpr qint64 DefaultRights = 0xC01607;
inline constexpr qint64 AllRights = 0xFFFFFF;
} // namespace UserRight

// Subscription bits.
namespace Subscription {
inline constexpr qint64 PrivateMessages = 0x1;
inline constexpr qint64 ChannelMessages = 0x2;
inline constexpr qint64 BroadcastMessages = 0x4;
inline constexpr qint64 Voice = 0x10;
inline constexpr qint64 Desktop = 0x40;
inline constexpr qint64 MediaFile = 0x100;
inline constexpr qint64 InterceptPrivateMessages = 0x10000;
inline constexpr qint64 InterceptChannelMessages = 0x20000;
inline constexpr qint64 InterceptVoice = 0x100000;
inline constexpr qint64 InterceptDesktop = 0x400000;
inline constexpr qint64 InterceptMediaFile = 0x1000000;
inline constexpr qint64 AllSubscribe = 0x157;
inline constexpr qint64 AllIntercept = 0x1530000;
} // namespace Subscription

// Ban-type bits.
namespace BanType {
inline constexpr qint64 Channel = 0x1;
inline constexpr qint64 IpAddress = 0x2;
inline constexpr qint64 Username = 0x4;
} // namespace BanType

// Text-message types.
namespace MessageType {
inline constexpr qint64 User = 1;
inline constexpr qint64 Channel = 2;
inline constexpr qint64 Broadcast = 3;
} // namespace MessageType

// Codec numbers and the status of a file transfer.
namespace Codec {
inline constexpr qint64 None = 0;
inline constexpr qint64 Speex = 1;
inline constexpr qint64 SpeexVbr = 2;
inline constexpr qint64 Opus = 3;
} // namespace Codec

namespace TransferStatus {
inline constexpr qint64 Failed = 1;
inline constexpr qint64 Active = 2;
inline constexpr qint64 Finished = 3;
} // namespace TransferStatus

} // namespace protocol
