// A crowd held for minutes, as a stranger would hold it: nothing it leaves
// behind piles up until the server stops answering the users in it.
#include "Crowd.h"
#include "LogCapture.h"
#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

using namespace protocol;

namespace {

constexpr qint32 kLobbyId = 2;
constexpr qint32 kFileId = 1;
// Larger than a line, so that a download takes more than one read.
constexpr qint64 kFileSize = 256 * 1024;
constexpr quint32 kCrowdSource = 0x7f010001u; // 127.1.0.1

// The slowest of one kind of step, and how many did not happen at all.
class Slowest
{
public:
    void add(bool ok, qint64 ms)
    {
        std::lock_guard lock(m_mutex);
        ++(ok ? m_done : m_failed);
        if (ok)
            m_slowestMs = std::max(m_slowestMs, ms);
    }
    int done() const { std::lock_guard lock(m_mutex); return m_done; }
    int failed() const { std::lock_guard lock(m_mutex); return m_failed; }
    qint64 slowestMs() const { std::lock_guard lock(m_mutex); return m_slowestMs; }

private:
    mutable std::mutex m_mutex;
    int m_done = 0;
    int m_failed = 0;
    qint64 m_slowestMs = 0;
};

} // namespace

class CrowdTest : public ServerFixture
{
protected:
    // A file in /Lobby/ for the downloads.
    ServerConfig configWithFile()
    {
        ServerConfig config = baseConfig();
        config.channels[0].channel.channelId = kLobbyId;
        config.channels[0].files = {RemoteFileRecord{kLobbyId, kFileId, QStringLiteral("probe.bin"), kFileSize, {}}};
        const QString folder = QDir(config.dataDir).filePath(QStringLiteral("files/%1").arg(kLobbyId));
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QStringLiteral("probe.bin")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(kFileSize, 'q')) == kFileSize);
        return config;
    }

    // Asks for the file and reads it whole through a transfer connection.
    bool download(TestClient &user)
    {
        const TestClient::Reply reply =
            user.call(Message(Command::Download).setInteger("channelId", kLobbyId).setInteger("fileId", kFileId));
        if (!reply.ok() || reply.only(Event::TransferReady).size() != 1)
            return false;
        TestClient transfer;
        if (!transfer.connectTo(m_server->tcpPort(), user.socket().localAddress()))
            return false;
        transfer.send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).first().string("token")));
        return transfer.waitFor(Event::TransferStart) && transfer.readRaw(kFileSize).size() == kFileSize;
    }
};

