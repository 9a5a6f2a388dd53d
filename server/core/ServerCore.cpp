#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/BanRecord.h"
#include "protocol/FileTransferRecord.h"
#include "protocol/Protocol.h"
#include "protocol/ServerStatisticsRecord.h"
#include "protocol/TextMessageRecord.h"
#include "protocol/UserStatisticsRecord.h"
#include "voice/VoicePacket.h"

#include <QNetworkDatagram>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

using namespace protocol;

namespace {

constexpr qint64 kTransferTokenLifetimeMs = 60000;
constexpr qint64 kDownloadChunk = 64 * 1024;
constexpr qint64 kDownloadQueued = 256 * 1024;
constexpr qsizetype kMaxFileNameBytes = 255;
constexpr qint64 kSelfSubscriptions = Subscription::AllSubscribe & ~Subscription::Voice;

QByteArray randomToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    return bytes.toHex();
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Message okLine() { return Message(Event::Ok); }

} // namespace

ServerCore::ServerCore(ServerConfig config, QObject *parent) : QObject(parent), m_config(std::move(config)), m_tick(this)
{
    m_handlers = {
        {Command::Login, &ServerCore::cmdLogin},
        {Command::Logout, &ServerCore::cmdLogout},
        {Command::Ping, &ServerCore::cmdPing},
        {Command::Join, &ServerCore::cmdJoin},
        {Command::Leave, &ServerCore::cmdLeave},
        {Command::MakeChannel, &ServerCore::cmdMakeChannel},
        {Command::UpdateChannel, &ServerCore::cmdUpdateChannel},
        {Command::RemoveChannel, &ServerCore::cmdRemoveChannel},
        {Command::TextMessage, &ServerCore::cmdTextMessage},
        {Command::ChangeNickname, &ServerCore::cmdChangeNickname},
        {Command::ChangeStatus, &ServerCore::cmdChangeStatus},
        {Command::Subscribe, &ServerCore::cmdSubscribe},
        {Command::Unsubscribe, &ServerCore::cmdUnsubscribe},
        {Command::Kick, &ServerCore::cmdKick},
        {Command::MoveUser, &ServerCore::cmdMoveUser},
        {Command::ChannelOp, &ServerCore::cmdChannelOp},
        {Command::BanUser, &ServerCore::cmdBanUser},
        {Command::Ban, &ServerCore::cmdBan},
        {Command::Unban, &ServerCore::cmdUnban},
        {Command::ListBans, &ServerCore::cmdListBans},
        {Command::ListAccounts, &ServerCore::cmdListAccounts},
        {Command::NewAccount, &ServerCore::cmdNewAccount},
        {Command::DeleteAccount, &ServerCore::cmdDeleteAccount},
        {Command::UpdateServer, &ServerCore::cmdUpdateServer},
        {Command::SaveConfig, &ServerCore::cmdSaveConfig},
        {Command::QueryServerStats, &ServerCore::cmdQueryServerStats},
        {Command::QueryUserStats, &ServerCore::cmdQueryUserStats},
        {Command::Upload, &ServerCore::cmdUpload},
        {Command::Download, &ServerCore::cmdDownload},
        {Command::DeleteFile, &ServerCore::cmdDeleteFile},
    };
}

ServerCore::~ServerCore()
{
    stop();
}

// ---------------------------------------------------------------- lifecycle

bool ServerCore::start(QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        qCWarning(lcServer).noquote() << text;
        return false;
    };
    m_properties = m_config.properties;
    m_properties.protocolVersion = qint32(kProtocolVersion);
    m_accounts = m_config.accounts;
    m_bans = m_config.bans;

    // Channels: the root first (created when the configuration has none).
    qint32 maxId = 0;
    for (const ServerChannelConfig &c : m_config.channels)
        maxId = qMax(maxId, c.channel.channelId);
    m_nextChannelId = maxId + 1;
    QHash<QString, qint32> idByPath;
    for (const ServerChannelConfig &c : m_config.channels) {
        Channel ch;
        ch.record = c.channel;
        ch.record.operators.clear();
        const bool isRoot = ch.record.path == QLatin1String("/");
        if (isRoot && idByPath.contains(QStringLiteral("/")))
            return fail(QStringLiteral("The root channel is listed twice"));
        if (!isRoot && !idByPath.contains(QStringLiteral("/"))) {
            Channel root;
            root.record.channelId = m_nextChannelId++;
            root.record.channelType = ChannelType::Permanent;
            root.record.audioCodec = AudioCodec::opus(48000, 1, 2048, 64000, 20, 20);
            idByPath.insert(QStringLiteral("/"), root.record.channelId);
            m_rootId = root.record.channelId;
            m_channels.emplace(root.record.channelId, std::move(root));
        }
        if (ch.record.channelId <= 0 || m_channels.count(ch.record.channelId))
            ch.record.channelId = m_nextChannelId++;
        if (isRoot) {
            ch.record.parentId = 0;
            m_rootId = ch.record.channelId;
        } else {
            QString parentPath = ch.record.path.chopped(1);
            parentPath.truncate(parentPath.lastIndexOf(QLatin1Char('/')) + 1);
            if (!idByPath.contains(parentPath))
                return fail(QStringLiteral("Channel %1 has no parent channel").arg(ch.record.path));
            if (idByPath.contains(ch.record.path))
                return fail(QStringLiteral("Channel %1 is listed twice").arg(ch.record.path));
            ch.record.parentId = idByPath.value(parentPath);
        }
        ch.record.passwordProtected = !ch.record.password.isEmpty();
        ch.record.channelType |= ChannelType::Permanent;
        if (ch.record.audioCodec.codec == Codec::None && ch.record.audioCodec.params.isEmpty())
            ch.record.audioCodec = AudioCodec::opus(48000, 1, 2048, 64000, 20, 20);
        idByPath.insert(ch.record.path, ch.record.channelId);
        for (const RemoteFileRecord &f : c.files) {
            RemoteFileRecord file = f;
            file.channelId = ch.record.channelId;
            const QString name = safeFileName(file.fileName);
            if (name != file.fileName)
                continue;
            if (!QFileInfo::exists(QDir(channelFolder(file.channelId)).filePath(name)))
                continue; // the file is gone from disk
            m_nextFileId = qMax(m_nextFileId, file.fileId + 1);
            ch.files.append(file);
        }
        m_channels.emplace(ch.record.channelId, std::move(ch));
    }
    if (m_channels.empty()) {
        Channel root;
        root.record.channelId = m_nextChannelId++;
        root.record.channelType = ChannelType::Permanent;
        root.record.audioCodec = AudioCodec::opus(48000, 1, 2048, 64000, 20, 20);
        m_rootId = root.record.channelId;
        m_channels.emplace(m_rootId, std::move(root));
    }
    for (auto &[id, ch] : m_channels)
        for (RemoteFileRecord &f : ch.files)
            if (f.fileId <= 0)
                f.fileId = m_nextFileId++;

    const QHostAddress address(m_config.host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1")
                                                                           : m_config.host);
    if (address.isNull())
        return fail(QStringLiteral("Invalid host address %1").arg(m_config.host));

    if (!m_config.certificatePath.isEmpty() || !m_config.keyPath.isEmpty()) {
        QFile certFile(m_config.certificatePath);
        QFile keyFile(m_config.keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read the TLS certificate or key"));
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(QStringLiteral("Invalid TLS certificate or key"));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        connect(server.get(), &QSslServer::errorOccurred, this,
                [](QSslSocket *, QAbstractSocket::SocketError e) {
                    qCInfo(lcServer) << "TLS connection failed:" << e;
                });
        m_tcpServer = std::move(server);
    } else {
        m_tcpServer = std::make_unique<QTcpServer>();
    }
    connect(m_tcpServer.get(), &QTcpServer::pendingConnectionAvailable, this, &ServerCore::onNewConnection);
    if (!m_tcpServer->listen(address, m_config.tcpPort))
        return fail(QStringLiteral("Cannot listen on %1:%2: %3")
                        .arg(m_config.host)
                        .arg(m_config.tcpPort)
                        .arg(m_tcpServer->errorString()));
    m_tcpPort = m_tcpServer->serverPort();

    m_udpSocket = std::make_unique<QUdpSocket>();
    const quint16 wantedUdp = m_config.udpPort < 0 ? m_tcpPort : quint16(m_config.udpPort);
    bool bound = m_udpSocket->bind(address, wantedUdp);
    if (!bound && m_config.tcpPort == 0 && m_config.udpPort < 0)
        bound = m_udpSocket->bind(address, 0); // the same number was taken
    if (!bound)
        return fail(QStringLiteral("Cannot bind UDP port %1: %2").arg(wantedUdp).arg(m_udpSocket->errorString()));
    m_udpPort = m_udpSocket->localPort();
    connect(m_udpSocket.get(), &QUdpSocket::readyRead, this, &ServerCore::onDatagrams);

    m_properties.tcpPort = m_tcpPort;
    m_properties.udpPort = m_udpPort;
    m_uptime.start();
    connect(&m_tick, &QTimer::timeout, this, &ServerCore::onTick);
    m_tick.start(1000);
    qCInfo(lcServer).noquote() << "listening on" << m_config.host << "TCP" << m_tcpPort << "UDP" << m_udpPort
                               << (m_config.certificatePath.isEmpty() ? "(plain)" : "(TLS)");
    return true;
}

