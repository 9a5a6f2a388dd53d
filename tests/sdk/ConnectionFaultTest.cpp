/*
 * Puts client sessions through stopped servers, silent and slow paths, garbage, floods and TLS,
 * and checks which events, flags and ids the client then shows. TestServer carries real logins,
 * with a TcpRelay in front where the path's timing matters, while ScriptedServer sends fixed
 * bytes. The connection's flags change as soon as it ends, but its events wait in a queue until
 * they are taken. Several checks depend on that gap: the test either takes the loss's event first
 * or polls the flags and leaves the queue as it is.
 */
#include "ScriptedServer.h"
#include "SdkClient.h"
#include "TestServer.h"
#include "support/TcpRelay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Waits until the instance's connection has ended (flags back to none).
bool waitUntilClosed(TTInstance *tt)
{
    // Polls the flags and takes no event, because the callers go on to check what is still queued
    // after the connection has ended.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (TT_GetFlags(tt) == TT_FLAG_CLOSED)
            return true;
        QThread::msleep(20);
    }
    return false;
}

TEST(ConnectionFaultTest, StoppingTheServerEndsTheSessionWithConnectionLost)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    server.stop();
    // Taking this event is what clears the own user id, so it has to come before the check for 0
    // below. Until then the id of the lost session can still be read.
    EXPECT_TRUE(alice.waitFor(TT_EVENT_CON_LOST).has_value());
    EXPECT_EQ(TT_GetFlags(alice.tt()), UINT32(TT_FLAG_CLOSED));
    EXPECT_EQ(TT_GetMyUserID(alice.tt()), 0);
    // A command that was sent gives a positive id; without a connection the result is below 1.
    EXPECT_LT(TT_DoChangeNickname(alice.tt(), "x"), 1);
}

// The owner takes the user back to that channel once it has connected again.
TEST(ConnectionFaultTest, TheChannelOfALostSessionStaysReadableUntilTheInstanceConnectsOrDisconnects)
{
    // Each case names the one step that must clear the remembered channel. An ASSERT inside a
    // lambda leaves only that lambda, so a failed connect is recorded and the rest of the round
    // still runs.
    const struct
    {
        const char *name;
        std::function<void(SdkClient &, quint16 port)> then;
    } cases[] = {
        {"disconnected", [](SdkClient &client, quint16) { TT_Disconnect(client.tt()); }},
        {"connected again", [](SdkClient &client, quint16 port) { ASSERT_EQ(client.connect(port), TT_EVENT_CON_SUCCESS); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        SdkClient alice;
        ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
        ASSERT_TRUE(alice.join("/Secret/", "pw"));
        const INT32 secret = TT_GetChannelIDFromPath(alice.tt(), "/Secret/");
        ASSERT_GT(secret, 0);
        server.stop();
        ASSERT_TRUE(alice.waitFor(TT_EVENT_CON_LOST).has_value());
        // Once the loss is taken, the user id is gone but the channel id stays. It can only be
        // read: joining that channel without a connection fails.
        EXPECT_EQ(TT_GetMyChannelID(alice.tt()), secret);
        EXPECT_EQ(TT_GetMyUserID(alice.tt()), 0);
        EXPECT_LT(TT_DoJoinChannelByID(alice.tt(), secret, "pw"), 1);

        // The first server has stopped, so a second one is there to be connected to. The client
        // connects without logging in and is in no channel yet, so the id must be 0 in both cases.
        TestServer again;
        ASSERT_TRUE(again.start(&error)) << error.toStdString();
        c.then(alice, again.port());
        EXPECT_EQ(TT_GetMyChannelID(alice.tt()), 0);
    }
}

// Events queued before a lost connection still name their senders: the lost
// session's users and the own id stay readable until the loss's event is
// taken, then go.
TEST(ConnectionFaultTest, TheUsersOfALostSessionStayReadableUntilItsLossIsTaken)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SdkClient alice;
    SdkClient bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw", QStringLiteral("Alice")));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw", QStringLiteral("Bob")));
    const INT32 aliceId = alice.myId();
    const INT32 bobId = bob.myId();
    TextMessage text;
    std::memset(&text, 0, sizeof text);
    text.nMsgType = MSGTYPE_USER;
    text.nFromUserID = bobId;
    text.nToUserID = aliceId;
    std::strcpy(text.szMessage, "just before the loss");
    ASSERT_TRUE(bob.succeeds(TT_DoTextMessage(bob.tt(), &text)));
    // Applied after the message: once Alice reads the new name, the message is queued.
    ASSERT_TRUE(bob.succeeds(TT_DoChangeNickname(bob.tt(), "Robert")));
    // TT_GetUser reads the client's state and takes no event, so the text message is left in
    // Alice's queue until after the loss.
    QDeadlineTimer renamed(SdkClient::kWaitMs);
    User user;
    while (!(TT_GetUser(alice.tt(), bobId, &user) && QByteArray(user.szNickname) == "Robert") && !renamed.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(renamed.hasExpired());

    server.stop();
    // Waiting for TT_EVENT_CON_LOST here would drop the very users that the next checks read, so
    // the flags are watched instead.
    ASSERT_TRUE(waitUntilClosed(alice.tt()));
    EXPECT_EQ(TT_GetMyUserID(alice.tt()), aliceId);
    const std::optional<TTMessage> message = alice.waitFor(TT_EVENT_USER_TEXTMSG);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->textmessage.nFromUserID, bobId);
    // Cleared, so that the name checked below can only come from this call and not from the
    // polling loop above.
    std::memset(&user, 0, sizeof user);
    EXPECT_TRUE(TT_GetUser(alice.tt(), bobId, &user));
    EXPECT_STREQ(user.szNickname, "Robert");
    EXPECT_EQ(TT_GetMyUserID(alice.tt()), aliceId);
    EXPECT_LT(TT_DoChangeNickname(alice.tt(), "x"), 1) << "nothing can be sent";

    // The turning point: the same two calls that still answered above must find neither Bob nor
    // the own id once this event is taken.
    ASSERT_TRUE(alice.waitFor(TT_EVENT_CON_LOST).has_value());
    EXPECT_FALSE(TT_GetUser(alice.tt(), bobId, &user));
    EXPECT_EQ(TT_GetMyUserID(alice.tt()), 0);
}

