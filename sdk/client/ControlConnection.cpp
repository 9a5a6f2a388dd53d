#include "client/ControlConnection.h"

#include "protocol/Protocol.h"

#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

QList<QSslCipher> offeredCiphers()
{
    QList<QSslCipher> ciphers;
    for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers())
        if (protocol::isOfferedTlsCipher(cipher.name()))
            ciphers.append(cipher);
    return ciphers;
}

// The system's trusted certificates, read once: they are hundreds, and reading
// them for every connection took seconds of each connect's deadline on a busy
// machine. Never freed, so that nothing depends on the order of teardown at exit.
const QList<QSslCertificate> &systemTrust()
{
    static const auto *certificates = new QList<QSslCertificate>(QSslConfiguration::systemCaCertificates());
    return *certificates;
}

// Covers TCP, TLS and the server's greeting; the caller has its own deadline too.
constexpr int kHandshakeTimeoutMs = 15000;
} // namespace

ControlConnection::ControlConnection(Callbacks callbacks, QObject *parent)
    : QObject(parent), m_callbacks(std::move(callbacks))
{
}

ControlConnection::~ControlConnection() { close(); }

void ControlConnection::open(const QString &host, quint16 port, bool encrypted,
                             const QList<QSslCertificate> &trusted)
{
    close();
    m_reader = protocol::LineReader(protocol::kMaxLineLength, protocol::LineReader::Overlong::Skip);
    m_encrypted = encrypted;
    m_established = false;
    m_finished = false;
    m_heard = false;

    m_socket = new QSslSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QSslSocket::readyRead, this, &ControlConnection::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        const bool tlsError = error == QAbstractSocket::SslHandshakeFailedError
                              || error == QAbstractSocket::SslInternalError
                              || error == QAbstractSocket::SslInvalidUserDataError;
        fail(tlsError && !m_established ? 15 : (m_established ? 30 : 20));
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { fail(m_established ? 30 : 20); });

    m_handshakeTimer = new QTimer(this);
    m_handshakeTimer->setSingleShot(true);
    connect(m_handshakeTimer, &QTimer::timeout, this, [this] { fail(20); });

    if (encrypted) {
        const QSslConfiguration config = clientTlsConfiguration(trusted);
        m_socket->setSslConfiguration(config);
        connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &) { fail(15); });
    }
    // Only once the settings are made: the first encrypted connect reads the
    // system's trusted certificates, local work that took over 15 s on a busy
    // machine. Before the connect itself, which may fail and close at once.
    m_handshakeTimer->start(kHandshakeTimeoutMs);
    if (encrypted)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void ControlConnection::send(const QByteArray &line)
{
    if (!m_socket || m_finished)
        return;
    m_socket->write(line);
}

void ControlConnection::close()
{
    m_finished = true;
    if (m_handshakeTimer) {
        m_handshakeTimer->stop();
        m_handshakeTimer->deleteLater();
        m_handshakeTimer = nullptr;
    }
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void ControlConnection::fail(int event)
{
    if (m_finished)
        return;
    close();
    if (m_callbacks.ended)
        m_callbacks.ended(event);
}

void ControlConnection::onReadyRead()
{
    if (!m_socket || m_finished)
        return;
    const QByteArray data = m_socket->readAll();
    m_heard = m_heard || !data.isEmpty();
    if (!m_reader.append(data)) {
        fail(m_established ? 30 : 20);
        return;
    }
    // False when the connection ended.
    const auto reportDropped = [this] {
        if (m_reader.takeSkippedLines() == 0)
            return true;
        // Before the greeting it cannot be our server; after it, one bad line
        // need not cost the session.
        if (!m_established) {
            fail(20);
            return false;
        }
        if (m_callbacks.lineDropped)
            m_callbacks.lineDropped();
        return !m_finished;
    };
    while (!m_finished) {
        if (!reportDropped())
            return;
        const std::optional<QByteArray> line = m_reader.nextLine();
        if (!line) {
            if (m_reader.failed())
                fail(m_established ? 30 : 20);
            else
                reportDropped();
            return;
        }
        const LineResult result = m_callbacks.line(*line);
        if (m_finished)
            return; // the callback closed us
        if (result == LineResult::Fatal) {
            fail(m_established ? 30 : 20);
            return;
        }
        if (result == LineResult::Established && !m_established) {
            m_established = true;
            if (m_handshakeTimer)
                m_handshakeTimer->stop();
        }
    }
}

QSslConfiguration ControlConnection::clientTlsConfiguration(const QList<QSslCertificate> &trusted)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(systemTrust() + trusted);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setCiphers(offeredCiphers());
    return config;
}

QHostAddress ControlConnection::peerAddress() const
{
    return m_socket ? m_socket->peerAddress() : QHostAddress();
}
