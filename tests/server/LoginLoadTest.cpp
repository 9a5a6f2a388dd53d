// Password checks under load: they never hold up the server's event thread,
// one connection or one address cannot take every check, and the server stops
// at once whatever is in flight.
#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

using namespace protocol;

namespace {

Message loginLine(const QString &username, const QString &password, qint64 id)
{
    Message m(Command::Login);
    m.setInteger("id", id).setString("nickname", "N").setString("username", username).setString("password", password);
    return m;
}

// Answers (ok or error) read so far, without waiting long.
int answersSoFar(TestClient &client, QList<Message> &seen)
{
    seen += client.drain();
    int n = 0;
    for (const Message &m : seen)
        n += m.name() == Event::Ok || m.name() == Event::Error;
    return n;
}

} // namespace

class LoginLoadTest : public ServerFixture
{
protected:
    // An account whose check costs real time (tens to hundreds of milliseconds).
    ServerConfig configWithSlowAccount(int iterations)
    {
        ServerConfig config = baseConfig();
        // The checks themselves are measured here, not the throttle on guessing.
        config.properties.maxLoginAttempts = 0;
        config.properties.loginDelayMSec = 0;
        // Nor the login deadline: under the sanitizers a queue of these checks
        // outlasts it, and the connection would be dropped for it.
        config.loginSeconds = 600;
        ServerAccount slow;
        slow.account.username = QStringLiteral("slow");
        slow.account.userType = UserType::Default;
        slow.account.userRights = UserRight::DefaultRights;
        slow.password = PasswordHash::make(QStringLiteral("slowpw"), iterations);
        config.accounts.append(slow);
        return config;
    }
};

TEST_F(LoginLoadTest, LoginLinesOnOneConnectionDoNotStallOtherUsers)
{
    startServer(configWithSlowAccount(400000));
    auto ann = loggedIn("ann", "annpw");
    auto flooder = connect();
    constexpr int kLines = 10;
    QByteArray flood;
    for (int i = 1; i <= kLines; ++i)
        flood += loginLine("slow", "wrong", i).serialize();
    QElapsedTimer clock;
    clock.start();
    flooder->sendRaw(flood);

    // Ann keeps pinging until every login of the flood is answered.
    qint64 slowestPing = 0;
    QList<Message> seen;
    while (answersSoFar(*flooder, seen) < kLines && clock.elapsed() < 120000) {
        QElapsedTimer ping;
        ping.start();
        ASSERT_TRUE(ann->call(Message(Command::Ping)).ok());
        slowestPing = qMax(slowestPing, ping.elapsed());
    }
    const qint64 floodMs = clock.elapsed();
    ASSERT_EQ(answersSoFar(*flooder, seen), kLines);
    for (const Message &m : seen) {
        if (m.name() == Event::Error) {
            EXPECT_EQ(m.integer("number"), Error::InvalidAccount);
        }
    }
    // Checked on the event thread, a ping waits for the whole flood.
    EXPECT_LT(slowestPing * 3, floodMs) << "slowest ping " << slowestPing << " ms of " << floodMs << " ms";
    // And the connection's answers still came in order.
    qint64 lastId = 0;
    for (const Message &m : seen) {
        EXPECT_GT(m.integer("id"), lastId);
        lastId = m.integer("id");
    }
}

TEST_F(LoginLoadTest, OneAddressCannotTakeEveryPasswordCheck)
{
    ServerConfig config = configWithSlowAccount(2000000);
    config.passwordCheckThreads = 2;
    config.loginChecksPerAddress = 1;
    startServer(config);

    // A busy address: four connections, each with a costly check.
    std::vector<std::unique_ptr<TestClient>> busy;
    for (int i = 0; i < 4; ++i) {
        auto client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->connectTo(m_server->tcpPort(), QHostAddress(QStringLiteral("127.0.0.2"))));
        client->send(loginLine("slow", "slowpw", 1));
        busy.push_back(std::move(client));
    }
    // The other address connects and waits for its welcome only now, so the
    // busy address's logins reach the server first.
    TestClient other;
    ASSERT_TRUE(other.connectTo(m_server->tcpPort(), QHostAddress(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(other.login("ann", "annpw"));
    int busyAnswers = 0;
    for (auto &client : busy) {
        QList<Message> seen;
        busyAnswers += answersSoFar(*client, seen);
    }
    EXPECT_EQ(busyAnswers, 0) << "the other address waited behind the busy one";

    // The busy address is still served, one check after another.
    for (auto &client : busy) {
        const auto answer = client->waitFor(Event::Ok, 120000);
        EXPECT_TRUE(answer.has_value());
    }
}

#ifdef QUILLMERE_SERVER_BINARY
TEST_F(LoginLoadTest, TheServerStopsAtOnceOnSigtermDuringALoginStorm)
{
    // The slow account in a file of its own, for the real program.
    ServerConfig config = configWithSlowAccount(1000000);
    config.configPath = m_dir.filePath("storm.json");
    config.tcpPort = 0;
    config.udpPort = -1;
    QString error;
    ASSERT_TRUE(config.save(&error)) << error.toStdString();

    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // Stopping at once abandons the password checks in flight with their
    // threads' library state; in a sanitizer build the leak check at exit would
    // report that abandoned state and turn a prompt stop into a failed one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("LSAN_OPTIONS")) || environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
            environment.value(QStringLiteral("LSAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(QUILLMERE_SERVER_BINARY), {"--config", config.configPath, "--port", "0"});
    ASSERT_TRUE(server.waitForStarted(10000));
    QRegularExpressionMatch match;
    QByteArray banner;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && !(match = QRegularExpression("TCP port (\\d+)").match(banner)).hasMatch()) {
        server.waitForReadyRead(200);
        banner += server.readAllStandardOutput();
    }
    ASSERT_TRUE(match.hasMatch()) << banner.toStdString();
    const quint16 port = quint16(match.captured(1).toUInt());

    // Every connection sends a long run of costly logins in one go.
    std::vector<std::unique_ptr<TestClient>> storm;
    for (int c = 0; c < 8; ++c) {
        storm.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(storm.back()->connectTo(port));
    }
    QByteArray lines;
    for (int i = 1; i <= 50; ++i)
        lines += loginLine("slow", "wrong", i).serialize();
    for (auto &client : storm)
        client->sendRaw(lines);
    // Once one answer is out, the server is in the thick of it.
    ASSERT_TRUE(storm[0]->waitFor(Event::Error, 60000));

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(server.processId()), SIGTERM);
    const bool stopped = server.waitForFinished(5000);
    EXPECT_TRUE(stopped) << "still running " << clock.elapsed() << " ms after SIGTERM";
    if (!stopped) {
        server.kill();
        server.waitForFinished();
    }
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}
#endif
