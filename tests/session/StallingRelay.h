#pragma once

#include <QThread>
#include <QtGlobal>

// A TCP relay on 127.0.0.1 in front of a server, on a thread of its own (so
// that it carries on whatever blocks the test's main thread). It passes bytes
// both ways until told to stall: then it takes what comes and passes nothing
// on, closing nothing, as a network path gone silent does. Cutting it closes
// the connections it carries; new ones pass again.
class StallingRelay
{
public:
    explicit StallingRelay(quint16 serverPort);
    ~StallingRelay();
    StallingRelay(const StallingRelay &) = delete;
    StallingRelay &operator=(const StallingRelay &) = delete;

    quint16 port() const { return m_port; }
    void stall();
    // Ends every connection carried so far, at once; later ones flow.
    void cut();
    int connectionsCarried() const;

private:
    class Worker;

    QThread m_thread;
    Worker *m_worker = nullptr;
    quint16 m_port = 0;
};
