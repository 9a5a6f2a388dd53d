/*
 * Tests password storage on two levels: the Keychain functions, which address an item by service
 * and account, and ServerPasswordStore above them, which holds a server and a channel password per
 * identifier and remembers what it has found. A store's own answer may come from that memory, so
 * tests confirm it by reading the keychain directly or by asking a second store. Failures come
 * from a scoped hook that answers chosen operations in place of the backend. Tests that store
 * items use a service name of their own, which keeps their items apart.
 */
#include "platform/Keychain.h"
#include "settings/ServerPasswordStore.h"
#include "ServersTestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

using Kind = ServerPasswordStore::Kind;
using servers_test::ensureApplication;
using servers_test::uniqueService;

namespace {

// What the Secret Service itself holds for a service and account, asked through
// the desktop's own tool, so nothing can hide in a fallback file.
QStringList secretsInKeyring(const QString &service, const QString &account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), service,
                QStringLiteral("user"), account});
    // Also covers a tool that cannot be started. The returned text equals no expected secret, so
    // the comparison fails and shows the reason instead of an empty list that could pass for
    // "nothing stored".
    if (!tool.waitForFinished(30000))
        return {QStringLiteral("<secret-tool did not finish>")};
    QStringList secrets;
    const QString output = QString::fromUtf8(tool.readAllStandardOutput());
    // The tool prints several lines for an item, of which the secret's line is picked out; its
    // prefix is 9 characters long. Two items under one account would give two entries here, which
    // is how a test notices a duplicate.
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("secret = ")))
            secrets << line.mid(9);
    }
    return secrets;
}

// A new fixture object is made for each test, so service and identifier are fresh every time. The
// members build on one another: store needs service and account needs id, so their order of
// declaration matters. The account repeats the form the store uses, upper case without braces,
// which lets tests reach the store's items through Keychain.
class ServerPasswordStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    const QString service = uniqueService();
    ServerPasswordStore store{service};
    const QUuid id = QUuid::createUuid();
    const QString account = id.toString(QUuid::WithoutBraces).toUpper();
};

} // namespace

TEST(Keychain, ReportsFoundNotFoundAndRemoval)
{
    ensureApplication();
    const QString service = uniqueService();
    EXPECT_EQ(Keychain::read(service, QStringLiteral("acct")).status, Keychain::Status::NotFound);
    ASSERT_TRUE(Keychain::writeText(service, QStringLiteral("acct"), QStringLiteral("één")).ok());
    const Keychain::Result read = Keychain::read(service, QStringLiteral("acct"));
    ASSERT_TRUE(read.ok());
    // Text is kept as UTF-8, so these 3 characters come back as 5 bytes.
    EXPECT_EQ(read.data, QStringLiteral("één").toUtf8());
    ASSERT_TRUE(Keychain::writeText(service, QStringLiteral("acct"), QStringLiteral("new")).ok());
    EXPECT_EQ(Keychain::read(service, QStringLiteral("acct")).data, QByteArray("new"));
    // Replaced in place: one item, in the real keyring.
    EXPECT_EQ(secretsInKeyring(service, QStringLiteral("acct")), QStringList{QStringLiteral("new")});
    EXPECT_EQ(Keychain::read(service, QStringLiteral("other")).status, Keychain::Status::NotFound);
    EXPECT_TRUE(Keychain::remove(service, QStringLiteral("acct")).ok());
    // The item is already gone. Whether that is reported as success or as not found is left open;
    // it just must not count as an error.
    EXPECT_NE(Keychain::remove(service, QStringLiteral("acct")).status, Keychain::Status::Error);
    EXPECT_EQ(Keychain::read(service, QStringLiteral("acct")).status, Keychain::Status::NotFound);
}