void ServerCore::stop()
{
    m_tick.stop();
    if (m_tcpServer)
        m_tcpServer->close();
    m_tcpServer.reset();
    m_udpSocket.reset();
    m_transfers.clear();
    m_users.clear();
    // Connections are children of this object; drop them without callbacks.
    for (auto &[connection, session] : m_sessions) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
    m_sessions.clear();
}

void ServerCore::onNewConnection()
{
    while (m_tcpServer && m_tcpServer->hasPendingConnections()) {
        QTcpSocket *socket = m_tcpServer->nextPendingConnection();
        if (socket)
            acceptSocket(socket);
    }
}

void ServerCore::acceptSocket(QTcpSocket *socket)
{
    Connection::Limits limits{m_config.commandsPerSecond, m_config.commandBurst, m_config.maxOutputQueueBytes};
    auto *connection = new Connection(socket, limits, &m_counters, this);
    auto session = std::make_unique<Session>();
    session->connection = connection;
    session->sessionToken = randomToken();
    connect(connection, &Connection::lineReceived, this, &ServerCore::onLine);
    connect(connection, &Connection::rawReceived, this, &ServerCore::onRaw);
    connect(connection, &Connection::bytesWritten, this, &ServerCore::onBytesWritten);
    connect(connection, &Connection::closed, this, &ServerCore::onClosed);
    Message welcome(Event::Welcome);
    welcome.setInteger("protocolVersion", kProtocolVersion)
        .setInteger("udpPort", m_udpPort)
        .setString("sessionToken", QString::fromLatin1(session->sessionToken));
    connection->send(welcome);
    m_sessions.emplace(connection, std::move(session));
}

void ServerCore::onClosed(Connection *connection)
{
    auto it = m_sessions.find(connection);
    if (it == m_sessions.end())
        return;
    Session &session = *it->second;
    if (session.transferId) {
        auto t = m_transfers.find(session.transferId);
        if (t != m_transfers.end() && t->second.data == connection)
            finishTransfer(session.transferId, false);
    }
    if (session.loggedIn)
        logoutSession(session);
    // Transfers of this session can no longer be reported.
    for (auto t = m_transfers.begin(); t != m_transfers.end();) {
        if (t->second.owner == connection) {
            if (t->second.data)
                t->second.data->abort(QStringLiteral("session ended"));
            t = m_transfers.erase(t);
        } else {
            ++t;
        }
    }
    m_sessions.erase(it);
    connection->deleteLater();
}

void ServerCore::onTick()
{
    const qint64 timeoutMs = qint64(m_properties.userTimeout) * 1000;
    for (auto &[connection, session] : m_sessions) {
        if (connection->isClosing() || session->transferId)
            continue;
        if (timeoutMs > 0 && connection->msSinceActivity() > timeoutMs)
            connection->abort(QStringLiteral("timed out"));
    }
    for (auto t = m_transfers.begin(); t != m_transfers.end();) {
        if (!t->second.data && t->second.age.elapsed() > kTransferTokenLifetimeMs) {
            Transfer &transfer = t->second;
            FileTransferRecord record{transfer.id, qint32(TransferStatus::Failed), transfer.channelId,
                                      transfer.file.fileId, transfer.file.fileName, transfer.file.fileSize, 0,
                                      transfer.inbound};
            transfer.owner->send(record.toMessage(Event::Transfer));
            t = m_transfers.erase(t);
        } else {
            ++t;
        }
    }
}

// ---------------------------------------------------------------- dispatch

