/*
 * Turns the server's protocol lines into a cached picture of the session and into events on the
 * message queue. A line enters through handleLine(), which accepts nothing but a welcome at first
 * and then hands each message to handleMessage(); that updates the maps, queues the event and
 * returns what the caller has to start or stop. Answers find their command through m_pending,
 * filled when the command was sent. The getters convert cached records to the C structs, and most
 * refuse until the login's answer has come. Nothing here locks: ClientInstance calls in with its
 * mutex held.
 */
#include "client/ClientState.h"

#include "client/FixedText.h"
#include "client/RecordConversion.h"
#include "client/SafeFileName.h"
#include "protocol/BanRecord.h"
#include "protocol/Protocol.h"
#include "protocol/ServerStatisticsRecord.h"
#include "protocol/TextMessageRecord.h"

#include <algorithm>
#include <cstring>

namespace {

// Bounds on what a server may make us remember; a server past them is dropped.
constexpr qsizetype kMaxUsers = 100000;
constexpr qsizetype kMaxChannels = 100000;
// Counts the files of all channels together, through m_fileCount. The limit itself is still
// allowed; one file more makes the line Fatal.
constexpr qsizetype kMaxFiles = 200000;

// Cleared as a whole, so fields a caller does not fill read as zero. TTTYPE_NONE stands until the
// caller sets the type that matches the payload it writes.
TTMessage emptyMessage(ClientEvent event, qint32 source)
{
    TTMessage message;
    std::memset(&message, 0, sizeof message);
    message.nEvent = event;
    message.nSource = source;
    message.ttType = TTTYPE_NONE;
    return message;
}

// Brings paths to one form for comparing: " Lobby/Music " becomes "/Lobby/Music/", while "/" and
// an empty path both give "/".
QString normalizedPath(const QString &path)
{
    QString p = path.trimmed();
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    if (!p.endsWith(QLatin1Char('/')))
        p.append(QLatin1Char('/'));
    return p;
}

} // namespace

ClientState::ClientState(MessageQueue &queue) : m_queue(queue) {}

// Forgets the session but not the queue, so events already queued can still be taken. Commands
// still waiting are dropped without an event of their own.
void ClientState::reset()
{
    m_connecting = m_connected = m_encrypted = m_loggedIn = false;
    m_endedByServer = m_logoutReported = false;
    m_myUserId = m_myChannelId = m_lostSessionChannelId = m_lostSessionUserId = 0;
    m_lostSessionUsers.clear();
    // No round trip measured yet; handleOk() stores nothing below 0, so the two cannot be
    // confused.
    m_tcpPingMs = -1;
    m_account.reset();
    m_serverProperties.reset();
    m_channels.clear();
    m_users.clear();
    m_localAudio.clear();
    m_talking.clear();
    m_sessionToken.clear();
    m_voiceKey.clear();
    m_udpPort = 0;
    m_files.clear();
    // Has to go to zero together with m_files: it is a running sum of their sizes and is not
    // recounted anywhere.
    m_fileCount = 0;
    m_pending.clear();
}

// Keeps who was there when the connection broke, so that a program still working through events
// queued before the loss can look the users up. The values are taken before reset(), which clears
// them, and put back after it.
void ClientState::resetAfterLoss()
{
    const qint32 channelId = myChannelId();
    const qint32 userId = myUserId();
    QMap<qint32, protocol::UserRecord> users = m_loggedIn ? m_users : QMap<qint32, protocol::UserRecord>();
    reset();
    m_lostSessionChannelId = channelId;
    m_lostSessionUserId = userId;
    m_lostSessionUsers = std::move(users);
}

// Called once the program has taken the connection-lost event. The lost session's channel id stays
// until the next reset.
void ClientState::forgetLostSessionUsers()
{
    m_lostSessionUserId = 0;
    m_lostSessionUsers.clear();
}

// Tells an end the server announced from a lost connection: on true the caller resets and queues
// no loss. A kick from the server sets only m_endedByServer, so the logout is queued here; after a
// logout line it has been queued already and is not repeated.
bool ClientState::finishSessionEndedByServer()
{
    if (!m_endedByServer)
        return false;
    if (!m_logoutReported) {
        m_logoutReported = true;
        push(TT_EVENT_MYSELF_LOGGEDOUT);
    }
    return true;
}

