/*
 * Carries bytes between one socket and the signals its owner listens to. Input passes through the
 * line reader and a token bucket to lineReceived(), or goes straight to rawReceived() in raw mode;
 * output is written to the socket at once, and send() drops the connection when too much is
 * queued. closeAfterFlush() and abort() mark the connection as closing and leave the socket to a
 * later turn of the event loop, where onDisconnected() emits closed().
 */
#include "core/Connection.h"

#include "core/LogSummary.h"
#include "core/ServerLog.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTimer>

namespace {
// What the socket reads ahead of the lines taken; more waits in the kernel.
constexpr qint64 kReadAheadBytes = 256 * 1024;
} // namespace

// Expects a connected socket: the peer address is read once here and kept for later log lines. The
// bucket starts full, so a new peer may send a whole burst at once. `counters` may be null;
// otherwise it must outlive the connection.
Connection::Connection(QTcpSocket *socket, const Limits &limits, Counters *counters, QObject *parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_counters(counters), m_tokens(limits.commandBurst)
{
    socket->setParent(this);
    socket->setReadBufferSize(kReadAheadBytes);
    m_peerAddress = addressOf(*socket);
    m_accepted.start();
    m_activity.start();
    m_bucketClock.start();
    connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    // Queued, so that closed() is never emitted from inside a socket call that its caller is still
    // working with.
    connect(socket, &QTcpSocket::disconnected, this, &Connection::onDisconnected, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A handshake that failed may leave the socket open, with nothing more to come.
        if (m_handshaking && !m_closing)
            abort(QStringLiteral("TLS handshake failed: %1").arg(m_socket ? m_socket->errorString() : QString()));
        onDisconnected();
    }, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        // A download's connection hears nothing while it sends; a command
        // connection's peer pings, and only what it sends proves it is there.
        if (m_rawMode)
            m_activity.restart();
        if (m_counters)
            m_counters->bytesSent += n;
        emit bytesWritten(this);
    });
    // TLS may drain its encrypted buffer without another bytesWritten().
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, [this](qint64) { emit bytesWritten(this); });
}

Connection::~Connection() = default;

QString Connection::addressOf(const QTcpSocket &socket)
{
    const QHostAddress address = socket.peerAddress();
    // Set for plain IPv4 as well as for IPv4 mapped into IPv6, so one client gets the same text on
    // either kind of socket.
    bool mapped = false;
    const QHostAddress v4(address.toIPv4Address(&mapped));
    return mapped ? v4.toString() : address.toString();
}

void Connection::startEncryption(const QSslConfiguration &configuration)
{
    auto *tls = qobject_cast<QSslSocket *>(m_socket.data());
    if (!tls) {
        abort(QStringLiteral("not a TLS socket"));
        return;
    }
    // Set before the handshake starts, because the error handler ends an open connection only
    // while this flag is up.
    m_handshaking = true;
    connect(tls, &QSslSocket::encrypted, this, [this] {
        m_handshaking = false;
        m_activity.restart();
        emit encrypted(this);
    });
    tls->setSslConfiguration(configuration);
    tls->startServerEncryption();
}

bool Connection::isEncrypted() const
{
    const auto *tls = qobject_cast<const QSslSocket *>(m_socket.data());
    return tls && tls->isEncrypted();
}

