// Strangers who connect and never log in, or talk nonsense, or guess
// passwords, cost the server little and keep no one out; and a login whose
// path has died is let go.
#include "LogCapture.h"
#include "ServerFixture.h"

#include "protocol/Protocol.h"
#include "support/TcpRelay.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <iostream>

using namespace protocol;

class StrangerTest : public ServerFixture
{
};

// Whatever a connection sends before it logs in, it is closed once its time to
// log in is over; one that logs in stays.
TEST_F(StrangerTest, AConnectionThatNeverLogsInIsClosedWhateverItSends)
{
    ServerConfig config = baseConfig();
    config.loginSeconds = 2;
    startServer(config);
    struct Case
    {
        const char *what;
        std::function<void(TestClient &)> keepBusy;
    };
    const Case cases[] = {
        {"says nothing", [](TestClient &) {}},
        {"pings", [](TestClient &client) { client.send(Message(Command::Ping)); }},
        {"adds a byte of a line it never ends", [](TestClient &client) { client.sendRaw("p"); }},
        {"sends malformed lines", [](TestClient &client) { client.sendRaw("=\n"); }},
    };
    // All at once, each doing its own thing every 300 ms.
    std::vector<std::unique_ptr<TestClient>> clients;
    for (size_t i = 0; i < std::size(cases); ++i)
        clients.push_back(connect());
    std::vector<qint64> closedAfter(clients.size(), -1);
    QElapsedTimer clock;
    clock.start();
    for (bool open = true; open && clock.elapsed() < 20000;) {
        open = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (closedAfter[i] >= 0)
                continue;
            cases[i].keepBusy(*clients[i]);
            if (clients[i]->waitForClosed(75))
                closedAfter[i] = clock.elapsed();
            else
                open = true;
        }
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_GE(closedAfter[i], 1500) << "closed after " << closedAfter[i] << " ms (-1: still open after 20 s)";
    }
    // Logged in, it is timed by what it sends, as before.
    auto ann = loggedIn("ann", "annpw");
    for (QElapsedTimer clock; !clock.isValid() || clock.elapsed() < 4000;) {
        if (!clock.isValid())
            clock.start();
        ASSERT_TRUE(ann->call(Message(Command::Ping)).ok());
        QThread::msleep(300);
    }
}

// Malformed lines are answered each, but logged at most once a second for
// one address, with a count of the rest.
TEST_F(StrangerTest, OneAddressesMalformedLinesAddLittleToTheLog)
{
    LogCapture log;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(connect());
    QElapsedTimer clock;
    clock.start();
    QByteArray burst;
    for (int i = 0; i < 400; ++i)
        burst += "=\n";
    for (auto &client : clients)
        client->sendRaw(burst);
    // Every line is answered: the server kept up with them all.
    for (auto &client : clients) {
        int answers = 0;
        for (QDeadlineTimer deadline(30000); answers < 400 && !deadline.hasExpired();) {
            if (!client->waitFor(Event::Error, 1000))
                continue;
            ++answers;
        }
        ASSERT_EQ(answers, 400);
    }
    // The summary of the last second comes with the next tick.
    QThread::msleep(2200);
    const qint64 seconds = qMax<qint64>(1, clock.elapsed() / 1000);
    const QString text = log.text();
    const qint64 bytes = text.toUtf8().size();
    std::cout << "1600 malformed lines added " << bytes << " bytes to the log in " << seconds << " s" << std::endl;
    EXPECT_LT(bytes / seconds, 10 * 1024) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("more like this"))) << text.left(2000).toStdString();
}

namespace {

// Connects from the given source address, sends the bytes and hangs up.
bool sendAndHangUp(quint16 port, quint32 source, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) == 0
                    && ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0
                    && ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    ::close(fd);
    return ok;
}

} // namespace

// Strangers from many addresses each send a wrong password and hang up before
// the answer: their checks are called off, and a user's login is not queued
// behind them.
TEST_F(StrangerTest, WrongPasswordsFromManyAddressesThatHangUpHoldNoLoginUp)
{
    ServerConfig config = baseConfig();
    // Names nobody has are checked against a decoy this costly (tens of milliseconds or more).
    config.passwordIterations = 400000;
    config.passwordCheckThreads = 2;
    startServer(config);
    constexpr int kAddresses = 1000;
    for (int i = 0; i < kAddresses; ++i) {
        Message login(Command::Login);
        login.setInteger("id", 1).setString("username", QStringLiteral("guess%1").arg(i)).setString("password", "x");
        // 127.1.x.y: none is the user's address.
        ASSERT_TRUE(sendAndHangUp(m_server->tcpPort(), 0x7f010000 + quint32(i / 200) * 256 + quint32(i % 200) + 1,
                                  login.serialize()))
            << i;
    }
    QElapsedTimer clock;
    clock.start();
    TestClient user;
    ASSERT_TRUE(user.connectTo(m_server->tcpPort(), QHostAddress(QStringLiteral("127.0.0.2"))));
    const auto reply = user.call(Message(Command::Login).setString("username", "ann").setString("password", "annpw"));
    std::cout << "logged in " << clock.elapsed() << " ms after " << kAddresses << " strangers" << std::endl;
    ASSERT_TRUE(reply.ok()) << reply.answer.name().toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
}

