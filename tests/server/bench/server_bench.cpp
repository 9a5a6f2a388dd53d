// Throughput and memory figures of the conference server (not a test).
#include "core/ConferenceServer.h"
#include "core/ServerConfig.h"
#include "protocol/LineReader.h"
#include "protocol/Message.h"
#include "protocol/Protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace protocol;

namespace {

// A bare socket client, so that client-side memory stays out of the figures.
class RawClient
{
public:
    // source: the last byte of a 127.0.0.x address to send from (0: the system's choice),
    // so that a storm looks like many machines.
    explicit RawClient(quint16 port, int source = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (source > 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK & 0xFFFFFF00u) | htonl(quint32(source));
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    void send(const Message &m)
    {
        const QByteArray line = m.serialize();
        qsizetype at = 0;
        while (at < line.size()) {
            const ssize_t n = ::send(m_fd, line.constData() + at, size_t(line.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += n;
        }
    }

    // Reads until `count` lines named `name` arrived; false on timeout.
    bool waitFor(QByteArrayView name, int count = 1, int timeoutMs = 30000)
    {
        while (true) {
            while (auto line = m_reader.nextLine())
                if (line->startsWith(name.toByteArray() + ' ') || *line == name)
                    if (--count <= 0)
                        return true;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            m_reader.append(QByteArrayView(buffer, n));
        }
    }

    // Reads whatever is pending without waiting.
    void drain()
    {
        char buffer[65536];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int m_fd = -1;
    LineReader m_reader{kMaxLineLength};
};

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<ConferenceServer> server;

    // passwordIterations: the anonymous account's hashing (1 keeps logins out of the figures).
    explicit Fixture(int passwordIterations = 1)
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "server_bench";
            static char *argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
            QLoggingCategory::setFilterRules(QStringLiteral("quillmere.server.info=false"));
        }
        ServerConfig c;
        c.host = QStringLiteral("127.0.0.1");
        c.tcpPort = 0;
        c.udpPort = 0;
        c.dataDir = dir.filePath("data");
        c.commandBurst = 1000000;
        c.commandsPerSecond = 1000000;
        // The figures are of the work, not of the limits on one address (the
        // storm below spreads over many addresses and keeps the defaults).
        if (passwordIterations == 1) {
            c.maxConnectionsPerAddress = 0;
            c.properties.maxLoginsPerIPAddress = 0;
        }
        ServerAccount anonymous;
        anonymous.account.userType = UserType::Default;
        anonymous.account.userRights = UserRight::DefaultRights;
        anonymous.password = PasswordHash::make(QString(), passwordIterations);
        c.accounts = {anonymous};
        ServerChannelConfig lobby;
        lobby.channel.path = QStringLiteral("/Lobby/");
        c.channels = {lobby};
        server = std::make_unique<ConferenceServer>(c);
        QString error;
        if (!server->start(&error))
            std::fprintf(stderr, "server_bench: the server did not start: %s\n", qPrintable(error));
    }

    std::unique_ptr<RawClient> login()
    {
        auto client = std::make_unique<RawClient>(server->tcpPort());
        if (!client->ok())
            return nullptr;
        client->send(Message(Command::Login).setInteger("id", 1).setString("username", "").setString("password", ""));
        if (!client->waitFor(Event::Ok))
            return nullptr;
        return client;
    }
};

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void BM_ChannelMessagesBetweenTwoClients(benchmark::State &state)
{
    Fixture f;
    auto sender = f.login();
    auto receiver = f.login();
    if (!sender || !receiver) {
        state.SkipWithError("login failed");
        return;
    }
    for (RawClient *c : {sender.get(), receiver.get()}) {
        c->send(Message(Command::Join).setInteger("id", 2).setInteger("channelId", 2));
        c->waitFor(Event::Ok);
    }
    const int batch = int(state.range(0));
    Message text(Command::TextMessage);
    text.setInteger("msgType", MessageType::Channel).setInteger("channelId", 2)
        .setString("message", QString(100, QChar('m')));
    qint64 id = 10;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            sender->send(text.setInteger("id", ++id));
        if (!receiver->waitFor(Event::TextMessage, batch)) {
            state.SkipWithError("messages lost");
            return;
        }
        sender->drain();
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChannelMessagesBetweenTwoClients)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MemoryPerConnectedClient(benchmark::State &state)
{
    // Room for 500 connections on both ends.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int clients = int(state.range(0));
    for (auto _ : state) {
        Fixture f;
        auto first = f.login(); // warms up the server's allocations
        const long before = residentKiB();
        std::vector<std::unique_ptr<RawClient>> connected;
        for (int i = 0; i < clients; ++i) {
            auto c = f.login();
            if (!c) {
                state.SkipWithError("login failed (file descriptor limit?)");
                return;
            }
            connected.push_back(std::move(c));
            first->drain();
        }
        for (auto &c : connected)
            c->drain();
        const long after = residentKiB();
        state.counters["clients"] = clients;
        state.counters["server_KiB_per_client"] = double(after - before) / clients;
        state.counters["resident_KiB_total"] = double(after);
    }
}
BENCHMARK(BM_MemoryPerConnectedClient)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Many clients log in at the same moment with the default password hashing:
// the time until the last one is in, and how many were refused or timed out.
void BM_LoginStorm(benchmark::State &state)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const int clients = int(state.range(0));
    Fixture f(PasswordHash::kDefaultIterations);
    for (auto _ : state) {
        std::vector<std::unique_ptr<RawClient>> storm;
        for (int i = 0; i < clients; ++i) {
            // Two hundred machines, so that the limits per address stay as configured.
            storm.push_back(std::make_unique<RawClient>(f.server->tcpPort(), 2 + i % 200));
            if (!storm.back()->ok()) {
                state.SkipWithError("connect failed (file descriptor limit?)");
                return;
            }
        }
        const auto start = std::chrono::steady_clock::now();
        for (auto &c : storm)
            c->send(Message(Command::Login).setInteger("id", 1).setString("username", "").setString("password", ""));
        int failed = 0;
        for (auto &c : storm)
            failed += !c->waitFor(Event::Ok, 1, 15000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["clients"] = clients;
        state.counters["failed"] = failed;
        state.counters["seconds_until_all_in"] = seconds;
        storm.clear();
        // The server notices the closed connections before the next round.
        f.login();
    }
}
BENCHMARK(BM_LoginStorm)->Arg(200)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading one line of the largest size: the most fields a line may have, and a
// line of tiny keys far past that (refused).
void BM_ParseLongLine(benchmark::State &state)
{
    const int fields = int(state.range(0));
    QByteArray line = "ping";
    for (int i = 0; i < fields && line.size() < kMaxLineLength - 16; ++i)
        line += " k" + QByteArray::number(i) + "=1";
    for (auto _ : state)
        benchmark::DoNotOptimize(Message::parse(line));
    state.counters["bytes"] = double(line.size());
}
BENCHMARK(BM_ParseLongLine)->Arg(Message::kMaxFields)->Arg(11000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