// One address keeps 200 connections for a minute: 32 are let in and the rest
// turned away, and each one is opened again the moment it is closed, some
// thousands a second. Meanwhile a user pings every half second, and every 4 s
// someone logs in from an address not seen before and another user downloads
// a file: each is answered within its bound, from the first second to the last.
TEST_F(CrowdTest, OneAddressThatReconnectsAtOnceForAMinuteStallsNoUser)
{
    startServer(configWithFile());
    const quint16 port = m_server->tcpPort();
    constexpr int kCrowdSeconds = 60;
    Slowest pings;
    Slowest logins;
    Slowest downloads;
    std::atomic<int> ready{0};
    std::atomic<bool> usersIn{true};
    std::atomic<bool> stop{false};

    // Each user's socket is made and used on the thread that drives it.
    std::thread pinger([&] {
        TestClient ann;
        if (!ann.connectTo(port, QHostAddress(QStringLiteral("127.0.0.2"))) || !ann.login("ann", "annpw"))
            usersIn = false;
        ++ready;
        while (!stop && usersIn) {
            QElapsedTimer took;
            took.start();
            const bool ok = ann.call(Message(Command::Ping)).ok();
            pings.add(ok, took.elapsed());
            QThread::msleep(quint64(qMax<qint64>(0, 500 - took.elapsed())));
        }
    });
    std::thread downloader([&] {
        TestClient bob;
        if (!bob.connectTo(port, QHostAddress(QStringLiteral("127.0.0.3"))) || !bob.login("bob", "bobpw")
            || !bob.call(Message(Command::Join).setInteger("channelId", kLobbyId)).ok())
            usersIn = false;
        ++ready;
        while (!stop && usersIn) {
            QElapsedTimer took;
            took.start();
            const bool ok = download(bob);
            downloads.add(ok, took.elapsed());
            for (QDeadlineTimer next(qMax<qint64>(0, 4000 - took.elapsed())); !stop && !next.hasExpired();)
                QThread::msleep(20);
        }
    });
    while (ready < 2)
        QThread::msleep(20);
    std::thread newcomers([&] {
        for (quint32 k = 1; !stop && usersIn; ++k) {
            QElapsedTimer took;
            took.start();
            TestClient newcomer;
            const bool ok = newcomer.connectTo(port, QHostAddress(0x7f020000u + k)) && newcomer.login("ann", "annpw");
            logins.add(ok, took.elapsed());
            for (QDeadlineTimer next(qMax<qint64>(0, 4000 - took.elapsed())); !stop && !next.hasExpired();)
                QThread::msleep(20);
        }
    });

    CrowdShape shape(1, 200);
    shape.firstAddress = kCrowdSource;
    shape.reopenMs = 0;
    shape.pingMs = 0;
    Crowd crowd(port, shape);
    QThread::sleep(kCrowdSeconds);
    stop = true;
    pinger.join();
    downloader.join();
    newcomers.join();
    crowd.stop();

    std::cout << "one address opened " << crowd.opened() << " connections in " << kCrowdSeconds << " s; slowest ping "
              << pings.slowestMs() << " ms of " << pings.done() << ", login " << logins.slowestMs() << " ms of "
              << logins.done() << ", download " << downloads.slowestMs() << " ms of " << downloads.done() << std::endl;
    ASSERT_TRUE(usersIn) << "the users could not log in";
    // The crowd was there all along, reconnecting.
    EXPECT_GT(crowd.opened(), 200 * 10);
    const struct
    {
        const char *what;
        const Slowest &steps;
        qint64 boundMs;
        int atLeast;
    } kinds[] = {
        {"pings", pings, 2000, kCrowdSeconds},
        {"logins from new addresses", logins, 5000, kCrowdSeconds / 8},
        {"downloads", downloads, 5000, kCrowdSeconds / 8},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        EXPECT_EQ(kind.steps.failed(), 0);
        EXPECT_LE(kind.steps.slowestMs(), kind.boundMs);
        EXPECT_GE(kind.steps.done(), kind.atLeast);
    }
}

