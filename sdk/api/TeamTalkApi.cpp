// The C entry points: argument checks, then the instance does the work.
#include "client/ClientInstance.h"
#include "client/FixedText.h"
#include "client/RecordConversion.h"
#include "voice/SoundDeviceCatalog.h"
#include "client/VoiceEngine.h"
#include "TeamTalkSdk.h"
#include "protocol/Protocol.h"

#include <QSet>
#include <cstring>
#include <mutex>

namespace {

// Guards g_instances only. It is held for a lookup, an insertion or a removal and released before
// any work on an instance starts, so a slow call on one handle does not block the lookup of
// another.
std::mutex g_instancesMutex;
// Every handle given out by TT_InitTeamTalkPoll stays here until TT_CloseTeamTalk removes it.
// Membership is what makes a handle valid.
QSet<ClientInstance *> g_instances;

// A handle that is not a live instance (closed or never made) is refused.
ClientInstance *live(TTInstance *handle)
{
    auto *instance = reinterpret_cast<ClientInstance *>(handle);
    std::lock_guard lock(g_instancesMutex);
    return g_instances.contains(instance) ? instance : nullptr;
}

using Need = ClientInstance::Need;

// Common path of the simple commands: find the instance, then hand it the message. It returns -1
// for a dead handle and otherwise whatever sendCommand returns. Unless told otherwise it asks for
// a logged-in session; TT_DoLoginEx calls sendCommand itself because it needs a weaker condition.
INT32 command(TTInstance *handle, protocol::Message message, Need need = Need::LoggedIn)
{
    ClientInstance *instance = live(handle);
    return instance ? instance->sendCommand(std::move(message), need) : -1;
}

// Starts a message that holds just the command name; the callers chain their parameters onto it.
protocol::Message line(const char *name) { return protocol::Message(QByteArray(name)); }

// The second call of a two-call listing writes at most *howMany records.
template <typename Record, typename Source>
TTBOOL fillListing(Record *buffer, INT32 *howMany, const Source &records)
{
    if (!howMany)
        return FALSE;
    if (!buffer) {
        *howMany = INT32(records.size());
        return TRUE;
    }
    // A negative capacity counts as zero, so nothing is written to the buffer.
    const INT32 capacity = qMax(0, *howMany);
    const INT32 count = qMin<INT32>(capacity, INT32(records.size()));
    for (INT32 i = 0; i < count; ++i)
        buffer[i] = records[i];
    *howMany = count;
    return TRUE;
}

} // namespace

