#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>

#include <atomic>
#include <thread>
#include <vector>

// Strangers who connect and never log in: `addresses` × `perAddress`
// connections from consecutive addresses (127.x.y.z, from `firstAddress` on),
// each reading what comes and pinging now and then; one the server closes or
// turns away is opened again after `reopenMs`.
struct CrowdShape
{
    CrowdShape(int addresses, int perAddress) : addresses(addresses), perAddress(perAddress) {}

    int addresses;
    int perAddress;
    quint32 firstAddress = 0x7f000101u; // 127.0.1.1
    int reopenMs = 1000;
    int pingMs = 20000; // 0: never pings
    // Sent once the server has said something (its welcome); then, with
    // hangUp, the connection is closed at once (plain crowds only).
    QByteArray greeting;
    bool hangUp = false;
};

// Plain connections, driven by poll() on a thread of its own: as many a
// second as the system takes.
class Crowd
{
public:
    Crowd(quint16 port, const CrowdShape &shape);
    ~Crowd() { stop(); }
    void stop();
    // Connections opened so far.
    qint64 opened() const { return m_opened; }
    // Connections open now that the server has said something to.
    int welcomed() const { return m_welcomed; }

private:
    void run(quint16 port, const CrowdShape &shape);

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_opened{0};
    std::atomic<int> m_welcomed{0};
    std::thread m_thread;
};

// The crowd of an encrypted port: each connection finishes its handshake
// (trusting the given certificates), then behaves as above; on `threads`
// threads, each with its own event loop.
class TlsCrowd
{
public:
    TlsCrowd(quint16 port, const CrowdShape &shape, const QList<QSslCertificate> &trusted, int threads = 1);
    ~TlsCrowd();
    qint64 opened() const { return m_opened; }
    int welcomed() const { return m_welcomed; }

private:
    void run(quint16 port, const CrowdShape &shape, const QList<QSslCertificate> &trusted, int share, int shares);

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_opened{0};
    std::atomic<int> m_welcomed{0};
    std::vector<std::thread> m_threads;
};
