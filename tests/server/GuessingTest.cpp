// What a stranger can try against passwords and places: guesses are slowed and
// then refused by address and by what is guessed, whatever the connection;
// unknown names take as long as known ones; one address cannot fill the server.
#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>

using namespace protocol;

namespace {

// Two loopback addresses let one test process appear as two separate clients, so a count kept by
// address can be told from one kept by account.
const QHostAddress kGuesser(QStringLiteral("127.0.0.2"));
const QHostAddress kOther(QStringLiteral("127.0.0.3"));

Message loginLine(const QString &username, const QString &password)
{
    return Message(Command::Login).setString("nickname", "N").setString("username", username)
        .setString("password", password);
}

} // namespace

class GuessingTest : public ServerFixture
{
protected:
    // Three failures, then refusal for lockoutSeconds; a failure delays the next try by delayMs.
    void startThrottled(int delayMs, int lockoutSeconds = 60)
    {
        ServerConfig config = baseConfig();
        // The third failure is the one that locks, so a test that still wants to get in may spend
        // at most two.
        config.properties.maxLoginAttempts = 3;
        config.properties.loginDelayMSec = delayMs;
        config.loginLockoutSeconds = lockoutSeconds;
        startServer(config);
    }
    std::unique_ptr<TestClient> from(const QHostAddress &address)
    {
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->connectTo(m_server->tcpPort(), address));
        return client;
    }
};

TEST_F(GuessingTest, FailedLoginsAreCountedAcrossConnectionsAndTheLastIsAnsweredBeforeClosing)
{
    startThrottled(0);
    // Each attempt uses a fresh connection, so a count kept per connection would never get past
    // one. The third attempt still gets the plain InvalidAccount answer, and only then is the
    // connection closed.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        auto guesser = from(kGuesser);
        EXPECT_EQ(guesser->call(loginLine("ann", "guess")).error(), Error::InvalidAccount);
        if (attempt == 3) {
            EXPECT_TRUE(guesser->waitForClosed());
        }
    }
    // Now even the right password is refused, from that address and for that account.
    EXPECT_EQ(from(kGuesser)->call(loginLine("bob", "bobpw")).error(), Error::TooManyAttempts);
    // This address has not failed yet, so only ann's own three failures can refuse it. The bob
    // login that follows from the same address shows that the address itself is still free.
    EXPECT_EQ(from(kOther)->call(loginLine("ann", "annpw")).error(), Error::TooManyAttempts);
    // Others are not held up.
    EXPECT_TRUE(from(kOther)->login("bob", "bobpw"));
}

TEST_F(GuessingTest, RefusalEndsAfterTheLockout)
{
    startThrottled(0, 1);
    for (int attempt = 0; attempt < 3; ++attempt)
        from(kGuesser)->call(loginLine("ann", "guess"));
    // Shows that the lockout has really begun; otherwise the loop below could succeed at once and
    // prove nothing about its end.
    EXPECT_EQ(from(kGuesser)->call(loginLine("ann", "annpw")).error(), Error::TooManyAttempts);
    bool in = false;
    QDeadlineTimer deadline(20000);
    // Polling copes with slow machines where a fixed sleep would not. The tries follow each other
    // without a pause, so a refusal that started the one-second lockout again would keep the loop
    // failing until its deadline.
    while (!in && !deadline.hasExpired())
        in = from(kGuesser)->login("ann", "annpw");
    EXPECT_TRUE(in);
}

TEST_F(GuessingTest, AFailureDelaysTheNextAttemptOfThatAddressOrAccount)
{
    startThrottled(400);
    auto guesser = from(kGuesser);
    ASSERT_EQ(guesser->call(loginLine("ann", "guess")).error(), Error::InvalidAccount);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(guesser->call(loginLine("ann", "guess2")).error(), Error::InvalidAccount);
    // The clock starts only when the first answer has arrived, when part of the 400 ms may already
    // have passed, so the bound sits a little lower.
    EXPECT_GE(clock.elapsed(), 350);
    // The account is delayed from elsewhere too, and the right password still works.
    clock.restart();
    // Two failures are on record, one short of the limit of three, so this login is slowed but not
    // refused.
    EXPECT_TRUE(from(kOther)->login("ann", "annpw"));
    EXPECT_GE(clock.elapsed(), 300);
}