void ServerCore::onLine(Connection *connection, const QByteArray &line)
{
    Session *session = sessionOf(connection);
    if (!session)
        return;
    QString parseError;
    const std::optional<Message> message = Message::parse(line, &parseError);
    if (!message) {
        qCInfo(lcServer).noquote() << "malformed line from" << connection->peerAddress() << ":" << parseError;
        Message error(Event::Error);
        error.setInteger("id", 0).setInteger("number", Error::SyntaxError).setString("message", errorText(Error::SyntaxError));
        connection->send(error);
        return;
    }
    if (session->transferId)
        return; // a transfer connection says nothing more
    if (message->name() == Command::Transfer && !session->loggedIn) {
        startTransferConnection(*session, *message);
        return;
    }
    const qint64 id = message->integer("id");
    const Handler handler = m_handlers.value(message->name());
    int result = Error::UnknownCommand;
    Message ok = okLine();
    if (handler) {
        if (!session->loggedIn && handler != &ServerCore::cmdLogin && handler != &ServerCore::cmdPing)
            result = Error::NotLoggedIn;
        else
            result = (this->*handler)(*session, *message, ok);
    }
    if (result == 0) {
        // The id first, then what the command added.
        Message ordered(Event::Ok);
        ordered.setInteger("id", id);
        for (const Field &f : ok.fields())
            ordered.set(f.key, f.value);
        connection->send(ordered);
    } else {
        Message error(Event::Error);
        error.setInteger("id", id).setInteger("number", result).setString("message", errorText(result));
        connection->send(error);
    }
}

// ---------------------------------------------------------------- lookups

ServerCore::Session *ServerCore::sessionOf(Connection *connection)
{
    auto it = m_sessions.find(connection);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

ServerCore::Session *ServerCore::userById(qint32 userId)
{
    return m_users.value(userId, nullptr);
}

ServerCore::Channel *ServerCore::channelById(qint32 channelId)
{
    auto it = m_channels.find(channelId);
    return it == m_channels.end() ? nullptr : &it->second;
}

ServerAccount *ServerCore::accountByName(const QString &username)
{
    for (ServerAccount &a : m_accounts)
        if (a.account.username == username)
            return &a;
    return nullptr;
}

qint64 ServerCore::subscriptionOf(const Session &viewer, qint32 subjectId) const
{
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
    return isAdmin(s) || (s.account.userRights & right) != 0;
}

bool ServerCore::isOperator(const Session &s, qint32 channelId) const
{
    auto it = m_channels.find(channelId);
    return it != m_channels.end() && it->second.record.operators.contains(s.user.userId);
}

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

QString ServerCore::channelPath(qint32 channelId) const
{
    QStringList names;
    auto it = m_channels.find(channelId);
    int guard = 0;
    while (it != m_channels.end() && it->second.record.parentId != 0 && guard++ < 1000) {
        names.prepend(it->second.record.name);
        it = m_channels.find(it->second.record.parentId);
    }
    return names.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + names.join(QLatin1Char('/')) + QLatin1Char('/');
}

QList<qint32> ServerCore::channelsParentsFirst() const
{
    QList<qint32> order{m_rootId};
    for (qsizetype i = 0; i < order.size(); ++i)
        for (const auto &[id, ch] : m_channels)
            if (ch.record.parentId == order[i] && id != m_rootId)
                order.append(id);
    return order;
}

QString ServerCore::channelFolder(qint32 channelId) const
{
    if (m_config.dataDir.isEmpty())
        return {};
    return QDir(m_config.dataDir).filePath(QStringLiteral("files/%1").arg(channelId));
}

QString ServerCore::safeFileName(const QString &name)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")
        || base.toUtf8().size() > kMaxFileNameBytes)
        return {};
    for (const QChar c : base)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    return base;
}

// ---------------------------------------------------------------- views

UserRecord ServerCore::userFor(const Session &subject, const Session &viewer) const
{
    UserRecord r = subject.user;
    r.peerSubscriptions = subscriptionOf(viewer, subject.user.userId);
    return r;
}

ChannelRecord ServerCore::channelFor(const Channel &channel, const Session &viewer) const
{
    ChannelRecord r = channel.record;
    r.path = channelPath(r.channelId);
    if (r.parentId == 0)
        r.name = m_properties.name;
    r.passwordProtected = !r.password.isEmpty();
    if (!hasRight(viewer, UserRight::ModifyChannels) && !isOperator(viewer, r.channelId))
        r.password.clear();
    if (!isAdmin(viewer))
        r.opPassword.clear();
    return r;
}

ServerPropertiesRecord ServerCore::expandedProperties() const
{
    ServerPropertiesRecord p = m_properties;
    p.motd = p.motdRaw;
    p.motd.replace(QLatin1String("%users%"), QString::number(m_users.size()));
    p.motd.replace(QLatin1String("%maxusers%"), QString::number(p.maxUsers));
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
    for (Session *s : m_users)
        s->connection->send(channelFor(channel, *s).toMessage(event));
}

void ServerCore::broadcastUser(const char *event, const Session &subject)
{
    for (Session *s : m_users)
        s->connection->send(userFor(subject, *s).toMessage(event));
}

void ServerCore::broadcastServer()
{
    sendToAll(expandedProperties().toMessage(Event::ServerUpdated));
}

// ---------------------------------------------------------------- state changes

void ServerCore::joinChannel(Session &session, Channel &channel)
{
    const qint32 old = session.user.channelId;
    // The old channel may only go away after the join: it can be the new
    // channel's parent.
    leaveChannel(session, false);
    session.user.channelId = channel.record.channelId;
    broadcastUser(Event::UserJoined, session);
    removeIfEmptyTemporary(old);
}

void ServerCore::leaveChannel(Session &session, bool removeEmptyTemporary)
{
    const qint32 old = session.user.channelId;
    if (old == 0)
        return;
    broadcastUser(Event::UserLeft, session);
    session.user.channelId = 0;
    if (removeEmptyTemporary)
        removeIfEmptyTemporary(old);
}

void ServerCore::removeIfEmptyTemporary(qint32 channelId)
{
    while (const Channel *channel = channelById(channelId)) {
        if ((channel->record.channelType & ChannelType::Permanent) || channel->record.parentId == 0
            || usersInChannel(channelId) > 0)
            return;
        for (const auto &[id, ch] : m_channels)
            if (ch.record.parentId == channelId)
                return;
        const qint32 parent = channel->record.parentId;
        removeChannelTree(channelId);
        channelId = parent;
    }
}

void ServerCore::removeChannelTree(qint32 channelId)
{
    // Sub-channels first, so that every removal names an existing parent.
    QList<qint32> order{channelId};
    for (qsizetype i = 0; i < order.size(); ++i)
        for (const auto &[id, ch] : m_channels)
            if (ch.record.parentId == order[i])
                order.append(id);
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const qint32 id = order[i];
        for (Session *s : m_users)
            if (s->user.channelId == id)
                leaveChannel(*s, false);
        Channel *channel = channelById(id);
        if (!channel)
            continue;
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
    if (!session.loggedIn)
        return;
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
    for (Session *s : m_users)
        s->subscriptions.remove(userId);
    session.subscriptions.clear();
    qCInfo(lcServer) << "user" << userId << "logged out";
}

void ServerCore::autoSave()
{
    if (m_properties.autoSave && !m_config.configPath.isEmpty()) {
        QString error;
        if (!saveConfig(&error))
            qCWarning(lcServer).noquote() << "automatic save failed:" << error;
    }
}