// The flags are set after reset(), which would clear them. The reset also drops what was kept of a
// lost session.
void ClientState::setConnecting(bool encrypted)
{
    reset();
    m_connecting = true;
    m_encrypted = encrypted;
}

bool ClientState::isLoginPending() const
{
    for (const PendingCommand &command : m_pending)
        if (command.kind == PendingKind::Login)
            return true;
    return false;
}

// The ping timer registers a ping only when this is false, so at most one waits, and its age gives
// the round trip.
bool ClientState::hasPendingPing() const
{
    for (const PendingCommand &command : m_pending)
        if (command.kind == PendingKind::Ping)
            return true;
    return false;
}

// The bits add up: an encrypted session after login has connected, encrypted and authorized set
// together. Encryption is told only while connecting or connected.
UINT32 ClientState::flags() const
{
    UINT32 f = TT_FLAG_CLOSED;
    if (m_connecting)
        f |= TT_FLAG_CONNECTING;
    if (m_connected)
        f |= TT_FLAG_CONNECTED;
    if ((m_connecting || m_connected) && m_encrypted)
        f |= TT_FLAG_ENCRYPTED;
    if (m_loggedIn)
        f |= TT_FLAG_AUTHORIZED;
    return f;
}

QString ClientState::lineDroppedText()
{
    return QStringLiteral("A line from the server was too long and was dropped");
}

// Serves lines too long to read as well as lines with too many fields. It is a notice only: the
// session goes on without that line.
void ClientState::pushLineDropped()
{
    TTMessage m = emptyMessage(TT_EVENT_INTERNAL_ERROR, 0);
    m.ttType = TTTYPE_CLIENTERRORMSG;
    m.clienterrormsg.nErrorNo = TT_INTERR_SERVER_LINE_DROPPED;
    FixedText::write(m.clienterrormsg.szErrorMsg, lineDroppedText());
    m_queue.push(m);
}

// A line that cannot be parsed ends the connection, with one exception once connected. Before the
// welcome there is no exception, since nothing is established that could go on.
ClientState::LineOutcome ClientState::handleLine(const QByteArray &line, qint64 nowMs)
{
    LineOutcome outcome;
    protocol::Message::ParseError parseError = protocol::Message::ParseError::None;
    const std::optional<protocol::Message> message = protocol::Message::parse(line, nullptr, &parseError);
    if (!message) {
        // Too many fields is the line's own excess, like an overlong line.
        if (m_connected && parseError == protocol::Message::ParseError::TooManyFields)
            pushLineDropped();
        else
            outcome.result = ControlConnection::LineResult::Fatal;
        return outcome;
    }
    // Whatever comes before the welcome is Fatal. The welcome carries no command id and answers
    // nothing in m_pending; it is what makes the connection count as established.
    if (!m_connected) {
        if (message->name() != protocol::Event::Welcome) {
            outcome.result = ControlConnection::LineResult::Fatal;
            return outcome;
        }
        m_connecting = false;
        m_connected = true;
        // Clamped before narrowing: 70000 would otherwise wrap to 4464. A missing or negative port
        // ends as 0, with which startVoice() opens no voice link.
        m_udpPort = quint16(std::clamp<qint64>(message->integer("udpPort"), 0, 65535));
        push(TT_EVENT_CON_SUCCESS);
        // Makes the caller start its ping timer.
        outcome.result = ControlConnection::LineResult::Established;
        return outcome;
    }
    outcome = handleMessage(*message, nowMs);
    // Checked after the line has been stored, so a map can pass its limit by what one line adds
    // before the connection is given up.
    if (outcome.result == ControlConnection::LineResult::Handled && !withinLimits())
        outcome.result = ControlConnection::LineResult::Fatal;
    return outcome;
}

bool ClientState::withinLimits() const
{
    return m_users.size() <= kMaxUsers && m_channels.size() <= kMaxChannels && m_fileCount <= kMaxFiles;
}

