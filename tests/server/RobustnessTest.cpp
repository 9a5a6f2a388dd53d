/*
 * Puts a running server under hostile or unlucky conditions and checks that it drops or answers
 * the offending client while others are still served. Most tests follow one pattern: log clients
 * in through the fixture, send raw bytes or excessive traffic from one, then let a ping from
 * another prove the server still works. Tests that need other limits restart the server with a
 * changed baseConfig() before connecting. The burst test is different: it runs ServerCore on its
 * own thread, so the server moves only when the test processes events.
 */
#include "ServerFixture.h"

#include "core/ServerCore.h"
#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace protocol;

class RobustnessTest : public ServerFixture
{
};

namespace {

// Raw non-blocking connections, so that the test can see the system complete
// them while the server (on this very thread) accepts nothing.
struct RawConnection
{
    // -1 marks a socket not yet opened, which the clean-up skips.
    int fd = -1;
    bool connected = false;
    // What has been read so far; a line feed in it means the greeting is complete.
    QByteArray received;
};

} // namespace

// Several hundred clients at once, far more than Qt's default backlog of 50,
// while the server is too busy to accept any: the system completes and holds
// every connection, and once the server takes them each gets its greeting.
TEST_F(RobustnessTest, ABurstOfConnectionsIsHeldUntilTheServerTakesThemAndEachIsGreeted)
{
    // In place of the fixture's server, which holds the configuration file.
    m_server.reset();
    ServerConfig config = baseConfig();
    config.maxConnectionsPerAddress = 0;
    // On this thread: it accepts only while the test runs the event loop.
    ServerCore core(config);
    QString error;
    ASSERT_TRUE(core.start(&error)) << error.toStdString();

    // The system's own limit caps the backlog; a kernel of this decade allows
    // thousands, old ones 128, still well past the default.
    int burst = 400;
    // With a limit of 128 the burst shrinks to 128, with 4096 it stays at 400. Where the file
    // cannot be opened, 400 is kept.
    QFile systemLimit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (systemLimit.open(QIODevice::ReadOnly))
        burst = std::min(burst, systemLimit.readAll().trimmed().toInt());
    // A burst near the default backlog of 50 would pass without proving anything, so a very low
    // system limit fails the test here.
    ASSERT_GT(burst, 100);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(core.tcpPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<RawConnection> clients(burst);
    for (RawConnection &client : clients) {
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(client.fd, 0);
        const int started = ::connect(client.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        // A non-blocking connect normally returns at once with EINPROGRESS; its outcome is
        // collected by the poll loop below.
        ASSERT_TRUE(started == 0 || errno == EINPROGRESS) << errno;
    }
    // A failed ASSERT returns from the test body, so the sockets are closed by a guard, not by
    // code at the end. It is declared after clients and therefore runs while the vector still
    // exists.
    const auto closeAll = qScopeGuard([&] {
        for (const RawConnection &client : clients)
            if (client.fd >= 0)
                ::close(client.fd);
    });

    // Still without accepting: the system finishes every handshake.
    int connected = 0;
    // Nothing in this loop processes Qt events, so the server cannot accept. Every connection
    // completed here is held by the system alone.
    for (QDeadlineTimer deadline(20000); connected < burst && !deadline.hasExpired();) {
        // Rebuilt each round from the unfinished sockets only. A connected socket stays writable,
        // so leaving it in would make poll return at once and count it again.
        std::vector<pollfd> waiting;
        for (const RawConnection &client : clients)
            if (!client.connected)
                waiting.push_back({client.fd, POLLOUT, 0});
        ::poll(waiting.data(), waiting.size(), 100);
        for (const pollfd &entry : waiting) {
            if (!(entry.revents & POLLOUT))
                continue;
            // Writable means only that the attempt has ended, perhaps in failure; SO_ERROR tells
            // which, with 0 for success.
            int socketError = 0;
            socklen_t length = sizeof socketError;
            ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
            ASSERT_EQ(socketError, 0);
            for (RawConnection &client : clients)
                if (client.fd == entry.fd)
                    client.connected = true;
            ++connected;
        }
    }
    ASSERT_EQ(connected, burst) << "connections the system held for the server";

    // Now the server takes them: every client reads the greeting.
    int greeted = 0;
    for (QDeadlineTimer deadline(60000); greeted < burst && !deadline.hasExpired();) {
        // This is where the server gets to run: it accepts and greets during these slices of up to
        // 20 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (RawConnection &client : clients) {
            // Finished clients are skipped, so each is counted in greeted once.
            if (client.received.contains('\n'))
                continue;
            char buffer[256];
            // The sockets do not block, so with nothing to read this returns -1 and the client is
            // tried again next round, until the deadline.
            const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
            if (got > 0) {
                client.received.append(buffer, got);
                if (client.received.contains('\n'))
                    ++greeted;
            }
        }
    }
    EXPECT_EQ(greeted, burst);
    for (const RawConnection &client : clients)
        if (client.received.contains('\n')) {
            EXPECT_TRUE(client.received.startsWith("welcome ")) << client.received.constData();
        }
    core.stop();
}

TEST_F(RobustnessTest, MalformedLinesAreAnsweredAndTheConnectionStays)
{
    auto ann = loggedIn("ann", "annpw");
    // Each entry brings its own line feed, so the server sees a complete line and has something to
    // answer.
    for (const char *line : {"\n", "BAD\n", "ping id=\n", "ping s=\"open\n", "ping id=1 id=2\n", "\xff\xfe\n"}) {
        ann->sendRaw(line);
        const auto error = ann->waitFor(Event::Error);
        ASSERT_TRUE(error) << line;
        // The answer carries id 0 even for the line holding id=1 and id=2: a line that does not
        // parse yields no id to echo.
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
    // No line feed is sent, so the server has to act on the length of what it has buffered, not
    // wait for the end of the line.
    bob->sendRaw("ping id=1 pad=\"" + QByteArray(kMaxLineLength + 10, 'a'));
    EXPECT_TRUE(bob->waitForClosed());
    const auto gone = ann->waitFor(Event::UserLoggedOut);
    ASSERT_TRUE(gone);
    // Ann learns of the drop as an ordinary logout that names Bob, and her own connection is
    // unaffected.
    EXPECT_EQ(gone->integer("userId"), bob->userId());
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
}

TEST_F(RobustnessTest, AFloodingClientIsDisconnectedAndOthersAreServed)
{
    ServerConfig config = baseConfig();
    // Far below the 5000 pings sent at once: after a burst of 50, the other 4950 would need 495
    // seconds at 10 a second.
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
    // A small queue limit lets the unread output reach it within the test's loop.
    config.maxOutputQueueBytes = 64 * 1024;
    // Ann may send up to 40000 commands as fast as she can. Under ordinary rate limits she would
    // be the one disconnected, not the sink.
    config.commandBurst = 1000000;
    config.commandsPerSecond = 1000000;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    TestClient sink;
    sink.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_TRUE(sink.connectTo(m_server->tcpPort()));
    ASSERT_TRUE(sink.login("bob", "bobpw"));
    // Each status change is sent to the sink, which never reads; the kernel's
    // buffers take some megabytes before the server's own queue fills.
    Message status(Command::ChangeStatus);
    // One byte per character, so this is the longest status that stays within kMaxTextBytes and
    // fills the queue fastest.
    status.setString("statusMsg", QString(kMaxTextBytes, QChar('s')));
    bool dropped = false;
    for (int i = 0; i < 40000 && !dropped; ++i) {
        const auto reply = ann->call(status);
        ASSERT_TRUE(reply.ok());
        // Besides Ann and the sink nobody is logged in, so a logout event among those gathered
        // with her reply means the sink was dropped.
        dropped = !reply.only(Event::UserLoggedOut).isEmpty();
    }
    EXPECT_TRUE(dropped);
}

TEST_F(RobustnessTest, AbruptDisconnectsMidLineAndMidTransferLeaveOthersServed)
{
    auto ann = loggedIn("ann", "annpw");
    {
        auto bob = loggedIn("bob", "bobpw");
        // The line is left open, so the server still holds half a command when the connection goes
        // away.
        bob->sendRaw("textMessage id=5 msgType=2 message=\"trunc");
        bob->socket().abort();
    }
    const auto gone = ann->waitFor(Event::UserLoggedOut);
    ASSERT_TRUE(gone);
    {
        // The same before any login; the client is destroyed at the end of the block with its
        // command unfinished.
        auto half = connect();
        half->sendRaw("login id=1 username=\"ann\" pass");
    }
    {
        auto raw = std::make_unique<TestClient>();
        ASSERT_TRUE(raw->connectTo(m_server->tcpPort()));
        // The length is given because the data starts with a NUL byte, at which a plain string
        // literal would end.
        raw->sendRaw(QByteArray("\x00\x01\x02\xff", 4));
    }
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
    // Bob's account must be usable again after his aborted connection.
    EXPECT_TRUE(connect()->login("bob", "bobpw"));
}

TEST_F(RobustnessTest, SilentClientsTimeOutWhilePingingOnesStay)
{
    ServerConfig config = baseConfig();
    config.properties.userTimeout = 1;
    startServer(config);
    auto silent = loggedIn("ann", "annpw");
    auto pinging = loggedIn("bob", "bobpw");
    // Not logged in yet, it answers to the login deadline alone: its
    // client cannot know the user timeout before the login tells it.
    auto notYet = connect();
    QElapsedTimer clock;
    clock.start();
    bool closed = false;
    while (!closed && clock.elapsed() < 20000) {
        // Each round sends a ping and then waits at most 300 ms, which keeps this client well
        // inside the timeout while the silent one runs into it.
        ASSERT_TRUE(pinging->call(Message(Command::Ping)).ok());
        // The silent client may already have been closed while the ping was being answered, so its
        // state is looked at before waiting for the close.
        closed = silent->socket().state() == QAbstractSocket::UnconnectedState || silent->waitForClosed(300);
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(pinging->call(Message(Command::Ping)).ok());
    bool notYetClosed = false;
    // The clock runs on from the first loop, so this watches until four seconds after the start,
    // not for four more.
    while (!notYetClosed && clock.elapsed() < 4000) {
        ASSERT_TRUE(pinging->call(Message(Command::Ping)).ok());
        notYetClosed = notYet->waitForClosed(300);
    }
    EXPECT_FALSE(notYetClosed) << "a connection not logged in was timed out as a user";
    EXPECT_TRUE(notYet->login("ann", "annpw"));
}

TEST_F(RobustnessTest, ALineOfManyFieldsIsRefusedCheaplyAndTheClientStays)
{
    auto ann = loggedIn("ann", "annpw");
    QByteArray line = "ping id=5";
    // A field such as " k9999=1" takes 8 bytes, so stopping 16 short keeps the line, with its line
    // feed, under the length limit. It is thus refused for its number of fields and not dropped as
    // overlong.
    for (int i = 0; line.size() < kMaxLineLength - 16; ++i)
        line += " k" + QByteArray::number(i) + "=1";
    // All twenty lines go out before any answer is read, and each must still get its own error.
    for (int i = 0; i < 20; ++i)
        ann->sendRaw(line + "\n");
    for (int i = 0; i < 20; ++i) {
        const auto error = ann->waitFor(Event::Error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->integer("number"), Error::SyntaxError);
    }
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok());
}

TEST_F(RobustnessTest, OverlongUnreadableAndControlTextsAreRefusedAndNeverRelayed)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    // Ann has to be in the channel, otherwise a message to it could be refused for a reason other
    // than its text.
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    const QString euro = QString::fromUtf8("\xe2\x82\xac"); // three bytes
    struct Case
    {
        const char *name;
        Message command;
        bool accepted;
    };
    // These helpers fill in the other fields properly, so that a refusal can be put down to the
    // text alone.
    const auto nick = [](const QString &n) { return Message(Command::ChangeNickname).setString("nickname", n); };
    const auto text = [&](const QString &t) {
        return Message(Command::TextMessage).setInteger("msgType", MessageType::Channel)
            .setInteger("channelId", lobby).setString("message", t);
    };
    const auto channel = [&](const QString &name) {
        return Message(Command::MakeChannel).setInteger("parentId", lobby).setString("name", name);
    };
    // The limit counts UTF-8 bytes, not characters: 170 euro signs and an x are 3 * 170 + 1 = 511
    // bytes and pass, 171 signs are 513 and do not. Control characters depend on the field: a tab
    // is refused in a channel name but allowed in a message, along with line breaks.
    const Case cases[] = {
        {"30 KB nickname", nick(QString(30000, 'x')), false},
        {"nickname of 511 bytes", nick(euro.repeated(170) + "x"), true},
        {"nickname of 513 bytes", nick(euro.repeated(171)), false},
        {"escape in a nickname", nick("a\x1b[2Jb"), false},
        {"bell in a status", Message(Command::ChangeStatus).setString("statusMsg", "ring\a"), false},
        {"NUL in a channel name", channel(QString("a") + QChar(0) + "b"), false},
        {"tab in a channel name", channel("a\tb"), false},
        {"40,000-character channel name", channel(QString(40000, 'c')), false},
        {"escape in a topic", Message(Command::UpdateChannel).setInteger("channelId", lobby)
                                  .setString("topic", "x\x1b]0;owned\a"), false},
        {"C1 control in a message", text(QString("a") + QChar(0x9b) + "31m"), false},
        {"message of 600 bytes", text(QString(600, 'm')), false},
        {"message with line breaks and tabs", text("one\ntwo\tthree\r\nfour"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = ann->call(c.command);
        if (c.accepted) {
            EXPECT_TRUE(reply.ok());
        } else {
            // These lines are well formed, so the answer is InvalidParameter and not SyntaxError.
            EXPECT_EQ(reply.error(), Error::InvalidParameter);
        }
    }
    // Bytes that are not UTF-8 are not turned into replacement characters either.
    ann->sendRaw("changeNickname id=900 nickname=\"bad\xff\xfe\"\n");
    const auto invalid = ann->waitFor(Event::Error);
    ASSERT_TRUE(invalid);
    // Unlike a malformed line, this one parses, so its own id comes back. It is sent raw because a
    // QString could not carry the broken bytes.
    EXPECT_EQ(invalid->integer("id"), 900);
    EXPECT_EQ(invalid->integer("number"), Error::InvalidParameter);

    // Bob saw only what was accepted, and every line he got was short.
    const auto pinged = bob->call(Message(Command::Ping));
    // The ping is a round trip on Bob's connection, so events sent to him earlier have arrived by
    // the time it is answered.
    ASSERT_TRUE(pinged.ok());
    QStringList nicknames;
    for (const Message &m : pinged.events + bob->drain()) {
        // The refused 30000 and 40000 character texts would exceed this by far, had one been
        // relayed.
        EXPECT_LT(m.serialize().size(), 8 * 1024) << m.name().constData();
        if (m.name() == Event::UserUpdated && m.integer("userId") == ann->userId())
            nicknames.append(m.string("nickname"));
    }
    // Exactly one change reached Bob, the 511-byte nickname; a refused one passed on, even
    // shortened, would add an entry.
    EXPECT_EQ(nicknames, QStringList{euro.repeated(170) + "x"});
}