ServerConfig ServerCore::snapshotConfig() const
{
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
        saved.channel.operators.clear();
        saved.files = ch.files;
        c.channels.append(saved);
    }
    return c;
}

bool ServerCore::saveConfig(QString *error)
{
    const ServerConfig c = snapshotConfig();
    if (!c.save(error))
        return false;
    qCInfo(lcServer).noquote() << "configuration saved to" << c.configPath;
    return true;
}

// ---------------------------------------------------------------- session commands

int ServerCore::cmdPing(Session &, const Message &, Message &)
{
    return 0;
}

int ServerCore::cmdLogin(Session &s, const Message &m, Message &)
{
    if (s.loggedIn)
        return Error::AlreadyLoggedIn;
    const QString username = m.string("username");
    const QString ip = s.connection->peerAddress();
    ServerAccount *account = accountByName(username);
    if (!account || !account->password.verify(m.string("password"))) {
        qCInfo(lcServer) << "failed login from" << ip;
        ++s.failedLogins;
        if (m_properties.maxLoginAttempts > 0 && s.failedLogins >= m_properties.maxLoginAttempts)
            s.connection->closeAfterFlush();
        return Error::InvalidAccount;
    }
    if (!(account->account.userType & (UserType::Default | UserType::Admin)))
        return Error::AccountDisabled;
    if (isBannedFromServer(ip, username))
        return Error::Banned;
    if (m_properties.maxUsers > 0 && m_users.size() >= m_properties.maxUsers)
        return Error::ServerFull;
    if (m_properties.maxLoginsPerIPAddress > 0) {
        int fromIp = 0;
        for (const Session *other : m_users)
            fromIp += other->connection->peerAddress() == ip;
        if (fromIp >= m_properties.maxLoginsPerIPAddress)
            return Error::ServerFull;
    }
    if (!username.isEmpty() && !(account->account.userRights & UserRight::MultiLogin)) {
        const QList<Session *> users = m_users.values();
        for (Session *other : users) {
            if (other->account.username == username) {
                logoutSession(*other);
                other->connection->send(Message(Event::LoggedOut));
                other->connection->closeAfterFlush();
            }
        }
    }

    account->account.lastLoginTime = now();
    s.account = account->account;
    s.account.password.clear();
    s.loggedIn = true;
    s.failedLogins = 0;
    s.user = UserRecord{};
    s.user.userId = m_nextUserId++;
    s.user.username = username;
    s.user.nickname = m.string("nickname");
    s.user.userType = s.account.userType;
    s.user.ipAddress = ip;
    s.user.clientName = m.string("clientName");
    s.user.version = m.integer("version");
    s.subscriptions.clear();
    m_users.insert(s.user.userId, &s);
    ++m_usersServed;
    m_usersPeak = qMax<qint32>(m_usersPeak, qint32(m_users.size()));
    qCInfo(lcServer) << "user" << s.user.userId << "logged in from" << ip;

    Connection *c = s.connection;
    c->send(expandedProperties().toMessage(Event::ServerUpdated));
    for (const qint32 id : channelsParentsFirst())
        c->send(channelFor(m_channels.at(id), s).toMessage(Event::ChannelAdded));
    for (const Session *other : m_users)
        c->send(userFor(*other, s).toMessage(Event::UserLoggedIn));
    for (const qint32 id : channelsParentsFirst())
        for (const RemoteFileRecord &f : m_channels.at(id).files)
            c->send(f.toMessage(Event::FileAdded));
    for (Session *other : m_users)
        if (other != &s)
            other->connection->send(userFor(s, *other).toMessage(Event::UserLoggedIn));
    Message loggedIn = s.account.toMessage(Event::LoggedIn);
    loggedIn.setInteger("userId", s.user.userId);
    c->send(loggedIn);
    return 0;
}

int ServerCore::cmdLogout(Session &s, const Message &, Message &)
{
    logoutSession(s);
    s.connection->send(Message(Event::LoggedOut));
    return 0;
}

int ServerCore::cmdChangeNickname(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s) && (s.account.userRights & UserRight::LockedNickname))
        return Error::NotAuthorized;
    s.user.nickname = m.string("nickname");
    broadcastUser(Event::UserUpdated, s);
    return 0;
}

int ServerCore::cmdChangeStatus(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s) && (s.account.userRights & UserRight::LockedStatus))
        return Error::NotAuthorized;
    s.user.statusMode = qint32(m.integer("statusMode"));
    s.user.statusMsg = m.string("statusMsg");
    broadcastUser(Event::UserUpdated, s);
    return 0;
}

int ServerCore::cmdSubscribe(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    const qint64 bits = m.integer("subscriptions");
    if ((bits & Subscription::AllIntercept) && !isAdmin(s))
        return Error::NotAuthorized;
    s.subscriptions.insert(target->user.userId, subscriptionOf(s, target->user.userId) | bits);
    s.connection->send(userFor(*target, s).toMessage(Event::UserUpdated));
    return 0;
}

int ServerCore::cmdUnsubscribe(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    const qint64 bits = m.integer("subscriptions");
    s.subscriptions.insert(target->user.userId, subscriptionOf(s, target->user.userId) & ~bits);
    s.connection->send(userFor(*target, s).toMessage(Event::UserUpdated));
    return 0;
}

int ServerCore::cmdQueryUserStats(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    UserStatisticsRecord stats;
    stats.userId = target->user.userId;
    stats.voicePacketsRecv = target->voicePacketsReceived;
    stats.voicePacketsLost = target->voicePacketsLost;
    s.connection->send(stats.toMessage(Event::UserStats));
    return 0;
}

int ServerCore::cmdQueryServerStats(Session &s, const Message &, Message &)
{
    ServerStatisticsRecord stats;
    stats.totalBytesTX = m_counters.bytesSent;
    stats.totalBytesRX = m_counters.bytesReceived;
    stats.totalPacketsTX = m_counters.linesSent;
    stats.totalPacketsRX = m_counters.linesReceived;
    stats.usersServed = m_usersServed;
    stats.usersPeak = m_usersPeak;
    stats.filesTx = m_filesTx;
    stats.filesRx = m_filesRx;
    stats.voiceBytesTX = m_voiceBytesTx;
    stats.voiceBytesRX = m_voiceBytesRx;
    stats.uptimeMSec = m_uptime.elapsed();
    s.connection->send(stats.toMessage(Event::ServerStats));
    return 0;
}

// ---------------------------------------------------------------- voice