extern "C" {

// A static string, which the caller must not free. TT_DoLoginEx sends the same version in packed
// form.
const TTCHAR *TT_GetVersion(void) { return "5.0.0 Quillmere"; }

// Creates an instance and registers it, after which live() accepts its handle. The caller owns the
// handle and gives it up through TT_CloseTeamTalk.
TTInstance *TT_InitTeamTalkPoll(void)
{
    // C++ exceptions must not leave a C entry point, so a failed construction is reported as a
    // null handle.
    try {
        auto *instance = new ClientInstance;
        std::lock_guard lock(g_instancesMutex);
        g_instances.insert(instance);
        return reinterpret_cast<TTInstance *>(instance);
    } catch (...) {
        return nullptr;
    }
}

// Closing a handle twice is harmless as long as no new instance has taken the same address: the
// second call no longer finds it and returns FALSE.
TTBOOL TT_CloseTeamTalk(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return FALSE;
    {
        // The handle leaves the set before the object is destroyed, so later calls are refused
        // instead of reaching a deleted instance. The inner scope releases the lock first, so the
        // destructor runs without holding up calls on other handles.
        std::lock_guard lock(g_instancesMutex);
        g_instances.remove(instance);
    }
    delete instance;
    return TRUE;
}

// The message is filled in by the instance, and waitMs is passed on as it is. FALSE covers a dead
// handle and a null message as well as a FALSE from the instance.
TTBOOL TT_GetMessage(TTInstance *handle, TTMessage *message, INT32 waitMs)
{
    ClientInstance *instance = live(handle);
    if (!instance || !message)
        return FALSE;
    return instance->getMessage(message, waitMs) ? TRUE : FALSE;
}

// User state changes are the one event that can be requested; any other event returns FALSE
// without reaching the state.
TTBOOL TT_PumpMessage(TTInstance *handle, ClientEvent event, INT32 identifier)
{
    ClientInstance *instance = live(handle);
    if (!instance || event != TT_EVENT_USER_STATECHANGE)
        return FALSE;
    return instance->withState([&](ClientState &s) { return s.pumpUserState(identifier); }) ? TRUE : FALSE;
}

// A dead handle yields 0, the same as an instance with no flags set, so 0 alone does not show that
// the handle is valid.
UINT32 TT_GetFlags(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance ? instance->withState([](const ClientState &s) { return s.flags(); }) : 0;
}

// Needs no handle. The client's own error codes are translated here, and any other code goes to
// protocol::errorText. The text array must have room for TT_STRLEN characters, as that is the
// limit passed to the writer.
void TT_GetErrorMessage(INT32 error, TTCHAR text[TT_STRLEN])
{
    if (!text)
        return;
    QString message;
    switch (error) {
    case TT_INTERR_SNDOUTPUT_FAILURE: message = QStringLiteral("Sound output device failed"); break;
    case TT_INTERR_QUEUE_OVERFLOW: message = QStringLiteral("Message queue overflow, events were lost"); break;
    case TT_INTERR_SERVER_LINE_DROPPED: message = ClientState::lineDroppedText(); break;
    case TT_ERR_CONNECTION_CLOSED: message = QStringLiteral("The connection was closed"); break;
    case TT_ERR_FILETRANSFER: message = QStringLiteral("The file transfer failed"); break;
    default: message = protocol::errorText(error); break;
    }
    FixedText::write(text, TT_STRLEN, message);
}

// Only the host, the TCP port and the encryption choice take effect. The UDP port and both local
// ports are accepted to keep the signature but are ignored. Any non-zero value of encrypted counts
// as true.
TTBOOL TT_Connect(TTInstance *handle, const TTCHAR *host, INT32 tcpPort, INT32 udpPort, INT32 localTcpPort,
                  INT32 localUdpPort, TTBOOL encrypted)
{
    Q_UNUSED(udpPort);
    Q_UNUSED(localTcpPort);
    Q_UNUSED(localUdpPort);
    ClientInstance *instance = live(handle);
    if (!instance || !host)
        return FALSE;
    return instance->connectTo(QString::fromUtf8(host), tcpPort, encrypted != 0) ? TRUE : FALSE;
}

// TRUE means that the handle was live and the request was passed on, not that a connection
// existed.
TTBOOL TT_Disconnect(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return FALSE;
    instance->disconnect();
    return TRUE;
}

INT32 TT_DoLoginEx(TTInstance *handle, const TTCHAR *nickname, const TTCHAR *username, const TTCHAR *password,
                   const TTCHAR *clientName)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return -1;
    // A second login is refused while one is in progress or already done. Both conditions are read
    // in one withState call, so they describe the same state.
    const bool busy = instance->withState([](const ClientState &s) { return s.isLoggedIn() || s.isLoginPending(); });
    if (busy)
        return -1;
    protocol::Message message = line(protocol::Command::Login);
    message.setString("nickname", FixedText::fromArgument(nickname))
        .setString("username", FixedText::fromArgument(username))
        .setString("password", FixedText::fromArgument(password))
        .setString("clientName", FixedText::fromArgument(clientName))
        .setInteger("version", (5 << 16) | (0 << 8) | 0);
    // The pending entry goes along with the command to mark it as a login. Need::Connected
    // replaces the usual logged-in condition, which could not hold before the login has succeeded.
    ClientState::PendingCommand pending;
    pending.kind = ClientState::PendingKind::Login;
    return instance->sendCommand(message, Need::Connected, pending);
}

// Like the other getters that return a number, this one answers 0 for a dead handle.
INT32 TT_GetMyUserID(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance ? instance->withState([](const ClientState &s) { return s.reportedUserId(); }) : 0;
}

INT32 TT_GetMyChannelID(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance ? instance->withState([](const ClientState &s) { return s.reportedChannelId(); }) : 0;
}

UINT32 TT_GetMyUserRights(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance ? instance->withState([](const ClientState &s) { return s.myUserRights(); }) : 0;
}

TTBOOL TT_GetMyUserAccount(TTInstance *handle, UserAccount *account)
{
    ClientInstance *instance = live(handle);
    return instance && instance->withState([&](const ClientState &s) { return s.myUserAccount(account); });
}

INT32 TT_GetRootChannelID(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance ? instance->withState([](const ClientState &s) { return s.rootChannelId(); }) : 0;
}

TTBOOL TT_GetChannel(TTInstance *handle, INT32 channelId, Channel *channel)
{
    ClientInstance *instance = live(handle);
    return instance && instance->withState([&](const ClientState &s) { return s.channel(channelId, channel); });
}