TEST_F(GuessingTest, ChannelAndOperatorPasswordsAreThrottledLikeLogins)
{
    startThrottled(300);
    auto admin = loggedIn("admin", "adminpw");
    // The id is looked up once but also used after the restarts in the loop, so it relies on
    // baseConfig() giving this channel the same id each time.
    const qint32 secret = channelId(*admin, "/Secret/");
    struct Case
    {
        const char *name;
        Message wrong;
        Message right;
        int wrongError;
    };
    const Case cases[] = {
        {"channel password", Message(Command::Join).setInteger("channelId", secret).setString("password", "x"),
         Message(Command::Join).setInteger("channelId", secret).setString("password", "sesame"),
         Error::IncorrectChannelPassword},
        {"operator password",
         Message(Command::ChannelOp).setInteger("channelId", secret).setInteger("makeOperator", 1)
             .setString("opPassword", "x"),
         Message(Command::ChannelOp).setInteger("channelId", secret).setInteger("makeOperator", 1)
             .setString("opPassword", "opsecret"),
         Error::IncorrectOperatorPassword},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same address and account, so a fresh server is needed: the first
        // case's three failures would otherwise refuse the second from its start.
        startThrottled(300);
        auto guesser = from(kGuesser);
        ASSERT_TRUE(guesser->login("ann", "annpw"));
        // The user id is known only after login, so it cannot stand in the table. The message is
        // taken by value, which leaves the const table entry unchanged for its next use.
        const auto withMe = [&](Message m) { return m.setInteger("userId", guesser->userId()); };
        ASSERT_EQ(guesser->call(withMe(c.wrong)).error(), c.wrongError);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(guesser->call(withMe(c.wrong)).error(), c.wrongError);
        EXPECT_GE(clock.elapsed(), 250) << "no delay after a wrong password";
        // This third failure reaches the limit, so even the right password is refused next.
        ASSERT_EQ(guesser->call(withMe(c.wrong)).error(), c.wrongError);
        EXPECT_EQ(guesser->call(withMe(c.right)).error(), Error::TooManyAttempts);
        // The session itself goes on.
        EXPECT_TRUE(guesser->call(Message(Command::Ping)).ok());
    }
}

TEST_F(GuessingTest, AnUnknownNameTakesAsLongAsAWrongPassword)
{
    ServerConfig config = baseConfig();
    // With the limit and the delay both at 0, the ten wrong logins below all get InvalidAccount,
    // and the times hold no throttle delay.
    config.properties.maxLoginAttempts = 0;
    config.properties.loginDelayMSec = 0;
    config.passwordIterations = 400000;
    // The hash is made again with the raised iteration count, so that checking it outweighs
    // network noise. The index must be that of ann in baseConfig().
    config.accounts[1].password = PasswordHash::make("annpw", config.passwordIterations);
    startServer(config);
    const auto medianMs = [&](const QString &username) {
        std::vector<qint64> times;
        for (int i = 0; i < 5; ++i) {
            auto client = connect();
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(client->call(loginLine(username, "wrong")).error(), Error::InvalidAccount);
            times.push_back(clock.elapsed());
        }
        std::sort(times.begin(), times.end());
        // The middle of five sorted times ignores a single slow run: 40, 41, 42, 43 and 300 give
        // 42.
        return times[times.size() / 2];
    };
    const qint64 known = medianMs("ann");
    const qint64 unknown = medianMs("nobody");
    // A ratio holds on fast and slow machines alike. With known at 90 ms, an unknown name fails
    // the test at 30 ms and passes at 31 ms.
    EXPECT_GT(unknown * 3, known) << "unknown " << unknown << " ms, known " << known << " ms";
}

TEST_F(GuessingTest, OneAddressCannotTakeEveryPlaceOnTheServer)
{
    // On unless configured otherwise.
    EXPECT_GT(ServerConfig().maxConnectionsPerAddress, 0);
    EXPECT_GT(ServerConfig().properties.maxLoginsPerIPAddress, 0);

    ServerConfig config = baseConfig();
    // The two limits differ so that each is met separately: the third login fails while four
    // connections are open, and the fifth connection fails before any login.
    config.maxConnectionsPerAddress = 4;
    config.properties.maxLoginsPerIPAddress = 2;
    config.accounts.append(anonymousAccount(config));
    startServer(config);

    // The clients stay here until the test ends, so that all four connections count at the same
    // time.
    std::vector<std::unique_ptr<TestClient>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(from(kGuesser));
    EXPECT_TRUE(held[0]->login("", ""));
    EXPECT_TRUE(held[1]->login("", ""));
    EXPECT_EQ(held[2]->call(loginLine("", "")).error(), Error::ServerFull);

    // Connected by hand because from() expects connectTo() to succeed. Here the TCP connection
    // opens, and the refusal then arrives as an Error event without any request being sent.
    TestClient fifth;
    ASSERT_TRUE(fifth.socket().bind(kGuesser));
    fifth.socket().connectToHost(QHostAddress::LocalHost, m_server->tcpPort());
    ASSERT_TRUE(fifth.socket().waitForConnected(TestClient::kWaitMs));
    const auto refused = fifth.waitFor(Event::Error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->integer("number"), Error::ServerFull);
    EXPECT_TRUE(fifth.waitForClosed());

    // A real user elsewhere still gets in.
    auto other = from(kOther);
    EXPECT_TRUE(other->login("ann", "annpw"));
}
