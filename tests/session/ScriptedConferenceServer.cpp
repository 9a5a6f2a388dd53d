/*
 * Plays the server side of a line-based text protocol over a loopback TCP socket. Each connection
 * is greeted, and its lines are then read one by one: a login gets a fixed answer, anything else
 * goes to the script first. Sockets and script run on m_thread, so state that a script shares with
 * the test thread needs synchronising.
 */
#include "ScriptedConferenceServer.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

ScriptedConferenceServer::ScriptedConferenceServer(Script script, QByteArray loginLines)
{
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    // Blocks until the lambda has run, so m_port is set before the constructor returns and
    // savedServer() can use it.
    QMetaObject::invokeMethod(
        m_context,
        [this, script, loginLines] {
            m_server = new QTcpServer(m_context);
            m_server->listen(QHostAddress::LocalHost);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this, script, loginLines] {
                QTcpSocket *socket = m_server->nextPendingConnection();
                socket->write("welcome protocolVersion=1 udpPort=0 sessionToken=\"00000000000000000000000000000000\"\n");
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, script, loginLines] {
                    static const QRegularExpression idPattern(QStringLiteral(" id=([0-9]+)"));
                    // One readyRead may bring several lines, or part of one; an incomplete line
                    // stays buffered until its end arrives.
                    while (socket->canReadLine()) {
                        const QByteArray line = socket->readLine().trimmed();
                        const QByteArray name = line.left(line.indexOf(' '));
                        // The leading blank keeps longer keys out: "join channelId=2 id=7" gives
                        // 7.
                        const QByteArray id = idPattern.match(QString::fromUtf8(line)).captured(1).toUtf8();
                        if (name == "login") {
                            socket->write("serverUpdated name=\"Scripted\"\n"
                                          "channelAdded channelId=1 parentId=0 path=\"/\" name=\"\"\n"
                                          "userLoggedIn userId=1 username=\"ann\" nickname=\"Ann\"\n"
                                          + loginLines
                                          + "loggedIn userId=1 username=\"ann\" userType=1 userRights=0\n"
                                          "ok id=" + id + "\n");
                            continue;
                        }
                        if (!script(socket, name, id))
                            socket->write("ok id=" + id + "\n");
                        // A script may have closed the connection; the lines still buffered are
                        // then dropped unanswered.
                        if (socket->state() != QAbstractSocket::ConnectedState)
                            return;
                    }
                });
            });
        },
        Qt::BlockingQueuedConnection);
}

SavedServerRecord ScriptedConferenceServer::savedServer() const
{
    SavedServerRecord r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("Scripted");
    r.host = QStringLiteral("127.0.0.1");
    r.tcpPort = r.udpPort = m_port;
    r.username = QStringLiteral("ann");
    return r;
}

QByteArray ScriptedConferenceServer::downloadReady(const QByteArray &id, int transferID)
{
    return "transferReady id=" + id + " transferId=" + QByteArray::number(transferID)
        + " token=\"0123456789abcdef0123456789abcdef\" channelId=1 fileId=5"
          " fileName=\"stuck.bin\" fileSize=100000 transferred=0 inbound=1 status=2\n"
          "ok id="
        + id + "\n";
}

ScriptedConferenceServer::~ScriptedConferenceServer()
{
    // The context must be deleted on its own thread while the event loop still runs, and it takes
    // the listening server and its sockets along as children. Destroying this object from m_thread
    // itself would deadlock.
    QMetaObject::invokeMethod(m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
