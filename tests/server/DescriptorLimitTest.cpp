// The real program under a small limit of open files, with a crowd of
// strangers from many addresses who connect and never log in: logins from
// elsewhere still get in, and the server idles while connections wait.
#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#ifdef QUILLMERE_SERVER_BINARY

using namespace protocol;

namespace {

// The server's descriptors; the crowd holds more connections than that.
constexpr int kServerFileLimit = 256;
constexpr int kCrowdAddresses = 10;
constexpr int kCrowdPerAddress = 32; // the per-address limit

// `addresses` × `perAddress` connections from 127.0.1.1 on, which read what
// comes, ping now and then and never log in; each one the server closes is
// opened again a second later.
class Crowd
{
public:
    Crowd(quint16 port, int addresses, int perAddress)
        : m_thread([this, port, addresses, perAddress] { run(port, addresses, perAddress); })
    {
    }
    ~Crowd() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int opened() const { return m_opened; }
    // Connections open now that the server has said something to.
    int welcomed() const { return m_welcomed; }

private:
    struct Slot
    {
        int fd = -1;
        quint32 source = 0;
        bool welcomed = false;
        std::chrono::steady_clock::time_point reopenAt;
        std::chrono::steady_clock::time_point pingAt;
    };

    void run(quint16 port, int addresses, int perAddress)
    {
        using Clock = std::chrono::steady_clock;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const QByteArray ping = Message(Command::Ping).setInteger("id", 1).serialize();
        std::vector<Slot> members;
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < perAddress; ++i)
                members.push_back(Slot{-1, 0x7f000101u + quint32(a), false, Clock::now(), Clock::now()});
        const auto open = [&](Slot &slot) {
            slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(slot.source);
            ::bind(slot.fd, reinterpret_cast<const sockaddr *>(&from), sizeof from);
            ::connect(slot.fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            slot.welcomed = false;
            slot.pingAt = Clock::now() + std::chrono::seconds(20);
            ++m_opened;
        };
        std::vector<pollfd> entries;
        std::vector<Slot *> polled;
        while (!m_stop) {
            const auto now = Clock::now();
            entries.clear();
            polled.clear();
            for (Slot &slot : members) {
                if (slot.fd < 0 && now >= slot.reopenAt)
                    open(slot);
                if (slot.fd < 0)
                    continue;
                if (now >= slot.pingAt) {
                    ::send(slot.fd, ping.constData(), size_t(ping.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
                    slot.pingAt = now + std::chrono::seconds(20);
                }
                entries.push_back({slot.fd, POLLIN, 0});
                polled.push_back(&slot);
            }
            if (::poll(entries.data(), entries.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].revents == 0)
                    continue;
                Slot &slot = *polled[i];
                char buffer[4096];
                const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    if (!slot.welcomed)
                        ++m_welcomed;
                    slot.welcomed = true;
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                ::close(slot.fd);
                slot.fd = -1;
                if (slot.welcomed)
                    --m_welcomed;
                slot.reopenAt = Clock::now() + std::chrono::seconds(1);
            }
        }
        for (const Slot &slot : members)
            if (slot.fd >= 0)
                ::close(slot.fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::atomic<int> m_welcomed{0};
    std::thread m_thread;
};

// The crowd of an encrypted server: each connection finishes its handshake,
// then holds on as above.
class TlsCrowd
{
public:
    TlsCrowd(quint16 port, int addresses, int perAddress, const QList<QSslCertificate> &trusted)
        : m_thread([this, port, addresses, perAddress, trusted] { run(port, addresses, perAddress, trusted); })
    {
    }
    ~TlsCrowd()
    {
        m_stop = true;
        m_thread.join();
    }
    int opened() const { return m_opened; }
    int welcomed() const { return m_welcomed; }

private:
    void run(quint16 port, int addresses, int perAddress, const QList<QSslCertificate> &trusted)
    {
        QEventLoop loop;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(trusted);
        const QByteArray ping = Message(Command::Ping).setInteger("id", 1).serialize();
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
            auto *pinger = new QTimer(socket);
            QObject::connect(pinger, &QTimer::timeout, socket, [socket, ping] { socket->write(ping); });
            pinger->start(20000);
            QObject::connect(socket, &QSslSocket::stateChanged, socket,
                             [this, socket, welcomed, source, &open, &loop](QAbstractSocket::SocketState state) {
                if (state != QAbstractSocket::UnconnectedState)
                    return;
                if (*welcomed)
                    --m_welcomed;
                *welcomed = false;
                socket->disconnect();
                socket->deleteLater();
                QTimer::singleShot(1000, &loop, [source, &open] { open(source); });
            }, Qt::QueuedConnection);
            ++m_opened;
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        };
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < perAddress; ++i)
                open(0x7f000101u + quint32(a));
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, &loop, [this, &loop] {
            if (m_stop)
                loop.quit();
        });
        stopper.start(50);
        loop.exec();
        // The sockets are children of the loop and go with it.
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::atomic<int> m_welcomed{0};
    std::thread m_thread;
};

// Processor time the process has used, in milliseconds.
qint64 cpuMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime, the 14th and 15th fields of the line.
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

} // namespace

class DescriptorLimitTest : public ServerFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void makeCertificate()
    {
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            GTEST_SKIP() << "openssl is not installed";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir.filePath("key.pem"),
                                  "-out", m_dir.filePath("cert.pem"), "-days", "2", "-subj", "/CN=localhost",
                                  "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        QFile file(m_dir.filePath("cert.pem"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_trusted = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    }