TEST(Keychain, TestHookAnswersInPlaceOfTheBackendOnlyWhileItLives)
{
    ensureApplication();
    const QString service = uniqueService();
    const QString account = QStringLiteral("acct");
    // Declared outside the hook's scope, because the hook fills it by reference and the list is
    // checked after the hook is gone.
    QList<Keychain::Operation> seen;
    {
        // A result returned from the hook stands in for the backend's answer, while nullopt passes
        // the call on. Here writes fail, and reads and removals go through.
        Keychain::ScopedTestHook hook([&](Keychain::Operation operation, const QString &, const QString &)
                                          -> std::optional<Keychain::Result> {
            seen << operation;
            if (operation == Keychain::Operation::Write)
                return Keychain::testFailure(7, QStringLiteral("Locked"));
            return std::nullopt;
        });
        const Keychain::Result failed = Keychain::writeText(service, account, QStringLiteral("never"));
        EXPECT_EQ(failed.status, Keychain::Status::Error);
        EXPECT_EQ(failed.errorCode, 7);
        EXPECT_EQ(failed.errorText, QStringLiteral("Locked"));
        // Writing text and writing raw data must both reach the hook as the same Write operation.
        EXPECT_EQ(Keychain::writeData(service, account, "never").status, Keychain::Status::Error);
        // Calls the hook lets through reach the real keyring, which got nothing.
        EXPECT_EQ(Keychain::read(service, account).status, Keychain::Status::NotFound);
        EXPECT_NE(Keychain::remove(service, account).status, Keychain::Status::Error);
    }
    // The exact list shows that each of the four calls asked the hook once, in order: the two
    // writes, the read and the removal.
    EXPECT_EQ(seen, (QList<Keychain::Operation>{Keychain::Operation::Write, Keychain::Operation::Write,
                                                Keychain::Operation::Read, Keychain::Operation::Remove}));
    // The same write that failed above now succeeds, so the hook's answers ended with its scope.
    ASSERT_TRUE(Keychain::writeText(service, account, QStringLiteral("stored")).ok());
    EXPECT_EQ(Keychain::read(service, account).data, QByteArray("stored"));
    EXPECT_TRUE(Keychain::remove(service, account).ok());
}

// Each case fails one kind of keychain call, the way a locked keyring does, and
// lets every other call through to the real keyring.
TEST_F(ServerPasswordStoreTest, FailedChangeKeepsTheOldPasswordReadable)
{
    // The change is handed to setStoredPassword as it is. An empty string and nullopt both mean
    // that no password is wanted, so those two cases fail on Remove, and the one with new text
    // fails on Write.
    struct Case
    {
        const char *name;
        Keychain::Operation failing;
        std::optional<QString> change;
    };
    const Case cases[] = {
        {"replace", Keychain::Operation::Write, QStringLiteral("new")},
        {"clear", Keychain::Operation::Remove, QString()},
        {"remove", Keychain::Operation::Remove, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the hook exists, as the replace case would otherwise fail its own
        // preparation. It also gives every case the same starting point.
        ASSERT_FALSE(store.setStoredPassword(QStringLiteral("old"), id, Kind::server));
        {
            Keychain::ScopedTestHook hook([&](Keychain::Operation operation, const QString &, const QString &)
                                              -> std::optional<Keychain::Result> {
                if (operation == c.failing)
                    return Keychain::testFailure(5, QStringLiteral("Locked"));
                return std::nullopt;
            });
            const auto error = store.setStoredPassword(c.change, id, Kind::server);
            ASSERT_TRUE(error.has_value());
            // The number and the text given to testFailure must arrive unchanged in the store's
            // error.
            EXPECT_EQ(error->status(), 5);
            EXPECT_EQ(error->localizedDescription(), QStringLiteral("Locked"));
            // The store that failed still answers with the old password...
            EXPECT_EQ(store.storedPassword(id, Kind::server).password, QStringLiteral("old"));
        }
        // ...and so does the keyring itself, for the next run.
        EXPECT_EQ(Keychain::read(service, account).data, QByteArray("old"));
        // This store has nothing in memory, so it shows what a restarted program would find.
        ServerPasswordStore fresh(service);
        EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, QStringLiteral("old"));
    }
}