void ServerCore::onDatagrams()
{
    while (m_udpSocket && m_udpSocket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram =
            m_udpSocket->receiveDatagram(voice::VoicePacket::kHeaderSize + voice::VoicePacket::kMaxPayloadSize + 1);
        const auto packet = voice::VoicePacket::parse(datagram.data());
        // A client never names a sender: one that does is forging.
        if (!packet || packet->senderUserId != 0)
            continue;
        const QByteArray token =
            QByteArray(reinterpret_cast<const char *>(packet->sessionToken.data()), int(packet->sessionToken.size()))
                .toHex();
        Session *sender = nullptr;
        for (Session *candidate : std::as_const(m_users)) {
            if (candidate->loggedIn && candidate->sessionToken == token) {
                sender = candidate;
                break;
            }
        }
        if (!sender)
            continue;
        sender->udpAddress = datagram.senderAddress();
        sender->udpPort = quint16(datagram.senderPort());
        if (packet->keepalive) {
            m_udpSocket->writeDatagram(voice::VoicePacket::makeKeepalive(packet->sessionToken).serialize(),
                                       sender->udpAddress, sender->udpPort);
            continue;
        }
        if (packet->channelId != sender->user.channelId || sender->user.channelId <= 0
            || !(isAdmin(*sender) || hasRight(*sender, UserRight::TransmitVoice)))
            continue;
        m_voiceBytesRx += datagram.data().size();
        ++sender->voicePacketsReceived;
        if (sender->lastVoice && sender->lastVoice->first == packet->streamId && packet->sequence > sender->lastVoice->second)
            sender->voicePacketsLost += packet->sequence - sender->lastVoice->second - 1;
        sender->lastVoice = std::make_pair(packet->streamId, packet->sequence);
        voice::VoicePacket forwarded = *packet;
        forwarded.senderUserId = sender->user.userId;
        relayVoice(*sender, forwarded);
    }
}

void ServerCore::relayVoice(Session &sender, voice::VoicePacket packet)
{
    const qint32 senderId = sender.user.userId;
    for (Session *receiver : std::as_const(m_users)) {
        if (!receiver->loggedIn || receiver->udpAddress.isNull())
            continue;
        const qint64 subscriptions = subscriptionOf(*receiver, senderId);
        const bool wanted = receiver == &sender
                                ? (subscriptions & Subscription::Voice) != 0
                                : ((receiver->user.channelId == sender.user.channelId
                                    && (subscriptions & Subscription::Voice))
                                   || (subscriptions & Subscription::InterceptVoice));
        if (!wanted)
            continue;
        // Each copy carries its receiver's token: the sender's must stay secret.
        const auto token = voice::VoicePacket::tokenFromHex(QString::fromLatin1(receiver->sessionToken));
        if (!token)
            continue;
        packet.sessionToken = *token;
        const QByteArray copy = packet.serialize();
        m_voiceBytesTx += copy.size();
        m_udpSocket->writeDatagram(copy, receiver->udpAddress, receiver->udpPort);
    }
}

// ---------------------------------------------------------------- channels

