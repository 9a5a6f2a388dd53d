#pragma once

#include <QHostAddress>

#include <atomic>
#include <thread>

// The voice path of one client through a relay, on a thread of its own: it
// takes the client's datagrams at an address of its own on the server's UDP
// port number (a client sends its voice to the host it connected to, at the
// port the server announced; connect it through a TcpRelay on the same
// address) and passes them to the server, and the server's back to the
// client. While jitter is on it holds a share of those going to the client for
// a while, each on its own, so that later ones overtake it, as Wi-Fi does.
class UdpJitterRelay
{
public:
    UdpJitterRelay(const QHostAddress &address, quint16 serverPort);
    ~UdpJitterRelay();
    UdpJitterRelay(const UdpJitterRelay &) = delete;
    UdpJitterRelay &operator=(const UdpJitterRelay &) = delete;

    // False when the address or port could not be taken.
    bool isListening() const { return m_listening.load(); }
    // percent of the datagrams to the client are held leastMs to mostMs; 0: none.
    void setJitter(int percent, int leastMs = 0, int mostMs = 0);

private:
    void run(QHostAddress address, quint16 serverPort);

    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_started = false;
    std::atomic<bool> m_listening = false;
    std::atomic<int> m_percent = 0, m_leastMs = 0, m_mostMs = 0;
    std::thread m_thread;
};
