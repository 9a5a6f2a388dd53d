// Start, stop, connections and the dispatch of command lines; the command
// families live in ServerCore<Family>.cpp.
#include "core/ServerCore.h"

#include "core/ServerLog.h"
#include "protocol/FileTransferRecord.h"
#include "protocol/Protocol.h"

#include <QDir>
#include <QTimer>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

using namespace protocol;

namespace {

// Counted from the creation of a transfer until a data connection takes it up; checkDeadlines()
// reports it as failed after that.
constexpr qint64 kTransferTokenLifetimeMs = 60000;
// How long a connection may take to send what it was told before it closes: a
// peer that never reads keeps it no longer.
constexpr qint64 kCloseGraceMs = 30000;

// An upload dropped before it ended leaves nothing in the incoming folder,
// whatever drops it.
template <typename Transfer>
void removePartialUpload(Transfer &transfer)
{
    // Transfers with `inbound` set read a file that must stay, and without an open file there is
    // nothing to delete.
    if (transfer.inbound || !transfer.disk)
        return;
    // Closed before removal, because some systems, Windows among them, refuse to delete an open
    // file.
    transfer.disk->close();
    QFile::remove(transfer.disk->fileName());
}

// How many connections the system completes and holds until the server takes
// them. Qt's default of 50 loses clients when a room reconnects at once (after
// a restart, say) while the server is busy: take the most the system allows.
int systemListenBacklog()
{
#ifdef Q_OS_LINUX
    // The kernel cuts a larger backlog down to this value, so asking for exactly this much gets
    // all there is. If it cannot be read or is not a positive number, the compile-time constant
    // serves.
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (limit.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int value = limit.readAll().trimmed().toInt(&ok);
        if (ok && value > 0)
            return value;
    }
#endif
    return SOMAXCONN;
}

// Fields that name something (people, channels, accounts) take no control
// characters at all; other texts keep line breaks and tabs.
const QHash<QByteArray, QList<QByteArray>> &nameFields()
{
    static const QHash<QByteArray, QList<QByteArray>> fields = {
        {Command::Login, {"nickname", "username", "clientName"}},
        {Command::ChangeNickname, {"nickname"}},
        {Command::ChangeStatus, {"statusMsg"}},
        {Command::MakeChannel, {"name"}},
        {Command::UpdateChannel, {"name"}},
        {Command::NewAccount, {"username", "initChannel"}},
        {Command::Ban, {"ipAddress", "username", "channelPath", "nickname"}},
        {Command::Unban, {"ipAddress", "username", "channelPath", "nickname"}},
        {Command::UpdateServer, {"name"}},
    };
    return fields;
}

// Looks for the C0 range (below 0x20), DEL and the C1 range (0x7f to 0x9f). The C1 codes matter
// too, as some terminals act on them like escape sequences. With allowLineBreaks, a tab, LF or CR
// passes.
bool hasControlCharacters(const QString &text, bool allowLineBreaks)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (allowLineBreaks && (u == '\n' || u == '\r' || u == '\t'))
            continue;
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

// No text a client sends is longer than the SDK's fields or carries control
// characters where they could disturb another user's screen or terminal.
bool hasAcceptableTexts(const Message &message)
{
    if (message.hasInvalidText())
        return false;
    // A command without an entry in the table gives an empty list, so all its texts may contain
    // line breaks.
    const QList<QByteArray> names = nameFields().value(message.name());
    for (const Field &field : message.fields()) {
        const QString *text = std::get_if<QString>(&field.value);
        if (!text)
            continue;
        // The limit is in UTF-8 bytes. A text has at least as many bytes as UTF-16 units, so the
        // cheap size test comes first and spares converting one that is too long anyway. "é" is
        // one unit but two bytes, hence the second test.
        if (text->size() > kMaxTextBytes || text->toUtf8().size() > kMaxTextBytes
            || hasControlCharacters(*text, !names.contains(field.key)))
            return false;
    }
    return true;
}

} // namespace