int ServerCore::cmdJoin(Session &s, const Message &m, Message &)
{
    Channel *channel = channelById(qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (s.user.channelId == channel->record.channelId)
        return Error::AlreadyInChannel;
    if (!isAdmin(s) && !channel->record.password.isEmpty() && m.string("password") != channel->record.password)
        return Error::IncorrectChannelPassword;
    if (!isAdmin(s) && isBannedFromChannel(s.user.ipAddress, s.user.username, channelPath(channel->record.channelId)))
        return Error::Banned;
    if (!isAdmin(s) && channel->record.maxUsers > 0 && usersInChannel(channel->record.channelId) >= channel->record.maxUsers)
        return Error::ChannelFull;
    joinChannel(s, *channel);
    return 0;
}

int ServerCore::cmdLeave(Session &s, const Message &, Message &)
{
    if (s.user.channelId == 0)
        return Error::NotInChannel;
    leaveChannel(s);
    return 0;
}

int ServerCore::cmdMakeChannel(Session &s, const Message &m, Message &ok)
{
    ChannelRecord r = ChannelRecord::readFrom(m);
    const bool permanent = r.channelType & ChannelType::Permanent;
    if (!hasRight(s, UserRight::ModifyChannels)
        && (permanent || !hasRight(s, UserRight::CreateTemporaryChannel)))
        return Error::NotAuthorized;
    Channel *parent = channelById(r.parentId);
    if (!parent)
        return Error::ChannelNotFound;
    if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')) || r.audioCodec.params.size() > AudioCodec::kMaxParams)
        return Error::InvalidParameter;
    for (const auto &[id, ch] : m_channels)
        if (ch.record.parentId == r.parentId && ch.record.name == r.name)
            return Error::ChannelExists;
    Channel channel;
    channel.record = r;
    channel.record.channelId = m_nextChannelId++;
    channel.record.operators.clear();
    channel.record.path.clear();
    if (!isAdmin(s))
        channel.record.opPassword.clear();
    const qint32 id = channel.record.channelId;
    m_channels.emplace(id, std::move(channel));
    Channel &created = m_channels.at(id);
    const bool join = m.boolean("join");
    if (join && !permanent)
        created.record.operators.append(s.user.userId);
    broadcastChannel(Event::ChannelAdded, created);
    if (join)
        joinChannel(s, created);
    ok.setInteger("channelId", id);
    if (permanent)
        autoSave();
    return 0;
}

int ServerCore::cmdUpdateChannel(Session &s, const Message &m, Message &)
{
    Channel *channel = channelById(qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (!hasRight(s, UserRight::ModifyChannels) && !isOperator(s, channel->record.channelId))
        return Error::NotAuthorized;
    const ChannelRecord r = ChannelRecord::readFrom(m);
    ChannelRecord &c = channel->record;
    if (m.has("name") && c.parentId != 0 && r.name != c.name) {
        if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')))
            return Error::InvalidParameter;
        for (const auto &[id, ch] : m_channels)
            if (ch.record.parentId == c.parentId && ch.record.name == r.name)
                return Error::ChannelExists;
        c.name = r.name;
    }
    if (m.has("codecParams") && r.audioCodec.params.size() > AudioCodec::kMaxParams)
        return Error::InvalidParameter;
    if (m.has("topic"))
        c.topic = r.topic;
    if (m.has("password"))
        c.password = r.password;
    if (m.has("opPassword") && isAdmin(s))
        c.opPassword = r.opPassword;
    if (m.has("maxUsers"))
        c.maxUsers = r.maxUsers;
    if (m.has("channelType"))
        c.channelType = c.parentId == 0 ? (r.channelType | ChannelType::Permanent) : r.channelType;
    if (m.has("codec"))
        c.audioCodec.codec = r.audioCodec.codec;
    if (m.has("codecParams"))
        c.audioCodec.params = r.audioCodec.params;
    c.passwordProtected = !c.password.isEmpty();
    broadcastChannel(Event::ChannelUpdated, *channel);
    autoSave();
    return 0;
}

int ServerCore::cmdRemoveChannel(Session &s, const Message &m, Message &)
{
    Channel *channel = channelById(qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (!hasRight(s, UserRight::ModifyChannels))
        return Error::NotAuthorized;
    if (channel->record.parentId == 0)
        return Error::NotAuthorized;
    removeChannelTree(channel->record.channelId);
    autoSave();
    return 0;
}

int ServerCore::cmdChannelOp(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    Channel *channel = channelById(qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    const QString opPassword = m.string("opPassword");
    const bool byRight = hasRight(s, UserRight::OperatorEnable) || isOperator(s, channel->record.channelId);
    if (!byRight) {
        if (opPassword.isEmpty() || target != &s)
            return Error::NotAuthorized;
        if (channel->record.opPassword.isEmpty() || opPassword != channel->record.opPassword)
            return Error::IncorrectOperatorPassword;
    }
    QList<qint64> &ops = channel->record.operators;
    const qint64 id = target->user.userId;
    if (m.boolean("makeOperator")) {
        if (!ops.contains(id))
            ops.append(id);
    } else {
        ops.removeAll(id);
    }
    broadcastChannel(Event::ChannelUpdated, *channel);
    return 0;
}

// ---------------------------------------------------------------- users

int ServerCore::cmdTextMessage(Session &s, const Message &m, Message &)
{
    TextMessageRecord r = TextMessageRecord::readFrom(m);
    r.fromUserId = s.user.userId;
    r.fromUsername = s.user.username;
    const Message out = r.toMessage(Event::TextMessage);
    switch (r.msgType) {
    case MessageType::User: {
        if (!hasRight(s, UserRight::TextMessageUser))
            return Error::TransmissionBlocked;
        Session *to = userById(r.toUserId);
        if (!to)
            return Error::UserNotFound;
        r.channelId = 0;
        for (Session *u : m_users) {
            if (u == &s)
                continue;
            const bool wanted = u == to ? (subscriptionOf(*u, s.user.userId) & Subscription::PrivateMessages)
                                        : ((subscriptionOf(*u, s.user.userId) | subscriptionOf(*u, to->user.userId))
                                           & Subscription::InterceptPrivateMessages);
            if (wanted)
                u->connection->send(out);
        }
        return 0;
    }
    case MessageType::Channel: {
        if (s.user.channelId == 0 || r.channelId != s.user.channelId)
            return Error::NotInChannel;
        if (!hasRight(s, UserRight::TextMessageChannel))
            return Error::TransmissionBlocked;
        for (Session *u : m_users) {
            const qint64 sub = subscriptionOf(*u, s.user.userId);
            const bool wanted = u == &s
                || (u->user.channelId == r.channelId ? (sub & Subscription::ChannelMessages)
                                                     : (sub & Subscription::InterceptChannelMessages));
            if (wanted)
                u->connection->send(out);
        }
        return 0;
    }
    case MessageType::Broadcast:
        if (!hasRight(s, UserRight::BroadcastMessage))
            return Error::NotAuthorized;
        for (Session *u : m_users)
            if (subscriptionOf(*u, s.user.userId) & Subscription::BroadcastMessages)
                u->connection->send(out);
        return 0;
    default:
        return Error::InvalidParameter;
    }
}

int ServerCore::cmdKick(Session &s, const Message &m, Message &)
{
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    const qint32 channelId = qint32(m.integer("channelId"));
    Message kicked(Event::Kicked);
    kicked.setInteger("channelId", channelId).setInteger("kickerId", s.user.userId);
    if (channelId == 0) {
        if (!hasRight(s, UserRight::KickUsers))
            return Error::NotAuthorized;
        target->connection->send(kicked);
        logoutSession(*target);
        target->connection->closeAfterFlush();
        return 0;
    }
    if (!hasRight(s, UserRight::KickUsers) && !isOperator(s, channelId))
        return Error::NotAuthorized;
    if (target->user.channelId != channelId)
        return Error::NotInChannel;
    target->connection->send(kicked);
    leaveChannel(*target);
    return 0;
}

int ServerCore::cmdMoveUser(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::MoveUsers))
        return Error::NotAuthorized;
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    Channel *channel = channelById(qint32(m.integer("channelId")));
    if (!channel)
        return Error::ChannelNotFound;
    if (target->user.channelId == channel->record.channelId)
        return Error::AlreadyInChannel;
    joinChannel(*target, *channel);
    return 0;
}

// ---------------------------------------------------------------- bans

int ServerCore::cmdBanUser(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    Session *target = userById(qint32(m.integer("userId")));
    if (!target)
        return Error::UserNotFound;
    BanRecord ban;
    ban.banTypes = m.integer("banTypes");
    if (!(ban.banTypes & (BanType::IpAddress | BanType::Username)))
        ban.banTypes |= BanType::IpAddress;
    if (ban.banTypes & BanType::IpAddress)
        ban.ipAddress = target->user.ipAddress;
    if (ban.banTypes & BanType::Username)
        ban.username = target->user.username;
    if (ban.banTypes & BanType::Channel)
        ban.channelPath = channelPath(target->user.channelId);
    ban.nickname = target->user.nickname;
    ban.banTime = now();
    ban.owner = s.user.username;
    m_bans.append(ban);
    autoSave();
    return 0;
}

int ServerCore::cmdBan(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    BanRecord ban = BanRecord::readFrom(m);
    if (ban.ipAddress.isEmpty() && ban.username.isEmpty())
        return Error::InvalidParameter;
    for (const BanRecord &b : m_bans)
        if (b.ipAddress == ban.ipAddress && b.username == ban.username && b.channelPath == ban.channelPath
            && b.banTypes == ban.banTypes)
            return 0;
    ban.banTime = now();
    ban.owner = s.user.username;
    m_bans.append(ban);
    autoSave();
    return 0;
}

int ServerCore::cmdUnban(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    const BanRecord ban = BanRecord::readFrom(m);
    const qsizetype removed = m_bans.removeIf([&](const BanRecord &b) {
        return b.ipAddress == ban.ipAddress && b.username == ban.username && b.channelPath == ban.channelPath;
    });
    if (removed == 0)
        return Error::BanNotFound;
    autoSave();
    return 0;
}

int ServerCore::cmdListBans(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::BanUsers))
        return Error::NotAuthorized;
    const qint32 channelId = qint32(m.integer("channelId"));
    const QString path = channelId ? channelPath(channelId) : QString();
    const qint64 index = qMax<qint64>(0, m.integer("index"));
    const qint64 count = m.has("count") ? m.integer("count") : std::numeric_limits<qint64>::max();
    qint64 n = 0, sent = 0;
    for (const BanRecord &b : m_bans) {
        if (channelId && b.channelPath != path)
            continue;
        if (n++ < index || sent >= count)
            continue;
        s.connection->send(b.toMessage(Event::BanRow));
        ++sent;
    }
    return 0;
}

// ---------------------------------------------------------------- accounts and server