    // The program, with at most kServerFileLimit open files (soft and hard
    // unless a lower soft limit is given).
    void startProgram(ServerConfig config, int softLimit = kServerFileLimit)
    {
        config.configPath = m_dir.filePath("limited.json");
        config.tcpPort = 0;
        config.udpPort = -1;
        QString error;
        ASSERT_TRUE(config.save(&error)) << error.toStdString();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath("server.log"));
        m_process.setChildProcessModifier([softLimit] {
            const rlimit limit{rlim_t(softLimit), kServerFileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        m_process.start(QStringLiteral(QUILLMERE_SERVER_BINARY), {"--config", config.configPath, "--port", "0"});
        ASSERT_TRUE(m_process.waitForStarted(10000));
        QRegularExpressionMatch match;
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && !match.hasMatch(); QThread::msleep(50))
            match = QRegularExpression("TCP (\\d+)").match(log());
        ASSERT_TRUE(match.hasMatch()) << log().toStdString();
        m_port = quint16(match.captured(1).toUInt());
    }

    QString log() const
    {
        QFile file(m_dir.filePath("server.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Connects (over TLS when there is a certificate) from 127.0.0.200 and logs in.
    bool logsInFromElsewhere(qint64 *ms)
    {
        QElapsedTimer clock;
        clock.start();
        TestClient client;
        const QHostAddress source(QStringLiteral("127.0.0.200"));
        const bool connected = m_trusted.isEmpty() ? client.connectTo(m_port, source)
                                                   : client.connectEncrypted(m_port, m_trusted, source);
        const bool ok = connected && client.login("ann", "annpw");
        *ms = clock.elapsed();
        return ok;
    }

    QProcess m_process;
    quint16 m_port = 0;
    QList<QSslCertificate> m_trusted;
};

// More strangers than the server has descriptors, each address within its own
// limit: a login from another address gets in at once, plain and encrypted.
TEST_F(DescriptorLimitTest, ACrowdThatNeverLogsInKeepsNoLoginFromElsewhereOut)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        ServerConfig config = baseConfig();
        if (encrypted) {
            makeCertificate();
            config.certificatePath = m_dir.filePath("cert.pem");
            config.keyPath = m_dir.filePath("key.pem");
        }
        startProgram(config);
        {
            std::unique_ptr<Crowd> plainCrowd;
            std::unique_ptr<TlsCrowd> tlsCrowd;
            if (encrypted)
                tlsCrowd = std::make_unique<TlsCrowd>(m_port, kCrowdAddresses, kCrowdPerAddress, m_trusted);
            else
                plainCrowd = std::make_unique<Crowd>(m_port, kCrowdAddresses, kCrowdPerAddress);
            const auto welcomed = [&] { return encrypted ? tlsCrowd->welcomed() : plainCrowd->welcomed(); };
            const auto opened = [&] { return encrypted ? tlsCrowd->opened() : plainCrowd->opened(); };
            // Every stranger has knocked, and the server has taken what it takes.
            for (QDeadlineTimer deadline(10000); opened() < kCrowdAddresses * kCrowdPerAddress && !deadline.hasExpired();)
                QThread::msleep(50);
            int before = -1;
            for (QDeadlineTimer deadline(15000); (before != welcomed() || before == 0) && !deadline.hasExpired();) {
                before = welcomed();
                QThread::msleep(1000);
            }
            for (int i = 0; i < 3; ++i) {
                qint64 ms = 0;
                EXPECT_TRUE(logsInFromElsewhere(&ms)) << "after " << ms << " ms";
                EXPECT_LT(ms, 5000);
                std::cout << "logged in from elsewhere in " << ms << " ms with " << welcomed()
                          << " strangers welcomed" << std::endl;
            }
        }
        m_process.kill();
        m_process.waitForFinished();
    }
}

// With every descriptor in use and connections waiting, the server waits for
// one to close instead of trying again and again, and takes the next one then.
TEST_F(DescriptorLimitTest, AtTheLimitTheServerIdlesUntilADescriptorFrees)
{
    ServerConfig config = baseConfig();
    config.accounts.append(anonymousAccount(config));
    config.properties.maxLoginsPerIPAddress = 0;
    // Strangers may take all that logins leave; none is closed meanwhile.
    config.maxConnectionsNotLoggedIn = 100000;
    config.loginSeconds = 600;

    // Users take more than the room kept for logins (an eighth), so that
    // strangers reach the limit before the cap on those not logged in.
    config.maxConnectionsPerAddress = 0;
    startProgram(config);
    std::vector<std::unique_ptr<TestClient>> users;
    for (int i = 0; i < 70; ++i) {
        users.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(users.back()->connectTo(m_port)) << log().toStdString();
        ASSERT_TRUE(users.back()->login(QString(), QString()));
    }
    Crowd crowd(m_port, kCrowdAddresses, kCrowdPerAddress);
    for (QDeadlineTimer deadline(10000); crowd.opened() < kCrowdAddresses * kCrowdPerAddress && !deadline.hasExpired();)
        QThread::msleep(50);
    // The server takes strangers until its descriptors are used up, then no more.
    int welcomed = -1;
    for (QDeadlineTimer deadline(15000); welcomed != crowd.welcomed() && !deadline.hasExpired();) {
        welcomed = crowd.welcomed();
        QThread::msleep(1000);
    }
    std::cout << crowd.welcomed() << " strangers welcomed of " << crowd.opened() << std::endl;
    ASSERT_LT(crowd.welcomed(), kCrowdAddresses * kCrowdPerAddress) << "the server had room for the whole crowd";

    const qint64 pid = m_process.processId();
    const qint64 before = cpuMsOf(pid);
    QElapsedTimer window;
    window.start();
    QThread::msleep(3000);
    const qint64 used = cpuMsOf(pid) - before;
    const double share = double(used) / double(window.elapsed());
    std::cout << "at the limit the server used " << used << " ms of processor time in " << window.elapsed()
              << " ms" << std::endl;
    EXPECT_LT(share, 0.10);

    // Users who leave free descriptors, and strangers waiting are taken.
    const int waiting = crowd.welcomed();
    users.resize(users.size() - 5);
    for (QDeadlineTimer deadline(10000); crowd.welcomed() < waiting + 5 && !deadline.hasExpired();)
        QThread::msleep(50);
    EXPECT_GE(crowd.welcomed(), waiting + 5) << "accepting did not resume\n" << log().right(3000).toStdString();
}

// A service started with a low soft limit takes all that its hard limit allows.
TEST_F(DescriptorLimitTest, TheSoftLimitOfOpenFilesIsRaisedToTheHardOne)
{
    startProgram(baseConfig(), 64);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(m_process.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(limits.readAll());
    const QRegularExpressionMatch match = QRegularExpression("Max open files\\s+(\\d+)\\s+(\\d+)").match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1).toInt(), kServerFileLimit) << "soft limit";
    EXPECT_EQ(match.captured(2).toInt(), kServerFileLimit) << "hard limit";
}

#endif