// A path that goes silent without closing (the relay passes nothing more and
// closes nothing) is given up after four ping intervals of silence, 12 to 15 s
// after it went silent, far inside the server's 60 s user timeout.
TEST(ConnectionFaultTest, ASilentPathIsGivenUpWithinItsBound)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    TcpRelay relay(server.port());
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(relay.port(), "alice", "alicepw"));
    ASSERT_TRUE(alice.join("/Lobby/"));
    const INT32 lobby = TT_GetMyChannelID(alice.tt());

    // Called after the login and the join, so that only the established connection goes silent and
    // the clock starts with the silence.
    relay.stallExisting();
    QElapsedTimer silent;
    silent.start();
    // Waits far longer than the bound, so that a loss that comes too late fails the upper limit
    // below, with its measured time, rather than as a missing event.
    ASSERT_TRUE(alice.waitFor(TT_EVENT_CON_LOST, {}, 45000).has_value()) << "still connected after 45 s";
    // Not before the ping intervals have passed (timers may fire a little
    // early); the upper bound leaves room for a busy machine, but not for
    // twice as many intervals (24 to 27 s).
    EXPECT_GE(silent.elapsed(), 9000);
    // Four intervals that take 12 to 15 s make an interval of 3 s. The lower limit of 9 s is thus
    // three intervals, and 21 s lies between the latest right end, 15 s, and the earliest end
    // after twice as many, 24 s.
    EXPECT_LE(silent.elapsed(), 21000);
    EXPECT_EQ(TT_GetFlags(alice.tt()), UINT32(TT_FLAG_CLOSED));
    EXPECT_EQ(TT_GetMyChannelID(alice.tt()), lobby);
}