// A saved server's two passwords change together: when the second call
// fails, the first is undone, so no password is left under an identifier no
// saved server has and no server keeps half of its old passwords.
TEST_F(ServerPasswordStoreTest, BothPasswordsOfAServerChangeTogetherOrNotAtAll)
{
    using Passwords = ServerPasswordStore::StoredPasswords;
    // Both passwords share one account name and differ by service, which is what lets a case fail
    // one of them and leave the other alone.
    const QString channelService = service + QStringLiteral(".channel");
    // Builds a hook that fails one operation on one service. The inner lambda copies its captures,
    // because it is called after this outer call and its parameters are gone.
    const auto failing = [](Keychain::Operation operation, const QString &failingService) {
        return [=](Keychain::Operation called, const QString &calledService,
                   const QString &) -> std::optional<Keychain::Result> {
            if (called == operation && calledService == failingService)
                return Keychain::testFailure(3, QStringLiteral("Locked"));
            return std::nullopt;
        };
    };
    // Reads around the stores' memory. Any failed read counts as nothing stored, so call it when
    // no hook is active.
    const auto keyring = [&](const QString &inService) -> std::optional<QByteArray> {
        const Keychain::Result read = Keychain::read(inService, account);
        return read.ok() ? std::optional<QByteArray>(read.data) : std::nullopt;
    };

    // The starting passwords are put in place before the hook is set; an empty pair means that
    // nothing is stored. The flag selects the service whose calls fail: the server's when true,
    // the channel's when false.
    struct Case
    {
        const char *name;
        Passwords before;
        Keychain::Operation failing;
        bool failServerService;
        std::function<std::optional<ServerPasswordStore::PasswordStoreError>(ServerPasswordStore &)> change;
    };
    // Whichever password is changed first, one of the two edit cases fails on the second call,
    // when the first password has already been replaced. Undoing that touches the other service,
    // which the hook lets through. The last argument of setStoredPasswords repeats the starting
    // passwords. A deletion is not given them and has to read them before it removes anything, so
    // a failed read must stop it with both items still in place.
    const Case cases[] = {
        {"add, channel write fails", {}, Keychain::Operation::Write, false,
         [&](ServerPasswordStore &s) { return s.setStoredPasswords(id, {"srv", "chan"}, {}); }},
        {"edit, channel write fails", {"old", "oldchan"}, Keychain::Operation::Write, false,
         [&](ServerPasswordStore &s) { return s.setStoredPasswords(id, {"new", "newchan"}, {"old", "oldchan"}); }},
        {"edit, server write fails", {"old", "oldchan"}, Keychain::Operation::Write, true,
         [&](ServerPasswordStore &s) { return s.setStoredPasswords(id, {"new", "newchan"}, {"old", "oldchan"}); }},
        {"delete, channel removal fails", {"old", "oldchan"}, Keychain::Operation::Remove, false,
         [&](ServerPasswordStore &s) { return s.deleteStoredPasswords(id); }},
        {"delete, server removal fails", {"old", "oldchan"}, Keychain::Operation::Remove, true,
         [&](ServerPasswordStore &s) { return s.deleteStoredPasswords(id); }},
        {"delete, reading fails", {"old", "oldchan"}, Keychain::Operation::Read, false,
         [&](ServerPasswordStore &s) { return s.deleteStoredPasswords(id); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(store.setStoredPassword(c.before.server, id, Kind::server));
        ASSERT_FALSE(store.setStoredPassword(c.before.channel, id, Kind::channel));
        // Made after the preparation and without its memory, so a deletion cannot take the old
        // passwords from an earlier call and must fetch them from the keyring.
        ServerPasswordStore uncached(service);
        {
            Keychain::ScopedTestHook hook(failing(c.failing, c.failServerService ? service : channelService));
            const auto error = c.change(uncached);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->localizedDescription(), QStringLiteral("Locked"));
        }
        // Keeps "no password" apart from an empty one: nullopt stays nullopt instead of turning
        // into zero bytes.
        const auto asBytes = [](const std::optional<QString> &text) {
            return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
        };
        EXPECT_EQ(keyring(service), asBytes(c.before.server));
        EXPECT_EQ(keyring(channelService), asBytes(c.before.channel));
        // The store that went through the failure must not remember the new password that was
        // undone.
        EXPECT_EQ(uncached.storedPassword(id, Kind::server).password, c.before.server);
    }

    // Without failures both change, and both go.
    ASSERT_FALSE(store.setStoredPasswords(id, {"a", "b"}, {}));
    EXPECT_EQ(ServerPasswordStore(service).storedPasswords(id).passwords, (Passwords{"a", "b"}));
    ASSERT_FALSE(store.deleteStoredPasswords(id));
    EXPECT_EQ(keyring(service), std::nullopt);
    EXPECT_EQ(keyring(channelService), std::nullopt);

    // A password that cannot be read cannot be kept either: it does not block the removal.
    ASSERT_TRUE(Keychain::writeData(service, account, QByteArray("\xff", 1)).ok());
    // The byte just written can never occur in UTF-8. Unlike the failed read in the table, the
    // keyring does answer here, but with bytes that make no password, and the removal goes ahead.
    ServerPasswordStore fresh(service);
    EXPECT_FALSE(fresh.deleteStoredPasswords(id));
    EXPECT_EQ(keyring(service), std::nullopt);
}

TEST_F(ServerPasswordStoreTest, UsesTheServiceNamesAndAccountFormat)
{
    // Nothing is stored under this service; just the derived channel name is compared. Items are
    // found by service and account, so a change to either form would put existing passwords out of
    // reach.
    ServerPasswordStore real(QStringLiteral("com.tolvark.quillmere.saved-server-password"));
    EXPECT_EQ(real.channelServiceName(), QStringLiteral("com.tolvark.quillmere.saved-server-password.channel"));

    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("srv"), id, Kind::server));
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("chan"), id, Kind::channel));
    EXPECT_EQ(Keychain::read(service, account).data, QByteArray("srv"));
    EXPECT_EQ(Keychain::read(service + QStringLiteral(".channel"), account).data, QByteArray("chan"));
}