// The path is first fetched into a local string and copied out only on success, so a failed call
// leaves the caller's array untouched.
TTBOOL TT_GetChannelPath(TTInstance *handle, INT32 channelId, TTCHAR path[TT_STRLEN])
{
    ClientInstance *instance = live(handle);
    if (!instance || !path)
        return FALSE;
    QString text;
    if (!instance->withState([&](const ClientState &s) { return s.channelPath(channelId, &text); }))
        return FALSE;
    FixedText::write(path, TT_STRLEN, text);
    return TRUE;
}

// The text is converted before entering withState, which keeps the work done there to the lookup
// itself. A dead handle or null path gives 0.
INT32 TT_GetChannelIDFromPath(TTInstance *handle, const TTCHAR *path)
{
    ClientInstance *instance = live(handle);
    if (!instance || !path)
        return 0;
    const QString text = QString::fromUtf8(path);
    return instance->withState([&](const ClientState &s) { return s.channelIdFromPath(text); });
}

// Each call takes a fresh copy of the list. The number reported by the sizing call can therefore
// differ from what the second call finds, and the caller should use the *howMany set by the
// second.
TTBOOL TT_GetServerChannels(TTInstance *handle, Channel *channels, INT32 *howMany)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return FALSE;
    const QList<Channel> all = instance->withState([](const ClientState &s) {
        QList<Channel> list;
        for (const qint32 id : s.channelIds()) {
            Channel c;
            // An id whose record cannot be read is left out, so the list holds only filled
            // records.
            if (s.channel(id, &c))
                list.append(c);
        }
        return list;
    });
    return fillListing(channels, howMany, all);
}

TTBOOL TT_IsChannelOperator(TTInstance *handle, INT32 userId, INT32 channelId)
{
    ClientInstance *instance = live(handle);
    return instance && instance->withState([&](const ClientState &s) { return s.isChannelOperator(userId, channelId); });
}

// The id is checked before the handle, but both failures give -1, so the caller cannot tell them
// apart.
INT32 TT_DoJoinChannelByID(TTInstance *handle, INT32 channelId, const TTCHAR *password)
{
    if (channelId <= 0)
        return -1;
    return command(handle, line(protocol::Command::Join)
                               .setInteger("channelId", channelId)
                               .setString("password", FixedText::fromArgument(password)));
}

// Shared by TT_DoJoinChannel and TT_DoMakeChannel, which differ only in the join flag. The
// caller's record is converted to a protocol record, written to the message and then stripped of
// the fields a creation request does not carry.
static INT32 makeChannel(TTInstance *handle, const Channel *channel, bool join)
{
    if (!channel)
        return -1;
    protocol::Message message = line(protocol::Command::MakeChannel);
    protocol::ChannelRecord record = RecordConversion::fromC(*channel);
    record.channelId = 0;
    record.writeTo(message);
    // The caller's values for these fields are dropped even when filled in. Unlike in
    // TT_DoUpdateChannel, parentId is not removed here.
    message.remove("channelId").remove("path").remove("operators").remove("opPassword").remove("passwordProtected");
    message.setBoolean("join", join);
    return command(handle, message);
}

INT32 TT_DoJoinChannel(TTInstance *handle, const Channel *channel) { return makeChannel(handle, channel, true); }
INT32 TT_DoMakeChannel(TTInstance *handle, const Channel *channel) { return makeChannel(handle, channel, false); }

INT32 TT_DoLeaveChannel(TTInstance *handle) { return command(handle, line(protocol::Command::Leave)); }

// The channel is identified by its id, which must be positive and stays in the message, whereas
// makeChannel removes it.
INT32 TT_DoUpdateChannel(TTInstance *handle, const Channel *channel)
{
    if (!channel || channel->nChannelID <= 0)
        return -1;
    protocol::Message message = line(protocol::Command::UpdateChannel);
    RecordConversion::fromC(*channel).writeTo(message);
    // Only what the record can change; the server keeps the rest.
    message.remove("path").remove("operators").remove("opPassword").remove("passwordProtected").remove("parentId");
    return command(handle, message);
}

INT32 TT_DoRemoveChannel(TTInstance *handle, INT32 channelId)
{
    if (channelId <= 0)
        return -1;
    return command(handle, line(protocol::Command::RemoveChannel).setInteger("channelId", channelId));
}

