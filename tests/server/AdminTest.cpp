/*
 * Drives a running server through an administrator's session and checks what becomes of accounts,
 * bans, the saved configuration and the user timeout. Each test sends commands over client
 * connections and then judges them by their effects: a fresh login, a listing, the file on disk or
 * the captured log. Steps within a test build on the state the earlier ones left, so their order
 * matters. Tests that need another configuration start a server with it through the fixture and
 * log in again.
 */
#include "LogCapture.h"
#include "ServerFixture.h"

#include "protocol/Protocol.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>


using namespace protocol;

// The tests count on what the base configuration brings: the accounts admin, ann and bob, and the
// channels /Lobby/ and /Secret/. Changing that set shifts expectations here, such as the number of
// listed rows.
class AdminTest : public ServerFixture
{
protected:
    // One command both creates and edits an account, and the username decides which. An empty
    // password means "keep the stored one" for an existing account, but an empty password for a
    // new one.
    Message account(const QString &name, const QString &password, const QString &note)
    {
        Message m(Command::NewAccount);
        m.setString("username", name).setString("password", password).setInteger("userType", UserType::Default)
            .setInteger("userRights", UserRight::DefaultRights).setString("note", note);
        return m;
    }
    // The count is far above what a test creates, so one call returns the whole list. A failed
    // call is recorded without ending the test, and the caller's size check then catches the
    // missing rows.
    QList<Message> listAccounts(TestClient &admin)
    {
        const auto reply = admin.call(Message(Command::ListAccounts).setInteger("index", 0).setInteger("count", 100000));
        EXPECT_TRUE(reply.ok());
        return reply.only(Event::AccountRow);
    }
};

TEST_F(AdminTest, CreatingAnExistingAccountUpdatesItInPlace)
{
    auto admin = loggedIn("admin", "adminpw");
    ASSERT_TRUE(admin->call(account("eve", "evepw", "first")).ok());
    // Empty password: the note changes, the password stays.
    ASSERT_TRUE(admin->call(account("eve", "", "second")).ok());
    const QList<Message> rows = listAccounts(*admin);
    // Three accounts from the base configuration plus eve. Had the second call added a row instead
    // of editing the first, there would be five.
    ASSERT_EQ(rows.size(), 4);
    int eves = 0;
    for (const Message &row : rows) {
        EXPECT_EQ(row.name(), Event::AccountRow);
        EXPECT_FALSE(row.has("password"));
        if (row.string("username") == "eve") {
            ++eves;
            EXPECT_EQ(row.string("note"), "second");
        }
    }
    EXPECT_EQ(eves, 1);
    // The edit with an empty password must not have replaced the old one, so evepw still opens a
    // session.
    EXPECT_TRUE(connect()->login("eve", "evepw"));

    ASSERT_TRUE(admin->call(account("eve", "newpw", "third")).ok());
    EXPECT_FALSE(connect()->login("eve", "evepw"));
    EXPECT_TRUE(connect()->login("eve", "newpw"));
}

TEST_F(AdminTest, ARecreatedAccountDoesNotInheritTheDeletedPassword)
{
    auto admin = loggedIn("admin", "adminpw");
    // Directly after the delete, on the same connection: nothing of the old secret survives.
    ASSERT_TRUE(admin->call(Message(Command::DeleteAccount).setString("username", "ann")).ok());
    ASSERT_TRUE(admin->call(account("ann", "", "recreated")).ok());
    // Without a clean break at the delete, the empty password would count as "unchanged" and annpw
    // would work again. The login with an empty password below shows that the account is really
    // new.
    EXPECT_FALSE(connect()->login("ann", "annpw"));
    EXPECT_TRUE(connect()->login("ann", ""));

    // Nor under a new name.
    ASSERT_TRUE(admin->call(Message(Command::DeleteAccount).setString("username", "bob")).ok());
    ASSERT_TRUE(admin->call(account("bobby", "", "")).ok());
    EXPECT_FALSE(connect()->login("bobby", "bobpw"));
    EXPECT_FALSE(connect()->login("bob", "bobpw"));

    // A failed delete changes nothing either.
    EXPECT_EQ(admin->call(Message(Command::DeleteAccount).setString("username", "nobody")).error(),
              Error::AccountNotFound);
    // The name was never an account, so this creates one. The failed delete before it must leave
    // nothing behind that alters the result.
    ASSERT_TRUE(admin->call(account("nobody", "", "")).ok());
    EXPECT_TRUE(connect()->login("nobody", ""));
}

