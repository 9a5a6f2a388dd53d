/*
 * Opens many loopback connections to one server port from chosen source addresses and reopens each
 * one after it ends. One class runs its plain sockets from a single poll() loop; the other spreads
 * encrypted sockets over threads, each with a Qt event loop. In both, a connection counts as
 * welcomed from its first received bytes until it closes, and what it reads is thrown away. The
 * owner and the worker threads share only atomics: a stop flag, checked at short intervals, and
 * two counters.
 */
#include "Crowd.h"

#include "protocol/Message.h"
#include "protocol/Protocol.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

using protocol::Message;

namespace {

QByteArray pingLine()
{
    return Message(protocol::Command::Ping).setInteger("id", 1).serialize();
}

} // namespace

// The thread starts here and uses the counters and the stop flag at once, so m_thread must stay
// the last member declared. The lambda keeps its own copy of the shape, which run() then refers
// to.
Crowd::Crowd(quint16 port, const CrowdShape &shape) : m_thread([this, port, shape] { run(port, shape); }) {}

// Can be called twice, as by a test and then the destructor: joinable() is false after the first
// join. Afterwards opened() keeps its total, while run() has closed every socket and so taken
// welcomed() back down.
void Crowd::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void Crowd::run(quint16 port, const CrowdShape &shape)
{
    using Clock = std::chrono::steady_clock;
    struct Member
    {
        int fd = -1;
        quint32 source = 0;
        bool welcomed = false;
        Clock::time_point reopenAt;
        Clock::time_point pingAt;
    };
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray ping = pingLine();
    std::vector<Member> members;
    // Two addresses with three connections each give six members, the first three from
    // firstAddress and the rest from the one after it. All are due at once, so the first pass
    // opens them.
    for (int a = 0; a < shape.addresses; ++a)
        for (int i = 0; i < shape.perAddress; ++i)
            members.push_back(Member{-1, shape.firstAddress + quint32(a), false, Clock::now(), Clock::now()});
    const auto open = [&](Member &member) {
        member.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The port is chosen at connect, for the pair of addresses: a crowd
        // that reconnects at once would use up the ports of its address.
        const int one = 1;
        ::setsockopt(member.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(member.source);
        ::bind(member.fd, reinterpret_cast<const sockaddr *>(&from), sizeof from);
        ::connect(member.fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        member.welcomed = false;
        member.pingAt = Clock::now() + std::chrono::milliseconds(shape.pingMs);
        // Counts attempts: the connect does not block and may still fail, which shows up later in
        // poll().
        ++m_opened;
    };
    const auto close = [&](Member &member) {
        ::close(member.fd);
        member.fd = -1;
        // Only a member that was counted is taken off, so one turned away without a word leaves
        // the number as it was.
        if (member.welcomed)
            --m_welcomed;
        member.welcomed = false;
        member.reopenAt = Clock::now() + std::chrono::milliseconds(shape.reopenMs);
    };
    std::vector<pollfd> entries;
    // polled[i] is the member behind entries[i]. The pointers hold because the members vector no
    // longer grows.
    std::vector<Member *> polled;
    while (!m_stop) {
        const auto now = Clock::now();
        entries.clear();
        polled.clear();
        for (Member &member : members) {
            if (member.fd < 0 && now >= member.reopenAt)
                open(member);
            if (member.fd < 0)
                continue;
            if (shape.pingMs > 0 && now >= member.pingAt) {
                ::send(member.fd, ping.constData(), size_t(ping.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                // Counted from now, so a late pass does not send several pings to catch up.
                member.pingAt = now + std::chrono::milliseconds(shape.pingMs);
            }
            entries.push_back({member.fd, POLLIN, 0});
            polled.push_back(&member);
        }
        // The 20 ms limit bounds how long a stop or a due reopening waits when no socket has news.
        if (::poll(entries.data(), entries.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].revents == 0)
                continue;
            Member &member = *polled[i];
            char buffer[4096];
            ssize_t n = 0;
            // Becomes true only in the pass that reads a connection's first bytes, so the greeting
            // goes out once per connection.
            bool greet = false;
            while ((n = ::recv(member.fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
                greet = greet || !member.welcomed;
                if (!member.welcomed)
                    ++m_welcomed;
                member.welcomed = true;
            }
            // The loop ended on 0, the server's close, or on an error. EAGAIN only means that
            // everything has been read; a refused connect gives another error and is closed and
            // retried like the rest.
            const bool closed = n == 0 || (errno != EAGAIN && errno != EINTR);
            if (greet && !closed && !shape.greeting.isEmpty())
                ::send(member.fd, shape.greeting.constData(), size_t(shape.greeting.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (closed || (greet && shape.hangUp))
                close(member);
        }
    }
    for (Member &member : members)
        if (member.fd >= 0)
            close(member);
}

TlsCrowd::TlsCrowd(quint16 port, const CrowdShape &shape, const QList<QSslCertificate> &trusted, int threads)
{
    // Each thread gets its own number t and its own copies of the shape and certificates, which
    // live as long as the thread runs.
    for (int t = 0; t < threads; ++t)
        m_threads.emplace_back([this, port, shape, trusted, t, threads] { run(port, shape, trusted, t, threads); });
}

TlsCrowd::~TlsCrowd()
{
    m_stop = true;
    for (std::thread &thread : m_threads)
        thread.join();
}

void TlsCrowd::run(quint16 port, const CrowdShape &shape, const QList<QSslCertificate> &trusted, int share, int shares)
{
    QEventLoop loop;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(trusted);
    const QByteArray ping = pingLine();
    // A std::function, since the handlers inside call it again by reference to replace a lost
    // connection. It outlives those calls, which run only within loop.exec() below.
    std::function<void(quint32)> open = [&](quint32 source) {
        auto *socket = new QSslSocket(&loop);
        socket->setSslConfiguration(config);
        socket->setPeerVerifyName(QStringLiteral("localhost"));
        socket->bind(QHostAddress(source));
        // Shared by the socket's handlers, and gone with the last of them.
        const auto welcomed = std::make_shared<bool>(false);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, welcomed] {
            socket->readAll();
            if (!*welcomed)
                ++m_welcomed;
            *welcomed = true;
        });
        if (shape.pingMs > 0) {
            auto *pinger = new QTimer(socket);
            QObject::connect(pinger, &QTimer::timeout, socket, [socket, ping] { socket->write(ping); });
            pinger->start(shape.pingMs);
        }
        QObject::connect(socket, &QSslSocket::stateChanged, socket,
                         [this, socket, welcomed, source, &open, &loop, &shape](QAbstractSocket::SocketState state) {
            // Failed connects end in this state too, so they are retried like closed connections.
            if (state != QAbstractSocket::UnconnectedState)
                return;
            if (*welcomed)
                --m_welcomed;
            *welcomed = false;
            socket->disconnect();
            socket->deleteLater();
            // The timer's context is the loop and not the socket, which is about to be deleted and
            // would take the reopening with it.
            QTimer::singleShot(shape.reopenMs, &loop, [source, &open] { open(source); });
        }, Qt::QueuedConnection);
        ++m_opened;
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    };
    // Deals the connections out in turn: with 2 shares and 5 connections, share 0 opens numbers 0,
    // 2 and 4, and share 1 opens 1 and 3.
    int index = 0;
    for (int a = 0; a < shape.addresses; ++a)
        for (int i = 0; i < shape.perAddress; ++i)
            if (index++ % shares == share)
                open(shape.firstAddress + quint32(a));
    // The destructor only sets a flag, and this timer turns it into a quit on the loop's own
    // thread. A stop set before exec() begins is therefore still noticed, within about 50 ms.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, &loop, [this, &loop] {
        if (m_stop)
            loop.quit();
    });
    stopper.start(50);
    loop.exec();
    // The sockets are children of the loop and go with it.
}
