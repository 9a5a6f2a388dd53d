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
                    while (socket->canReadLine()) {
                        const QByteArray line = socket->readLine().trimmed();
                        const QByteArray name = line.left(line.indexOf(' '));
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
                        if (socket->state() != QAbstractSocket::ConnectedState)
                            return;
                    }
                });
            });
        },
        Qt::BlockingQueuedConnection);
}

ScriptedConferenceServer::~ScriptedConferenceServer()
{
    QMetaObject::invokeMethod(m_context, [this] { delete m_context; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
