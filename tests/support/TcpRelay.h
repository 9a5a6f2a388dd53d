#pragma once

#include <QAtomicInt>
#include <QHostAddress>
#include <QThread>
#include <functional>

class QObject;
class QTcpServer;

// A TCP relay on 127.0.0.1 (or another local address) in front of a local port, on a thread of its own
// (so that it carries on whatever blocks the test's main thread): what a
// network path between a client and its server does, made to go silent, slow
// or broken on demand.
class TcpRelay
{
public:
    explicit TcpRelay(quint16 targetPort, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    quint16 port() const { return m_port; }
    // Connections accepted so far.
    int connectionCount() const { return m_connections.loadAcquire(); }
    // The connections made so far stop passing bytes either way and close
    // nothing, as a path that has gone silent; later connections pass.
    void stallExisting();
    // The connections made so far pass each piece of data this much later,
    // in order, as a slow path.
    void delayExisting(int milliseconds);
    // The connections made so far end at once at both sides, stalled or not,
    // as a path that breaks; later connections pass.
    void cutExisting();
    // The connections made so far end at the client's side only: the
    // server's side stays open and passes nothing, as a path that broke near
    // the client (a dropped NAT entry, a network changed) while the server
    // hears nothing of it; later connections pass.
    void breakAtClientSide();
    // While on, new connections are closed as soon as they come, as if
    // nothing listened behind the relay.
    void refuseNew(bool refuse);
    // Connections made from now on go silent (as stallExisting()) when the
    // client sends a line that starts with prefix: that line and all after it
    // stay unsent, so the server never sees it. Empty: no longer.
    void stallNewAtClientLine(const QByteArray &prefix);
    // How many connections went silent that way.
    int stalledAtLineCount() const { return m_stalledAtLine.loadAcquire(); }

private:
    void run(const std::function<void()> &work);

    QThread m_thread;
    QObject *m_context = nullptr;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QAtomicInt m_connections;
    bool m_refusing = false;
    QByteArray m_stallPrefix;
    QAtomicInt m_stalledAtLine;
};