// Voice and transfers are returned in the outcome, not started here: starting them takes the
// instance's mutex again, which the caller still holds during this call.
ClientState::LineOutcome ClientState::handleMessage(const protocol::Message &message, qint64 nowMs)
{
    namespace E = protocol::Event;
    LineOutcome outcome;
    const QByteArray &name = message.name();
    // Lines before the login's answer describe the existing state, not changes.
    const bool syncing = !m_loggedIn && isLoginPending();

    if (name == E::Ok) {
        if (handleOk(message, nowMs))
            outcome.voice = LineOutcome::Voice::Start;
    } else if (name == E::Error) {
        handleError(message);
    } else if (name == E::LoggedIn) {
        // Only stored for now. m_loggedIn waits for the Ok of the login command, so the channels
        // and users listed in between still count as existing state and queue no events.
        m_myUserId = qint32(message.integer("userId"));
        m_account = protocol::UserAccountRecord::readFrom(message);
        // myUserAccount() hands this record to the program, which thus gets no password from it.
        m_account->password.clear();
        m_sessionToken = message.string("sessionToken");
        m_voiceKey = QByteArray::fromHex(message.string("voiceKey").toLatin1());
    } else if (name == E::LoggedOut) {
        // Read before it is cleared: a logout line outside a session still clears the maps and
        // stops voice, but is not reported.
        const bool wasLoggedIn = m_loggedIn;
        m_loggedIn = false;
        m_myUserId = m_myChannelId = 0;
        m_account.reset();
        m_channels.clear();
        m_users.clear();
        m_localAudio.clear();
        m_files.clear();
        m_fileCount = 0;
        m_sessionToken.clear();
        m_voiceKey.clear();
        outcome.voice = LineOutcome::Voice::Stop;
        if (wasLoggedIn) {
            // When the connection closes after this, finishSessionEndedByServer() finds both flags
            // set, and neither a loss nor a second logout is queued.
            m_endedByServer = true;
            m_logoutReported = true;
            push(TT_EVENT_MYSELF_LOGGEDOUT);
        }
    } else if (name == E::ServerUpdated) {
        m_serverProperties = protocol::ServerPropertiesRecord::readFrom(message);
        if (!syncing) {
            TTMessage m = emptyMessage(TT_EVENT_SERVER_UPDATE, 0);
            m.ttType = TTTYPE_SERVERPROPERTIES;
            RecordConversion::toC(*m_serverProperties, m.serverproperties);
            m_queue.push(m);
        }
    } else if (name == E::ChannelAdded || name == E::ChannelUpdated) {
        const protocol::ChannelRecord record = protocol::ChannelRecord::readFrom(message);
        // Id 0 means no channel, as in a root's parentId or for a user who is in none, so it must
        // not become a key.
        if (record.channelId <= 0)
            return outcome;
        m_channels.insert(record.channelId, record);
        if (!syncing)
            pushChannel(name == E::ChannelAdded ? TT_EVENT_CHANNEL_NEW : TT_EVENT_CHANNEL_UPDATE, record);
    } else if (name == E::ChannelRemoved) {
        const qint32 id = qint32(message.integer("channelId"));
        // Taken from the cache before the entry goes, so the event describes the channel as last
        // known; the line's own record serves for an unknown channel.
        protocol::ChannelRecord record = m_channels.value(id, protocol::ChannelRecord::readFrom(message));
        m_channels.remove(id);
        // Subtracted while the files are still there to be counted. An unknown channel gives an
        // empty map and subtracts 0.
        m_fileCount -= m_files.value(id).size();
        m_files.remove(id);
        if (id == m_myChannelId)
            m_myChannelId = 0;
        if (!syncing)
            pushChannel(TT_EVENT_CHANNEL_REMOVE, record);
    } else if (name == E::UserLoggedIn || name == E::UserUpdated) {
        const protocol::UserRecord record = protocol::UserRecord::readFrom(message);
        if (record.userId <= 0)
            return outcome;
        m_users.insert(record.userId, record);
        if (record.userId == m_myUserId)
            m_myChannelId = record.channelId;
        if (!syncing)
            pushUser(name == E::UserLoggedIn ? TT_EVENT_USER_LOGGEDIN : TT_EVENT_USER_UPDATE, record);
    } else if (name == E::UserLoggedOut) {
        const protocol::UserRecord record = protocol::UserRecord::readFrom(message);
        const protocol::UserRecord known = m_users.value(record.userId, record);
        // Queued before the removals below, because fillUser() reads the user's volume and mute
        // setting from m_localAudio.
        if (!syncing)
            pushUser(TT_EVENT_USER_LOGGEDOUT, known);
        m_users.remove(record.userId);
        m_localAudio.remove(record.userId);
    } else if (name == E::UserJoined) {
        const protocol::UserRecord record = protocol::UserRecord::readFrom(message);
        if (record.userId <= 0)
            return outcome;
        m_users.insert(record.userId, record);
        if (record.userId == m_myUserId)
            m_myChannelId = record.channelId;
        // Joins and leaves are queued even while a login is pending, unlike the lines above.
        pushUser(TT_EVENT_USER_JOINED, record);
    } else if (name == E::UserLeft) {
        // The record names the channel left; the user is then in none.
        const protocol::UserRecord record = protocol::UserRecord::readFrom(message);
        if (record.userId <= 0)
            return outcome;
        protocol::UserRecord now = m_users.value(record.userId, record);
        // A user may already be cached in another channel. Leaving 5 while cached in 5 gives
        // channel 0; leaving 5 while cached in 7 keeps 7.
        if (now.channelId == record.channelId || !m_users.contains(record.userId)) {
            now = record;
            now.channelId = 0;
        }
        m_users.insert(record.userId, now);
        if (record.userId == m_myUserId && m_myChannelId == record.channelId)
            m_myChannelId = 0;
        // Carries the line's record, which still names the channel left, and not the cached one,
        // where it may be 0.
        pushUser(TT_EVENT_USER_LEFT, record);
    } else if (name == E::TextMessage) {
        TTMessage m = emptyMessage(TT_EVENT_USER_TEXTMSG, 0);
        m.ttType = TTTYPE_TEXTMESSAGE;
        RecordConversion::toC(protocol::TextMessageRecord::readFrom(message), m.textmessage);
        m.nSource = m.textmessage.nFromUserID;
        m_queue.push(m);
    } else if (name == E::Kicked) {
        const qint32 channelId = qint32(message.integer("channelId"));
        const qint32 kickerId = qint32(message.integer("kickerId"));
        // Channel 0 means kicked from the server, which ends the session; a kick from a channel
        // leaves it running.
        if (channelId == 0 && m_loggedIn)
            m_endedByServer = true;
        TTMessage m = emptyMessage(TT_EVENT_MYSELF_KICKED, channelId);
        // With an unknown kicker the event goes out without a user, its type still TTTYPE_NONE.
        if (m_users.contains(kickerId)) {
            m.ttType = TTTYPE_USER;
            fillUser(m_users.value(kickerId), m.user);
            // The channel the kick concerns replaces the one the kicker is in.
            m.user.nChannelID = channelId;
        }
        m_queue.push(m);
    } else if (name == E::FileAdded || name == E::FileRemoved) {
        const protocol::RemoteFileRecord record = protocol::RemoteFileRecord::readFrom(message);
        const bool added = name == E::FileAdded;
        QMap<qint32, protocol::RemoteFileRecord> &files = m_files[record.channelId];
        const qsizetype before = files.size();
        // Read before the change, so that a removal can report the file as it was cached.
        const protocol::RemoteFileRecord known = files.value(record.fileId, record);
        if (added)
            files.insert(record.fileId, record);
        else
            files.remove(record.fileId);
        // The difference in size covers each case: a new file adds 1, one sent again adds 0, a
        // removal subtracts 1, and removing an unknown file changes nothing.
        m_fileCount += files.size() - before;
        // The lookup above created an entry if there was none; an empty one is not kept.
        if (files.isEmpty())
            m_files.remove(record.channelId);
        if (!syncing) {
            TTMessage m = emptyMessage(added ? TT_EVENT_FILE_NEW : TT_EVENT_FILE_REMOVE, 0);
            m.ttType = TTTYPE_REMOTEFILE;
            RecordConversion::toC(added ? record : known, m.remotefile);
            m_queue.push(m);
        }
    } else if (name == E::AccountRow) {
        // Account rows, like the ban and statistics lines below, are passed on and not cached.
        TTMessage m = emptyMessage(TT_EVENT_USERACCOUNT, 0);
        m.ttType = TTTYPE_USERACCOUNT;
        RecordConversion::toC(protocol::UserAccountRecord::readFrom(message), m.useraccount);
        m_queue.push(m);
    } else if (name == E::BanRow) {
        TTMessage m = emptyMessage(TT_EVENT_BANNEDUSER, 0);
        m.ttType = TTTYPE_BANNEDUSER;
        RecordConversion::toC(protocol::BanRecord::readFrom(message), m.banneduser);
        m_queue.push(m);
    } else if (name == E::ServerStats) {
        TTMessage m = emptyMessage(TT_EVENT_SERVER_STATISTICS, 0);
        m.ttType = TTTYPE_SERVERSTATISTICS;
        RecordConversion::toC(protocol::ServerStatisticsRecord::readFrom(message), m.serverstatistics);
        m_queue.push(m);
    } else if (name == E::TransferReady) {
        outcome.transfer = handleTransferReady(message);
    }
    // Other lines (pong, transfer reports, lines of newer servers) need nothing here.
    return outcome;
}