TTBOOL TT_GetUser(TTInstance *handle, INT32 userId, User *user)
{
    ClientInstance *instance = live(handle);
    return instance && instance->withState([&](const ClientState &s) { return s.user(userId, user); });
}

// A null name is refused here, so the lookup always gets a converted string.
TTBOOL TT_GetUserByUsername(TTInstance *handle, const TTCHAR *username, User *user)
{
    ClientInstance *instance = live(handle);
    if (!instance || !username)
        return FALSE;
    const QString name = QString::fromUtf8(username);
    return instance->withState([&](const ClientState &s) { return s.userByUsername(name, user); });
}

// Works like TT_GetServerChannels: the ids and records are copied within one withState call, and
// fillListing then works on the copy alone.
TTBOOL TT_GetServerUsers(TTInstance *handle, User *users, INT32 *howMany)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return FALSE;
    const QList<User> all = instance->withState([](const ClientState &s) {
        QList<User> list;
        for (const qint32 id : s.userIds()) {
            User u;
            if (s.user(id, &u))
                list.append(u);
        }
        return list;
    });
    return fillListing(users, howMany, all);
}

INT32 TT_DoChangeNickname(TTInstance *handle, const TTCHAR *nickname)
{
    return command(handle, line(protocol::Command::ChangeNickname).setString("nickname", FixedText::fromArgument(nickname)));
}

INT32 TT_DoChangeStatus(TTInstance *handle, INT32 statusMode, const TTCHAR *statusMessage)
{
    return command(handle, line(protocol::Command::ChangeStatus)
                               .setInteger("statusMode", statusMode)
                               .setString("statusMsg", FixedText::fromArgument(statusMessage)));
}

// The type must lie between MSGTYPE_USER and MSGTYPE_BROADCAST, both included. Which target field
// matters for which type is not checked here; both targets are sent as given.
INT32 TT_DoTextMessage(TTInstance *handle, const TextMessage *textMessage)
{
    if (!textMessage || textMessage->nMsgType < MSGTYPE_USER || textMessage->nMsgType > MSGTYPE_BROADCAST)
        return -1;
    protocol::Message message = line(protocol::Command::TextMessage);
    protocol::TextMessageRecord record = RecordConversion::fromC(*textMessage);
    // The message is built field by field instead of with writeTo, so nothing else that the caller
    // put in the record is sent.
    message.setInteger("msgType", record.msgType)
        .setInteger("channelId", record.channelId)
        .setInteger("toUserId", record.toUserId)
        .setString("message", record.message)
        .setBoolean("more", record.more);
    return command(handle, message);
}

// Channel 0 is let through here, while TT_DoMoveUser insists on a positive channel. Only negative
// channel ids are refused.
INT32 TT_DoKickUser(TTInstance *handle, INT32 userId, INT32 channelId)
{
    if (userId <= 0 || channelId < 0)
        return -1;
    return command(handle, line(protocol::Command::Kick).setInteger("userId", userId).setInteger("channelId", channelId));
}

INT32 TT_DoBanUserEx(TTInstance *handle, INT32 userId, UINT32 banTypes)
{
    if (userId <= 0)
        return -1;
    return command(handle, line(protocol::Command::BanUser).setInteger("userId", userId).setInteger("banTypes", banTypes));
}

INT32 TT_DoMoveUser(TTInstance *handle, INT32 userId, INT32 channelId)
{
    if (userId <= 0 || channelId <= 0)
        return -1;
    return command(handle, line(protocol::Command::MoveUser).setInteger("userId", userId).setInteger("channelId", channelId));
}

// Grants and withdraws operator status through the same command, depending on makeOperator. The
// password is sent in both cases.
INT32 TT_DoChannelOpEx(TTInstance *handle, INT32 userId, INT32 channelId, const TTCHAR *opPassword, TTBOOL makeOperator)
{
    if (userId <= 0 || channelId <= 0)
        return -1;
    return command(handle, line(protocol::Command::ChannelOp)
                               .setInteger("userId", userId)
                               .setInteger("channelId", channelId)
                               .setBoolean("makeOperator", makeOperator != 0)
                               .setString("opPassword", FixedText::fromArgument(opPassword)));
}

// Shares the checks and the message of TT_DoChannelOpEx, so a change there applies here too.
INT32 TT_DoChannelOp(TTInstance *handle, INT32 userId, INT32 channelId, TTBOOL makeOperator)
{
    return TT_DoChannelOpEx(handle, userId, channelId, "", makeOperator);
}