// Answers that take 7 s to come back, more than two ping intervals, still
// keep the session: only a path that answers nothing is given up.
TEST(ConnectionFaultTest, ASlowButLivingPathKeepsTheSession)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    TcpRelay relay(server.port());
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(relay.port(), "alice", "alicepw"));

    // The delay holds for each direction, so an answer takes 2 x 3.5 = 7 s. It starts after the
    // login, which therefore runs at full speed.
    relay.delayExisting(3500);
    const INT32 command = TT_DoChangeNickname(alice.tt(), "Slow Alice");
    ASSERT_GT(command, 0);
    // A silent path would be given up after 15 s at the latest; 24 s without a loss goes well past
    // that and spans three full round trips of 7 s.
    EXPECT_FALSE(alice.waitFor(TT_EVENT_CON_LOST, {}, 24000).has_value());
    const std::optional<TTMessage> answer = alice.answer(command, 10000);
    ASSERT_TRUE(answer.has_value()) << "no answer over the slow path";
    EXPECT_EQ(answer->nEvent, TT_EVENT_CMD_SUCCESS);
    ClientStatistics statistics{};
    ASSERT_TRUE(TT_GetClientStatistics(alice.tt(), &statistics));
    // One second under the 7 s round trip, to leave room for timers that fire early.
    EXPECT_GE(statistics.nTcpPingTimeMs, 6000) << "the path was slow";
    EXPECT_NE(TT_GetFlags(alice.tt()) & TT_FLAG_AUTHORIZED, 0u);
}

// A path so slow that a ping's answer takes longer than the silence that is
// given up (8 s each way), while other users' news keep coming over it: what
// is heard from the server keeps the session, not only the answers to pings.
TEST(ConnectionFaultTest, WhatIsHeardFromTheServerKeepsASessionWhosePingsAreSlowerThanTheBound)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    TcpRelay relay(server.port());
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(relay.port(), "alice", "alicepw"));
    SdkClient bob;
    // Bob goes straight to the server, so his changes are made at once and only their way to Alice
    // is slow.
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));

    // A ping's answer now takes 16 s, more than the 12 to 15 s of silence that end a session.
    // Bob's first news arrive after about 8 s, still inside that bound, and more follow every half
    // second.
    relay.delayExisting(8000);
    QElapsedTimer clock;
    clock.start();
    bool lost = false;
    // Bob's status, changed every half second, reaches alice all the time.
    for (int i = 0; !lost && clock.elapsed() < 21000; ++i) {
        ASSERT_GT(TT_DoChangeStatus(bob.tt(), 0, QStringLiteral("news %1").arg(i).toUtf8().constData()), 0);
        bob.drain();
        lost = alice.waitFor(TT_EVENT_CON_LOST, {}, 500).has_value();
    }
    EXPECT_FALSE(lost) << "given up after " << clock.elapsed() << " ms";
    EXPECT_NE(TT_GetFlags(alice.tt()) & TT_FLAG_AUTHORIZED, 0u);
}

TEST(ConnectionFaultTest, NothingListeningFailsTheConnect)
{
    quint16 port = 0;
    {
        // Takes a port that the system has free and gives it back at the closing brace, so the
        // connect below finds nobody listening there.
        ScriptedServer probe("");
        port = probe.port();
    }
    SdkClient client;
    EXPECT_EQ(client.connect(port), TT_EVENT_CON_FAILED);
    // An empty host is refused by the call itself, through its return value.
    EXPECT_FALSE(TT_Connect(client.tt(), "", 10333, 10333, 0, 0, FALSE));
}

// One greeting and how it must end. Where close is false the server keeps its side open, so the
// client has to end the connection by itself.
struct GarbageCase
{
    const char *name;
    QByteArray greeting;
    bool close;
    int expected; // 20: the connect fails; 30: the session is lost after it was made
};

class GarbageServerTest : public ::testing::TestWithParam<GarbageCase>
{
};

