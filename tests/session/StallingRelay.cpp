#include "StallingRelay.h"

#include <utility>

StallingRelay::StallingRelay(quint16 serverPort) : m_serverPort(serverPort)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &StallingRelay::accept);
    m_listener.listen(QHostAddress::LocalHost);
}

void StallingRelay::accept()
{
    while (QTcpSocket *client = m_listener.nextPendingConnection()) {
        auto *server = new QTcpSocket(this);
        client->setParent(this);
        ++m_carried;
        m_links.append(Link{client, server});
        connect(client, &QTcpSocket::readyRead, this, [this, client, server] { pass(client, server); });
        connect(server, &QTcpSocket::readyRead, this, [this, client, server] { pass(server, client); });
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

void StallingRelay::pass(QTcpSocket *from, QTcpSocket *to)
{
    if (m_stalled || to->state() != QAbstractSocket::ConnectedState)
        return;
    to->write(from->readAll());
}

void StallingRelay::cut()
{
    const QList<Link> links = std::exchange(m_links, {});
    m_stalled = false;
    for (const Link &link : links) {
        if (link.client)
            link.client->abort();
        if (link.server)
            link.server->abort();
    }
}