// The mask is sent as given, and TT_DoUnsubscribe sends its own in the same form under another
// command. Neither function changes local state here.
INT32 TT_DoSubscribe(TTInstance *handle, INT32 userId, Subscriptions subscriptions)
{
    if (userId <= 0)
        return -1;
    return command(handle, line(protocol::Command::Subscribe).setInteger("userId", userId).setInteger("subscriptions", subscriptions));
}

INT32 TT_DoUnsubscribe(TTInstance *handle, INT32 userId, Subscriptions subscriptions)
{
    if (userId <= 0)
        return -1;
    return command(handle, line(protocol::Command::Unsubscribe).setInteger("userId", userId).setInteger("subscriptions", subscriptions));
}

// Volume, stereo and mute follow the same pattern: the state must accept the change before the
// voice engine is told. If the state refuses, the engine is left alone, so the two do not drift
// apart. Stream types other than exactly STREAMTYPE_VOICE are refused.
TTBOOL TT_SetUserVolume(TTInstance *handle, INT32 userId, StreamTypes streamType, INT32 volume)
{
    ClientInstance *instance = live(handle);
    if (!instance || streamType != STREAMTYPE_VOICE)
        return FALSE;
    if (!instance->withState([&](ClientState &s) { return s.setUserVolume(userId, volume); }))
        return FALSE;
    instance->voice().setUserVolume(userId, volume);
    return TRUE;
}

TTBOOL TT_SetUserStereo(TTInstance *handle, INT32 userId, StreamTypes streamType, TTBOOL left, TTBOOL right)
{
    ClientInstance *instance = live(handle);
    if (!instance || streamType != STREAMTYPE_VOICE)
        return FALSE;
    if (!instance->withState([&](ClientState &s) { return s.setUserStereo(userId, left != 0, right != 0); }))
        return FALSE;
    // The engine gets the same normalised flags as the state, so any non-zero TTBOOL counts as
    // true in both.
    instance->voice().setUserStereo(userId, left != 0, right != 0);
    return TRUE;
}

TTBOOL TT_SetUserMute(TTInstance *handle, INT32 userId, StreamTypes streamType, TTBOOL mute)
{
    ClientInstance *instance = live(handle);
    if (!instance || streamType != STREAMTYPE_VOICE)
        return FALSE;
    if (!instance->withState([&](ClientState &s) { return s.setUserMute(userId, mute != 0); }))
        return FALSE;
    instance->voice().setUserMute(userId, mute != 0);
    return TRUE;
}

// Unlike volume, stereo and mute, these settings are not stored in the client state. The state
// only confirms that the user is known, and the voice engine receives the delays.
TTBOOL TT_SetUserJitterControl(TTInstance *handle, INT32 userId, StreamTypes streamType, const JitterConfig *config)
{
    ClientInstance *instance = live(handle);
    if (!instance || !config || streamType != STREAMTYPE_VOICE)
        return FALSE;
    if (!instance->withState([&](const ClientState &s) { return s.knowsUser(userId); }))
        return FALSE;
    instance->voice().setUserJitterDelays(
        userId, voice::JitterBuffer::Delays{config->nFixedDelayMSec, config->bUseAdaptiveDejitter != 0,
                                            config->nMaxAdaptiveDelayMSec});
    return TRUE;
}

// Needs a logged-in session and a known user. The output is not touched before those checks pass,
// so on FALSE it keeps its old contents.
TTBOOL TT_GetUserStatistics(TTInstance *handle, INT32 userId, UserStatistics *stats)
{
    ClientInstance *instance = live(handle);
    if (!instance || !stats || !instance->withState([&](const ClientState &s) { return s.isLoggedIn() && s.knowsUser(userId); }))
        return FALSE;
    // Only the three voice counters are filled in below; clearing the record first makes every
    // other field read as zero.
    std::memset(stats, 0, sizeof *stats);
    const voice::VoiceReceiver::Statistics voice = instance->voice().userStatistics(userId);
    stats->nVoicePacketsRecv = voice.received;
    stats->nVoicePacketsLost = voice.lost;
    stats->nVoicePacketsLate = voice.late;
    return TRUE;
}

// Index and count may be zero; only negative values are refused before sending.
INT32 TT_DoListUserAccounts(TTInstance *handle, INT32 index, INT32 count)
{
    if (index < 0 || count < 0)
        return -1;
    return command(handle, line(protocol::Command::ListAccounts).setInteger("index", index).setInteger("count", count));
}

