#include "app/SingleInstanceChannel.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A hand-over is one frame: a 32-bit length, then the items as a QDataStream
// string list. The running instance answers one byte once it has them.
constexpr char acknowledgement = '\x06';
constexpr int readTimeoutMs = 2000;

QByteArray frame(const QStringList &items)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << items;
    QByteArray message;
    QDataStream header(&message, QIODevice::WriteOnly);
    header << quint32(payload.size());
    return message + payload;
}

} // namespace

QString SingleInstanceChannel::defaultSocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quillmere.socket"));
}

SingleInstanceChannel::SingleInstanceChannel(const QString &socketPath, QObject *parent)
    : QObject(parent), m_socketPath(socketPath)
{
}

SingleInstanceChannel::~SingleInstanceChannel() = default;

bool SingleInstanceChannel::handOver(const QStringList &items, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(frame(items));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesAvailable() < 1) {
        if (timer.hasExpired(timeoutMs) || !socket.waitForReadyRead(timeoutMs - int(timer.elapsed())))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == acknowledgement;
}

bool SingleInstanceChannel::listen()
{
    if (m_server)
        return m_server->isListening();
    // Two programs starting at once must not both remove and make the socket.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.tryLock(readTimeoutMs);
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(200))
            return false;
    }
    // What is left is the socket of a program that ended without removing it.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            // A peer that never finishes its message is dropped.
            QTimer::singleShot(readTimeoutMs, socket, [socket] { socket->abort(); });
        }
    });
    return true;
}

bool SingleInstanceChannel::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceChannel::readFrom(QLocalSocket *socket)
{
    if (socket->property("handled").toBool())
        return;
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    QDataStream peek(socket->peek(sizeof(quint32)));
    quint32 length = 0;
    peek >> length;
    if (length > maximumMessageSize) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32)) + length)
        return;
    socket->read(sizeof(quint32));
    QDataStream in(socket->read(length));
    in.setVersion(QDataStream::Qt_6_4);
    QStringList items;
    in >> items;
    if (in.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    socket->setProperty("handled", true);
    socket->putChar(acknowledgement);
    socket->flush();
    emit itemsReceived(items);
}
