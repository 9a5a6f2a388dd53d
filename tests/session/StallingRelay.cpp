/*
 * Pairs each accepted client socket with a socket to the server and copies bytes between them in
 * signal handlers on a worker thread. The outer object starts that thread, then has the worker
 * listen and waits for the port. Listening, cutting and deletion go through blocking queued calls,
 * since Qt sockets must be used on their own thread; calling them from the worker's thread would
 * deadlock. Only the stall flag and the counter are touched directly from outside, hence atomic.
 */
#include "StallingRelay.h"

#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <utility>

class StallingRelay::Worker : public QObject
{
public:
    explicit Worker(quint16 serverPort) : m_serverPort(serverPort) {}

    quint16 listen()
    {
        // Made here rather than in the constructor, which runs on the caller's thread.
        m_listener = new QTcpServer(this);
        connect(m_listener, &QTcpServer::newConnection, this, &Worker::accept);
        // With no port given, the system picks a free one.
        m_listener->listen(QHostAddress::LocalHost);
        return m_listener->serverPort();
    }

    void cut()
    {
        // The list is emptied first, because abort() emits disconnected and runs handlers during
        // the loop.
        const QList<Link> links = std::exchange(m_links, {});
        m_stalled = false;
        for (const Link &link : links) {
            if (link.client)
                link.client->abort();
            if (link.server)
                link.server->abort();
        }
    }

    std::atomic<bool> m_stalled = false;
    std::atomic<int> m_carried = 0;

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };

    void accept()
    {
        while (QTcpSocket *client = m_listener->nextPendingConnection()) {
            auto *server = new QTcpSocket(this);
            client->setParent(this);
            ++m_carried;
            m_links.append(Link{client, server});
            connect(client, &QTcpSocket::readyRead, this, [this, client, server] { pass(client, server); });
            connect(server, &QTcpSocket::readyRead, this, [this, client, server] { pass(server, client); });
            // Bytes the client sent before this moment were left unread by pass(), and no further
            // readyRead may come for them.
            connect(server, &QTcpSocket::connected, this, [this, client, server] { pass(client, server); });
            // A side that hangs up takes the other with it, unless stalled: a
            // silent path carries no hang-up either.
            connect(client, &QTcpSocket::disconnected, this, [this, server] {
                if (!m_stalled)
                    server->disconnectFromHost();
            });
            connect(server, &QTcpSocket::disconnected, this, [this, client] {
                if (!m_stalled)
                    client->disconnectFromHost();
            });
            server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        }
    }

    void pass(QTcpSocket *from, QTcpSocket *to)
    {
        if (m_stalled || to->state() != QAbstractSocket::ConnectedState)
            return;
        to->write(from->readAll());
    }

    quint16 m_serverPort = 0;
    QTcpServer *m_listener = nullptr;
    QList<Link> m_links;
};

StallingRelay::StallingRelay(quint16 serverPort) : m_worker(new Worker(serverPort))
{
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, [this] { return m_worker->listen(); }, Qt::BlockingQueuedConnection, &m_port);
}

StallingRelay::~StallingRelay()
{
    // Must precede quit(): the call needs the thread's event loop still running.
    QMetaObject::invokeMethod(m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void StallingRelay::stall()
{
    m_worker->m_stalled = true;
}

void StallingRelay::cut()
{
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->cut(); }, Qt::BlockingQueuedConnection);
}

int StallingRelay::connectionsCarried() const
{
    // Counts every connection accepted, those since cut included.
    return m_worker->m_carried;
}