int ServerCore::cmdListAccounts(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    QList<const ServerAccount *> sorted;
    for (const ServerAccount &a : m_accounts)
        sorted.append(&a);
    std::sort(sorted.begin(), sorted.end(),
              [](const ServerAccount *a, const ServerAccount *b) { return a->account.username < b->account.username; });
    const qint64 index = qMax<qint64>(0, m.integer("index"));
    const qint64 count = m.has("count") ? m.integer("count") : std::numeric_limits<qint64>::max();
    for (qint64 i = index; i < sorted.size() && i - index < count; ++i) {
        UserAccountRecord r = sorted[i]->account;
        r.password.clear();
        s.connection->send(r.toMessage(Event::AccountRow));
    }
    return 0;
}

int ServerCore::cmdNewAccount(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    UserAccountRecord r = UserAccountRecord::readFrom(m);
    const QString password = r.password;
    r.password.clear();
    ServerAccount *existing = accountByName(r.username);
    PasswordHash hash;
    if (!password.isEmpty())
        hash = PasswordHash::make(password, m_config.passwordIterations);
    else if (existing)
        hash = existing->password;
    else
        hash = PasswordHash::make(QString(), m_config.passwordIterations);
    if (existing) {
        r.lastLoginTime = existing->account.lastLoginTime;
        existing->account = r;
        existing->password = hash;
    } else {
        r.lastLoginTime.clear();
        m_accounts.append(ServerAccount{r, hash});
    }
    qCInfo(lcServer) << "account" << (existing ? "updated" : "created") << "by user" << s.user.userId;
    autoSave();
    return 0;
}

int ServerCore::cmdDeleteAccount(Session &s, const Message &m, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    const QString username = m.string("username");
    for (qsizetype i = 0; i < m_accounts.size(); ++i) {
        if (m_accounts[i].account.username == username) {
            m_accounts.removeAt(i);
            autoSave();
            return 0;
        }
    }
    return Error::AccountNotFound;
}

int ServerCore::cmdUpdateServer(Session &s, const Message &m, Message &)
{
    if (!hasRight(s, UserRight::UpdateServerProperties))
        return Error::NotAuthorized;
    const ServerPropertiesRecord r = ServerPropertiesRecord::readFrom(m);
    ServerPropertiesRecord &p = m_properties;
    if (m.has("name")) p.name = r.name;
    if (m.has("motdRaw")) p.motdRaw = r.motdRaw;
    if (m.has("maxUsers")) p.maxUsers = r.maxUsers;
    if (m.has("maxLoginAttempts")) p.maxLoginAttempts = r.maxLoginAttempts;
    if (m.has("maxLoginsPerIPAddress")) p.maxLoginsPerIPAddress = r.maxLoginsPerIPAddress;
    if (m.has("maxVoiceTxPerSecond")) p.maxVoiceTxPerSecond = r.maxVoiceTxPerSecond;
    if (m.has("maxVideoCaptureTxPerSecond")) p.maxVideoCaptureTxPerSecond = r.maxVideoCaptureTxPerSecond;
    if (m.has("maxMediaFileTxPerSecond")) p.maxMediaFileTxPerSecond = r.maxMediaFileTxPerSecond;
    if (m.has("maxDesktopTxPerSecond")) p.maxDesktopTxPerSecond = r.maxDesktopTxPerSecond;
    if (m.has("maxTotalTxPerSecond")) p.maxTotalTxPerSecond = r.maxTotalTxPerSecond;
    if (m.has("autoSave")) p.autoSave = r.autoSave;
    if (m.has("userTimeout")) p.userTimeout = r.userTimeout;
    if (m.has("loginDelayMSec")) p.loginDelayMSec = r.loginDelayMSec;
    broadcastServer();
    autoSave();
    return 0;
}

int ServerCore::cmdSaveConfig(Session &s, const Message &, Message &)
{
    if (!isAdmin(s))
        return Error::NotAuthorized;
    QString error;
    if (!saveConfig(&error)) {
        qCWarning(lcServer).noquote() << "saving the configuration failed:" << error;
        return Error::InternalError;
    }
    return 0;
}

// ---------------------------------------------------------------- files

int ServerCore::cmdUpload(Session &s, const Message &m, Message &)
{
    const qint32 channelId = qint32(m.integer("channelId"));
    Channel *channel = channelById(channelId);
    if (!channel)
        return Error::ChannelNotFound;
    if (!isAdmin(s) && (!hasRight(s, UserRight::UploadFiles) || s.user.channelId != channelId))
        return Error::NotAuthorized;
    const QString name = safeFileName(m.string("fileName"));
    const qint64 size = m.integer("fileSize");
    if (name.isEmpty() || size < 0)
        return Error::InvalidParameter;
    if (channelFolder(channelId).isEmpty())
        return Error::InternalError;
    for (const RemoteFileRecord &f : channel->files)
        if (f.fileName == name)
            return Error::FileExists;
    for (const auto &[id, t] : m_transfers)
        if (!t.inbound && t.channelId == channelId && t.file.fileName == name)
            return Error::FileExists;
    Transfer t;
    t.id = m_nextTransferId++;
    t.token = randomToken();
    t.owner = s.connection;
    t.channelId = channelId;
    t.file = RemoteFileRecord{channelId, 0, name, size, s.user.username};
    t.inbound = false;
    t.age.start();
    FileTransferRecord record{t.id, qint32(TransferStatus::Active), channelId, 0, name, size, 0, false};
    Message ready = record.toMessage(Event::TransferReady);
    ready.setString("token", QString::fromLatin1(t.token));
    s.connection->send(ready);
    m_transfers.emplace(t.id, std::move(t));
    return 0;
}

int ServerCore::cmdDownload(Session &s, const Message &m, Message &)
{
    const qint32 channelId = qint32(m.integer("channelId"));
    Channel *channel = channelById(channelId);
    if (!channel)
        return Error::ChannelNotFound;
    if (!isAdmin(s) && (!hasRight(s, UserRight::DownloadFiles) || s.user.channelId != channelId))
        return Error::NotAuthorized;
    const qint32 fileId = qint32(m.integer("fileId"));
    const RemoteFileRecord *file = nullptr;
    for (const RemoteFileRecord &f : channel->files)
        if (f.fileId == fileId)
            file = &f;
    if (!file)
        return Error::FileNotFound;
    Transfer t;
    t.id = m_nextTransferId++;
    t.token = randomToken();
    t.owner = s.connection;
    t.channelId = channelId;
    t.file = *file;
    t.inbound = true;
    t.age.start();
    FileTransferRecord record{t.id, qint32(TransferStatus::Active), channelId, fileId, file->fileName,
                              file->fileSize, 0, true};
    Message ready = record.toMessage(Event::TransferReady);
    ready.setString("token", QString::fromLatin1(t.token));
    s.connection->send(ready);
    m_transfers.emplace(t.id, std::move(t));
    return 0;
}