// True only for an accepted login, which is when voice may start. An unknown id is ignored;
// answers to pings that were not registered end here.
bool ClientState::handleOk(const protocol::Message &message, qint64 nowMs)
{
    const qint32 id = qint32(message.integer("id"));
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return false;
    // Copied because erasing makes the iterator invalid.
    const PendingCommand command = *it;
    m_pending.erase(it);
    switch (command.kind) {
    case PendingKind::Ping:
        // The times come from the wall clock, which may be set back meanwhile; a negative
        // difference becomes 0. Sent at 1000 and answered at 1045 gives 45. No success event
        // follows, as the program did not give this command.
        m_tcpPingMs = qint32(std::clamp<qint64>(nowMs - command.sentAtMs, 0, 1000000));
        return false;
    case PendingKind::Login:
        if (m_myUserId <= 0) {
            // A server that says yes without telling us who we are cannot be used.
            TTMessage m = emptyMessage(TT_EVENT_CMD_ERROR, id);
            m.ttType = TTTYPE_CLIENTERRORMSG;
            m.clienterrormsg.nErrorNo = protocol::Error::InternalError;
            FixedText::write(m.clienterrormsg.szErrorMsg, protocol::errorText(protocol::Error::InternalError));
            m_queue.push(m);
            return false;
        }
        m_loggedIn = true;
        m_endedByServer = m_logoutReported = false;
        // The own user's line may have come before the one that told our id, when its channel
        // could not be recognised as ours.
        if (m_users.contains(m_myUserId))
            m_myChannelId = m_users.value(m_myUserId).channelId;
        if (m_users.contains(m_myUserId)) {
            pushUser(TT_EVENT_MYSELF_LOGGEDIN, m_users.value(m_myUserId), m_myUserId);
        } else {
            push(TT_EVENT_MYSELF_LOGGEDIN, m_myUserId);
        }
        break;
    default:
        break;
    }
    // Queued last, so a program that waits for its login command has already been given the
    // logged-in event.
    push(TT_EVENT_CMD_SUCCESS, id);
    return command.kind == PendingKind::Login;
}