TEST_F(AdminTest, SavedConfigurationHoldsOnlyPasswordHashes)
{
    auto admin = loggedIn("admin", "adminpw");
    ASSERT_TRUE(admin->call(account("eve", "plain-secret-1", "")).ok());
    // An in-place edit without a password keeps the stored hash through the save.
    ASSERT_TRUE(admin->call(account("eve", "", "edited")).ok());
    ASSERT_TRUE(admin->call(Message(Command::SaveConfig)).ok());
    QFile file(m_dir.filePath("server.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // One password set by command and two from the base configuration, so both ways into the file
    // are covered.
    for (const char *secret : {"plain-secret-1", "adminpw", "annpw"})
        EXPECT_FALSE(text.contains(secret)) << secret;
    EXPECT_TRUE(text.contains("passwordHash"));

    // The saved file starts a server that knows the same passwords.
    QString error;
    auto reloaded = ServerConfig::loadFile(m_dir.filePath("server.json"), &error);
    ASSERT_TRUE(reloaded) << error.toStdString();
    // Port 0 lets the system pick a free port, so the reloaded server cannot collide with one
    // still in use.
    reloaded->tcpPort = 0;
    reloaded->udpPort = 0;
    admin.reset();
    startServer(*reloaded);
    EXPECT_TRUE(connect()->login("eve", "plain-secret-1"));
    EXPECT_FALSE(connect()->login("eve", "wrong"));
    EXPECT_FALSE(connect()->login("eve", ""));
}


TEST_F(AdminTest, NoPasswordReachesTheLog)
{
    // Must be in place before the failed login, since that entry later proves that the capture
    // works at all.
    LogCapture log;
    EXPECT_FALSE(connect()->login("ann", "wrong-secret-1"));
    auto admin = loggedIn("admin", "adminpw");
    ASSERT_TRUE(admin->call(account("eve", "account-secret-2", "")).ok());
    ASSERT_TRUE(admin->call(account("eve", "account-secret-3", "")).ok());
    auto ann = loggedIn("ann", "annpw");
    const qint32 secret = channelId(*ann, "/Secret/");
    EXPECT_EQ(ann->call(Message(Command::Join).setInteger("channelId", secret).setString("password", "channel-secret-4"))
                  .error(),
              Error::IncorrectChannelPassword);
    EXPECT_EQ(ann->call(Message(Command::ChannelOp).setInteger("userId", ann->userId()).setInteger("channelId", secret)
                            .setInteger("makeOperator", 1).setString("opPassword", "op-secret-5"))
                  .error(),
              Error::IncorrectOperatorPassword);
    ASSERT_TRUE(admin->call(Message(Command::SaveConfig)).ok());
    // A broken line that carries a password, then a connection dropped for an overlong one.
    auto broken = connect();
    // The nickname's quote is never closed, so the line cannot be parsed. The server answers with
    // an error and keeps the connection, which the overlong line below then uses.
    broken->sendRaw("login username=\"ann\" password=\"broken-secret-6\" nickname=\"unterminated\n");
    EXPECT_TRUE(broken->waitFor(Event::Error).has_value());
    broken->sendRaw("login password=\"overlong-secret-7" + QByteArray(70000, 'x') + "\n");
    EXPECT_TRUE(broken->waitForClosed());
    admin.reset();
    ann.reset();
    // Everything the server had to say is in once it has stopped.
    m_server->stop();

    const QString text = log.text();
    // The log is really captured: the failed login is in it.
    EXPECT_TRUE(text.contains("failed login")) << text.toStdString();
    // Besides the secrets sent above, the list holds two this test never sends, sesame and
    // opsecret, so a server logging the expected password on a mismatch would be caught too.
    for (const char *secretText : {"wrong-secret-1", "account-secret-2", "account-secret-3", "channel-secret-4",
                                   "op-secret-5", "broken-secret-6", "overlong-secret-7", "annpw", "adminpw",
                                   "sesame", "opsecret"})
        EXPECT_FALSE(text.contains(secretText)) << secretText;
}

TEST_F(AdminTest, TheSavedConfigurationIsReadableByItsOwnerOnly)
{
    // The file is there beforehand and readable by group and others, so a save that merely kept
    // the existing permissions would fail the test.
    const QString path = m_dir.filePath("server.json");
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("{}");
    existing.close();
    ASSERT_TRUE(existing.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                        | QFileDevice::ReadOther));
    auto admin = loggedIn("admin", "adminpw");
    ASSERT_TRUE(admin->call(Message(Command::SaveConfig)).ok());
    // Masks out the owner's bits and compares with the empty set: 0600 gives nothing and passes,
    // while 0644 leaves the two read bits and fails.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                               | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("sesame")); // what the restriction is for
}

TEST_F(AdminTest, PlainPasswordsInAHandWrittenFileAreHashedAtLoad)
{
    const QByteArray json = R"({"tcpPort": 0, "udpPort": 0, "host": "127.0.0.1", "passwordIterations": 1000,
        "accounts": [{"username": "demo", "password": "hand-written", "userType": 2}],
        "channels": [{"path": "/Room/", "topic": "t"}]})";
    const QString path = m_dir.filePath("hand.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    QString error;
    auto config = ServerConfig::loadFile(path, &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->accounts.size(), 1);
    // After loading, the plain text is gone from the account record and only the verifiable form
    // beside it remains.
    EXPECT_TRUE(config->accounts[0].account.password.isEmpty());
    EXPECT_TRUE(config->accounts[0].password.verify("hand-written"));
    startServer(*config);
    auto demo = loggedIn("demo", "hand-written");
    ASSERT_TRUE(demo->call(Message(Command::SaveConfig)).ok());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This also proves that the save went to this very file: it still held the plain password
    // until then.
    EXPECT_FALSE(file.readAll().contains("hand-written"));
}