int ServerCore::cmdDeleteFile(Session &s, const Message &m, Message &)
{
    const qint32 channelId = qint32(m.integer("channelId"));
    Channel *channel = channelById(channelId);
    if (!channel)
        return Error::ChannelNotFound;
    const qint32 fileId = qint32(m.integer("fileId"));
    for (qsizetype i = 0; i < channel->files.size(); ++i) {
        const RemoteFileRecord f = channel->files[i];
        if (f.fileId != fileId)
            continue;
        if (!isAdmin(s) && f.username != s.user.username && !isOperator(s, channelId))
            return Error::NotAuthorized;
        QFile::remove(QDir(channelFolder(channelId)).filePath(f.fileName));
        channel->files.removeAt(i);
        sendToAll(f.toMessage(Event::FileRemoved));
        autoSave();
        return 0;
    }
    return Error::FileNotFound;
}

void ServerCore::startTransferConnection(Session &session, const Message &message)
{
    Connection *c = session.connection;
    const QByteArray token = message.string("token").toLatin1();
    Transfer *transfer = nullptr;
    for (auto &[id, t] : m_transfers)
        if (!t.data && !token.isEmpty() && t.token == token)
            transfer = &t;
    if (!transfer || !sessionOf(transfer->owner) || !sessionOf(transfer->owner)->loggedIn) {
        qCInfo(lcServer) << "unknown transfer token from" << c->peerAddress();
        Message error(Event::Error);
        error.setInteger("id", 0).setInteger("number", Error::TransferNotFound)
            .setString("message", errorText(Error::TransferNotFound));
        c->send(error);
        c->closeAfterFlush();
        return;
    }
    transfer->token.clear(); // one use only
    transfer->data = c;
    session.transferId = transfer->id;
    if (!channelById(transfer->channelId)) {
        finishTransfer(transfer->id, false);
        return;
    }
    const QString folder = channelFolder(transfer->channelId);
    QDir().mkpath(folder);
    Message start(Event::TransferStart);
    start.setInteger("transferId", transfer->id)
        .setInteger("fileSize", transfer->file.fileSize)
        .setBoolean("inbound", transfer->inbound);
    if (transfer->inbound) {
        transfer->disk = std::make_unique<QFile>(QDir(folder).filePath(transfer->file.fileName));
        if (!transfer->disk->open(QIODevice::ReadOnly)) {
            finishTransfer(transfer->id, false);
            return;
        }
        c->send(start);
        c->setRawMode();
        pumpDownload(*transfer);
        return;
    }
    QDir().mkpath(QDir(m_config.dataDir).filePath(QStringLiteral("incoming")));
    transfer->disk = std::make_unique<QFile>(
        QDir(m_config.dataDir).filePath(QStringLiteral("incoming/%1.part").arg(transfer->id)));
    if (!transfer->disk->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        finishTransfer(transfer->id, false);
        return;
    }
    c->send(start);
    c->setRawMode();
    if (transfer->file.fileSize == 0)
        finishTransfer(transfer->id, true);
}

void ServerCore::onRaw(Connection *connection, const QByteArray &data)
{
    Session *session = sessionOf(connection);
    if (!session || !session->transferId)
        return;
    auto it = m_transfers.find(session->transferId);
    if (it == m_transfers.end() || it->second.inbound || !it->second.disk)
        return;
    Transfer &t = it->second;
    const qint64 wanted = t.file.fileSize - t.transferred;
    const QByteArray part = data.left(wanted);
    if (t.disk->write(part) != part.size()) {
        finishTransfer(t.id, false);
        return;
    }
    t.transferred += part.size();
    if (t.transferred >= t.file.fileSize)
        finishTransfer(t.id, true);
}

void ServerCore::onBytesWritten(Connection *connection)
{
    Session *session = sessionOf(connection);
    if (!session || !session->transferId)
        return;
    auto it = m_transfers.find(session->transferId);
    if (it != m_transfers.end() && it->second.inbound)
        pumpDownload(it->second);
}

void ServerCore::pumpDownload(Transfer &t)
{
    if (!t.data || !t.disk)
        return;
    while (t.transferred < t.file.fileSize && t.data->bytesToWrite() < kDownloadQueued) {
        const QByteArray chunk = t.disk->read(qMin(kDownloadChunk, t.file.fileSize - t.transferred));
        if (chunk.isEmpty()) {
            finishTransfer(t.id, false);
            return;
        }
        t.data->sendRaw(chunk);
        t.transferred += chunk.size();
    }
    if (t.transferred >= t.file.fileSize && t.data->bytesToWrite() == 0)
        finishTransfer(t.id, true);
}

void ServerCore::finishTransfer(qint32 transferId, bool success)
{
    auto it = m_transfers.find(transferId);
    if (it == m_transfers.end())
        return;
    Transfer t = std::move(it->second);
    m_transfers.erase(it);
    Session *owner = sessionOf(t.owner);
    Channel *channel = channelById(t.channelId);
    if (!t.inbound && t.disk) {
        const QString partPath = t.disk->fileName();
        t.disk->close();
        success = success && channel && owner && owner->loggedIn;
        if (success) {
            for (const RemoteFileRecord &f : channel->files)
                success = success && f.fileName != t.file.fileName;
        }
        const QString target = QDir(channelFolder(t.channelId)).filePath(t.file.fileName);
        success = success && QFileInfo(target).absolutePath() == QDir(channelFolder(t.channelId)).absolutePath();
        if (success) {
            QFile::remove(target);
            success = QFile::rename(partPath, target);
        }
        if (!success) {
            QFile::remove(partPath);
        } else {
            t.file.fileId = m_nextFileId++;
            channel->files.append(t.file);
            ++m_filesRx;
            if (t.data) {
                Message done(Event::TransferDone);
                done.setInteger("transferId", t.id);
                t.data->send(done);
            }
        }
    } else if (success) {
        ++m_filesTx;
    }
    if (t.data) {
        if (Session *dataSession = sessionOf(t.data))
            dataSession->transferId = 0;
        if (success)
            t.data->closeAfterFlush();
        else
            t.data->abort(QStringLiteral("transfer failed"));
    }
    qCInfo(lcServer) << "transfer" << t.id << (success ? "finished" : "failed");
    if (owner && owner->loggedIn) {
        FileTransferRecord record{t.id, qint32(success ? TransferStatus::Finished : TransferStatus::Failed),
                                  t.channelId, t.file.fileId, t.file.fileName, t.file.fileSize, t.transferred,
                                  t.inbound};
        owner->connection->send(record.toMessage(Event::Transfer));
    }
    if (success && !t.inbound) {
        sendToAll(t.file.toMessage(Event::FileAdded));
        autoSave();
    }
}