void ClientState::handleError(const protocol::Message &message)
{
    const qint32 id = qint32(message.integer("id"));
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    const PendingKind kind = it->kind;
    m_pending.erase(it);
    if (kind == PendingKind::Ping)
        return;
    // An id left over would let a later login's Ok pass the check in handleOk() without a
    // logged-in line of its own.
    if (kind == PendingKind::Login)
        m_myUserId = 0;
    const int number = int(std::clamp<qint64>(message.integer("number"), INT32_MIN, INT32_MAX));
    QString text = message.string("message");
    if (text.isEmpty())
        text = protocol::errorText(number);
    // The source is the id that sendCommand() returned, by which the program knows which command
    // failed.
    TTMessage m = emptyMessage(TT_EVENT_CMD_ERROR, id);
    m.ttType = TTTYPE_CLIENTERRORMSG;
    m.clienterrormsg.nErrorNo = number;
    FixedText::write(m.clienterrormsg.szErrorMsg, text);
    m_queue.push(m);
}

// Matches the line to a waiting upload or download and gathers what the transfer needs. The
// command stays in m_pending, since its Ok or Error is answered separately; the mark on it keeps a
// second line from starting it twice.
std::optional<ClientState::TransferStart> ClientState::handleTransferReady(const protocol::Message &message)
{
    auto it = m_pending.end();
    if (message.has("id")) {
        it = m_pending.find(qint32(message.integer("id")));
    } else {
        // Answers come in command order, so it belongs to the oldest transfer command waiting.
        for (auto candidate = m_pending.begin(); candidate != m_pending.end(); ++candidate) {
            // With uploads 8 and 9 waiting, the first line without an id goes to 8 and marks it,
            // the next to 9.
            if ((candidate->kind == PendingKind::Upload || candidate->kind == PendingKind::Download)
                && !candidate->transferAnnounced) {
                it = candidate;
                break;
            }
        }
    }
    if (it == m_pending.end() || it->transferAnnounced
        || (it->kind != PendingKind::Upload && it->kind != PendingKind::Download))
        return std::nullopt;
    it->transferAnnounced = true;

    TransferStart start;
    start.transferId = qint32(message.integer("transferId"));
    start.token = message.string("token");
    start.inbound = it->kind == PendingKind::Download;
    start.channelId = qint32(message.integer("channelId"));
    start.fileSize = message.integer("fileSize");
    // Size 0 is accepted, as an empty file is a valid transfer. A refused line leaves its command
    // marked, so no later line is matched to it.
    if (start.transferId <= 0 || start.token.isEmpty() || start.fileSize < 0)
        return std::nullopt;
    if (start.inbound) {
        // The name comes from the server, so it is reduced to a base name before it becomes part
        // of a local path.
        start.remoteName = SafeFileName::baseName(message.string("fileName"));
        // Whether the path was a folder is used as receiveFile() noted it when the command was
        // given, if it did.
        start.localPath = it->localPathIsFolder
                              ? SafeFileName::downloadPath(it->localPath, *it->localPathIsFolder, start.remoteName)
                              : SafeFileName::downloadPath(it->localPath, start.remoteName);
    } else {
        start.remoteName = message.string("fileName");
        start.localPath = it->localPath;
    }
    return start;
}