TEST_F(AdminTest, BansRefuseLoginsAndJoinsUntilLifted)
{
    auto admin = loggedIn("admin", "adminpw");
    auto ann = loggedIn("ann", "annpw");
    Message banUser(Command::BanUser);
    // The ban is asked for by user id, but it is the username that gets recorded, so it also holds
    // for ann's later connections.
    banUser.setInteger("userId", ann->userId()).setInteger("banTypes", BanType::Username);
    ASSERT_TRUE(admin->call(banUser).ok());
    auto annAgain = connect();
    EXPECT_EQ(annAgain->call(Message(Command::Login).setString("username", "ann").setString("password", "annpw")).error(),
              Error::Banned);
    EXPECT_TRUE(connect()->login("bob", "bobpw"));

    const auto list = admin->call(Message(Command::ListBans).setInteger("channelId", 0).setInteger("count", 100000));
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.only(Event::BanRow).size(), 1);
    const BanRecord row = BanRecord::readFrom(list.only(Event::BanRow)[0]);
    EXPECT_EQ(row.username, "ann");
    EXPECT_EQ(row.owner, "admin");
    EXPECT_FALSE(row.banTime.isEmpty());

    Message unban(Command::Unban);
    // The listed row is sent back as it came, so the fields the server lists must be enough for it
    // to find the same ban again. The repeated unban finds nothing, which shows that the first
    // removed it.
    row.writeTo(unban);
    ASSERT_TRUE(admin->call(unban).ok());
    EXPECT_EQ(admin->call(unban).error(), Error::BanNotFound);
    EXPECT_TRUE(connect()->login("ann", "annpw"));

    // An IP ban catches everybody from that address but the banner's own session.
    Message ipBan(Command::Ban);
    ipBan.setString("ipAddress", "127.0.0.1").setInteger("banTypes", BanType::IpAddress);
    ASSERT_TRUE(admin->call(ipBan).ok());
    auto bob = connect();
    EXPECT_EQ(bob->call(Message(Command::Login).setString("username", "bob").setString("password", "bobpw")).error(),
              Error::Banned);

    // A channel ban only closes that channel.
    ASSERT_TRUE(admin->call(Message(Command::Unban).setString("ipAddress", "127.0.0.1")).ok());
    // Ann's first session is still used here: the bans above refused new logins but did not end
    // it.
    const qint32 lobby = channelId(*ann, "/Lobby/");
    Message channelBan(Command::Ban);
    channelBan.setString("username", "ann").setString("channelPath", "/Lobby/").setInteger("banTypes", BanType::Channel);
    ASSERT_TRUE(admin->call(channelBan).ok());
    EXPECT_EQ(ann->call(Message(Command::Join).setInteger("channelId", lobby)).error(), Error::Banned);
    EXPECT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", channelId(*ann, "/Secret/"))
                              .setString("password", "sesame")).ok());
}