// Only sets up the table of commands and the retry timer; nothing is opened or listened on before
// start().
ServerCore::ServerCore(ServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_tick(this), m_retryTimer(this)
{
    // One timer serves all postponed commands: it is armed for the earliest entry of m_retries and
    // set anew after each run. Precise, because the default timer type may be off by some percent
    // of the delay.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, &ServerCore::runDueRetries);
    // The command name in a message selects the member function that runCommand() calls. A command
    // missing here is answered as unknown, whatever else is written for it.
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
    // Also cleans up after a start() that failed halfway, and does no harm after an explicit
    // stop().
    stop();
}

// Brings the server up in an order that matters: the lock on the configuration, the working copies
// and the channel tree, TLS, the TCP port, the UDP port, and then the timers. On failure it
// returns false with the reason logged and in *error, but does not undo earlier steps; stop(),
// which the destructor calls, releases them.
bool ServerCore::start(QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        qCWarning(lcServer).noquote() << text;
        return false;
    };
    if (!m_config.configPath.isEmpty()) {
        auto lock = std::make_unique<ConfigFileLock>(m_config.configPath);
        switch (lock->tryLock()) {
        case ConfigFileLock::Result::acquired:
            if (!lock->errorString().isEmpty())
                qCWarning(lcServer).noquote()
                    << "cannot make the lock file, so the configuration file itself is locked:" << lock->errorString();
            // Saved where it is read, so that a link to it stays a link.
            m_config.configPath = lock->realPath();
            // Kept in a member so that it is held as long as the server runs; stop() gives it up
            // as its last step.
            m_configLock = std::move(lock);
            break;
        case ConfigFileLock::Result::heldElsewhere:
            return fail(QStringLiteral("Another server%1 is running with the configuration file %2; each would save "
                                       "over the other's changes, so this one does not start")
                            .arg(lock->holder().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(lock->holder()),
                                 lock->realPath()));
        case ConfigFileLock::Result::unavailable:
            // Nor can the file be saved there.
            qCWarning(lcServer).noquote() << "cannot lock the configuration file:" << lock->errorString();
            break;
        }
    }
    // Only once this server holds the file: another one's uploads are its own.
    removeLeftUploads();
    // The server works on copies of its own for properties, accounts and bans. The ports are
    // filled in further down, once the real ones are known.
    m_properties = m_config.properties;
    m_properties.protocolVersion = qint32(kProtocolVersion);
    m_properties.userTimeout = keptUserTimeout(m_properties.userTimeout);
    m_accounts = m_config.accounts;
    m_bans = m_config.bans;

    // Channels: the root first (created when the configuration has none).
    qint32 maxId = 0;
    // All configured ids are looked at before the first new one is given out, so a generated id
    // cannot meet one further down the list. With ids 2, 0 and 7, the channel without an id
    // becomes 8.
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
        // The configuration lists channels below the root but not the root itself, so one is made
        // before the first of them. This relies on parents coming first: a root listed later would
        // be taken for a second one and refused.
        if (!isRoot && !idByPath.contains(QStringLiteral("/"))) {
            Channel root;
            root.record.channelId = m_nextChannelId++;
            root.record.channelType = ChannelType::Permanent;
            root.record.audioCodec = AudioCodec::opus(48000, 1, 2048, 64000, 20, 20);
            idByPath.insert(QStringLiteral("/"), root.record.channelId);
            m_rootId = root.record.channelId;
            m_channels.emplace(root.record.channelId, std::move(root));
        }
        // An id that is missing, negative or already taken is replaced rather than refused. The
        // folder of a channel's files follows from its id, so its files are then looked for under
        // the new one.
        if (ch.record.channelId <= 0 || m_channels.count(ch.record.channelId))
            ch.record.channelId = m_nextChannelId++;
        if (isRoot) {
            ch.record.parentId = 0;
            m_rootId = ch.record.channelId;
        } else {
            // Cuts the last part off the path: "/A/B/" loses its final slash and is then cut after
            // the last one left, giving "/A/". For "/A/" the result is "/", the root.
            QString parentPath = ch.record.path.chopped(1);
            parentPath.truncate(parentPath.lastIndexOf(QLatin1Char('/')) + 1);
            if (!idByPath.contains(parentPath))
                return fail(QStringLiteral("Channel %1 has no parent channel").arg(ch.record.path));
            if (idByPath.contains(ch.record.path))
                return fail(QStringLiteral("Channel %1 is listed twice").arg(ch.record.path));
            ch.record.parentId = idByPath.value(parentPath);
        }
        // Derived again from the password, since toJson() does not store it. What comes from the
        // configuration is also made permanent, whatever its type there says.
        ch.record.passwordProtected = !ch.record.password.isEmpty();
        ch.record.channelType |= ChannelType::Permanent;
        if (ch.record.audioCodec.codec == Codec::None && ch.record.audioCodec.params.isEmpty())
            ch.record.audioCodec = AudioCodec::opus(48000, 1, 2048, 64000, 20, 20);
        idByPath.insert(ch.record.path, ch.record.channelId);
        for (const RemoteFileRecord &f : c.files) {
            RemoteFileRecord file = f;
            file.channelId = ch.record.channelId;
            const QString name = safeFileName(file.fileName);
            // A name that safeFileName() would change is not a name this server works with, so the
            // entry is skipped instead of being looked up under a different name.
            if (name != file.fileName)
                continue;
            if (!QFileInfo::exists(QDir(channelFolder(file.channelId)).filePath(name)))
                continue; // the file is gone from disk
            // Kept above every id accepted so far, so that uploads and the loop below get fresh
            // ones.
            m_nextFileId = qMax(m_nextFileId, file.fileId + 1);
            ch.files.append(file);
        }
        m_channels.emplace(ch.record.channelId, std::move(ch));
    }
    // Reached when the configuration lists no channels at all: the loop above, which adds a
    // missing root, then never ran.
    if (m_channels.empty()) {
        Channel root;
        root.record.channelId = m_nextChannelId++;
        root.record.channelType = ChannelType::Permanent;
        root.record.audioCodec = AudioCodec::opus(48000, 1, 2048, 64000, 20, 20);
        m_rootId = root.record.channelId;
        m_channels.emplace(m_rootId, std::move(root));
    }
    // A second pass, because a file without an id can come before one with a high id. Only now is
    // m_nextFileId beyond all of them.
    for (auto &[id, ch] : m_channels)
        for (RemoteFileRecord &f : ch.files)
            if (f.fileId <= 0)
                f.fileId = m_nextFileId++;

    // QHostAddress parses literal addresses and looks up no names, so "localhost" is translated by
    // hand; other host names end in the error below.
    const QHostAddress address(m_config.host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1")
                                                                           : m_config.host);
    if (address.isNull())
        return fail(QStringLiteral("Invalid host address %1").arg(m_config.host));

    // One of the two paths is enough to ask for TLS. If the other is missing, opening it fails and
    // the server does not start, rather than quietly accepting plain connections.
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
        // Clients are not asked for certificates of their own; they identify themselves by logging
        // in.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        QList<QSslCipher> ciphers;
        // Filters the supported ciphers and keeps their order, which is the order of preference.
        for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers())
            if (isOfferedTlsCipher(cipher.name()))
                ciphers.append(cipher);
        tls.setCiphers(ciphers);
        m_tls = tls;
    }
    m_tcpServer = std::make_unique<Listener>(m_tls.has_value());
    m_tcpServer->setLogSummary(&m_logSummary);
    {
        // Connections may use what the process does not hold already, less a
        // reserve for channel files, saves and the system's own needs; those
        // not logged in, half of that at most, so that logins find room.
        const int limit = Listener::raiseDescriptorLimit();
        // With a limit of 1024 and 24 descriptors open, the reserve is 1024 / 16 = 64 and 936
        // remain for connections. Of these, 936 / 8 = 117 are set aside for logins, so a
        // configured maximum is cut to 819, while the default is 936 / 2 = 468. The lower bounds
        // keep a very small limit from giving zero or a negative number.
        const int forConnections = qMax(16, limit - Listener::openDescriptors() - qMax(32, limit / 16));
        m_tcpServer->setDescriptorBudget(forConnections);
        const int roomForLogins = qMax(8, forConnections / 8);
        m_maxNotLoggedIn = m_config.maxConnectionsNotLoggedIn > 0
                               ? qMin(m_config.maxConnectionsNotLoggedIn, forConnections - roomForLogins)
                               : forConnections / 2;
        m_maxNotLoggedIn = qMax(1, m_maxNotLoggedIn);
    }
    // Queued: Qt then takes at most its pending limit (30) of connections in
    // one go before the loop turns, so a flood of connections from one address
    // cannot hold up the handshakes and commands of others.
    connect(m_tcpServer.get(), &QTcpServer::pendingConnectionAvailable, this, &ServerCore::onNewConnection,
            Qt::QueuedConnection);
    // Must come before listen(), which hands the value to the system.
    m_tcpServer->setListenBacklogSize(systemListenBacklog());
    if (!m_tcpServer->listen(address, m_config.tcpPort))
        return fail(QStringLiteral("Cannot listen on %1:%2: %3")
                        .arg(m_config.host)
                        .arg(m_config.tcpPort)
                        .arg(m_tcpServer->errorString()));
    // Read back rather than copied, because a configured port of 0 lets the system choose. The UDP
    // port follows this number when udpPort is -1.
    m_tcpPort = m_tcpServer->serverPort();

    m_udpSocket = std::make_unique<QUdpSocket>();
    const quint16 wantedUdp = m_config.udpPort < 0 ? m_tcpPort : quint16(m_config.udpPort);
    bool bound = m_udpSocket->bind(address, wantedUdp);
    // Only when both numbers were left open may UDP end up on another port. With a fixed TCP port,
    // clients may count on the same number, so a taken one is an error.
    if (!bound && m_config.tcpPort == 0 && m_config.udpPort < 0)
        bound = m_udpSocket->bind(address, 0); // the same number was taken
    if (!bound)
        return fail(QStringLiteral("Cannot bind UDP port %1: %2").arg(wantedUdp).arg(m_udpSocket->errorString()));
    m_udpPort = m_udpSocket->localPort();
    connect(m_udpSocket.get(), &QUdpSocket::readyRead, this, &ServerCore::onDatagrams);

    m_properties.tcpPort = m_tcpPort;
    m_properties.udpPort = m_udpPort;
    // Created before the event loop can deliver a first login, since command lines are handled
    // only after start() has returned to it.
    m_passwordChecks = std::make_unique<PasswordCheckPool>(m_config.passwordCheckThreads);
    applyThrottleLimits();
    m_clock.start();
    // The hash of a random token that nobody knows. It uses the configured iteration count, so
    // checking a password against it takes as long as against an account hashed with the same
    // count.
    m_dummyPassword = PasswordHash::make(QString::fromLatin1(randomToken()), m_config.passwordIterations);
    m_uptime.start();
    connect(&m_tick, &QTimer::timeout, this, &ServerCore::onTick);
    m_tick.start(1000);
    qCInfo(lcServer).noquote() << "listening on" << m_config.host << "TCP" << m_tcpPort << "UDP" << m_udpPort
                               << (m_config.certificatePath.isEmpty() ? "(plain)" : "(TLS)");
    return true;
}

