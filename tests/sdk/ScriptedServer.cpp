/*
 * Runs a line-based TCP server on a thread of its own. A context object moved to that thread
 * carries work there through blocking queued calls, so the port is known once the constructor
 * returns. Such a call made from the server's own thread would deadlock.
 */
#include "ScriptedServer.h"

#include <QTcpServer>
#include <QTcpSocket>

ScriptedServer::ScriptedServer(QByteArray greeting, Reply reply, bool closeAfterGreeting)
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_server = new QTcpServer;
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            // Copies the greeting and reply, because connections arrive after the constructor's
            // arguments are gone.
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [=, this] {
                while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                    m_connections.fetchAndAddOrdered(1);
                    auto *buffer = new QByteArray;
                    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
                        buffer->append(socket->readAll());
                        qsizetype end;
                        // A read may hold part of a line or several: "ab\ncd" hands over "ab" and
                        // keeps "cd" for the next read.
                        while ((end = buffer->indexOf('\n')) >= 0) {
                            const QByteArray line = buffer->left(end);
                            buffer->remove(0, end + 1);
                            if (reply)
                                reply(socket, line);
                        }
                    });
                    socket->write(greeting);
                    if (closeAfterGreeting) {
                        socket->flush();
                        socket->disconnectFromHost();
                    }
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

ScriptedServer::~ScriptedServer()
{
    // The server and its sockets must be deleted on their own thread, while its event loop still
    // runs.
    QMetaObject::invokeMethod(m_context, [this] {
        delete m_server;
        delete m_context;
    }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ScriptedServer::onServerThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}