INT32 TT_DoNewUserAccount(TTInstance *handle, const UserAccount *account)
{
    if (!account)
        return -1;
    protocol::Message message = line(protocol::Command::NewAccount);
    RecordConversion::fromC(*account).writeTo(message);
    // The last login time is not something a new account can set, so it is taken out after the
    // whole record has been written.
    message.remove("lastLoginTime");
    return command(handle, message);
}

INT32 TT_DoDeleteUserAccount(TTInstance *handle, const TTCHAR *username)
{
    if (!username)
        return -1;
    return command(handle, line(protocol::Command::DeleteAccount).setString("username", QString::fromUtf8(username)));
}

// Channel 0 is accepted as well as positive ids; a negative channel, index or count gives -1.
INT32 TT_DoListBans(TTInstance *handle, INT32 channelId, INT32 index, INT32 count)
{
    if (channelId < 0 || index < 0 || count < 0)
        return -1;
    return command(handle, line(protocol::Command::ListBans)
                               .setInteger("channelId", channelId)
                               .setInteger("index", index)
                               .setInteger("count", count));
}

// Shared by TT_DoBan and TT_DoUnBanUserEx, which pass different command names. Only these four
// fields are sent, and any others in the caller's record are ignored.
static INT32 banCommand(TTInstance *handle, const char *name, const BannedUser *ban)
{
    if (!ban)
        return -1;
    const protocol::BanRecord record = RecordConversion::fromC(*ban);
    return command(handle, line(name)
                               .setString("ipAddress", record.ipAddress)
                               .setString("username", record.username)
                               .setString("channelPath", record.channelPath)
                               .setInteger("banTypes", record.banTypes));
}

INT32 TT_DoBan(TTInstance *handle, const BannedUser *ban) { return banCommand(handle, protocol::Command::Ban, ban); }
INT32 TT_DoUnBanUserEx(TTInstance *handle, const BannedUser *ban) { return banCommand(handle, protocol::Command::Unban, ban); }

// The handle check and the state's own answer are combined: FALSE means either a dead handle or
// that the state gave no properties.
TTBOOL TT_GetServerProperties(TTInstance *handle, ServerProperties *properties)
{
    ClientInstance *instance = live(handle);
    return instance && instance->withState([&](const ClientState &s) { return s.serverProperties(properties); });
}

// Sends the whole converted record, without removing fields as the channel and account commands
// do.
INT32 TT_DoUpdateServer(TTInstance *handle, const ServerProperties *properties)
{
    if (!properties)
        return -1;
    protocol::Message message = line(protocol::Command::UpdateServer);
    RecordConversion::fromC(*properties).writeTo(message);
    return command(handle, message);
}

INT32 TT_DoSaveConfig(TTInstance *handle) { return command(handle, line(protocol::Command::SaveConfig)); }
INT32 TT_DoQueryServerStats(TTInstance *handle) { return command(handle, line(protocol::Command::QueryServerStats)); }

TTBOOL TT_GetClientStatistics(TTInstance *handle, ClientStatistics *stats)
{
    ClientInstance *instance = live(handle);
    if (!instance || !stats)
        return FALSE;
    // Cleared before the connection is checked, so a call without a connection returns FALSE and
    // leaves zeros, unlike TT_GetUserStatistics.
    std::memset(stats, 0, sizeof *stats);
    return instance->withState([&](const ClientState &s) {
        if (!s.isConnected())
            return false;
        stats->nTcpPingTimeMs = s.tcpPingMs();
        // No UDP ping time is taken from the state, so the field is set to -1 instead of a zero
        // that would look like an instant reply.
        stats->nUdpPingTimeMs = -1;
        return true;
    });
}

// The login check separates two cases: without a login the result is FALSE, while a logged-in
// client whose file list is empty gets TRUE and a count of 0.
TTBOOL TT_GetChannelFiles(TTInstance *handle, INT32 channelId, RemoteFile *files, INT32 *howMany)
{
    ClientInstance *instance = live(handle);
    if (!instance || !instance->withState([&](const ClientState &s) { return s.isLoggedIn(); }))
        return FALSE;
    const QList<RemoteFile> all = instance->withState([&](const ClientState &s) { return s.channelFiles(channelId); });
    return fillListing(files, howMany, all);
}

// File transfers go through the instance instead of command(), because they involve a local file
// as well as a message. The channel id is not checked here.
INT32 TT_DoSendFile(TTInstance *handle, INT32 channelId, const TTCHAR *localPath)
{
    ClientInstance *instance = live(handle);
    if (!instance || !localPath)
        return -1;
    return instance->sendFile(channelId, QString::fromUtf8(localPath));
}