// Ends everything start() began and can be called again or after a failed start. The order counts:
// password checks and timers end first, so that no late answer or retry reaches a session, then
// the sockets, then files, sessions and connections. Clients get no farewell message.
void ServerCore::stop()
{
    // Checks still running are abandoned; their answers would go nowhere.
    m_passwordChecks.reset();
    m_tick.stop();
    m_retryTimer.stop();
    m_retries.clear();
    if (m_tcpServer)
        m_tcpServer->close();
    m_tcpServer.reset();
    m_udpSocket.reset();
    // What is not kept goes with the server: uploads cut off, and the files of
    // temporary channels, which a later channel of the same id must not find.
    for (auto &[id, transfer] : m_transfers)
        removePartialUpload(transfer);
    m_transfers.clear();
    for (const auto &[id, channel] : m_channels) {
        const QString folder = channelFolder(id);
        // The test for an empty folder is vital: QDir("") stands for the current directory, which
        // would otherwise be deleted with all it contains.
        if (!isStored(channel) && !folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    m_users.clear();
    m_sessionsByToken.clear();
    // Connections are children of this object; drop them without callbacks.
    for (auto &[connection, session] : m_sessions) {
        // Disconnected first: a closed signal during deletion would enter onClosed(), which erases
        // from the very map this loop walks.
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
    m_sessions.clear();
    for (Connection *connection : std::as_const(m_turnedAway)) {
        disconnect(connection, nullptr, this, nullptr);
        delete connection;
    }
    m_turnedAway.clear();
    // Released last, when the leftover files are gone. From this moment another server may start
    // on the same configuration and regard the uploads as its own to clear.
    m_configLock.reset();
}

void ServerCore::onNewConnection()
{
    // One signal may stand for several connections, so all that are pending are taken.
    while (m_tcpServer && m_tcpServer->hasPendingConnections()) {
        QTcpSocket *socket = m_tcpServer->nextPendingConnection();
        if (socket)
            acceptSocket(socket);
    }
}

// Decides whether a new socket is served, then sets up its Connection and Session. A refused plain
// connection still gets an error message and is kept in m_turnedAway without a session; it is not
// counted against its address. An accepted one is counted both by address and as not logged in,
// and onClosed() takes both counts back.
void ServerCore::acceptSocket(QTcpSocket *socket)
{
    const QString address = Connection::addressOf(*socket);
    // One address may not take every place on the server, nor every
    // handshake: it is counted before anything is spent on it.
    bool tooMany = m_config.maxConnectionsPerAddress > 0
                   && m_connectionsByAddress.value(address) >= m_config.maxConnectionsPerAddress;
    // The limit per address is tested first, so an address already over it cannot cause another's
    // connection to be closed by makeRoomForNotLoggedIn(), which is more than a test: it may evict
    // one.
    if (tooMany) {
        ++m_refusedByAddress[address];
    } else if (m_notLoggedIn.size() >= m_maxNotLoggedIn && !makeRoomForNotLoggedIn(address)) {
        // Many addresses together may not take every descriptor either.
        ++m_refusedNotLoggedIn;
        tooMany = true;
    }
    if (tooMany && m_tls) {
        // Nothing can be said before a handshake.
        socket->abort();
        socket->deleteLater();
        return;
    }
    Connection::Limits limits{m_config.commandsPerSecond, m_config.commandBurst, m_config.maxOutputQueueBytes};
    auto *connection = new Connection(socket, limits, &m_counters, this);
    connection->setLogSummary(&m_logSummary);
    if (tooMany) {
        Message error(Event::Error);
        error.setInteger("id", 0).setInteger("number", Error::ServerFull).setString("message", errorText(Error::ServerFull));
        connection->send(error);
        connection->closeAfterFlush();
        m_turnedAway.insert(connection);
        // A refused connection has no session, so onClosed() would ignore it and not delete it;
        // this handler does that instead.
        connect(connection, &Connection::closed, this, [this](Connection *closed) {
            m_turnedAway.remove(closed);
            closed->deleteLater();
        });
        return;
    }
    ++m_connectionsByAddress[address];
    auto session = std::make_unique<Session>();
    session->connection = connection;
    connect(connection, &Connection::lineReceived, this, &ServerCore::onLine);
    connect(connection, &Connection::rawReceived, this, &ServerCore::onRaw);
    connect(connection, &Connection::bytesWritten, this, &ServerCore::onBytesWritten);
    connect(connection, &Connection::closed, this, &ServerCore::onClosed);
    m_sessions.emplace(connection, std::move(session));
    addNotLoggedIn(connection);
    // Over TLS the welcome has to wait for the encrypted signal, since nothing readable can be
    // sent earlier. The signals are connected and the session is stored before the handshake
    // starts, so a failure in it is cleaned up by onClosed().
    if (m_tls) {
        connect(connection, &Connection::encrypted, this, &ServerCore::sendWelcome);
        connection->startEncryption(*m_tls);
    } else {
        sendWelcome(connection);
    }
}

void ServerCore::addNotLoggedIn(Connection *connection)
{
    // Appended at the end, so the list runs from the oldest connection to the newest;
    // makeRoomForNotLoggedIn() depends on that.
    m_notLoggedIn.append(connection);
    ++m_notLoggedInByAddress[connection->peerAddress()];
}

void ServerCore::removeNotLoggedIn(Connection *connection)
{
    // Safe to call for a connection that has already left the list through login, transfer or
    // eviction: the count per address goes down once. Entries that reach zero are erased, so the
    // table does not grow with each address ever seen.
    if (!m_notLoggedIn.removeOne(connection))
        return;
    auto count = m_notLoggedInByAddress.find(connection->peerAddress());
    if (count != m_notLoggedInByAddress.end() && --*count <= 0)
        m_notLoggedInByAddress.erase(count);
}

// Frees a place by closing the oldest waiting connection of the address that holds the most. If
// the newcomer's address has 3 and the busiest has 5, 3 + 1 is less than 5, so one is closed and
// both have 4. With 4 against 5 nothing is closed and the newcomer is refused.
bool ServerCore::makeRoomForNotLoggedIn(const QString &address)
{
    QString busiest;
    int most = 0;
    for (auto it = m_notLoggedInByAddress.cbegin(); it != m_notLoggedInByAddress.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            busiest = it.key();
        }
    }
    // Equal shares stay as they are: closing one only to open another gains nothing.
    if (m_notLoggedInByAddress.value(address) + 1 >= most)
        return false;
    for (Connection *oldest : std::as_const(m_notLoggedIn)) {
        if (oldest->peerAddress() != busiest)
            continue;
        // Taken off the list before the abort, so that its place is free at once and the later
        // call from onClosed() finds nothing to count down.
        removeNotLoggedIn(oldest);
        oldest->abort(QStringLiteral("making room for another address"));
        ++m_evictedNotLoggedIn;
        return true;
    }
    return false;
}

void ServerCore::sendWelcome(Connection *connection)
{
    // The time allowed for login begins here and not at accept, so a slow TLS handshake does not
    // use it up; that has its own deadline.
    connection->startLoginClock();
    Message welcome(Event::Welcome);
    welcome.setInteger("protocolVersion", kProtocolVersion).setInteger("udpPort", m_udpPort);
    connection->send(welcome);
}

// Undoes all that a connection has a share in. The session must stay in m_sessions until the
// transfers, the logout, the waiting retry and the password check are dealt with, because
// `session` refers into the map and is invalid after the erase. A connection without a session is
// ignored.
void ServerCore::onClosed(Connection *connection)
{
    auto it = m_sessions.find(connection);
    if (it == m_sessions.end())
        return;
    Session &session = *it->second;
    if (session.transferId) {
        auto t = m_transfers.find(session.transferId);
        // The connection carried a transfer's data. If that transfer is still under way, it ends
        // as unsuccessful.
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
            removePartialUpload(t->second);
            t = m_transfers.erase(t);
        } else {
            ++t;
        }
    }
    // Without this, m_retries would keep a pointer to a connection about to be deleted.
    if (session.retryEntry)
        m_retries.erase(*session.retryEntry);
    if (session.passwordCheck && !session.passwordCheck->load()) {
        // Its answer would go nowhere: the check gives its place to others.
        session.passwordCheck->store(true);
        // Setting the flag tells the check to give up, and the place counted for this address is
        // returned here. A flag already set means that this was done before, and returning the
        // place twice would spoil the count.
        releaseLoginCheck(connection->peerAddress());
    }
    m_sessions.erase(it);
    removeNotLoggedIn(connection);
    auto count = m_connectionsByAddress.find(connection->peerAddress());
    if (count != m_connectionsByAddress.end() && --*count <= 0)
        m_connectionsByAddress.erase(count);
    // Deferred, because this slot runs inside a signal of that same connection.
    connection->deleteLater();
}

void ServerCore::onTick()
{
    // Qt stops accepting after an accept error it takes for lasting, and would
    // not start again by itself; a second between tries costs nothing. At the
    // descriptor budget the listener waits for one of its sockets to close
    // instead, and never gets as far as an accept that fails.
    if (m_tcpServer)
        m_tcpServer->resumeIfRoom();
    for (auto it = m_refusedByAddress.cbegin(); it != m_refusedByAddress.cend(); ++it)
        qCInfo(lcServer).noquote() << "turned away" << it.value() << "connections from" << it.key()
                                   << "(too many from that address)";
    // Refusals are counted as they happen and reported once a second, so a flood of connections
    // gives one line per address and not one per attempt.
    m_refusedByAddress.clear();
    if (m_refusedNotLoggedIn > 0 || m_evictedNotLoggedIn > 0)
        qCInfo(lcServer).noquote() << "turned away" << m_refusedNotLoggedIn << "connections and closed"
                                   << m_evictedNotLoggedIn << "to make room for other addresses ("
                                   << m_notLoggedIn.size() << "not logged in, at most" << m_maxNotLoggedIn << ")";
    m_refusedNotLoggedIn = 0;
    m_evictedNotLoggedIn = 0;
    m_logSummary.flush();
    m_loginThrottle.prune(m_clock.elapsed());
    m_passwordThrottle.prune(m_clock.elapsed());
    checkDeadlines();
}

void ServerCore::checkDeadlines()
{
    const qint64 loginMs = qint64(qMax(1, m_config.loginSeconds)) * 1000;
    // Connections still in the handshake or already closing are passed over: the loop over
    // m_sessions below has other limits for those.
    for (Connection *connection : std::as_const(m_notLoggedIn))
        if (!connection->isClosing() && !connection->isHandshaking() && connection->msSinceLoginClock() > loginMs)
            connection->abort(QStringLiteral("not logged in in time"));
    for (Connection *connection : std::as_const(m_turnedAway))
        if (connection->msSinceCloseAsked() > kCloseGraceMs)
            connection->abort(QStringLiteral("does not take what it was sent"));
    const qint64 timeoutMs = userTimeoutMs();
    // An open connection falls under one rule at a time: the handshake limit, or, once it is
    // logged in or bound to a transfer, the user timeout, where 0 means none. Closing ones are
    // judged by the grace period alone.
    for (auto &[connection, session] : m_sessions) {
        if (connection->msSinceCloseAsked() > kCloseGraceMs)
            connection->abort(QStringLiteral("does not take what it was sent"));
        // Transfer connections too: one that neither sends nor takes bytes is stuck.
        if (connection->isClosing())
            continue;
        if (connection->isHandshaking()
            && connection->msSinceAccepted() > qint64(qMax(1, m_config.tlsHandshakeSeconds)) * 1000)
            connection->abort(QStringLiteral("TLS handshake not done in time"));
        // One not logged in has the login deadline alone: its client learns
        // the user timeout only by logging in.
        else if (timeoutMs > 0 && (session->loggedIn || session->transferId)
                 && connection->msSinceActivity() > timeoutMs)
            connection->abort(QStringLiteral("timed out"));
    }
    for (auto t = m_transfers.begin(); t != m_transfers.end();) {
        // No data connection came for this transfer in time. Its owner is told that it failed,
        // with 0 bytes transferred, and the id is forgotten.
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
    // Temporary channels made and never joined.
    const qint64 unusedMs = qint64(qMax(0, m_config.emptyTemporaryChannelSeconds)) * 1000;
    // The ids are collected first and the channels removed afterwards, since removing one during
    // the loop would invalidate its iterator. Clearing unusedSince makes sure that a channel is
    // brought up once, even if it turns out to be in use and stays.
    QList<qint32> unused;
    for (auto &[id, channel] : m_channels) {
        if (channel.unusedSince.isValid() && channel.unusedSince.elapsed() >= unusedMs) {
            channel.unusedSince.invalidate();
            unused.append(id);
        }
    }
    for (const qint32 id : std::as_const(unused))
        removeIfEmptyTemporary(id);
}

void ServerCore::onLine(Connection *connection, const QByteArray &line)
{
    Session *session = sessionOf(connection);
    if (!session)
        return;
    QString parseError;
    const std::optional<Message> message = Message::parse(line, &parseError);
    if (!message) {
        if (m_logSummary.admit(connection->peerAddress(), "malformed lines"))
            qCInfo(lcServer).noquote() << "malformed line from" << connection->peerAddress() << ":" << parseError;
        // The line could not be parsed, so there is no command id to answer to; 0 stands for that.
        // The connection stays open.
        Message error(Event::Error);
        error.setInteger("id", 0).setInteger("number", Error::SyntaxError).setString("message", errorText(Error::SyntaxError));
        connection->send(error);
        return;
    }
    if (session->transferId)
        return; // a transfer connection says nothing more
    // A transfer arrives on a connection of its own that does not log in. If
    // startTransferConnection() binds it, transferId is set, and from then on its lines are
    // ignored; otherwise it remains under the login deadline.
    if (message->name() == Command::Transfer && !session->loggedIn) {
        startTransferConnection(*session, *message);
        // Bound to its transfer, it is timed as one.
        if (session->transferId)
            removeNotLoggedIn(connection);
        return;
    }
    dispatch(*session, *message);
}

// Returns 0 for success, an error number, or kDeferred when the answer comes later. Additions to a
// successful answer go into `ok`. First runs and retries both pass through here, so a repeated
// command is checked afresh against the session as it is then.
int ServerCore::runCommand(Session &session, const Message &message, Message &ok)
{
    const Handler handler = m_handlers.value(message.name());
    if (!handler)
        return Error::UnknownCommand;
    // Before login, just these two commands are let through. An unknown name is reported as such
    // even then, since that test comes first.
    if (!session.loggedIn && handler != &ServerCore::cmdLogin && handler != &ServerCore::cmdPing)
        return Error::NotLoggedIn;
    if (!hasAcceptableTexts(message))
        return Error::InvalidParameter; // never relayed, never stored
    return (this->*handler)(session, message, ok);
}

void ServerCore::dispatch(Session &session, const Message &message)
{
    Message ok(Event::Ok);
    const int result = runCommand(session, message, ok);
    if (result == kDeferred) {
        // The command is waiting for a password check or a delay. Reading stops, so that the
        // client's next commands are not carried out before this one; finishDeferred() resumes it.
        session.connection->pause();
        return;
    }
    answer(session, message.integer("id"), result, ok);
}

// Stores a command to be run again after delayMs, at least 1 ms. A session holds one such command
// at a time, which the pause in dispatch() ensures. The entry's position is remembered so that
// onClosed() can remove it.
void ServerCore::retryLater(Session &session, const Message &message, qint64 delayMs)
{
    const qint64 due = m_clock.elapsed() + qMax<qint64>(1, delayMs);
    session.retryCommand = message;
    session.retryEntry = m_retries.emplace(due, session.connection);
    // Only a new earliest entry changes when the timer must fire; starting it again replaces the
    // later time it was set to.
    if (*session.retryEntry == m_retries.begin())
        m_retryTimer.start(std::chrono::milliseconds(qMax<qint64>(0, due - m_clock.elapsed())));
}

void ServerCore::runDueRetries()
{
    while (!m_retries.empty() && m_retries.begin()->first <= m_clock.elapsed()) {
        Session *s = sessionOf(m_retries.begin()->second);
        // The entry is erased and the session's reference to it cleared before the command runs,
        // because the handler may call retryLater() again and store a new one. If it does, the
        // result is kDeferred, no answer is sent and the connection stays paused.
        m_retries.erase(m_retries.begin());
        if (!s || !s->retryCommand)
            continue;
        s->retryEntry.reset();
        const Message message = *std::exchange(s->retryCommand, std::nullopt);
        Message ok(Event::Ok);
        const int result = runCommand(*s, message, ok);
        if (result != kDeferred)
            finishDeferred(*s, message.integer("id"), result, ok);
    }
    // The timer fires once per start, so it is armed again for the earliest of what remains. A
    // time that has passed meanwhile counts as 0.
    if (!m_retries.empty())
        m_retryTimer.start(std::chrono::milliseconds(qMax<qint64>(0, m_retries.begin()->first - m_clock.elapsed())));
}

// Gives both throttles, for logins and for other passwords, the same limits. They are built from
// m_properties, the running copy, so a change to the properties takes effect only when this is
// called again. Negative times are taken as 0, and seconds are widened to 64 bits before the
// multiplication so that it cannot overflow.
void ServerCore::applyThrottleLimits()
{
    LoginThrottle::Limits limits;
    limits.maxFailures = m_properties.maxLoginAttempts;
    limits.delayMs = qMax(0, m_properties.loginDelayMSec);
    limits.lockoutMs = qint64(qMax(0, m_config.loginLockoutSeconds)) * 1000;
    m_loginThrottle.setLimits(limits);
    m_passwordThrottle.setLimits(limits);
}

// Sends the one reply that ends a command, with the client's own id so that it can match the two.
void ServerCore::answer(Session &session, qint64 id, int result, const Message &ok)
{
    if (result == 0) {
        // The id first, then what the command added.
        Message ordered(Event::Ok);
        ordered.setInteger("id", id);
        for (const Field &f : ok.fields())
            ordered.set(f.key, f.value);
        session.connection->send(ordered);
    } else {
        int number = result;
        QString text = errorText(result);
        // kNotStored and kPermanentBelowTemporary are codes internal to the server. They are
        // turned into protocol error numbers with a more exact text here; a new internal code
        // needs a branch too, or its raw number goes to the client.
        if (result == kNotStored) {
            number = Error::InternalError;
            text = QStringLiteral("Not stored: the server could not write its configuration file. What was "
                                  "changed since it was last saved is lost when the server stops.");
        } else if (result == kPermanentBelowTemporary) {
            number = Error::InvalidParameter;
            text = QStringLiteral("A permanent channel cannot be inside a temporary channel");
        }
        Message error(Event::Error);
        error.setInteger("id", id).setInteger("number", number).setString("message", text);
        session.connection->send(error);
    }
}

// The counterpart of the pause in dispatch(): whoever completes a deferred command must come
// through here, or the connection stays paused. The answer goes out before the close or the
// resume, so the client gets it ahead of replies to later commands.
void ServerCore::finishDeferred(Session &session, qint64 id, int result, const Message &ok)
{
    answer(session, id, result, ok);
    if (session.closeAfterAnswer)
        session.connection->closeAfterFlush();
    else
        session.connection->resume();
}