// A user timeout shorter than clients can keep (they ping at a third of it,
// and the server looks once a second) is raised to 2 s, whether the file or
// a command asks for it, and the log says so; none and longer ones stay.
TEST_F(AdminTest, AUserTimeoutNoClientCanKeepIsRaised)
{
    struct Case
    {
        const char *name;
        qint32 asked;
        // The value expected to be in force afterwards; where it differs from the one asked for,
        // the log must say so.
        qint32 kept;
    };
    const Case cases[] = {
        {"one second", 1, 2},
        {"none", 0, 0},
        {"two seconds", 2, 2},
        {"an hour", 3600, 3600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool raised = c.asked != c.kept;
        {
            // The inner scope ends this capture before the second one starts, so a notice from
            // loading cannot pass for one from the command.
            LogCapture log;
            ServerConfig config = baseConfig();
            config.properties.userTimeout = c.asked;
            startServer(config);
            EXPECT_EQ(m_server->currentConfig().properties.userTimeout, c.kept) << "from the file";
            EXPECT_EQ(log.text().contains("shorter than clients can keep"), raised) << log.text().toStdString();
        }
        auto admin = loggedIn("admin", "adminpw");
        // Moves the timeout away from the value under test first. In the first case the server
        // already holds 2 from the file, and a command that did nothing would otherwise look
        // right.
        ASSERT_TRUE(admin->call(Message(Command::UpdateServer).setInteger("userTimeout", 60)).ok());
        LogCapture log;
        const auto reply = admin->call(Message(Command::UpdateServer).setInteger("userTimeout", c.asked));
        ASSERT_TRUE(reply.ok());
        ASSERT_EQ(reply.only(Event::ServerUpdated).size(), 1);
        EXPECT_EQ(reply.only(Event::ServerUpdated).first().integer("userTimeout"), c.kept) << "from a command";
        EXPECT_EQ(log.text().contains("shorter than clients can keep"), raised) << log.text().toStdString();
    }
}

// A lowered user timeout applies once the old one has passed since the
// change: a session quiet since before it is not dropped before it could
// hear of it; afterwards the new one holds.
TEST_F(AdminTest, ALoweredUserTimeoutLeavesSessionsTheOldOneToHearOfIt)
{
    ServerConfig config = baseConfig();
    // Well above the 6 s that ann stays quiet, so the old timeout alone would not drop her during
    // the sleeps.
    config.properties.userTimeout = 10;
    startServer(config);
    auto admin = loggedIn("admin", "adminpw");
    auto ann = loggedIn("ann", "annpw");
    ASSERT_TRUE(ann->call(Message(Command::Ping)).ok());
    QThread::msleep(3000);
    QElapsedTimer sinceChange;
    // Started before the command is sent, so the measured time includes the call itself and is
    // never shorter than the time since the change.
    sinceChange.start();
    ASSERT_TRUE(admin->call(Message(Command::UpdateServer).setInteger("userTimeout", 2)).ok());
    QThread::msleep(3000);
    // Quiet for 6 s by now, 3 s since the change.
    EXPECT_TRUE(ann->call(Message(Command::Ping)).ok()) << "dropped before she could hear of the change";
    // Ann sends nothing after her ping, about 3 s after the change. Under the new timeout alone
    // she would be dropped about 5 s after it; with the old one honoured it takes about 10 s.
    EXPECT_TRUE(ann->waitForClosed(20000)) << "the new timeout never applied";
    // One second below the old timeout of 10 s leaves room for timing, yet is clearly above the 5
    // s or so of a timeout applied at once.
    EXPECT_GE(sinceChange.elapsed(), 9000) << "dropped before the old timeout had passed since the change";
}