TEST_P(GarbageServerTest, EndsTheConnectionWithoutHarm)
{
    const GarbageCase &c = GetParam();
    ScriptedServer server(c.greeting, {}, c.close);
    SdkClient client;
    const int first = client.connect(server.port());
    // A connect that fails has no session to lose, so a loss is awaited only after a connect that
    // succeeded. Either way the flags must end at closed.
    if (c.expected == TT_EVENT_CON_FAILED) {
        EXPECT_EQ(first, TT_EVENT_CON_FAILED);
    } else {
        ASSERT_EQ(first, TT_EVENT_CON_SUCCESS);
        EXPECT_TRUE(client.waitFor(TT_EVENT_CON_LOST).has_value());
    }
    EXPECT_EQ(TT_GetFlags(client.tt()), UINT32(TT_FLAG_CLOSED));
}

// The first three never send a welcome line, so the connect itself fails; the last three send one,
// and what follows ends the session. The binary case gives its length, 8 bytes for the welcome
// line and 5 after it, because a plain C string would stop at the zero byte. The case names become
// part of the test names, where only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GarbageServerTest,
    ::testing::Values(
        GarbageCase{"httpInsteadOfWelcome", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", false, 20},
        GarbageCase{"oversizedBeforeWelcome", QByteArray(70000, 'x'), false, 20},
        GarbageCase{"closedBeforeWelcome", "", true, 20},
        GarbageCase{"malformedAfterWelcome", "welcome\nuserJoined userId=\"7\n", false, 30},
        GarbageCase{"binaryAfterWelcome", QByteArray("welcome\n\x00\xff\xfe\x01\n", 13), false, 30},
        GarbageCase{"truncatedThenClosed", "welcome\nuserJoined userId=3 nickname=\"Ha", true, 30}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConnectionFaultTest, AnOverlongLineOrOneWithTooManyFieldsIsDroppedAndTheSessionGoesOn)
{
    // Comes to 301 fields: userId and k0 to k299.
    QByteArray manyFields = "userUpdated userId=3";
    for (int i = 0; i < 300; ++i)
        manyFields += " k" + QByteArray::number(i) + "=1";
    const QByteArray text = "textMessage msgType=2 fromUserId=1 channelId=1 message=\"still here\"\n";
    // Behind the welcome come a line of 70000 bytes, a good message, the line with 301 fields and
    // the good message again. Each bad line is thus followed by a good one, and each round below
    // takes one such pair.
    ScriptedServer server("welcome protocolVersion=1\n" + QByteArray(70000, 'a') + "\n" + text + manyFields + "\n"
                          + text);
    SdkClient client;
    ASSERT_EQ(client.connect(server.port()), TT_EVENT_CON_SUCCESS);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto dropped = client.waitFor(TT_EVENT_INTERNAL_ERROR);
        ASSERT_TRUE(dropped.has_value());
        EXPECT_EQ(dropped->clienterrormsg.nErrorNo, TT_INTERR_SERVER_LINE_DROPPED);
        const auto after = client.waitFor(TT_EVENT_USER_TEXTMSG);
        ASSERT_TRUE(after.has_value());
        EXPECT_STREQ(after->textmessage.szMessage, "still here");
    }
    // Compared with the whole mask and not just with zero, so that every bit of TT_FLAG_CONNECTED
    // has to be set.
    EXPECT_EQ(TT_GetFlags(client.tt()) & TT_FLAG_CONNECTED, UINT32(TT_FLAG_CONNECTED));
    // With a timeout of 0 this looks only at what has been queued already.
    EXPECT_FALSE(client.waitFor(TT_EVENT_CON_LOST, {}, 0).has_value());
}

