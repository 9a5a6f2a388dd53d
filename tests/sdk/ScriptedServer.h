#pragma once

#include <QByteArray>
#include <QThread>
#include <functional>

class QTcpServer;
class QTcpSocket;

// A fake server on 127.0.0.1 for faults the real one never makes. Each accepted
// connection gets the greeting bytes; every complete line it sends goes to the
// reply function, which may write to or close the socket. Runs on its own thread.
class ScriptedServer
{
public:
    using Reply = std::function<void(QTcpSocket *socket, const QByteArray &line)>;

    ScriptedServer(QByteArray greeting, Reply reply = {}, bool closeAfterGreeting = false);
    ~ScriptedServer();

    quint16 port() const { return m_port; }
    // Runs work on the server's thread, where its sockets live, and waits for it.
    void onServerThread(const std::function<void()> &work);
    int connectionCount() const { return m_connections.loadAcquire(); }

    // The answer to a login: user 1, "u", in the root channel, the server's only one.
    static QByteArray loggedInAtRoot()
    {
        return "channelAdded channelId=1 parentId=0 path=\"/\"\n"
               "userLoggedIn userId=1 username=\"u\" channelId=1\n"
               "loggedIn userId=1 username=\"u\"\n";
    }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QAtomicInt m_connections;
};
