#include "app/SingleInstanceChannel.h"

#include "platform/UserDefaults.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <algorithm>

namespace {

// A hand-over is one frame: a 32-bit length, then the items as a QDataStream
// string list. The running instance answers one byte once it has them.
constexpr char acknowledgement = '\x06';
constexpr int readTimeoutMs = 2000;
constexpr int handOverTimeoutMs = 3000;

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

QString SingleInstanceChannel::defaultLockPath()
{
    return UserDefaults::applicationFileName() + QStringLiteral(".instance");
}

SingleInstanceChannel::SingleInstanceChannel(const QString &socketPath, const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath)
    , m_lock(lockPath.isEmpty() ? nullptr : std::make_unique<ProcessLock>(lockPath))
{
}

SingleInstanceChannel::~SingleInstanceChannel() = default;

SingleInstanceChannel::Start SingleInstanceChannel::start(const QStringList &items, int patienceMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (handOver(items, std::min(patienceMs, handOverTimeoutMs)))
        return Start::handedOver;
    for (;;) {
        const ProcessLock::Result lock = m_lock ? m_lock->tryLock() : ProcessLock::Result::acquired;
        if (lock == ProcessLock::Result::unavailable) {
            qWarning().noquote() << QStringLiteral("The lock \"%1\" cannot be taken (%2); this copy runs without it.")
                                        .arg(m_lock->path(), m_lock->errorString());
        }
        if (lock != ProcessLock::Result::heldElsewhere) {
            // What answers on the socket now runs on other settings; it takes the items, as before.
            if (!listen() && handOver(items))
                return Start::handedOver;
            return Start::running;
        }
        const qint64 left = patienceMs - elapsed.elapsed();
        if (left <= 0)
            return Start::notAnswering;
        if (handOver(items, int(std::min<qint64>(left, handOverTimeoutMs))))
            return Start::handedOver;
        QThread::msleep(100);
    }
}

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
    // A start that gave up waiting (this copy was stopped or busy) has told the
    // user so and ended: what it asked for is not done behind its back.
    if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState)
        return;
    emit itemsReceived(items);
}
