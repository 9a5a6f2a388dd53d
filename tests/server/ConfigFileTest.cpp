#include "LogCapture.h"
#include "ServerFixture.h"
#include "ServerProcess.h"

#include "core/ConfigFileLock.h"
#include "protocol/Protocol.h"
#include "support/FileSizeLimit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFileInfo>
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace protocol;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

::testing::AssertionResult holds(const QString &path, const QByteArray &expected)
{
    const QByteArray now = contentsOf(path);
    if (now == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the file holds " << now.size() << " bytes, not the " << expected.size()
                                         << " it held; it ends \"" << now.right(40).toStdString() << "\"";
}

std::string textOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

class ConfigFileTest : public ServerFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A configuration of many accounts, so that a save writes some KiB.
    ServerConfig largeConfig(const QString &path) const
    {
        ServerConfig config = baseConfig();
        config.configPath = path;
        for (int i = 0; i < 40; ++i) {
            ServerAccount a = config.accounts.last();
            a.account.username = QStringLiteral("user%1").arg(i);
            a.account.note = QString(300, QLatin1Char('n'));
            config.accounts.append(a);
        }
        return config;
    }
};

TEST_F(ConfigFileTest, ASaveThatCannotBeWrittenWholeLeavesTheOldFileAsItWas)
{
    const QString path = m_dir.filePath("save.json");
    ServerConfig config = baseConfig();
    config.configPath = path;
    QString error;
    ASSERT_TRUE(config.save(&error)) << error.toStdString();
    const QByteArray old = contentsOf(path);
    const ServerConfig larger = largeConfig(path);
    const qint64 size = QJsonDocument(larger.toJson()).toJson(QJsonDocument::Indented).size();
    ASSERT_GT(size, 8192);

    struct Case
    {
        const char *name;
        rlim_t limit;
    };
    const Case cases[] = {
        {"nothing can be written", 0},
        {"cut off after a few KiB", 4096},
        {"cut off one byte short", rlim_t(size - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool saved = false;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.active());
            saved = larger.save(&error);
        }
        EXPECT_FALSE(saved) << "reported as saved";
        EXPECT_TRUE(error.contains("left as it was")) << error.toStdString();
        EXPECT_TRUE(holds(path, old));
        EXPECT_TRUE(ServerConfig::loadFile(path, &error)) << error.toStdString();
        // Nor is a cut-off temporary file left beside it.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).join(' ').toStdString(), "save.json");
    }

    // With room again the whole of it is written.
    ASSERT_TRUE(larger.save(&error)) << error.toStdString();
    EXPECT_EQ(contentsOf(path).size(), size);
    const auto loaded = ServerConfig::loadFile(path, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    EXPECT_EQ(loaded->accounts.size(), larger.accounts.size());
}

// The same on a file system that really fills up (a small tmpfs, where the
// test may mount one).
TEST_F(ConfigFileTest, ASaveOnAFullDiskLeavesTheOldFileAsItWas)
{
    const QString mountPoint = m_dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });

    const QString path = QDir(mountPoint).filePath("server.json");
    ServerConfig config = baseConfig();
    config.configPath = path;
    QString error;
    ASSERT_TRUE(config.save(&error)) << error.toStdString();
    const QByteArray old = contentsOf(path);
    // Leave 8 KiB free, less than the new file needs.
    struct statvfs fs{};
    ASSERT_EQ(::statvfs(QFile::encodeName(mountPoint).constData(), &fs), 0);
    const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    ASSERT_GT(available, 8192);
    ASSERT_TRUE(writeFile(QDir(mountPoint).filePath("filler"), QByteArray(available - 8192, 'f')));

    const ServerConfig larger = largeConfig(path);
    EXPECT_FALSE(larger.save(&error)) << "reported as saved";
    EXPECT_TRUE(error.contains("left as it was")) << error.toStdString();
    EXPECT_TRUE(holds(path, old));
    EXPECT_TRUE(ServerConfig::loadFile(path, &error)) << error.toStdString();

    // The disk freed again: the next save writes it whole.
    ASSERT_TRUE(QFile::remove(QDir(mountPoint).filePath("filler")));
    ASSERT_TRUE(larger.save(&error)) << error.toStdString();
    const auto loaded = ServerConfig::loadFile(path, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    EXPECT_EQ(loaded->accounts.size(), larger.accounts.size());
}

