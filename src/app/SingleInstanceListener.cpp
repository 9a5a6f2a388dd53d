#include "app/SingleInstanceListener.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

namespace {

// A peer that never finishes its message is dropped after this long.
constexpr int readTimeoutMs = 2000;

} // namespace

SingleInstanceListener::SingleInstanceListener(QObject *parent)
    : QObject(parent)
{
}

bool SingleInstanceListener::listen(const QString &socketPath)
{
    if (m_server)
        return m_server->isListening();
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            QTimer::singleShot(readTimeoutMs, socket, [socket] { socket->abort(); });
        }
    });
    return true;
}

bool SingleInstanceListener::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceListener::stopTaking()
{
    m_taking = false;
}

// A hand-over is one frame: a 32-bit length, then the items as a QDataStream
// string list.
void SingleInstanceListener::readFrom(QLocalSocket *socket)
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
    if (!m_taking) {
        socket->putChar(quitting);
        socket->flush();
        return;
    }
    socket->putChar(acknowledgement);
    // A start that gave up waiting (this copy was stopped) has told the user
    // so and ended: what it asked for is not done behind its back.
    if (!socket->flush() || socket->state() != QLocalSocket::ConnectedState)
        return;
    emit itemsReceived(items);
}
