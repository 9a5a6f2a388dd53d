/*
 * Accepts clients on a thread of its own and pairs each with a second socket to the target port on
 * localhost, copying bytes both ways. Server, links and sockets hang under m_context, which lives
 * on that thread; the public commands change their state by way of run(), so they need no lock.
 * The two counters are atomic because callers read them from outside. A link's m_stalled flag
 * decides both whether bytes pass and whether the end of one side reaches the other.
 */
#include "support/TcpRelay.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// One relayed connection; lives on the relay's thread. The two sockets are
// its children, so it goes with them.
class Link : public QObject
{
public:
    Link(QTcpSocket *client, quint16 targetPort, QObject *parent) : QObject(parent), m_client(client)
    {
        m_client->setParent(this);
        m_server = new QTcpSocket(this);
        connectSide(m_client, m_server);
        connectSide(m_server, m_client);
        // A client that gives up ends the link; the server's end only when data
        // passes. A silent path closes nothing: the server's side stays open,
        // taking what the server sends until its buffers are full.
        QObject::connect(m_client, &QTcpSocket::disconnected, this, [this] {
            if (!m_stalled)
                deleteLater();
        });
        m_server->connectToHost(QHostAddress::LocalHost, targetPort);
    }

    void stall() { m_stalled = true; }
    void stallAtClientLine(const QByteArray &prefix, QAtomicInt *count)
    {
        m_stallPrefix = prefix;
        m_stallCount = count;
    }
    void delay(int milliseconds) { m_delayMs = milliseconds; }
    void breakAtClient()
    {
        // Set before abort(), which emits disconnected at once: the handlers would otherwise close
        // the server's side and delete the link.
        m_stalled = true;
        m_client->abort();
    }
    void cut()
    {
        m_stalled = true;
        m_client->abort();
        m_server->abort();
        // Deferred, so the child list stays unchanged while forEachLink walks it.
        deleteLater();
    }

private:
    void connectSide(QTcpSocket *from, QTcpSocket *to)
    {
        QObject::connect(from, &QTcpSocket::readyRead, this, [this, from, to] { forward(from, to); });
        QObject::connect(from, &QTcpSocket::disconnected, this, [this, to] {
            // disconnectFromHost() lets bytes already written go out before it closes, unlike
            // abort().
            if (!m_stalled)
                to->disconnectFromHost();
        });
    }

    void forward(QTcpSocket *from, QTcpSocket *to)
    {
        // A silent path: the bytes stay where they are, nothing is closed.
        if (m_stalled)
            return;
        const QByteArray data = from->readAll();
        if (from == m_client && !m_stallPrefix.isEmpty()) {
            for (const QByteArray &line : data.split('\n')) {
                if (line.startsWith(m_stallPrefix)) {
                    m_stalled = true;
                    m_stallCount->fetchAndAddOrdered(1);
                    return;
                }
            }
        }
        if (m_delayMs <= 0) {
            to->write(data);
            return;
        }
        QPointer<QTcpSocket> target(to);
        // With 200 ms, data read at 0 and 50 goes out at 200 and 250, so the gap between pieces
        // stays. The link as context cancels the timer when it goes, and the stall is looked at
        // again because it may have come meanwhile.
        QTimer::singleShot(m_delayMs, this, [this, target, data] {
            if (target && !m_stalled)
                target->write(data);
        });
    }

    QTcpSocket *m_client;
    QTcpSocket *m_server;
    bool m_stalled = false;
    int m_delayMs = 0;
    QByteArray m_stallPrefix;
    QAtomicInt *m_stallCount = nullptr;
};

// The connections made so far: the links among the relay's objects.
void forEachLink(QObject *context, const std::function<void(Link *)> &act)
{
    for (QObject *child : context->children())
        if (auto *link = dynamic_cast<Link *>(child))
            act(link);
}

} // namespace

TcpRelay::TcpRelay(quint16 targetPort, const QHostAddress &address)
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    run([this, targetPort, address] {
        m_server = new QTcpServer(m_context);
        // Port 0 lets the system pick a free port, which is read back before the constructor
        // returns.
        m_server->listen(address, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this, targetPort] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // Counted before the refusal, so refused connections show in connectionCount()
                // too.
                m_connections.fetchAndAddOrdered(1);
                if (m_refusing) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                auto *link = new Link(socket, targetPort, m_context);
                if (!m_stallPrefix.isEmpty())
                    link->stallAtClientLine(m_stallPrefix, &m_stalledAtLine);
            }
        });
    });
}

TcpRelay::~TcpRelay()
{
    run([this] {
        // Sockets must be deleted on their own thread, so this runs there while its event loop
        // still turns.
        delete m_context;
        m_context = nullptr;
    });
    m_thread.quit();
    m_thread.wait();
}

void TcpRelay::run(const std::function<void()> &work)
{
    // Blocks until the work is done, so a command has taken effect when it returns. Calling this
    // from the relay's own thread would deadlock.
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

void TcpRelay::stallExisting()
{
    run([this] { forEachLink(m_context, [](Link *link) { link->stall(); }); });
}

void TcpRelay::delayExisting(int milliseconds)
{
    run([this, milliseconds] { forEachLink(m_context, [milliseconds](Link *link) { link->delay(milliseconds); }); });
}

void TcpRelay::cutExisting()
{
    run([this] { forEachLink(m_context, [](Link *link) { link->cut(); }); });
}

void TcpRelay::breakAtClientSide()
{
    run([this] { forEachLink(m_context, [](Link *link) { link->breakAtClient(); }); });
}

void TcpRelay::refuseNew(bool refuse)
{
    run([this, refuse] { m_refusing = refuse; });
}

void TcpRelay::stallNewAtClientLine(const QByteArray &prefix)
{
    run([this, prefix] { m_stallPrefix = prefix; });
}
