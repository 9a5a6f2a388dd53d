#include "ServerFixture.h"

#include "core/ServerCore.h"
#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace protocol;

class TlsTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            GTEST_SKIP() << "openssl is not installed";
        m_cert = m_dir.filePath("cert.pem");
        m_key = m_dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key, "-out", m_cert,
                                  "-days", "2", "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        ServerConfig config = baseConfig();
        config.certificatePath = m_cert;
        config.keyPath = m_key;
        startServer(config);
    }

    QList<QSslCertificate> trusted() const
    {
        QFile file(m_cert);
        return file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                              : QList<QSslCertificate>{};
    }

    QString m_cert;
    QString m_key;
};

TEST_F(TlsTest, TrustingClientLogsInOverTls)
{
    TestClient client;
    ASSERT_TRUE(client.connectEncrypted(m_server->tcpPort(), trusted()));
    EXPECT_TRUE(client.socket().isEncrypted());
    const auto reply = client.call(Message(Command::Login).setString("username", "ann").setString("password", "annpw"));
    ASSERT_TRUE(reply.ok());
    // The voice key travels only inside TLS.
    EXPECT_EQ(QByteArray::fromHex(reply.only(Event::LoggedIn).value(0).string("voiceKey").toLatin1()).size(), 32);
    EXPECT_TRUE(client.call(Message(Command::Ping)).ok());
}

TEST_F(TlsTest, ClientThatDoesNotTrustTheCertificateIsRefused)
{
    TestClient untrusting;
    EXPECT_FALSE(untrusting.connectEncrypted(m_server->tcpPort(), {}));
    EXPECT_FALSE(untrusting.socket().isEncrypted());
    EXPECT_FALSE(untrusting.socket().sslHandshakeErrors().isEmpty());

    // A plain client gets no welcome from a TLS listener.
    TestClient plain;
    EXPECT_FALSE(plain.connectTo(m_server->tcpPort()));

    // Neither disturbed the server.
    TestClient client;
    ASSERT_TRUE(client.connectEncrypted(m_server->tcpPort(), trusted()));
    EXPECT_TRUE(client.login("bob", "bobpw"));
}

TEST_F(TlsTest, FileTransfersRunOverTls)
{
    TestClient session;
    ASSERT_TRUE(session.connectEncrypted(m_server->tcpPort(), trusted()));
    ASSERT_TRUE(session.login("ann", "annpw"));
    const qint32 lobby = channelId(session, "/Lobby/");
    ASSERT_TRUE(session.call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    QByteArray data(600 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 253);

    auto ready = session.call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", "big.bin")
                                  .setInteger("fileSize", data.size()));
    ASSERT_TRUE(ready.ok());
    {
        TestClient up;
        ASSERT_TRUE(up.connectEncrypted(m_server->tcpPort(), trusted()));
        up.send(Message(Command::Transfer).setString("token", ready.only(Event::TransferReady).value(0).string("token")));
        ASSERT_TRUE(up.waitFor(Event::TransferStart));
        up.sendRaw(data);
        EXPECT_TRUE(up.waitFor(Event::TransferDone));
    }
    const auto added = session.waitFor(Event::FileAdded);
    ASSERT_TRUE(added);

    ready = session.call(Message(Command::Download).setInteger("channelId", lobby)
                             .setInteger("fileId", added->integer("fileId")));
    ASSERT_TRUE(ready.ok());
    TestClient down;
    ASSERT_TRUE(down.connectEncrypted(m_server->tcpPort(), trusted()));
    down.send(Message(Command::Transfer).setString("token", ready.only(Event::TransferReady).value(0).string("token")));
    ASSERT_TRUE(down.waitFor(Event::TransferStart));
    const QByteArray got = down.readRaw(data.size());
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

TEST_F(TlsTest, OnlyForwardSecretAeadSuitesAreOffered)
{
    struct Case
    {
        const char *cipher;
        bool accepted;
    };
    const Case cases[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"ECDHE-RSA-AES128-SHA", false}, // CBC with SHA-1
        {"AES128-GCM-SHA256", false},    // no forward secrecy
        {"AES256-SHA", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cipher);
        const QSslCipher cipher(QString::fromLatin1(c.cipher));
        if (cipher.isNull()) {
            ADD_FAILURE() << "this TLS library lacks the suite";
            continue;
        }
        TestClient client;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setCaCertificates(trusted());
        config.setProtocol(QSsl::TlsV1_2);
        config.setCiphers({cipher});
        client.socket().setSslConfiguration(config);
        client.socket().setPeerVerifyName(QStringLiteral("localhost"));
        client.socket().connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->tcpPort());
        EXPECT_EQ(client.socket().waitForEncrypted(TestClient::kWaitMs), c.accepted);
    }
    EXPECT_TRUE(isOfferedTlsCipher(QStringLiteral("TLS_AES_256_GCM_SHA384")));
}

