#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QElapsedTimer>

using namespace protocol;

class RobustnessTest : public ServerFixture
{
};

TEST_F(RobustnessTest, MalformedLinesAreAnsweredAndTheConnectionStays)
{
    auto ann = loggedIn("ann", "annpw");
    for (const char *line : {"\n", "BAD\n", "ping id=\n", "ping s=\"open\n", "ping id=1 id=2\n", "\xff\xfe\n"}) {
        ann->sendRaw(line);
        const auto error = ann->waitFor(Event::Error);
        ASSERT_TRUE(error) << line;
        EXPECT_EQ(error->integer("id"), 0);
        EXPECT_EQ(error->integer("number"), Error::SyntaxError);
    }
    EXPECT_EQ(ann->call(Message("frobnicate")).error(), Error::UnknownCommand);
    // Mistyped fields fall back to defaults rather than failing.
    EXPECT_EQ(ann->call(Message(Command::Join).setString("channelId", "x")).error(), Error::ChannelNotFound);
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
}

TEST_F(RobustnessTest, AnOverlongLineDropsOnlyThatClient)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    bob->sendRaw("ping id=1 pad=\"" + QByteArray(kMaxLineLength + 10, 'a'));
    EXPECT_TRUE(bob->waitForClosed());
    const auto gone = ann->waitFor(Event::UserLoggedOut);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->integer("userId"), bob->userId());
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
}

TEST_F(RobustnessTest, AFloodingClientIsDisconnectedAndOthersAreServed)
{
    ServerConfig config = baseConfig();
    config.commandBurst = 50;
    config.commandsPerSecond = 10;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    QByteArray flood;
    for (int i = 0; i < 5000; ++i)
        flood += "ping id=" + QByteArray::number(i) + "\n";
    bob->sendRaw(flood);
    EXPECT_TRUE(bob->waitForClosed());
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
}

TEST_F(RobustnessTest, AClientThatNeverReadsIsDisconnected)
{
    ServerConfig config = baseConfig();
    config.maxOutputQueueBytes = 64 * 1024;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    TestClient sink;
    sink.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_TRUE(sink.connectTo(m_server->tcpPort()));
    ASSERT_TRUE(sink.login("bob", "bobpw"));
    // Each status change is sent to the sink, which never reads.
    Message status(Command::ChangeStatus);
    status.setString("statusMsg", QString(60000, QChar('s')));
    bool dropped = false;
    for (int i = 0; i < 2000 && !dropped; ++i) {
        const auto reply = ann->call(status);
        ASSERT_TRUE(reply.ok());
        dropped = !reply.only(Event::UserLoggedOut).isEmpty();
    }
    EXPECT_TRUE(dropped);
}

TEST_F(RobustnessTest, AbruptDisconnectsMidLineAndMidTransferLeaveOthersServed)
{
    auto ann = loggedIn("ann", "annpw");
    {
        auto bob = loggedIn("bob", "bobpw");
        bob->sendRaw("textMessage id=5 msgType=2 message=\"trunc");
        bob->socket().abort();
    }
    const auto gone = ann->waitFor(Event::UserLoggedOut);
    ASSERT_TRUE(gone);
    {
        auto half = connect();
        half->sendRaw("login id=1 username=\"ann\" pass");
    }
    {
        auto raw = std::make_unique<TestClient>();
        ASSERT_TRUE(raw->connectTo(m_server->tcpPort()));
        raw->sendRaw(QByteArray("\x00\x01\x02\xff", 4));
    }
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
    EXPECT_TRUE(connect()->login("bob", "bobpw"));
}

TEST_F(RobustnessTest, SilentClientsTimeOutWhilePingingOnesStay)
{
    ServerConfig config = baseConfig();
    config.properties.userTimeout = 1;
    startServer(config);
    auto silent = loggedIn("ann", "annpw");
    auto pinging = loggedIn("bob", "bobpw");
    QElapsedTimer clock;
    clock.start();
    bool closed = false;
    while (!closed && clock.elapsed() < 20000) {
        ASSERT_TRUE(pinging->call(Message(Command::Ping)).ok());
        closed = silent->socket().state() == QAbstractSocket::UnconnectedState || silent->waitForClosed(300);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(pinging->call(Message(Command::Ping)).ok());
}