// The path of a logged-in user dies: the server's bytes still go into its
// system's buffers, but nothing comes back. The login goes within the user
// timeout however much the server sends it meanwhile.
TEST_F(StrangerTest, ALoginWhosePathDiedGoesWithinTheUserTimeoutWhileAPeerSendsToIt)
{
    ServerConfig config = baseConfig();
    config.properties.userTimeout = 3;
    startServer(config);
    TcpRelay relay(m_server->tcpPort());
    TestClient ann;
    ASSERT_TRUE(ann.connectTo(relay.port()));
    ASSERT_TRUE(ann.login("ann", "annpw"));
    auto bob = loggedIn("bob", "bobpw");
    relay.stallExisting();
    QElapsedTimer clock;
    clock.start();
    bool gone = false;
    while (!gone && clock.elapsed() < 20000) {
        Message text(Command::TextMessage);
        text.setInteger("msgType", MessageType::User).setInteger("toUserId", ann.userId()).setString("message", "hi");
        const auto reply = bob->call(text);
        for (const Message &m : reply.events)
            gone = gone || (m.name() == Event::UserLoggedOut && m.integer("userId") == ann.userId());
        if (!gone)
            gone = bob->waitFor(Event::UserLoggedOut, 300).has_value();
    }
    std::cout << "the login went " << clock.elapsed() << " ms after its path died" << std::endl;
    ASSERT_TRUE(gone) << "still logged in after " << clock.elapsed() << " ms";
    EXPECT_LT(clock.elapsed(), (3 + 8) * 1000);
}

// Strangers from many addresses who stay and keep guessing: once an address
// has failed, its guesses wait behind the logins of addresses that have not,
// so a user's login is not queued behind the whole crowd's.
TEST_F(StrangerTest, GuessesOfAddressesThatFailedWaitBehindAUsersLogin)
{
    ServerConfig config = baseConfig();
    config.passwordIterations = 300000; // the decoy that unknown names cost
    config.passwordCheckThreads = 2;
    config.properties.maxLoginAttempts = 0;
    config.properties.loginDelayMSec = 0;
    // The crowd stays for the whole test, however slowly its guesses are checked.
    config.loginSeconds = 600;
    startServer(config);
    constexpr int kAddresses = 100;
    constexpr int kPerAddress = 4;
    std::vector<std::unique_ptr<TestClient>> strangers;
    for (int a = 0; a < kAddresses; ++a) {
        for (int c = 0; c < kPerAddress; ++c) {
            auto client = std::make_unique<TestClient>();
            ASSERT_TRUE(client->connectTo(m_server->tcpPort(), QHostAddress(0x7f020001u + quint32(a))));
            // A cheap wrong guess at a known account first, then costly ones at unknown names.
            QByteArray lines = Message(Command::Login).setInteger("id", 1).setString("username", "bob")
                                   .setString("password", "wrong").serialize();
            for (int i = 2; i <= 4; ++i)
                lines += Message(Command::Login).setInteger("id", i)
                             .setString("username", QStringLiteral("guess%1").arg(i)).setString("password", "x")
                             .serialize();
            client->sendRaw(lines);
            strangers.push_back(std::move(client));
        }
    }
    // Every address has failed once; its costly guesses are queued. Which of
    // an address's connections fails first is the server's to choose, and the
    // others' answers may wait behind the crowd's costly guesses.
    for (int a = 0; a < kAddresses; ++a) {
        QElapsedTimer waited;
        waited.start();
        bool failed = false;
        while (!failed && waited.elapsed() < 60000) {
            for (int c = 0; c < kPerAddress && !failed; ++c)
                failed = strangers[size_t(a * kPerAddress + c)]->waitFor(Event::Error, 5).has_value();
        }
        ASSERT_TRUE(failed) << "no connection of address " << a << " was answered";
    }
    QElapsedTimer clock;
    clock.start();
    TestClient user;
    ASSERT_TRUE(user.connectTo(m_server->tcpPort(), QHostAddress(QStringLiteral("127.0.0.2"))));
    const auto reply = user.call(Message(Command::Login).setString("username", "ann").setString("password", "annpw"));
    std::cout << "logged in " << clock.elapsed() << " ms into " << kAddresses * kPerAddress * 3
              << " queued guesses" << std::endl;
    ASSERT_TRUE(reply.ok()) << reply.answer.name().toStdString() << " after " << clock.elapsed() << " ms";
    EXPECT_LT(clock.elapsed(), 5000);
}
