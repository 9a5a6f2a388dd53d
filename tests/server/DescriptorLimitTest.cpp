// The real program under a small limit of open files, with a crowd of
// strangers from many addresses who connect and never log in: logins from
// elsewhere still get in, and the server idles while connections wait.
#include "Crowd.h"
#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <memory>

#ifdef QUILLMERE_SERVER_BINARY

using namespace protocol;

namespace {

// The server's descriptors; the crowd holds more connections than that.
constexpr int kServerFileLimit = 256;
constexpr int kCrowdAddresses = 10;
constexpr int kCrowdPerAddress = 32; // the per-address limit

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
    // unless lower limits are given).
    void startProgram(ServerConfig config, int softLimit = kServerFileLimit, int hardLimit = kServerFileLimit)
    {
        config.configPath = m_dir.filePath("limited.json");
        config.tcpPort = 0;
        config.udpPort = -1;
        QString error;
        ASSERT_TRUE(config.save(&error)) << error.toStdString();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath("server.log"));
        m_process.setChildProcessModifier([softLimit, hardLimit] {
            const rlimit limit{rlim_t(softLimit), rlim_t(hardLimit)};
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
                tlsCrowd = std::make_unique<TlsCrowd>(m_port, CrowdShape(kCrowdAddresses, kCrowdPerAddress), m_trusted);
            else
                plainCrowd = std::make_unique<Crowd>(m_port, CrowdShape(kCrowdAddresses, kCrowdPerAddress));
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
    Crowd crowd(m_port, CrowdShape(kCrowdAddresses, kCrowdPerAddress));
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

// Strangers from more addresses than the server has descriptors, each
// connection opened again the moment it is closed: the server reaches its
// limit again each time a descriptor frees, thousands of times a second, and
// says so about once a second.
TEST_F(DescriptorLimitTest, ACrowdThatKeepsTheServerAtItsLimitAddsLittleToTheLog)
{
    startProgram(baseConfig(), 64, 64);
    CrowdShape shape(300, 1);
    shape.reopenMs = 0;
    shape.pingMs = 0;
    Crowd crowd(m_port, shape);
    QThread::msleep(1000);
    const qint64 before = log().toUtf8().size();
    const qint64 openedBefore = crowd.opened();
    QElapsedTimer window;
    window.start();
    QThread::msleep(4000);
    const qint64 bytes = log().toUtf8().size() - before;
    const qint64 opened = crowd.opened() - openedBefore;
    crowd.stop();
    std::cout << opened << " connections in " << window.elapsed() << " ms added " << bytes << " bytes to the log"
              << std::endl;
    EXPECT_GT(opened, 300 * 10);
    EXPECT_TRUE(log().contains(QLatin1String("no descriptors left"))) << log().right(3000).toStdString();
    EXPECT_LT(bytes * 1000 / window.elapsed(), 10 * 1024) << log().right(3000).toStdString();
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
