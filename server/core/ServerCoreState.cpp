// Lookups, per-viewer records, broadcasts and the state changes that tell
// everybody; shared by every command family.
#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/Protocol.h"

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>

using namespace protocol;

namespace {

// What a user receives from himself unless he chose otherwise: everything but his own voice, which
// would come back as an echo.
constexpr qint64 kSelfSubscriptions = Subscription::AllSubscribe & ~Subscription::Voice;

} // namespace

QByteArray ServerCore::randomToken()
{
    // Four 32-bit numbers fill all 16 bytes, so leaving them uninitialized is harmless. In hex the
    // token is 32 characters long. Changing the length means changing both numbers together.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    return bytes.toHex();
}

QString ServerCore::now()
{
    // UTC and fixed-width fields, so times compare correctly as plain strings and do not depend on
    // the server's time zone.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ServerCore::Session *ServerCore::sessionOf(Connection *connection)
{
    auto it = m_sessions.find(connection);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

ServerCore::Session *ServerCore::userById(qint32 userId)
{
    return m_users.value(userId, nullptr);
}

// Null for an unknown number. The pointer leads into m_channels and must not be used after that
// channel is erased.
ServerCore::Channel *ServerCore::channelById(qint32 channelId)
{
    auto it = m_channels.find(channelId);
    return it == m_channels.end() ? nullptr : &it->second;
}

// Exact comparison, upper and lower case being different. The pointer leads into m_accounts, so do
// not keep it across anything that may change the list, such as a wait for a password check.
ServerAccount *ServerCore::accountByName(const QString &username)
{
    for (ServerAccount &a : m_accounts)
        if (a.account.username == username)
            return &a;
    return nullptr;
}

qint64 ServerCore::subscriptionOf(const Session &viewer, qint32 subjectId) const
{
    // A stored entry wins over the default even if it is 0: whoever has unsubscribed from
    // everything stays unsubscribed.
    return viewer.subscriptions.value(
        subjectId, subjectId == viewer.user.userId ? kSelfSubscriptions : Subscription::AllSubscribe);
}

int ServerCore::usersInChannel(qint32 channelId) const
{
    int n = 0;
    for (const Session *s : m_users)
        if (s->user.channelId == channelId)
            ++n;
    return n;
}

bool ServerCore::isAdmin(const Session &s) const
{
    return (s.account.userType & UserType::Admin) != 0;
}

bool ServerCore::hasRight(const Session &s, qint64 right) const
{
    // Administrators have every right, whatever their bits say. If several bits are passed, having
    // one of them is enough.
    return isAdmin(s) || (s.account.userRights & right) != 0;
}

bool ServerCore::isOperator(const Session &s, qint32 channelId) const
{
    auto it = m_channels.find(channelId);
    // Operators are listed by user id, which is given anew at each login; logoutSession() strikes
    // the id off again.
    return it != m_channels.end() && it->second.record.operators.contains(s.user.userId);
}

// A ban counts here by the fields its type names. Empty fields match nothing, or a ban without a
// name would hit everybody who logs in with an empty username.
bool ServerCore::isBannedFromServer(const QString &ip, const QString &username) const
{
    for (const BanRecord &b : m_bans) {
        if (b.banTypes & BanType::Channel)
            continue;
        if ((b.banTypes & BanType::IpAddress) && !b.ipAddress.isEmpty() && b.ipAddress == ip)
            return true;
        if ((b.banTypes & BanType::Username) && !b.username.isEmpty() && b.username == username)
            return true;
    }
    return false;
}

// Unlike a server ban, this one matches by whichever field is filled in, address or name, without
// asking for their type bits. The path must be written exactly as channelPath() writes it.
bool ServerCore::isBannedFromChannel(const QString &ip, const QString &username, const QString &path) const
{
    for (const BanRecord &b : m_bans) {
        if (!(b.banTypes & BanType::Channel) || b.channelPath != path)
            continue;
        if ((!b.ipAddress.isEmpty() && b.ipAddress == ip) || (!b.username.isEmpty() && b.username == username))
            return true;
    }
    return false;
}

// Walks up and puts each name in front. If "Live" lies in "Music" and that in the root, the result
// is "/Music/Live/". The root adds no name of its own and is just "/".
QString ServerCore::channelPath(qint32 channelId) const
{
    QStringList names;
    auto it = m_channels.find(channelId);
    // Ends the walk should the parents ever form a circle.
    int guard = 0;
    while (it != m_channels.end() && it->second.record.parentId != 0 && guard++ < 1000) {
        names.prepend(it->second.record.name);
        it = m_channels.find(it->second.record.parentId);
    }
    return names.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + names.join(QLatin1Char('/')) + QLatin1Char('/');
}

QList<qint32> ServerCore::channelsParentsFirst() const
{
    return subtreeParentsFirst(m_rootId);
}

// The list being built is also the queue of channels still to be expanded, hence its size is read
// anew on each turn. With 2 and 3 below 1, and 4 below 2, it grows from 1 to 1, 2, 3 and then to
// 1, 2, 3, 4. The given channel comes first, even if it does not exist.
QList<qint32> ServerCore::subtreeParentsFirst(qint32 channelId) const
{
    // One pass to find the children: every login lists all channels this way.
    QHash<qint32, QList<qint32>> children;
    for (const auto &[id, ch] : m_channels)
        if (id != m_rootId)
            children[ch.record.parentId].append(id);
    QList<qint32> order{channelId};
    for (qsizetype i = 0; i < order.size(); ++i)
        order += children.value(order[i]);
    return order;
}

QString ServerCore::channelFolder(qint32 channelId) const
{
    // Without a data directory there is no folder. Callers must test for the empty string before
    // deleting, since an empty path given to QDir means the current directory.
    if (m_config.dataDir.isEmpty())
        return {};
    return QDir(m_config.dataDir).filePath(QStringLiteral("files/%1").arg(channelId));
}

UserRecord ServerCore::userFor(const Session &subject, const Session &viewer) const
{
    UserRecord r = subject.user;
    r.peerSubscriptions = subscriptionOf(viewer, subject.user.userId);
    // Users see their own address; those of others take the right to ban.
    if (&subject != &viewer && !hasRight(viewer, UserRight::BanUsers))
        r.ipAddress.clear();
    // A channel that the viewer cannot see looks to him like no channel at all, so its number does
    // not leak through its users.
    if (!canSee(viewer, r.channelId))
        r.channelId = 0;
    return r;
}

ChannelRecord ServerCore::channelFor(const Channel &channel, const Session &viewer) const
{
    ChannelRecord r = channel.record;
    r.path = channelPath(r.channelId);
    // The root goes by the name of the server, so a renamed server needs no change to the channel
    // itself.
    if (r.parentId == 0)
        r.name = m_properties.name;
    // Must be set before the password is cleared, or viewers who may not read the password would
    // be told that there is none.
    r.passwordProtected = !r.password.isEmpty();
    if (!hasRight(viewer, UserRight::ModifyChannels) && !isOperator(viewer, r.channelId))
        r.password.clear();
    if (!isAdmin(viewer))
        r.opPassword.clear();
    return r;
}

// Works on a copy, so motdRaw keeps its placeholders and the counts are fresh each time.
ServerPropertiesRecord ServerCore::expandedProperties() const
{
    ServerPropertiesRecord p = m_properties;
    p.motd = p.motdRaw;
    p.motd.replace(QLatin1String("%users%"), QString::number(m_users.size()));
    p.motd.replace(QLatin1String("%maxusers%"), QString::number(p.maxUsers));
    // Replaced last: a server name that happens to contain "%users%" is shown as it is written.
    p.motd.replace(QLatin1String("%servername%"), p.name);
    return p;
}

void ServerCore::sendToAll(const Message &message)
{
    for (Session *s : m_users)
        s->connection->send(message);
}

void ServerCore::broadcastChannel(const char *event, const Channel &channel)
{
    const qint32 id = channel.record.channelId;
    const bool added = qstrcmp(event, Event::ChannelAdded) == 0;
    const bool removed = qstrcmp(event, Event::ChannelRemoved) == 0;
    for (Session *s : m_users) {
        // Sent to those who were told of the channel before, whether or not they could see it now.
        // The channel must still be in m_channels here, because channelFor() looks up its path and
        // operators.
        if (removed) {
            if (s->knownChannels.remove(id))
                s->connection->send(channelFor(channel, *s).toMessage(event));
            continue;
        }
        // Out of view, or newly in view: the sync below tells the whole story.
        if (!canSee(*s, id) || (!added && !s->knownChannels.contains(id)))
            continue;
        s->knownChannels.insert(id);
        s->connection->send(channelFor(channel, *s).toMessage(event));
    }
    // An update may hide a channel or show one.
    if (qstrcmp(event, Event::ChannelUpdated) == 0)
        syncEveryChannelView();
}

void ServerCore::broadcastUser(const char *event, const Session &subject)
{
    // Coming and going in a channel one cannot see is not seen either.
    const bool placeEvent = qstrcmp(event, Event::UserJoined) == 0 || qstrcmp(event, Event::UserLeft) == 0;
    // For joining and leaving, the subject's channel must be the one concerned while this runs.
    // The subject is told in any case.
    for (Session *s : m_users)
        if (!placeEvent || s == &subject || canSee(*s, subject.user.channelId))
            s->connection->send(userFor(subject, *s).toMessage(event));
}

void ServerCore::broadcastServer()
{
    sendToAll(expandedProperties().toMessage(Event::ServerUpdated));
}

void ServerCore::joinChannel(Session &session, Channel &channel)
{
    // Read now, because leaveChannel() sets it to 0.
    const qint32 old = session.user.channelId;
    // The old channel may only go away after the join: it can be the new
    // channel's parent.
    leaveChannel(session, false);
    session.user.channelId = channel.record.channelId;
    // A hidden channel becomes known to whoever enters it, before the join.
    syncChannelView(session);
    broadcastUser(Event::UserJoined, session);
    // By now the session counts for its new channel, so the old one is judged by who is really
    // left. An old channel of 0 is not found and nothing happens.
    removeIfEmptyTemporary(old);
}

void ServerCore::leaveChannel(Session &session, bool removeEmptyTemporary)
{
    const qint32 old = session.user.channelId;
    if (old == 0)
        return;
    // Sent while the user still has the channel, since the event has to name it and
    // broadcastUser() decides by it who may know.
    broadcastUser(Event::UserLeft, session);
    session.user.channelId = 0;
    // Someone who saw a hidden channel just by being inside it loses sight of it now.
    syncChannelView(session);
    if (removeEmptyTemporary)
        removeIfEmptyTemporary(old);
}

void ServerCore::removeIfEmptyTemporary(qint32 channelId)
{
    // Goes on upwards, because a parent may have been kept alive by this very child. If temporary
    // A holds nothing but temporary B, the last user leaving B removes B and then A. A permanent
    // channel, the root, one with users or one with sub-channels ends it.
    while (const Channel *channel = channelById(channelId)) {
        if ((channel->record.channelType & ChannelType::Permanent) || channel->record.parentId == 0
            || usersInChannel(channelId) > 0)
            return;
        for (const auto &[id, ch] : m_channels)
            if (ch.record.parentId == channelId)
                return;
        // Read before the removal, after which the pointer is no longer valid.
        const qint32 parent = channel->record.parentId;
        removeChannelTree(channelId);
        channelId = parent;
    }
}

void ServerCore::removeChannelTree(qint32 channelId)
{
    // Sub-channels first, so that every removal names an existing parent.
    const QList<qint32> order = subtreeParentsFirst(channelId);
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const qint32 id = order[i];
        // Passing false matters: a removal of empty channels from in here would delete the channel
        // that this loop is working on.
        for (Session *s : m_users)
            if (s->user.channelId == id)
                leaveChannel(*s, false);
        Channel *channel = channelById(id);
        if (!channel)
            continue;
        // Running transfers are aborted before the folder with their files is deleted.
        for (auto t = m_transfers.begin(); t != m_transfers.end(); ++t)
            if (t->second.channelId == id && t->second.data)
                t->second.data->abort(QStringLiteral("channel removed"));
        broadcastChannel(Event::ChannelRemoved, *channel);
        const QString folder = channelFolder(id);
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        m_channels.erase(id);
    }
}

void ServerCore::logoutSession(Session &session)
{
    // A second call does nothing, so callers need not know whether the session is still logged in.
    if (!session.loggedIn)
        return;
    // The user is still in m_users here, so he hears of his own leaving; the UserLoggedOut below
    // reaches the others alone.
    leaveChannel(session);
    const qint32 userId = session.user.userId;
    m_users.remove(userId);
    session.loggedIn = false;
    for (Session *s : m_users)
        s->connection->send(userFor(session, *s).toMessage(Event::UserLoggedOut));
    for (auto &[id, ch] : m_channels) {
        if (ch.record.operators.removeAll(userId) > 0)
            broadcastChannel(Event::ChannelUpdated, ch);
    }
    // User ids count upwards and this one will not come again, so settings kept for it would just
    // pile up.
    for (Session *s : m_users)
        s->subscriptions.remove(userId);
    session.subscriptions.clear();
    session.knownChannels.clear();
    endVoiceSession(session);
    if (m_logSummary.admit(session.connection->peerAddress(), "logouts"))
        qCInfo(lcServer) << "user" << userId << "logged out";
}

int ServerCore::autoSave()
{
    // Having nothing to save counts as success. A failed save returns kNotStored, but the change
    // itself stays in force in memory.
    if (!m_properties.autoSave || m_config.configPath.isEmpty())
        return 0;
    QString error;
    if (saveConfig(&error))
        return 0;
    qCWarning(lcServer).noquote() << "automatic save failed, the change is not stored:" << error;
    return kNotStored;
}

bool ServerCore::isStored(const Channel &channel)
{
    // The root is kept even without the permanent flag.
    return (channel.record.channelType & ChannelType::Permanent) || channel.record.parentId == 0;
}

ServerConfig ServerCore::snapshotConfig() const
{
    // Starts from the loaded configuration, so settings that do not change at run time are written
    // back as they were; what does change is laid over it.
    ServerConfig c = m_config;
    c.properties = m_properties;
    c.accounts = m_accounts;
    c.bans = m_bans;
    c.channels.clear();
    for (const qint32 id : channelsParentsFirst()) {
        const Channel &ch = m_channels.at(id);
        if (!(ch.record.channelType & ChannelType::Permanent) && ch.record.parentId != 0)
            continue;
        // A permanent channel below a temporary one cannot be saved by path.
        bool parentsSaved = true;
        // Looks at all the channels above, not just the next one: a permanent channel two levels
        // below a temporary one is left out as well. The root does not count as temporary.
        for (qint32 p = ch.record.parentId; p != 0;) {
            const Channel &parent = m_channels.at(p);
            if (!(parent.record.channelType & ChannelType::Permanent) && parent.record.parentId != 0)
                parentsSaved = false;
            p = parent.record.parentId;
        }
        if (!parentsSaved)
            continue;
        ServerChannelConfig saved;
        saved.channel = ch.record;
        saved.channel.path = channelPath(id);
        // Operators are user ids of the present sessions and would mean other people after a
        // restart.
        saved.channel.operators.clear();
        saved.files = ch.files;
        c.channels.append(saved);
    }
    return c;
}

bool ServerCore::saveConfig(QString *error)
{
    const ServerConfig c = snapshotConfig();
    QString refusal;
    // The lock is asked before anything is written and told of the new file after a successful
    // save. Without a lock the file is written unasked.
    if (m_configLock && !m_configLock->mayReplace(&refusal)) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2; the file is left as it was").arg(c.configPath, refusal);
        return false;
    }
    if (!c.save(error))
        return false;
    if (m_configLock)
        m_configLock->replaced();
    qCInfo(lcServer).noquote() << "configuration saved to" << c.configPath;
    return true;
}
