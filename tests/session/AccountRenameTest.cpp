// A rename of an account is two commands to the server (the new account, then
// the old one's removal). Where the server cannot store a step, exactly the
// names the user is told of log in, now and after the server restarts.
#include "ControllerTestSupport.h"
#include "protocol/Protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <functional>

namespace {

QMutex deleteHookMutex;
// Runs on the controller's queue just before an account's removal goes out.
std::function<void(const QString &username)> beforeDelete;

} // namespace

// The test binary is linked with the SDK's TT_DoDeleteUserAccount wrapped.
extern "C" INT32 __real_TT_DoDeleteUserAccount(TTInstance *instance, const TTCHAR *username);
extern "C" INT32 __wrap_TT_DoDeleteUserAccount(TTInstance *instance, const TTCHAR *username)
{
    {
        QMutexLocker locker(&deleteHookMutex);
        if (beforeDelete)
            beforeDelete(QString::fromUtf8(username));
    }
    return __real_TT_DoDeleteUserAccount(instance, username);
}

namespace {

bool canLogIn(quint16 port, const QString &username, const QString &password)
{
    PeerClient client;
    return client.login(port, username, password, username);
}

class AccountRenameTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder()));
        ServerConfig config = serverConfig();
        config.configPath = QDir(folder()).filePath(QStringLiteral("server.json"));
        config.properties.autoSave = true;
        QString error;
        ASSERT_TRUE(config.save(&error)) << error.toStdString();
        startServer(config);
        ASSERT_FALSE(connectAndWait(record(QStringLiteral("admin")), QStringLiteral("adminpw")));
        ASSERT_TRUE(waitForSession([](const ConnectedServerSession &) { return true; }));
    }
    void TearDown() override
    {
        {
            QMutexLocker locker(&deleteHookMutex);
            beforeDelete = nullptr;
        }
        canStore(true);
        ControllerFixture::TearDown();
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("conf")); }
    // The server's file cannot be written while its folder is away.
    void canStore(bool can)
    {
        const QString away = folder() + QStringLiteral(".away");
        if (can && QFileInfo::exists(away))
            QDir().rename(away, folder());
        else if (!can)
            QDir().rename(folder(), away);
    }
    // The names the server's file holds, as a restarted server would have them.
    QStringList storedNames()
    {
        QString error;
        const auto stored = ServerConfig::loadFile(QDir(folder()).filePath(QStringLiteral("server.json")), &error);
        EXPECT_TRUE(stored) << error.toStdString();
        QStringList names;
        if (stored)
            for (const ServerAccount &account : stored->accounts)
                names.append(account.account.username);
        return names;
    }
    std::optional<TeamTalkConnectionError> rename(const QString &from, const QString &to, const QString &password)
    {
        UserAccountProperties renamed;
        renamed.username = to;
        renamed.password = password;
        renamed.userRights = protocol::UserRight::DefaultRights;
        return runAndWait([&](TeamTalkConnectionController::Completion c) {
            m_controller->updateUserAccount(from, renamed, std::move(c));
        });
    }
};

} // namespace

// The new name cannot be stored: it is taken back, so the old name alone logs
// in, as it will after a restart, and the words say so.
TEST_F(AccountRenameTest, ANewNameTheServerCannotStoreIsTakenBack)
{
    const quint16 port = m_server->tcpPort();
    canStore(false);
    const std::optional<TeamTalkConnectionError> error =
        rename(QStringLiteral("ann"), QStringLiteral("anna"), QStringLiteral("annapw"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription().toStdString(),
              qtTrId("accounts.error.renameNotStoredUndone").arg("ann", "anna").toStdString());
    EXPECT_TRUE(canLogIn(port, "ann", "annpw"));
    EXPECT_FALSE(canLogIn(port, "anna", "annapw"));
    canStore(true);
    EXPECT_TRUE(storedNames().contains("ann"));
    EXPECT_FALSE(storedNames().contains("anna"));

    // Once the file can be written, the same rename goes through whole.
    EXPECT_FALSE(rename(QStringLiteral("ann"), QStringLiteral("anna"), QStringLiteral("annapw")));
    EXPECT_TRUE(canLogIn(port, "anna", "annapw"));
    EXPECT_FALSE(canLogIn(port, "ann", "annpw"));
    EXPECT_FALSE(storedNames().contains("ann"));
    EXPECT_TRUE(storedNames().contains("anna"));
}

// The new name was stored, but the old one's removal cannot be: the new name
// alone logs in until the server restarts, and the words say that the old one
// comes back then.
TEST_F(AccountRenameTest, AnOldNameWhoseRemovalCannotBeStoredIsToldOf)
{
    const quint16 port = m_server->tcpPort();
    {
        QMutexLocker locker(&deleteHookMutex);
        beforeDelete = [this](const QString &username) {
            if (username == QLatin1String("ann"))
                canStore(false);
        };
    }
    const std::optional<TeamTalkConnectionError> error =
        rename(QStringLiteral("ann"), QStringLiteral("anna"), QStringLiteral("annapw"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription().toStdString(),
              qtTrId("accounts.error.renameRemovalNotStored").arg("ann", "anna").toStdString());
    EXPECT_TRUE(canLogIn(port, "anna", "annapw"));
    EXPECT_FALSE(canLogIn(port, "ann", "annpw"));
    canStore(true);
    EXPECT_TRUE(storedNames().contains("ann"));
    EXPECT_TRUE(storedNames().contains("anna"));
}