// Adds to the server's record what only this client knows: volume, stereo sides, mute and whether
// the user is talking. The conversion runs first, so these values are the ones that stand.
void ClientState::fillUser(const protocol::UserRecord &record, User &out) const
{
    RecordConversion::toC(record, out);
    // A user whose settings were never changed gets the defaults, and looking adds no entry.
    const LocalAudio audio = m_localAudio.value(record.userId);
    out.nVolumeVoice = audio.volume;
    out.stereoPlaybackVoice[0] = audio.left ? TRUE : FALSE;
    out.stereoPlaybackVoice[1] = audio.right ? TRUE : FALSE;
    out.uUserState = audio.muted ? USERSTATE_MUTE_VOICE : USERSTATE_NONE;
    if (m_talking.contains(record.userId))
        out.uUserState |= USERSTATE_VOICE;
}

void ClientState::push(ClientEvent event, qint32 source) { m_queue.push(emptyMessage(event, source)); }

// Source 0 means the record's own user id.
void ClientState::pushUser(ClientEvent event, const protocol::UserRecord &record, qint32 source)
{
    TTMessage m = emptyMessage(event, source ? source : record.userId);
    m.ttType = TTTYPE_USER;
    fillUser(record, m.user);
    m_queue.push(m);
}

void ClientState::pushChannel(ClientEvent event, const protocol::ChannelRecord &record)
{
    TTMessage m = emptyMessage(event, record.channelId);
    m.ttType = TTTYPE_CHANNEL;
    RecordConversion::toC(record, m.channel);
    m_queue.push(m);
}

qint32 ClientState::rootChannelId() const
{
    if (!m_loggedIn)
        return 0;
    for (const protocol::ChannelRecord &channel : m_channels)
        if (channel.parentId == 0)
            return channel.channelId;
    return 0;
}

UINT32 ClientState::myUserRights() const
{
    // The C interface has 32 bits for the rights; higher ones are cut off, so 0x100000003 is given
    // as 3.
    return m_loggedIn && m_account ? UINT32(m_account->userRights & 0xFFFFFFFF) : 0;
}

// On false, out is left as it was; the other getters that fill a struct do the same.
bool ClientState::myUserAccount(UserAccount *out) const
{
    if (!m_loggedIn || !m_account || !out)
        return false;
    RecordConversion::toC(*m_account, *out);
    return true;
}

bool ClientState::channel(qint32 channelId, Channel *out) const
{
    const auto it = m_channels.constFind(channelId);
    if (!m_loggedIn || it == m_channels.constEnd() || !out)
        return false;
    RecordConversion::toC(*it, *out);
    return true;
}

// A null path is allowed and makes this a test of whether the channel exists.
bool ClientState::channelPath(qint32 channelId, QString *path) const
{
    const auto it = m_channels.constFind(channelId);
    if (!m_loggedIn || it == m_channels.constEnd())
        return false;
    if (path)
        *path = it->path;
    return true;
}