INT32 TT_DoRecvFile(TTInstance *handle, INT32 channelId, INT32 fileId, const TTCHAR *localPath)
{
    ClientInstance *instance = live(handle);
    if (!instance || !localPath)
        return -1;
    return instance->receiveFile(channelId, fileId, QString::fromUtf8(localPath));
}

INT32 TT_DoDeleteFile(TTInstance *handle, INT32 channelId, INT32 fileId)
{
    if (channelId <= 0 || fileId <= 0)
        return -1;
    return command(handle, line(protocol::Command::DeleteFile).setInteger("channelId", channelId).setInteger("fileId", fileId));
}

// Transfers are looked up by the instance itself, not through withState as channels and users are.
TTBOOL TT_CancelFileTransfer(TTInstance *handle, INT32 transferId)
{
    ClientInstance *instance = live(handle);
    return instance && instance->cancelTransfer(transferId);
}

TTBOOL TT_GetFileTransferInfo(TTInstance *handle, INT32 transferId, FileTransfer *transfer)
{
    ClientInstance *instance = live(handle);
    return instance && instance->transferInfo(transferId, transfer);
}

// ---- Sound devices, voice, audio blocks and recording ----

TTBOOL TT_GetSoundDevices(SoundDevice *devices, INT32 *howMany)
{
    QList<SoundDevice> records;
    const voice::SoundDeviceCatalog catalog = voice::SoundDeviceCatalog::current();
    for (const voice::SoundDeviceCatalog::Entry &entry : catalog.entries()) {
        SoundDevice device;
        // Clears the record, so fields that the catalog does not supply read as zero.
        std::memset(&device, 0, sizeof device);
        device.nDeviceID = entry.deviceId;
        FixedText::write(device.szDeviceName, entry.name);
        FixedText::writeUtf8(device.szDeviceID, TT_STRLEN, entry.persistentId);
        device.nMaxInputChannels = entry.maxInputChannels;
        device.nMaxOutputChannels = entry.maxOutputChannels;
        device.nDefaultSampleRate = entry.defaultSampleRate;
        records.append(device);
    }
    return fillListing(devices, howMany, records);
}

TTBOOL TT_GetDefaultSoundDevices(INT32 *inputDeviceId, INT32 *outputDeviceId)
{
    const voice::SoundDeviceCatalog catalog = voice::SoundDeviceCatalog::current();
    // A default output is required. A missing default input is no failure: the virtual device id
    // is reported instead, the one that TT_InitSoundInputDevice accepts. Either pointer may be
    // null if the caller wants only the other value.
    if (!catalog.defaultOutputId())
        return FALSE;
    if (inputDeviceId)
        *inputDeviceId = catalog.defaultInputId().value_or(TT_SOUNDDEVICE_ID_VIRTUAL);
    if (outputDeviceId)
        *outputDeviceId = *catalog.defaultOutputId();
    return TRUE;
}

// Qt keeps its device lists current by itself; a restart lists them again.
TTBOOL TT_RestartSoundSystem(void)
{
    // TRUE means that at least one device is listed now; nothing is shut down or reopened.
    return voice::SoundDeviceCatalog::current().entries().isEmpty() ? FALSE : TRUE;
}

TTBOOL TT_InitSoundOutputDevice(TTInstance *handle, INT32 outputDeviceId)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return FALSE;
    const voice::SoundDeviceCatalog catalog = voice::SoundDeviceCatalog::current();
    const auto entry = catalog.entry(outputDeviceId);
    // Refuses unknown ids and devices without output channels, such as a microphone, before
    // anything is opened.
    if (!entry || entry->maxOutputChannels <= 0)
        return FALSE;
    return instance->openOutput(catalog.audioDevice(outputDeviceId)) ? TRUE : FALSE;
}

TTBOOL TT_CloseSoundOutputDevice(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    // The condition groups as (instance && closed) ? TRUE : FALSE, so a dead handle gives FALSE.
    // The functions below use the same form.
    return instance && instance->closeOutput() ? TRUE : FALSE;
}

// Only the virtual input exists: the application captures the microphone itself.
TTBOOL TT_InitSoundInputDevice(TTInstance *handle, INT32 inputDeviceId)
{
    ClientInstance *instance = live(handle);
    if (!instance || inputDeviceId != TT_SOUNDDEVICE_ID_VIRTUAL)
        return FALSE;
    return instance->voice().openInput() ? TRUE : FALSE;
}

