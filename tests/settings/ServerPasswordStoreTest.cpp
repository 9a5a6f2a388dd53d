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
    if (!tool.waitForFinished(30000))
        return {QStringLiteral("<secret-tool did not finish>")};
    QStringList secrets;
    const QString output = QString::fromUtf8(tool.readAllStandardOutput());
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("secret = ")))
            secrets << line.mid(9);
    }
    return secrets;
}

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
    EXPECT_EQ(read.data, QStringLiteral("één").toUtf8());
    ASSERT_TRUE(Keychain::writeText(service, QStringLiteral("acct"), QStringLiteral("new")).ok());
    EXPECT_EQ(Keychain::read(service, QStringLiteral("acct")).data, QByteArray("new"));
    // Replaced in place: one item, in the real keyring.
    EXPECT_EQ(secretsInKeyring(service, QStringLiteral("acct")), QStringList{QStringLiteral("new")});
    EXPECT_EQ(Keychain::read(service, QStringLiteral("other")).status, Keychain::Status::NotFound);
    EXPECT_TRUE(Keychain::remove(service, QStringLiteral("acct")).ok());
    EXPECT_NE(Keychain::remove(service, QStringLiteral("acct")).status, Keychain::Status::Error);
    EXPECT_EQ(Keychain::read(service, QStringLiteral("acct")).status, Keychain::Status::NotFound);
}

TEST(Keychain, TestHookAnswersInPlaceOfTheBackendOnlyWhileItLives)
{
    ensureApplication();
    const QString service = uniqueService();
    const QString account = QStringLiteral("acct");
    QList<Keychain::Operation> seen;
    {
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
        EXPECT_EQ(Keychain::writeData(service, account, "never").status, Keychain::Status::Error);
        // Calls the hook lets through reach the real keyring, which got nothing.
        EXPECT_EQ(Keychain::read(service, account).status, Keychain::Status::NotFound);
        EXPECT_NE(Keychain::remove(service, account).status, Keychain::Status::Error);
    }
    EXPECT_EQ(seen, (QList<Keychain::Operation>{Keychain::Operation::Write, Keychain::Operation::Write,
                                                Keychain::Operation::Read, Keychain::Operation::Remove}));
    ASSERT_TRUE(Keychain::writeText(service, account, QStringLiteral("stored")).ok());
    EXPECT_EQ(Keychain::read(service, account).data, QByteArray("stored"));
    EXPECT_TRUE(Keychain::remove(service, account).ok());
}

// Each case fails one kind of keychain call, the way a locked keyring does, and
// lets every other call through to the real keyring.
TEST_F(ServerPasswordStoreTest, FailedChangeKeepsTheOldPasswordReadable)
{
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
            EXPECT_EQ(error->status(), 5);
            EXPECT_EQ(error->localizedDescription(), QStringLiteral("Locked"));
            // The store that failed still answers with the old password...
            EXPECT_EQ(store.storedPassword(id, Kind::server).password, QStringLiteral("old"));
        }
        // ...and so does the keyring itself, for the next run.
        EXPECT_EQ(Keychain::read(service, account).data, QByteArray("old"));
        ServerPasswordStore fresh(service);
        EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, QStringLiteral("old"));
    }
}

TEST_F(ServerPasswordStoreTest, UsesTheServiceNamesAndAccountFormat)
{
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
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("s&c=ret ü"), id, Kind::server));
    ServerPasswordStore fresh(service);
    EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, QStringLiteral("s&c=ret ü"));
}

TEST_F(ServerPasswordStoreTest, EmptyOrNoPasswordRemovesTheItem)
{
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
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, std::nullopt);
    ASSERT_TRUE(Keychain::writeText(service, account, QStringLiteral("added elsewhere")).ok());
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, QStringLiteral("added elsewhere"));
    ASSERT_TRUE(Keychain::remove(service, account).ok());
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, QStringLiteral("added elsewhere"));
}

TEST_F(ServerPasswordStoreTest, ItemThatIsNotUtf8IsInvalidPasswordData)
{
    ASSERT_TRUE(Keychain::writeData(service, account, QByteArray("\xff\xfe\xc3", 3)).ok());
    const auto read = store.storedPassword(id, Kind::server);
    EXPECT_EQ(read.password, std::nullopt);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->errorCase(), ServerPasswordStore::PasswordStoreError::Case::invalidPasswordData);
    EXPECT_FALSE(read.error->localizedDescription().isEmpty());
    EXPECT_NE(read.error->localizedDescription(), QStringLiteral("keychain.error.invalidPasswordData"));

    ASSERT_TRUE(Keychain::writeData(service, account, QByteArray()).ok());
    EXPECT_EQ(store.storedPassword(id, Kind::server).password, QString());
}

TEST_F(ServerPasswordStoreTest, KindsAreIndependent)
{
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("srv"), id, Kind::server));
    ASSERT_FALSE(store.setStoredPassword(QStringLiteral("chan"), id, Kind::channel));
    ASSERT_FALSE(store.deleteStoredPassword(id, Kind::server));
    ServerPasswordStore fresh(service);
    EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, std::nullopt);
    EXPECT_EQ(fresh.storedPassword(id, Kind::channel).password, QStringLiteral("chan"));
}

TEST(PasswordStoreError, UnexpectedStatusPrefersTheSystemMessage)
{
    ensureApplication();
    using Error = ServerPasswordStore::PasswordStoreError;
    EXPECT_EQ(Error::unexpectedStatus(5, QStringLiteral("Locked")).localizedDescription(), QStringLiteral("Locked"));
    const QString fallback = Error::unexpectedStatus(-25308, QString()).localizedDescription();
    EXPECT_TRUE(fallback.contains(QStringLiteral("-25308"))) << fallback.toStdString();
}