// Upper and lower case are the same and the outer slashes optional: "lobby" finds "/Lobby/". An
// empty path gives 0, although normalizing would make it the root's "/".
qint32 ClientState::channelIdFromPath(const QString &path) const
{
    if (!m_loggedIn || path.trimmed().isEmpty())
        return 0;
    const QString wanted = normalizedPath(path);
    for (const protocol::ChannelRecord &channel : m_channels)
        if (normalizedPath(channel.path).compare(wanted, Qt::CaseInsensitive) == 0)
            return channel.channelId;
    return 0;
}

QList<qint32> ClientState::channelIds() const { return m_loggedIn ? m_channels.keys() : QList<qint32>{}; }

bool ClientState::isChannelOperator(qint32 userId, qint32 channelId) const
{
    const auto it = m_channels.constFind(channelId);
    return m_loggedIn && it != m_channels.constEnd() && it->operators.contains(userId);
}

// Without a login the users of a lost session are searched, until the program has taken the loss
// event. Their local settings went with the reset, so volume and mute show defaults.
bool ClientState::user(qint32 userId, User *out) const
{
    const QMap<qint32, protocol::UserRecord> &users = m_loggedIn ? m_users : m_lostSessionUsers;
    const auto it = users.constFind(userId);
    if (it == users.constEnd() || !out)
        return false;
    fillUser(*it, *out);
    return true;
}

// The name must match exactly, case included. If several users share it, the one with the lowest
// id is found, as the map is ordered by id. A lost session's users are not searched.
bool ClientState::userByUsername(const QString &username, User *out) const
{
    if (!m_loggedIn || !out)
        return false;
    for (const protocol::UserRecord &record : m_users) {
        if (record.username == username) {
            fillUser(record, *out);
            return true;
        }
    }
    return false;
}

QList<qint32> ClientState::userIds() const { return m_loggedIn ? m_users.keys() : m_lostSessionUsers.keys(); }

bool ClientState::serverProperties(ServerProperties *out) const
{
    if (!m_loggedIn || !m_serverProperties || !out)
        return false;
    RecordConversion::toC(*m_serverProperties, *out);
    return true;
}

QList<RemoteFile> ClientState::channelFiles(qint32 channelId) const
{
    QList<RemoteFile> result;
    if (!m_loggedIn)
        return result;
    for (const protocol::RemoteFileRecord &record : m_files.value(channelId)) {
        RemoteFile file;
        RecordConversion::toC(record, file);
        result.append(file);
    }
    return result;
}

// Out-of-range values are moved to the nearest limit: 40000 is kept as 32000 and -5 as 0. Only
// known users get an entry, which their logout removes.
bool ClientState::setUserVolume(qint32 userId, INT32 volume)
{
    if (!m_users.contains(userId))
        return false;
    m_localAudio[userId].volume = qBound(0, volume, 32000);
    return true;
}

bool ClientState::setUserStereo(qint32 userId, bool left, bool right)
{
    if (!m_users.contains(userId))
        return false;
    LocalAudio &audio = m_localAudio[userId];
    audio.left = left;
    audio.right = right;
    return true;
}

bool ClientState::setUserMute(qint32 userId, bool mute)
{
    if (!m_users.contains(userId))
        return false;
    m_localAudio[userId].muted = mute;
    return true;
}

// Called by the voice engine's hook. Repeating the same state queues nothing.
void ClientState::setUserTalking(qint32 userId, bool talking)
{
    // The removal happens in this expression and tells whether the user was there. The set must be
    // up to date before pushUser(), which reads it for the voice bit.
    const bool changed = talking ? !m_talking.contains(userId) : m_talking.remove(userId);
    if (talking)
        m_talking.insert(userId);
    const auto it = m_users.constFind(userId);
    if (changed && m_loggedIn && it != m_users.constEnd())
        pushUser(TT_EVENT_USER_STATECHANGE, *it, userId);
}

// Queues the user's present state without any change, for a program that wants it told afresh.
bool ClientState::pumpUserState(qint32 userId)
{
    const auto it = m_users.constFind(userId);
    if (!m_loggedIn || it == m_users.constEnd())
        return false;
    pushUser(TT_EVENT_USER_STATECHANGE, *it, userId);
    return true;
}
