#include "UdpJitterRelay.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <poll.h>

#include <map>
#include <random>

UdpJitterRelay::UdpJitterRelay(const QHostAddress &address, quint16 serverPort)
    : m_thread([this, address, serverPort] { run(address, serverPort); })
{
    // Waiting here makes isListening() final once the constructor returns, as the loop sets
    // m_listening before m_started.
    while (!m_started.load())
        std::this_thread::yield();
}

UdpJitterRelay::~UdpJitterRelay()
{
    m_stop = true;
    m_thread.join();
}

void UdpJitterRelay::setJitter(int percent, int leastMs, int mostMs)
{
    // The share is stored last, so a loop that sees jitter switched on already finds the new
    // bounds. A mostMs below leastMs is raised to it: setJitter(50, 80) holds half of them for
    // exactly 80 ms.
    m_leastMs = leastMs;
    m_mostMs = std::max(leastMs, mostMs);
    m_percent = percent;
}

void UdpJitterRelay::run(QHostAddress address, quint16 serverPort)
{
    // The sockets live on this thread, read as the descriptors say, without an event loop.
    QUdpSocket clientSide;
    QUdpSocket serverSide;
    m_listening = clientSide.bind(address, serverPort) && serverSide.bind(QHostAddress::LocalHost, 0);
    m_started = true;
    if (!m_listening)
        return;
    // A fixed seed gives the same series of draws on every run.
    std::mt19937 random(7);
    QHostAddress client;
    quint16 clientPort = 0;
    QElapsedTimer clock;
    clock.start();
    std::multimap<qint64, QByteArray> held; // by the time each goes on to the client
    while (!m_stop.load()) {
        const qint64 now = clock.elapsed();
        for (auto it = held.begin(); it != held.end() && it->first <= now; it = held.erase(it))
            clientSide.writeDatagram(it->second, client, clientPort);
        // Waits for the next held datagram but 5 ms at most, so that m_stop is noticed soon; one
        // due in 3 ms makes it 3, one overdue makes it 0.
        const int waitMs = held.empty() ? 5 : int(std::clamp<qint64>(held.begin()->first - now, 0, 5));
        pollfd fds[2] = {{int(clientSide.socketDescriptor()), POLLIN, 0}, {int(serverSide.socketDescriptor()), POLLIN, 0}};
        ::poll(fds, 2, waitMs);
        while (clientSide.hasPendingDatagrams()) {
            const QNetworkDatagram d = clientSide.receiveDatagram();
            client = d.senderAddress();
            clientPort = quint16(d.senderPort());
            serverSide.writeDatagram(d.data(), QHostAddress::LocalHost, serverPort);
        }
        while (serverSide.hasPendingDatagrams()) {
            const QByteArray data = serverSide.receiveDatagram().data();
            const int percent = m_percent.load();
            const bool hold = percent > 0 && int(random() % 100) < percent;
            const int least = m_leastMs.load();
            // Both bounds are included: for 20 to 50 ms the draw is modulo 31, giving 0 to 30 on
            // top of 20. A datagram that is not held goes on only once the client has sent
            // something, as its port is unknown before that.
            const int ms = hold ? least + int(random() % unsigned(m_mostMs.load() - least + 1)) : 0;
            if (ms > 0)
                held.emplace(clock.elapsed() + ms, data);
            else if (clientPort != 0)
                clientSide.writeDatagram(data, client, clientPort);
        }
    }
}