namespace {

// Runs this thread's event loop until `done` or the deadline; the server's
// one-second tick wakes it at least that often.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired();) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// A plain TCP connection that the system completes whether or not the server takes it.
int rawConnection(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Connections that never finish a TLS handshake, because they hang up or say
// nothing, keep no one else out, however many come at once.
TEST_F(TlsTest, ConnectionsThatNeverFinishAHandshakeKeepNoOneOut)
{
    m_server.reset();
    ServerConfig config = baseConfig();
    config.certificatePath = m_cert;
    config.keyPath = m_key;
    config.maxConnectionsPerAddress = 0;
    // On this thread: it takes connections only while the test runs the event
    // loop, so that all of them wait for it at once.
    ServerCore core(config);
    QString error;
    ASSERT_TRUE(core.start(&error)) << error.toStdString();

    const auto welcomed = [&] {
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(trusted());
        socket.setSslConfiguration(tls);
        socket.setPeerVerifyName(QStringLiteral("localhost"));
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), core.tcpPort());
        return runUntil([&] { return socket.canReadLine(); }, 30000) && socket.readLine().startsWith("welcome ");
    };

    // More than Qt takes into the handshake at a time (30); all hang up before
    // the server gets to them.
    for (int i = 0; i < 40; ++i) {
        const int fd = rawConnection(core.tcpPort());
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(welcomed()) << "a client after those that hung up";

    // One that says nothing is hung up on.
    const int silent = rawConnection(core.tcpPort());
    ASSERT_GE(silent, 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    EXPECT_TRUE(runUntil([silent] {
        pollfd entry{silent, POLLIN, 0};
        char byte;
        return ::poll(&entry, 1, 0) == 1 && ::recv(silent, &byte, 1, MSG_DONTWAIT) <= 0;
    }, 30000)) << "a connection that never starts its handshake";
    EXPECT_TRUE(welcomed());
    core.stop();
}

namespace {

// Keeps `count` TCP connections to the server open from 127.0.0.1 without ever
// starting a handshake, and replaces each one the server closes at once.
class Stranger
{
public:
    Stranger(quint16 port, int count) : m_thread([this, port, count] { run(port, count); }) {}
    ~Stranger()
    {
        m_stop = true;
        m_thread.join();
    }
    int opened() const { return m_opened; }

private:
    void run(quint16 port, int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto open = [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            ++m_opened;
            return fd;
        };
        std::vector<pollfd> entries(count);
        for (pollfd &entry : entries)
            entry = {open(), POLLIN, 0};
        while (!m_stop) {
            if (::poll(entries.data(), entries.size(), 50) <= 0)
                continue;
            for (pollfd &entry : entries) {
                if (entry.revents == 0)
                    continue;
                ::close(entry.fd);
                entry = {open(), POLLIN, 0};
            }
        }
        for (const pollfd &entry : entries)
            ::close(entry.fd);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

} // namespace

// One stranger cannot keep everyone out of an encrypted server: the limit per
// address holds from the moment a connection is accepted, before its
// handshake, and a handshake not done in time is dropped.
TEST_F(TlsTest, AStrangersSilentConnectionsKeepNoOneFromAnotherAddressOut)
{
    const ServerConfig config = m_server->currentConfig();
    ASSERT_EQ(config.maxConnectionsPerAddress, 32);
    // A user of the stranger's address who was in before stays served.
    TestClient neighbour;
    ASSERT_TRUE(neighbour.connectEncrypted(m_server->tcpPort(), trusted()));
    ASSERT_TRUE(neighbour.login("ann", "annpw"));

    Stranger stranger(m_server->tcpPort(), 300);
    // Under way: a server that turns its connections away has it open far more than it keeps.
    for (QDeadlineTimer deadline(5000); stranger.opened() < 1000 && !deadline.hasExpired();)
        QThread::msleep(20);
    std::cout << "the stranger opened " << stranger.opened() << " connections" << std::endl;

    // A connection from a third address that never starts its handshake is dropped in time.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000003);
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr *>(&source), sizeof source), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_server->tcpPort());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr *>(&server), sizeof server), 0);
    QElapsedTimer silentFor;
    silentFor.start();

