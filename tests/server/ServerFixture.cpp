/*
 * Gives each test a fresh server in a temporary directory, and clients connected to it. SetUp()
 * starts it from baseConfig(); a test wanting other settings alters a copy and calls startServer()
 * again before it connects, since a restart replaces the server that earlier clients were using.
 * The port is chosen at start, so connect() asks the running server for it.
 */
#include "ServerFixture.h"

#include "protocol/Protocol.h"

using namespace protocol;

void ServerFixture::SetUpTestSuite()
{
    // Qt allows one application object per process, while this runs once for every suite built on
    // the fixture.
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does, which is until the process ends.
        static int argc = 1;
        static char name[] = "server_tests";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

ServerConfig ServerFixture::baseConfig() const
{
    ServerConfig c;
    c.host = QStringLiteral("127.0.0.1");
    // Port 0 lets the system pick a free one, so parallel runs do not collide.
    c.tcpPort = 0;
    c.udpPort = 0;
    c.dataDir = m_dir.filePath(QStringLiteral("data"));
    c.configPath = m_dir.filePath(QStringLiteral("server.json"));
    c.passwordIterations = 1000;
    c.properties.name = QStringLiteral("Test server");
    // Reads c.passwordIterations by reference, so that must be set before the first account is
    // made.
    auto account = [&](const QString &name, const QString &password, qint64 type, qint64 rights) {
        ServerAccount a;
        a.account.username = name;
        a.account.userType = type;
        a.account.userRights = rights;
        a.password = PasswordHash::make(password, c.passwordIterations);
        return a;
    };
    c.accounts = {account("admin", "adminpw", UserType::Admin, UserRight::AllRights),
                  account("ann", "annpw", UserType::Default, UserRight::DefaultRights),
                  account("bob", "bobpw", UserType::Default, UserRight::DefaultRights)};
    ServerChannelConfig lobby;
    lobby.channel.path = QStringLiteral("/Lobby/");
    lobby.channel.name = QStringLiteral("Lobby");
    lobby.channel.channelType = ChannelType::Permanent;
    ServerChannelConfig secret;
    secret.channel.path = QStringLiteral("/Secret/");
    secret.channel.name = QStringLiteral("Secret");
    secret.channel.password = QStringLiteral("sesame");
    secret.channel.opPassword = QStringLiteral("opsecret");
    secret.channel.channelType = ChannelType::Permanent;
    // The channels carry no ids here; channelId() looks them up in the running server.
    c.channels = {lobby, secret};
    return c;
}

ServerAccount ServerFixture::anonymousAccount(const ServerConfig &config)
{
    ServerAccount anonymous;
    anonymous.account.userType = UserType::Default;
    anonymous.account.userRights = UserRight::DefaultRights;
    anonymous.password = PasswordHash::make(QString(), config.passwordIterations);
    return anonymous;
}

void ServerFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    startServer(baseConfig());
}

void ServerFixture::TearDown()
{
    m_server.reset();
}

void ServerFixture::startServer(const ServerConfig &config)
{
    // The old server must be gone before the new one is constructed, as both use the same data
    // directory and configuration file. Assigning alone would build the new one first.
    m_server.reset();
    m_server = std::make_unique<ConferenceServer>(config);
    QString error;
    ASSERT_TRUE(m_server->start(&error)) << error.toStdString();
    ASSERT_NE(m_server->tcpPort(), 0);
}

std::unique_ptr<TestClient> ServerFixture::connect()
{
    auto client = std::make_unique<TestClient>();
    EXPECT_TRUE(client->connectTo(m_server->tcpPort()));
    return client;
}

std::unique_ptr<TestClient> ServerFixture::loggedIn(const QString &username, const QString &password)
{
    auto client = connect();
    EXPECT_TRUE(client->login(username, password, username.toUpper())) << username.toStdString();
    return client;
}

// Reads the id from the server's own configuration, without any traffic on the client. An unknown
// path records a failure and gives 0.
qint32 ServerFixture::channelId(TestClient &, const QString &path)
{
    for (const ServerChannelConfig &c : m_server->currentConfig().channels)
        if (c.channel.path == path)
            return c.channel.channelId;
    ADD_FAILURE() << "no channel " << path.toStdString();
    return 0;
}
