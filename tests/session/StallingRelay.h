#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP relay on 127.0.0.1 in front of a server, on the thread that makes it
// (the test's main thread, whose events the tests run while they wait). It
// passes bytes both ways until told to stall: then it takes what comes and
// passes nothing on, closing nothing, as a network path gone silent does.
// Cutting it closes the connections it carries; new ones pass again.
class StallingRelay : public QObject
{
public:
    explicit StallingRelay(quint16 serverPort);
    quint16 port() const { return m_listener.serverPort(); }
    void stall() { m_stalled = true; }
    // Ends every connection carried so far, at once; later ones flow.
    void cut();
    int connectionsCarried() const { return m_carried; }

private:
    struct Link
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };

    void accept();
    void pass(QTcpSocket *from, QTcpSocket *to);

    quint16 m_serverPort = 0;
    QTcpServer m_listener;
    QList<Link> m_links;
    bool m_stalled = false;
    int m_carried = 0;
};