TEST_F(ServerPasswordStoreTest, WriteReplacesAndAFreshStoreReadsIt)
{
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("first"), id, Kind::server));
    // Contains characters that markup or a query string would treat specially, and one beyond
    // ASCII. They must come back unaltered, and the second write must leave nothing of the first.
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("s&c=ret ü"), id, Kind::server));
    ServerPasswordStore fresh(service);
    EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, QStringLiteral("s&c=ret ü"));
}

TEST_F(ServerPasswordStoreTest, EmptyOrNoPasswordRemovesTheItem)
{
    // There are two ways to say "no password": an optional that holds an empty string, and an
    // optional that holds nothing. Both must remove the item, not store an empty one.
    for (const std::optional<QString> &cleared : {std::optional<QString>(QString()), std::optional<QString>()}) {
        ASSERT_FALSE(store.setStoredPassword(QStringLiteral("x"), id, Kind::server));
        ASSERT_FALSE(store.setStoredPassword(cleared, id, Kind::server));
        const auto read = store.storedPassword(id, Kind::server);
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.password, std::nullopt);
        EXPECT_EQ(Keychain::read(service, account).status, Keychain::Status::NotFound);
    }
    // Removing what is not there is no error.
    EXPECT_FALSE(store.deleteStoredPassword(id, Kind::server));
}

TEST_F(ServerPasswordStoreTest, MissingItemIsNotCachedButAFoundOneIs)
{
    // The first lookup finds nothing, and the item added behind the store's back is still seen, so
    // a miss is not remembered. After the item is removed the same way, the store goes on
    // answering with it. A store that has found a password therefore does not notice later changes
    // made elsewhere.
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, std::nullopt);
    ASSERT_TRUE(Keychain::writeText(service, account, QStringLiteral("added elsewhere")).ok());
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, QStringLiteral("added elsewhere"));
    ASSERT_TRUE(Keychain::remove(service, account).ok());
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, QStringLiteral("added elsewhere"));
}

TEST_F(ServerPasswordStoreTest, ItemThatIsNotUtf8IsInvalidPasswordData)
{
    // None of the three bytes is valid here: FF and FE never occur in UTF-8, and C3 begins a
    // two-byte character that does not follow.
    ASSERT_TRUE(Keychain::writeData(service, account, QByteArray("\xff\xfe\xc3", 3)).ok());
    const auto read = store.storedPassword(id, Kind::server);
    EXPECT_EQ(read.password, std::nullopt);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->errorCase(), ServerPasswordStore::PasswordStoreError::Case::invalidPasswordData);
    EXPECT_FALSE(read.error->localizedDescription().isEmpty());
    // Getting the key itself back would mean that no message text was found for it.
    EXPECT_NE(read.error->localizedDescription(), QStringLiteral("keychain.error.invalidPasswordData"));

    // An item that exists with no bytes is an empty password, not a missing one. The store removes
    // items instead of writing such a one, but another program may have. The failed read before
    // must not have been remembered either.
    ASSERT_TRUE(Keychain::writeData(service, account, QByteArray()).ok());
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, QString());
}

TEST_F(ServerPasswordStoreTest, KindsAreIndependent)
{
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("srv"), id, Kind::server));
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("chan"), id, Kind::channel));
    ASSERT_FALSE(store.deleteStoredPassword(id, Kind::server));
    // Asks without the first store's memory, so both answers reflect the items themselves.
    ServerPasswordStore fresh(service);
    EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, std::nullopt);
    EXPECT_EQ(fresh.storedPassword(id, Kind::channel).password, QStringLiteral("chan"));
}

TEST(PasswordStoreError, UnexpectedStatusPrefersTheSystemMessage)
{
    ensureApplication();
    using Error = ServerPasswordStore::PasswordStoreError;
    EXPECT_EQ(Error::unexpectedStatus(5, QStringLiteral("Locked")).localizedDescription(), QStringLiteral("Locked"));
    // With no text from the system, the number is all a user could report, so it has to appear in
    // the message.
    const QString fallback = Error::unexpectedStatus(-25308, QString()).localizedDescription();
    EXPECT_TRUE(fallback.contains(QStringLiteral("-25308"))) << fallback.toStdString();
}