TTBOOL TT_CloseSoundInputDevice(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance && instance->voice().closeInput() ? TRUE : FALSE;
}

// Values outside the range are refused, not clamped, and the current volume stays as it was. Both
// limits are valid.
TTBOOL TT_SetSoundOutputVolume(TTInstance *handle, INT32 volume)
{
    ClientInstance *instance = live(handle);
    if (!instance || volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
        return FALSE;
    instance->voice().setMasterVolume(volume);
    return TRUE;
}

TTBOOL TT_SetSoundOutputMute(TTInstance *handle, TTBOOL muteAll)
{
    ClientInstance *instance = live(handle);
    if (!instance)
        return FALSE;
    instance->voice().setMasterMute(muteAll != 0);
    return TRUE;
}

// A null block is not refused here but passed on to the voice engine, whereas
// TT_ReleaseUserAudioBlock does refuse one.
TTBOOL TT_InsertAudioBlock(TTInstance *handle, const AudioBlock *block)
{
    ClientInstance *instance = live(handle);
    return instance && instance->voice().insert(block) ? TRUE : FALSE;
}

TTBOOL TT_EnableAudioBlockEvent(TTInstance *handle, INT32 userId, StreamTypes streamTypes, TTBOOL enable)
{
    ClientInstance *instance = live(handle);
    // The test is for equality, so a mask that combines voice with another stream type is refused.
    // TT_StartRecordingMuxedStreams only needs the voice bit to be set.
    if (!instance || streamTypes != STREAMTYPE_VOICE)
        return FALSE;
    return instance->voice().enableAudioBlocks(userId, enable != 0) ? TRUE : FALSE;
}

// A block obtained here goes back through TT_ReleaseUserAudioBlock with the same handle, because
// both work on that instance's voice engine. Null is returned for a dead handle or another stream
// type.
AudioBlock *TT_AcquireUserAudioBlock(TTInstance *handle, StreamTypes streamTypes, INT32 userId)
{
    ClientInstance *instance = live(handle);
    if (!instance || streamTypes != STREAMTYPE_VOICE)
        return nullptr;
    return instance->voice().acquireAudioBlock(userId);
}

TTBOOL TT_ReleaseUserAudioBlock(TTInstance *handle, AudioBlock *block)
{
    ClientInstance *instance = live(handle);
    return instance && block && instance->voice().releaseAudioBlock(block) ? TRUE : FALSE;
}

// Other stream types may be present in the mask, but they are not passed on; only the file name,
// format and codec reach the engine.
TTBOOL TT_StartRecordingMuxedStreams(TTInstance *handle, StreamTypes streamTypes, const AudioCodec *codec,
                                     const TTCHAR *fileName, AudioFileFormat format)
{
    ClientInstance *instance = live(handle);
    if (!instance || !fileName || !(streamTypes & STREAMTYPE_VOICE))
        return FALSE;
    return instance->voice().startMixedRecording(QString::fromUtf8(fileName), format, codec) ? TRUE : FALSE;
}

TTBOOL TT_StopRecordingMuxedAudioFile(TTInstance *handle)
{
    ClientInstance *instance = live(handle);
    return instance && instance->voice().stopMixedRecording() ? TRUE : FALSE;
}

TTBOOL TT_SetUserMediaStorageDirEx(TTInstance *handle, INT32 userId, const TTCHAR *folderPath,
                                   const TTCHAR *fileNameVars, AudioFileFormat format, INT32 stopDelayMs)
{
    Q_UNUSED(fileNameVars); // file names are always made from the user's name
    ClientInstance *instance = live(handle);
    // User id 0 is accepted here; only negative ids are refused.
    if (!instance || userId < 0)
        return FALSE;
    // A null folder becomes a null string and is still passed on, so the voice engine decides what
    // it means.
    const QString folder = folderPath ? QString::fromUtf8(folderPath) : QString();
    return instance->voice().setUserMediaFolder(userId, folder, format, stopDelayMs) ? TRUE : FALSE;
}

// The shorter form uses a stop delay of 0 ms and otherwise behaves exactly like
// TT_SetUserMediaStorageDirEx.
TTBOOL TT_SetUserMediaStorageDir(TTInstance *handle, INT32 userId, const TTCHAR *folderPath,
                                 const TTCHAR *fileNameVars, AudioFileFormat format)
{
    return TT_SetUserMediaStorageDirEx(handle, userId, folderPath, fileNameVars, format, 0);
}

} // extern "C"