TEST(ConnectionFaultTest, AFloodOverflowsTheQueueWithOneReportAndKeepsTheLoss)
{
    // 5000 messages more than the queue has room for, so it overflows however the lines are split
    // into reads.
    QByteArray flood = "welcome protocolVersion=1\n";
    const QByteArray line = "textMessage msgType=2 fromUserId=1 channelId=1 message=\"flood\"\n";
    for (int i = 0; i < TT_MESSAGE_QUEUE_CAPACITY + 5000; ++i)
        flood += line;
    ScriptedServer server(flood, {}, true);
    SdkClient client;
    // Calls the library directly, since the helper's connect returns the first event and so would
    // take it out of the queue that is counted below.
    ASSERT_TRUE(TT_Connect(client.tt(), "127.0.0.1", server.port(), server.port(), 0, 0, FALSE));
    // Read nothing until every line was handled, so the queue must overflow.
    ASSERT_TRUE(waitUntilClosed(client.tt()));

    std::vector<int> events;
    TTMessage m;
    // The connection has ended, so a timeout of 0 is enough and the first failed read means that
    // the queue is empty.
    while (TT_GetMessage(client.tt(), &m, 0))
        events.push_back(m.nEvent);
    ASSERT_GE(events.size(), size_t(TT_MESSAGE_QUEUE_CAPACITY));
    EXPECT_EQ(events.front(), TT_EVENT_CON_SUCCESS);
    // The connect's success fills one place and the messages the rest. With room for 1000 that
    // would be 1 + 999, then one report of the overflow and the loss, which are both kept beyond
    // the capacity: 1002 events.
    EXPECT_EQ(std::count(events.begin(), events.end(), int(TT_EVENT_USER_TEXTMSG)), TT_MESSAGE_QUEUE_CAPACITY - 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), int(TT_EVENT_INTERNAL_ERROR)), 1);
    EXPECT_EQ(events.back(), TT_EVENT_CON_LOST);
    EXPECT_EQ(events[events.size() - 2], TT_EVENT_INTERNAL_ERROR);
}

// Starts a server with a fresh certificate for each test. Members are destroyed in reverse order,
// so the server goes before the folder that holds its certificate and key.
class TlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestServer::Tls tls;
        QString error;
        ASSERT_TRUE(TestServer::makeTlsCertificate(dir.path(), &tls, &error)) << error.toStdString();
        certificate = tls.certificatePath;
        key = tls.keyPath;
        server = std::make_unique<TestServer>(tls);
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }
    // The variable belongs to the whole process; left set, it would change which certificates
    // later tests trust.
    void TearDown() override { qunsetenv("QUILLMERE_SDK_CA_FILE"); }

    QTemporaryDir dir;
    QString certificate;
    QString key;
    std::unique_ptr<TestServer> server;
};

TEST_F(TlsTest, ATrustedCertificateCarriesTheSessionAndItsTransfers)
{
    // Names the server's own certificate as a trusted one, and is set before the client is
    // created.
    qputenv("QUILLMERE_SDK_CA_FILE", certificate.toLocal8Bit());
    SdkClient alice;
    ASSERT_EQ(alice.connect(server->port(), true), TT_EVENT_CON_SUCCESS);
    EXPECT_NE(TT_GetFlags(alice.tt()) & TT_FLAG_ENCRYPTED, 0u);
    ASSERT_TRUE(alice.login("alice", "alicepw"));
    ASSERT_TRUE(alice.join("/Lobby/"));

    const QString path = QDir(dir.path()).filePath("note.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("over TLS");
    // Closing writes the buffered bytes to disk, which must happen before the client opens the
    // file to send it.
    file.close();
    ASSERT_GT(TT_DoSendFile(alice.tt(), TT_GetMyChannelID(alice.tt()), path.toUtf8().constData()), 0);
    // Events that report progress carry the active status; the filter passes over them to the one
    // that tells the end.
    const std::optional<TTMessage> end = alice.waitFor(TT_EVENT_FILETRANSFER, [](const TTMessage &m) {
        return m.filetransfer.nStatus != FILETRANSFER_ACTIVE;
    });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->filetransfer.nStatus, FILETRANSFER_FINISHED);
}

TEST_F(TlsTest, AnUntrustedCertificateIsRefused)
{
    // Also removes a value inherited from the environment the tests were started in, which could
    // make the certificate trusted. The refusal then has an event of its own, apart from a plain
    // failure to connect.
    qunsetenv("QUILLMERE_SDK_CA_FILE");
    SdkClient client;
    EXPECT_EQ(client.connect(server->port(), true), TT_EVENT_CON_CRYPT_ERROR);
    EXPECT_EQ(TT_GetFlags(client.tt()), UINT32(TT_FLAG_CLOSED));
}

} // namespace