// One address whose connections each say one thing right after the welcome
// and are closed, by the server or by the address, and opened again at once,
// thousands a second: whatever they say, the log grows by little, and a
// user's failed login from another address is written in full meanwhile.
TEST_F(CrowdTest, OneAddressThatReconnectsAfterEveryLineAddsLittleToTheLog)
{
    const struct
    {
        const char *what;
        QByteArray line;
        bool hangUp;
        const char *logged; // what the server says of one such connection
    } cases[] = {
        {"a transfer line with a token nobody was given",
         Message(Command::Transfer).setString("token", "00112233445566778899aabbccddeeff").serialize(), false,
         "unknown transfer token"},
        {"a malformed line", "=\n", true, "malformed line"},
        {"an overlong line", QByteArray(kMaxLineLength + 10, 'x') + '\n', true, "line too long"},
        // Logged in, then out, then dropped for the overlong line.
        {"a guest's login, a logout and an overlong line",
         Message(Command::Login).setInteger("id", 1).setString("nickname", "guest").serialize()
             + Message(Command::Logout).setInteger("id", 2).serialize() + QByteArray(kMaxLineLength + 10, 'x') + '\n',
         false, "logged in from"},
    };
    ServerConfig config = baseConfig();
    config.accounts.append(anonymousAccount(config));
    startServer(config);
    constexpr int kSeconds = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        CrowdShape shape(1, 32);
        shape.firstAddress = kCrowdSource;
        shape.reopenMs = 0;
        shape.pingMs = 0;
        shape.greeting = c.line;
        shape.hangUp = c.hangUp;
        Crowd crowd(m_server->tcpPort(), shape);
        QThread::msleep(1000);
        TestClient user;
        ASSERT_TRUE(user.connectTo(m_server->tcpPort(), QHostAddress(QStringLiteral("127.0.0.2"))));
        EXPECT_FALSE(user.login("ann", "wrong"));
        QThread::msleep(kSeconds * 1000 - 1000);
        crowd.stop();
        const qint64 crowdMs = clock.elapsed();
        // The counts of the last second come with the next tick.
        QThread::msleep(1500);
        const QString text = log.text();
        const qint64 bytes = text.toUtf8().size();
        std::cout << c.what << ": " << crowd.opened() << " connections in " << crowdMs << " ms added " << bytes
                  << " bytes to the log" << std::endl;
        // Every connection was opened again at least once (a slow check of
        // the guest's login holds each for a while).
        EXPECT_GT(crowd.opened(), 32 * 2);
        EXPECT_TRUE(text.contains(QLatin1String(c.logged))) << text.left(2000).toStdString();
        EXPECT_LT(bytes * 1000 / crowdMs, 10 * 1024) << text.left(2000).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("failed login from \"127.0.0.2\""))) << text.left(2000).toStdString();
    }
}

// After a failed login, the logins of that address wait before they are
// checked. One address whose connections each send a login that must wait
// and hang up at once, thousands a second for half a minute, leaves nothing
// waiting behind them: a user's pings from elsewhere are answered at once.
TEST_F(CrowdTest, LoginsThatWaitAndHangUpStallNoUser)
{
    ServerConfig config = baseConfig();
    config.properties.maxLoginAttempts = 0; // only slowed, never refused
    config.properties.loginDelayMSec = 30000;
    startServer(config);
    const quint16 port = m_server->tcpPort();
    const QHostAddress crowdAddress(kCrowdSource);
    // A failure of the address, renewed as soon as its next guess is checked.
    TestClient guesser;
    ASSERT_TRUE(guesser.connectTo(port, crowdAddress));
    ASSERT_FALSE(guesser.login("admin", "wrong"));
    TestClient ann;
    ASSERT_TRUE(ann.connectTo(port, QHostAddress(QStringLiteral("127.0.0.2"))) && ann.login("ann", "annpw"));

    CrowdShape shape(1, 31);
    shape.firstAddress = kCrowdSource;
    shape.reopenMs = 0;
    shape.pingMs = 0;
    shape.greeting = Message(Command::Login).setInteger("id", 1).setString("username", "bob")
                         .setString("password", "wrong").serialize();
    shape.hangUp = true;
    Crowd crowd(port, shape);
    QElapsedTimer clock;
    clock.start();
    qint64 slowest = 0;
    int failed = 0;
    const Message guess = Message(Command::Login).setInteger("id", 2).setString("username", "admin")
                              .setString("password", "wrong");
    guesser.send(guess);
    while (clock.elapsed() < 30000) {
        QElapsedTimer took;
        took.start();
        failed += !ann.call(Message(Command::Ping)).ok();
        slowest = qMax(slowest, took.elapsed());
        if (!guesser.drain().isEmpty())
            guesser.send(guess);
        QThread::msleep(quint64(qMax<qint64>(0, 500 - took.elapsed())));
    }
    crowd.stop();
    std::cout << crowd.opened() << " logins that had to wait were sent and left; slowest ping " << slowest << " ms"
              << std::endl;
    EXPECT_GT(crowd.opened(), 31 * 10);
    EXPECT_EQ(failed, 0);
    EXPECT_LE(slowest, 2000);
}