    // Clients from another address are welcomed well within the SDK's connect deadline (15 s).
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QElapsedTimer clock;
        clock.start();
        TestClient client;
        ASSERT_TRUE(client.connectEncrypted(m_server->tcpPort(), trusted(), QHostAddress("127.0.0.2")))
            << "no welcome after " << clock.elapsed() << " ms";
        EXPECT_LT(clock.elapsed(), 15000);
        std::cout << "welcomed from 127.0.0.2 after " << clock.elapsed() << " ms during the flood" << std::endl;
        EXPECT_TRUE(client.login("bob", "bobpw"));
    }
    EXPECT_TRUE(neighbour.call(Message(Command::Ping)).ok());

    pollfd entry{silent, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, int(qMax<qint64>(0, (config.tlsHandshakeSeconds + 10) * 1000 - silentFor.elapsed()))), 1)
        << "still open after " << silentFor.elapsed() << " ms";
    char byte;
    EXPECT_LE(::recv(silent, &byte, 1, MSG_DONTWAIT), 0);
    std::cout << "a silent connection was dropped after " << silentFor.elapsed() << " ms" << std::endl;
}

// Past its limit, an address's next connection is closed at once and told
// nothing: there is no handshake to say anything in, and plain words would
// only confuse a TLS client.
TEST_F(TlsTest, AConnectionPastItsAddressesLimitIsClosedAtOnceAndToldNothing)
{
    ServerConfig config = m_server->currentConfig();
    config.maxConnectionsPerAddress = 3;
    // Only the limit can close the next one in time.
    config.tlsHandshakeSeconds = 120;
    startServer(config);
    std::vector<std::unique_ptr<TestClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(held.back()->connectEncrypted(m_server->tcpPort(), trusted(), QHostAddress("127.0.0.2"))) << i;
    }

    const int next = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeNext = qScopeGuard([next] { ::close(next); });
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000002);
    ASSERT_EQ(::bind(next, reinterpret_cast<const sockaddr *>(&source), sizeof source), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_server->tcpPort());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(next, reinterpret_cast<const sockaddr *>(&server), sizeof server), 0);
    pollfd entry{next, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 15000), 1) << "the connection past the limit is still open";
    char bytes[256];
    const ssize_t got = ::recv(next, bytes, sizeof bytes, MSG_DONTWAIT);
    EXPECT_LE(got, 0) << "it was told: " << std::string(bytes, size_t(qMax<ssize_t>(0, got)));

    // Another address is still served, and so is this one once one of its connections goes.
    TestClient other;
    ASSERT_TRUE(other.connectEncrypted(m_server->tcpPort(), trusted(), QHostAddress("127.0.0.3")));
    EXPECT_TRUE(other.login("bob", "bobpw"));
    held.pop_back();
    bool welcomed = false;
    for (QDeadlineTimer deadline(15000); !welcomed && !deadline.hasExpired(); QThread::msleep(100)) {
        TestClient again;
        welcomed = again.connectEncrypted(m_server->tcpPort(), trusted(), QHostAddress("127.0.0.2"));
    }
    EXPECT_TRUE(welcomed);
}