qint64 Connection::bytesToWrite() const
{
    if (!m_socket)
        return 0;
    // TLS keeps already encrypted bytes in a buffer of its own.
    const auto *tls = qobject_cast<QSslSocket *>(m_socket.data());
    return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void Connection::send(const protocol::Message &message)
{
    // A peer that went away is noticed a moment later; until then, say nothing.
    if (m_closing || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray line = message.serialize();
    // A peer drops a connection that sends it an overlong line; leave this one out instead.
    if (line.size() - 1 > protocol::kMaxLineLength) {
        qCWarning(lcServer).noquote() << "not sending an overlong" << message.name() << "line to" << m_peerAddress;
        return;
    }
    m_socket->write(line);
    if (m_counters)
        ++m_counters->linesSent;
    // Measured after the write, so the line that crosses the limit is already queued when the
    // connection is dropped.
    if (bytesToWrite() > m_limits.maxOutputQueueBytes)
        abort(QStringLiteral("output queue full"));
}

void Connection::sendRaw(const QByteArray &data)
{
    if (m_closing || !m_socket)
        return;
    m_socket->write(data);
}

void Connection::setRawMode()
{
    m_rawMode = true;
}

void Connection::pause()
{
    m_paused = true;
}

void Connection::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    // Lines already read and bytes already waiting raise no new signal.
    QTimer::singleShot(0, this, &Connection::onReadyRead);
}

void Connection::closeAfterFlush()
{
    if (m_closing)
        return;
    // From here send() drops its messages and onReadyRead() discards what it reads.
    m_closing = true;
    m_closeAsked.start();
    QTimer::singleShot(0, this, [this] {
        if (m_socket)
            m_socket->disconnectFromHost();
        // With nothing left to send the socket is unconnected at once; otherwise its disconnected
        // signal reports the end later.
        if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
}

void Connection::abort(const QString &reason)
{
    // Tests m_closedEmitted and not m_closing, so that a connection stuck in closeAfterFlush() can
    // still be cut off.
    if (m_closedEmitted)
        return;
    if (!m_logSummary || m_logSummary->admit(m_peerAddress, "dropped connections"))
        qCInfo(lcServer) << "dropping connection from" << m_peerAddress << ":" << reason;
    m_closing = true;
    QTimer::singleShot(0, this, [this] {
        if (m_socket)
            m_socket->abort();
        onDisconnected();
    });
}

bool Connection::takeCommandToken()
{
    const double elapsed = m_bucketClock.restart() / 1000.0;
    // At 100 commands a second, 250 ms add 25 tokens, and the bucket never holds more than
    // commandBurst. Tokens are fractional so that short gaps count too: 5 ms add half a token.
    m_tokens = qMin<double>(m_limits.commandBurst, m_tokens + elapsed * m_limits.commandsPerSecond);
    if (m_tokens < 1.0)
        return false;
    m_tokens -= 1.0;
    return true;
}

void Connection::onReadyRead()
{
    if (!m_socket || m_paused)
        return;
    const QByteArray data = m_socket->readAll();
    if (m_closing)
        return;
    // A call scheduled by resume() may find nothing to read, which must not pass for activity of
    // the peer.
    if (!data.isEmpty()) {
        m_activity.restart();
        if (m_counters)
            m_counters->bytesReceived += data.size();
    }
    if (m_rawMode) {
        emit rawReceived(this, data);
        return;
    }
    if (!m_reader.append(data)) {
        abort(QStringLiteral("line too long"));
        return;
    }
    // The flags are tested again for each line, since a slot of lineReceived() may close, pause or
    // switch to raw mode. Lines not taken stay in m_reader until resume() brings control back
    // here.
    while (!m_closing && !m_rawMode && !m_paused) {
        const std::optional<QByteArray> line = m_reader.nextLine();
        if (!line)
            break;
        if (!takeCommandToken()) {
            abort(QStringLiteral("command flood"));
            return;
        }
        if (m_counters)
            ++m_counters->linesReceived;
        emit lineReceived(this, *line);
    }
    if (m_closing)
        return;
    if (m_reader.failed()) {
        abort(QStringLiteral("line too long"));
        return;
    }
    if (m_rawMode) {
        // Bytes that came right behind the line that switched modes are already in the reader.
        // Later calls in raw mode bypass it, so they must be handed over now.
        const QByteArray rest = m_reader.takeRemainder();
        if (!rest.isEmpty())
            emit rawReceived(this, rest);
    }
}

void Connection::onDisconnected()
{
    if (m_closedEmitted)
        return;
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState && !m_closing)
        return; // an error that did not end the connection
    // Both flags are set before the signal, so a slot that calls abort() or closeAfterFlush()
    // returns at once.
    m_closedEmitted = true;
    m_closing = true;
    emit closed(this);
}