// Every command whose change the file holds is answered "not stored" when the
// file cannot take it, however the save fails; the file stays as it was, the
// log says why, the change holds until the server stops and is stored by the
// next save that succeeds.
TEST_F(ConfigFileTest, AChangeTheFileCannotTakeIsAnsweredNotStoredAndTheOldFileStays)
{
    struct Cause
    {
        const char *name;
        // Makes saving fail in `folder`; false when it cannot here.
        std::function<bool(const QString &folder)> apply;
        std::function<void(const QString &folder)> undo;
    };
    std::unique_ptr<FileSizeLimit> limit;
    const Cause causes[] = {
        {"a file size limit cuts the write short",
         [&](const QString &) {
             limit = std::make_unique<FileSizeLimit>(1024);
             return limit->active();
         },
         [&](const QString &) { limit.reset(); }},
        {"the file's folder is gone",
         [](const QString &folder) { return QDir().rename(folder, folder + ".away"); },
         [](const QString &folder) { QDir().rename(folder + ".away", folder); }},
        {"the file is read-only",
         [](const QString &folder) {
             const QString path = QDir(folder).filePath("server.json");
             QFile::setPermissions(path, QFileDevice::ReadOwner);
             // Not for a user whom permissions do not stop.
             QFile probe(path);
             if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
                 return true;
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             return false;
         },
         [](const QString &folder) {
             QFile::setPermissions(QDir(folder).filePath("server.json"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         }},
        {"the file's folder is read-only",
         [](const QString &folder) {
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             // Not for a user whom permissions do not stop.
             QFile probe(QDir(folder).filePath("probe"));
             if (!probe.open(QIODevice::WriteOnly))
                 return true;
             probe.remove();
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             return false;
         },
         [](const QString &folder) {
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         }},
    };

    for (const Cause &cause : causes) {
        SCOPED_TRACE(cause.name);
        const QString folder = m_dir.filePath(QString::fromLatin1(cause.name).replace(' ', '-'));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath("server.json");
        ServerConfig config = baseConfig();
        config.configPath = path;
        config.properties.autoSave = true;
        BanRecord ban;
        ban.ipAddress = QStringLiteral("10.0.0.1");
        ban.banTypes = BanType::IpAddress;
        config.bans = {ban};
        QString error;
        ASSERT_TRUE(config.save(&error)) << error.toStdString();
        const QByteArray old = contentsOf(path);
        startServer(config);
        auto admin = loggedIn("admin", "adminpw");
        const qint32 lobby = channelId(*admin, "/Lobby/");
        const qint32 secret = channelId(*admin, "/Secret/");

        LogCapture log;
        if (!cause.apply(folder)) {
            std::cout << "skipped here: " << cause.name << std::endl;
            continue;
        }
        struct Step
        {
            const char *name;
            Message message;
            bool stored; // false: nothing of it goes into the file
        };
        Message newAccount(Command::NewAccount);
        newAccount.setString("username", "carol").setString("password", "carolpw")
            .setInteger("userType", UserType::Default).setInteger("userRights", UserRight::DefaultRights);
        const Step steps[] = {
            {"newAccount", newAccount, true},
            {"deleteAccount", Message(Command::DeleteAccount).setString("username", "bob"), true},
            {"ban", Message(Command::Ban).setString("ipAddress", "10.0.0.9").setInteger("banTypes", BanType::IpAddress),
             true},
            {"unban", Message(Command::Unban).setString("ipAddress", "10.0.0.1"), true},
            {"updateServer", Message(Command::UpdateServer).setString("name", "Renamed"), true},
            {"makeChannel permanent",
             Message(Command::MakeChannel).setInteger("parentId", lobby).setString("name", "Kept")
                 .setInteger("channelType", ChannelType::Permanent),
             true},
            {"makeChannel temporary",
             Message(Command::MakeChannel).setInteger("parentId", lobby).setString("name", "Passing")
                 .setInteger("channelType", 0).setBoolean("join", true),
             false},
            {"updateChannel", Message(Command::UpdateChannel).setInteger("channelId", lobby).setString("topic", "new"),
             true},
            {"removeChannel", Message(Command::RemoveChannel).setInteger("channelId", secret), true},
            {"saveConfig", Message(Command::SaveConfig), true},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            const auto reply = admin->call(step.message);
            if (!step.stored) {
                EXPECT_TRUE(reply.ok()) << reply.answer.serialize().constData();
                continue;
            }
            EXPECT_EQ(reply.error(), Error::InternalError) << reply.answer.serialize().constData();
            EXPECT_TRUE(reply.answer.string("message").startsWith("Not stored")) << reply.answer.serialize().constData();
        }
        // The changes hold in memory meanwhile.
        EXPECT_TRUE(connect()->login("carol", "carolpw"));
        const QString logged = log.text();
        EXPECT_TRUE(logged.contains("the change is not stored")) << logged.toStdString();
        EXPECT_TRUE(logged.contains("saving the configuration failed")) << logged.toStdString();

        cause.undo(folder);
        // The file is as it was, and a server started from it now would find it whole.
        EXPECT_TRUE(holds(path, old));
        const auto before = ServerConfig::loadFile(path, &error);
        ASSERT_TRUE(before) << error.toStdString();
        EXPECT_EQ(before->accounts.size(), 3);

        // Once the file can be written, the next save stores all of it.
        ASSERT_TRUE(admin->call(Message(Command::SaveConfig)).ok());
        const auto after = ServerConfig::loadFile(path, &error);
        ASSERT_TRUE(after) << error.toStdString();
        QStringList names;
        for (const ServerAccount &a : after->accounts)
            names.append(a.account.username);
        EXPECT_EQ(names.join(' ').toStdString(), "admin ann carol");
        ASSERT_EQ(after->bans.size(), 1);
        EXPECT_EQ(after->bans[0].ipAddress.toStdString(), "10.0.0.9");
        EXPECT_EQ(after->properties.name.toStdString(), "Renamed");
        QStringList paths;
        for (const ServerChannelConfig &c : after->channels)
            paths.append(c.channel.path);
        EXPECT_EQ(paths.join(' ').toStdString(), "/ /Lobby/ /Lobby/Kept/");
        admin.reset();
        m_server.reset();
    }
}

// The file keeps what its administrator wrote where no command changes it:
// where to listen, and paths relative to the file.
TEST_F(ConfigFileTest, PathsRelativeToTheFileStayRelativeWhenSaved)
{
    struct Case
    {
        const char *name;
        QString dataDir;
        QString certificate;
    };
    const Case cases[] = {
        {"relative", "files", "tls/cert.pem"},
        {"in the file's own folder", ".", "cert.pem"},
        {"absolute", "/srv/quillmere/files", "/etc/quillmere/cert.pem"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject written{{"host", "localhost"},
                                  {"tcpPort", 10400},
                                  {"dataDir", c.dataDir},
                                  {"tls", QJsonObject{{"certificate", c.certificate}, {"key", "key.pem"}}}};
        QString error;
        const auto config = ServerConfig::fromJson(written, "/home/admin/server", &error);
        ASSERT_TRUE(config) << error.toStdString();
        // What the server uses is found from the file's folder...
        EXPECT_TRUE(QDir::isAbsolutePath(config->dataDir)) << config->dataDir.toStdString();
        EXPECT_EQ(config->keyPath.toStdString(), "/home/admin/server/key.pem");
        // ...and what it saves is what the file said.
        const QJsonObject saved = config->toJson();
        EXPECT_EQ(textOf(saved, "dataDir"), c.dataDir.toStdString());
        EXPECT_EQ(textOf(saved.value("tls").toObject(), "certificate"), c.certificate.toStdString());
        EXPECT_EQ(textOf(saved.value("tls").toObject(), "key"), "key.pem");
        EXPECT_EQ(textOf(saved, "host"), "localhost");
        EXPECT_EQ(saved.value("tcpPort").toInt(), 10400);
        EXPECT_EQ(saved.value("udpPort").toInt(), -1);
    }
}

#ifdef QUILLMERE_SERVER_BINARY
// A port, address or data folder given on the command line is for that run:
// a save writes the file's own values back.
TEST_F(ConfigFileTest, TheCommandLinesOneOffValuesAreNeverSaved)
{
    const QString elsewhere = m_dir.filePath("elsewhere");
    struct Case
    {
        const char *name;
        QJsonObject place; // where the file says to listen
        QStringList options;
    };
    const Case cases[] = {
        {"no options", QJsonObject{{"host", "localhost"}, {"tcpPort", 0}}, {}},
        {"a one-off port, address and data folder",
         QJsonObject{{"host", "localhost"}, {"tcpPort", 10400}, {"udpPort", 10401}},
         {"--port", "0", "--host", "127.0.0.1", "--data-dir", elsewhere}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath("one-off.json");
        QJsonObject file = c.place;
        file.insert("dataDir", "files");
        file.insert("passwordIterations", 1000);
        file.insert("accounts", QJsonArray{QJsonObject{{"username", "admin"}, {"password", "adminpw"}, {"userType", 2}}});
        ASSERT_TRUE(writeFile(path, QJsonDocument(file).toJson()));

        ServerProcess server;
        ASSERT_TRUE(server.start(QStringList{"--config", path} + c.options)) << server.errorOutput().toStdString();
        {
            TestClient admin;
            ASSERT_TRUE(admin.connectTo(server.port()));
            ASSERT_TRUE(admin.login("admin", "adminpw"));
            ASSERT_TRUE(admin.call(Message(Command::SaveConfig)).ok());
        }
        ASSERT_TRUE(server.stop());

        const QJsonObject saved = QJsonDocument::fromJson(contentsOf(path)).object();
        EXPECT_EQ(textOf(saved, "host"), "localhost");
        EXPECT_EQ(saved.value("tcpPort").toInt(), c.place.value("tcpPort").toInt());
        EXPECT_EQ(saved.value("udpPort").toInt(), c.place.value("udpPort").toInt(-1));
        EXPECT_EQ(textOf(saved, "dataDir"), "files");
        // Saved in full all the same.
        EXPECT_EQ(saved.value("accounts").toArray().size(), 1);
    }
}

// One server per configuration file, or each save erases the other's changes.
// Only a server that is gone frees the file, whatever way it went.
TEST_F(ConfigFileTest, ASecondServerOnTheSameFileStartsOnlyOnceTheFirstIsGone)
{
    const QString path = m_dir.filePath("shared.json");
    const QJsonObject file{{"host", "127.0.0.1"},
                           {"tcpPort", 0},
                           {"dataDir", "files"},
                           {"passwordIterations", 1000},
                           {"accounts", QJsonArray{QJsonObject{{"username", "admin"}, {"password", "adminpw"},
                                                               {"userType", 2}}}}};
    ASSERT_TRUE(writeFile(path, QJsonDocument(file).toJson()));
    struct Case
    {
        const char *name;
        int signal; // what the first is sent; 0: nothing
        bool secondStarts;
    };
    const Case cases[] = {
        {"the first runs", 0, false},
        {"the first is stopped and still alive", SIGSTOP, false},
        {"the first was killed", SIGKILL, true},
        {"the first ended", SIGTERM, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess first;
        ASSERT_TRUE(first.start({"--config", path})) << first.errorOutput().toStdString();
        if (c.signal != 0)
            first.signal(c.signal);
        if (c.signal == SIGKILL || c.signal == SIGTERM)
            first.waitUntilGone();

        ServerProcess second;
        const bool started = second.start({"--config", path});
        EXPECT_EQ(started, c.secondStarts) << second.errorOutput().toStdString();
        if (!started) {
            EXPECT_NE(second.exitCode(), 0);
            EXPECT_TRUE(second.errorOutput().contains("Another server")) << second.errorOutput().toStdString();
            // The first goes on as if nothing had happened.
            first.signal(SIGCONT);
            TestClient admin;
            ASSERT_TRUE(admin.connectTo(first.port()));
            EXPECT_TRUE(admin.login("admin", "adminpw"));
            EXPECT_TRUE(admin.call(Message(Command::SaveConfig)).ok());
            EXPECT_TRUE(first.stop());
        } else {
            EXPECT_TRUE(second.stop());
        }
    }
}

// A container whose first process is the server, killed and started again by
// its restart policy: the new server is process 1 again, as the killed one was.
TEST_F(ConfigFileTest, AServerKilledAsTheFirstProcessOfAContainerStartsAgain)
{
    const QStringList container = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (QProcess::execute(container.first(), container.mid(1) + QStringList{"true"}) != 0)
        GTEST_SKIP() << "cannot start a process in a pid namespace of its own here";
    const QString path = m_dir.filePath("container.json");
    const QJsonObject file{{"host", "127.0.0.1"},
                           {"tcpPort", 0},
                           {"dataDir", "files"},
                           {"passwordIterations", 1000},
                           {"accounts", QJsonArray{QJsonObject{{"username", "admin"}, {"password", "adminpw"},
                                                               {"userType", 2}}}}};
    ASSERT_TRUE(writeFile(path, QJsonDocument(file).toJson()));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "started again");
        ServerProcess server;
        ASSERT_TRUE(server.start({"--config", path}, container)) << server.errorOutput().toStdString();
        EXPECT_TRUE(contentsOf(path + ".lock").startsWith("1\n")) << contentsOf(path + ".lock").constData();
        TestClient admin;
        ASSERT_TRUE(admin.connectTo(server.port()));
        EXPECT_TRUE(admin.login("admin", "adminpw"));
        // The container goes, and its first process with it.
        server.signal(SIGKILL);
        server.waitUntilGone();
        // The system lets go of the lock once that process is gone.
        EXPECT_TRUE(admin.waitForClosed());
    }
}
#endif

TEST_F(ConfigFileTest, ASecondServerInOneProcessIsRefusedToo)
{
    ServerConfig config = baseConfig();
    startServer(config);
    ConferenceServer second(config);
    QString error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_TRUE(error.contains("Another server")) << error.toStdString();
    // Once the first stops, the file is free.
    m_server.reset();
    EXPECT_TRUE(second.start(&error)) << error.toStdString();
}

// Only a live lock keeps a server out: whatever a lock file says (left by a
// server that was killed, a file emptied, one written on another machine or
// by a process whose number the new server has now) is never judged by.
TEST_F(ConfigFileTest, WhatALockFileSaysNeverKeepsAServerOut)
{
    const ServerConfig config = baseConfig();
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    struct Case
    {
        const char *name;
        QByteArray contents;
    };
    const Case cases[] = {
        {"empty", ""},
        {"process 1, as in a container started again", "1\nquillmere-server\nvm\n"},
        {"the new server's own process", ownPid + "\nquillmere-server\nvm\n"},
        {"another machine", "4242\nquillmere-server\nelsewhere.example\n"},
        {"not a lock file's words at all", "\x01\x02 garbage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(config.configPath + ".lock", c.contents));
        {
            ConferenceServer server(config);
            QString error;
            EXPECT_TRUE(server.start(&error)) << error.toStdString();
            // A second one is refused, naming the live holder.
            ConferenceServer second(config);
            EXPECT_FALSE(second.start(&error));
            EXPECT_TRUE(
                error.contains(QStringLiteral("Another server (process %1 ").arg(QCoreApplication::applicationPid())))
                << error.toStdString();
        }
        // A clean stop leaves no words behind.
        EXPECT_EQ(contentsOf(config.configPath + ".lock").toStdString(), "");
    }
}

// A live holder whose lock file says nothing readable (one that could not
// write it, or a program that holds it) is not named: the refusal only says
// that another server runs.
TEST_F(ConfigFileTest, ALiveHolderWhoseLockFileSaysNothingIsNotNamed)
{
    const ServerConfig config = baseConfig();
    const QString lockPath = ConfigFileLock::realPathOf(config.configPath) + ".lock";
    const QString refusal = QStringLiteral("Another server is running with the configuration file %1; each would save "
                                           "over the other's changes, so this one does not start")
                                .arg(ConfigFileLock::realPathOf(config.configPath));
    struct Case
    {
        const char *name;
        QByteArray contents;
    };
    const Case cases[] = {
        {"empty", ""},
        {"process 0", "0\nquillmere-server\nvm\n"},
        {"not a lock file's words at all", "\x01\x02 garbage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(lockPath, c.contents));
        const int holder = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0) << std::strerror(errno);
        const auto release = qScopeGuard([&] { ::close(holder); });
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        ConferenceServer server(config);
        QString error;
        EXPECT_FALSE(server.start(&error));
        EXPECT_EQ(error.toStdString(), refusal.toStdString());
    }
}

// Two names of one file (a link to it, a link to its folder, relative links
// followed from where they live) are one file: the second server is refused
// whichever name either used, and a save through a link changes the real file
// and leaves the link a link.
TEST_F(ConfigFileTest, TwoNamesOfOneFileAreOneFile)
{
    const QDir top(m_dir.path());
    ASSERT_TRUE(top.mkpath("real") && top.mkpath("links/deeper"));
    const QString real = top.filePath("real/server.json");
    ServerConfig config = baseConfig();
    config.configPath = real;
    QString error;
    ASSERT_TRUE(config.save(&error)) << error.toStdString();
    // Relative links whose ".." the system takes from the folder they live in.
    ASSERT_TRUE(QFile::link("../real/server.json", top.filePath("links/file.json")));
    ASSERT_TRUE(QFile::link("../real", top.filePath("links/folder")));
    ASSERT_TRUE(QFile::link("../folder/server.json", top.filePath("links/deeper/through-folder.json")));
    const QStringList names = {real, top.filePath("links/file.json"), top.filePath("links/folder/server.json"),
                               top.filePath("links/deeper/through-folder.json")};
    for (const QString &firstName : names) {
        for (const QString &secondName : names) {
            SCOPED_TRACE((firstName + " then " + secondName).toStdString());
            ServerConfig first = config;
            first.configPath = firstName;
            ConferenceServer firstServer(first);
            ASSERT_TRUE(firstServer.start(&error)) << error.toStdString();
            ServerConfig second = config;
            second.configPath = secondName;
            ConferenceServer secondServer(second);
            EXPECT_FALSE(secondServer.start(&error));
            EXPECT_TRUE(error.contains("Another server")) << error.toStdString();
        }
    }

    ServerConfig linked = config;
    linked.configPath = top.filePath("links/deeper/through-folder.json");
    linked.properties.autoSave = true;
    startServer(linked);
    auto admin = loggedIn("admin", "adminpw");
    ASSERT_TRUE(admin->call(Message(Command::UpdateServer).setString("name", "Through a link")).ok());
    for (const char *link : {"links/file.json", "links/folder", "links/deeper/through-folder.json"})
        EXPECT_TRUE(QFileInfo(top.filePath(link)).isSymLink()) << link;
    const auto saved = ServerConfig::loadFile(real, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(saved->properties.name.toStdString(), "Through a link");
    EXPECT_EQ(QDir(top.filePath("links")).entryList(QDir::Files | QDir::NoDotAndDotDot).join(' ').toStdString(),
              "file.json");
}

// Where no lock file can be made beside it (a read-only file system), the
// file itself is locked: a second server is still refused, also once the
// folder can be written and before the first save takes the lock file, which
// every later server meets first.
TEST_F(ConfigFileTest, AFileInAReadOnlyFolderIsStillOneServers)
{
    const QString mountPoint = m_dir.filePath("readonly");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray mountPath = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", mountPath.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto unmount = qScopeGuard([&] { ::umount2(mountPath.constData(), MNT_DETACH); });
    ServerConfig config = baseConfig();
    config.configPath = QDir(mountPoint).filePath("server.json");
    config.properties.autoSave = true;
    QString error;
    ASSERT_TRUE(config.save(&error)) << error.toStdString();
    ASSERT_EQ(::mount("tmpfs", mountPath.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0)
        << std::strerror(errno);

    startServer(config);
    EXPECT_FALSE(QFile::exists(config.configPath + ".lock"));
    {
        ConferenceServer second(config);
        EXPECT_FALSE(second.start(&error));
        EXPECT_TRUE(error.contains("Another server")) << error.toStdString();
    }
    auto admin = loggedIn("admin", "adminpw");
    EXPECT_EQ(admin->call(Message(Command::UpdateServer).setString("name", "Not yet")).error(), Error::InternalError);

    ASSERT_EQ(::mount("tmpfs", mountPath.constData(), "tmpfs", MS_REMOUNT, "size=256k"), 0) << std::strerror(errno);
    {
        // Before the first save: the lock file is free for the taking, but
        // the file itself is still held.
        ConferenceServer second(config);
        EXPECT_FALSE(second.start(&error)) << "two servers on one file";
        EXPECT_TRUE(error.contains("Another server")) << error.toStdString();
    }
    ASSERT_TRUE(admin->call(Message(Command::UpdateServer).setString("name", "Stored")).ok());
    EXPECT_TRUE(QFile::exists(config.configPath + ".lock"));
    ConferenceServer third(config);
    EXPECT_FALSE(third.start(&error));
    EXPECT_TRUE(error.contains("Another server")) << error.toStdString();
    const auto saved = ServerConfig::loadFile(config.configPath, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(saved->properties.name.toStdString(), "Stored");
}

// A permanent channel inside a temporary one would go with it, and could not be
// saved by its path: it is refused, whichever of the two is made or changed.
TEST_F(ConfigFileTest, APermanentChannelIsNeverInsideATemporaryOne)
{
    ServerConfig config = baseConfig();
    config.properties.autoSave = true;
    startServer(config);
    auto admin = loggedIn("admin", "adminpw");
    const qint32 lobby = channelId(*admin, "/Lobby/");
    auto make = [&](qint32 parent, const QString &name, bool permanent, bool join) {
        return admin->call(Message(Command::MakeChannel).setInteger("parentId", parent).setString("name", name)
                               .setInteger("channelType", permanent ? ChannelType::Permanent : 0)
                               .setBoolean("join", join));
    };
    const auto passing = make(lobby, "Passing", false, true);
    ASSERT_TRUE(passing.ok());
    const qint32 temporary = qint32(passing.answer.integer("channelId"));
    const auto inner = make(temporary, "Inner", false, false);
    ASSERT_TRUE(inner.ok());
    const qint32 innerId = qint32(inner.answer.integer("channelId"));
    const auto kept = make(lobby, "Kept", true, false);
    ASSERT_TRUE(kept.ok());
    const auto keptInner = make(qint32(kept.answer.integer("channelId")), "Inner", true, false);
    ASSERT_TRUE(keptInner.ok());

    struct Case
    {
        const char *name;
        Message command;
    };
    const Case cases[] = {
        {"made permanent inside a temporary channel",
         Message(Command::MakeChannel).setInteger("parentId", temporary).setString("name", "Lost")
             .setInteger("channelType", ChannelType::Permanent)},
        {"a channel inside a temporary one changed to permanent",
         Message(Command::UpdateChannel).setInteger("channelId", innerId).setInteger("channelType",
                                                                                     ChannelType::Permanent)},
        {"a channel holding a permanent one changed to temporary",
         Message(Command::UpdateChannel).setInteger("channelId", kept.answer.integer("channelId"))
             .setInteger("channelType", 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = admin->call(c.command);
        EXPECT_EQ(reply.error(), Error::InvalidParameter) << reply.answer.serialize().constData();
        EXPECT_TRUE(reply.answer.string("message").contains("temporary")) << reply.answer.serialize().constData();
    }

    // What was answered ok is in the file, and comes back after a restart.
    QStringList paths;
    QString error;
    const auto saved = ServerConfig::loadFile(config.configPath, &error);
    ASSERT_TRUE(saved) << error.toStdString();
    for (const ServerChannelConfig &c : saved->channels)
        paths.append(c.channel.path);
    EXPECT_EQ(paths.join(' ').toStdString(), "/ /Lobby/ /Secret/ /Lobby/Kept/ /Lobby/Kept/Inner/");
    admin.reset();
    startServer(*saved);
    const ServerConfig restarted = m_server->currentConfig();
    EXPECT_EQ(restarted.channels.size(), 5);
}
