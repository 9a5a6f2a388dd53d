#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "ServersTestSupport.h"
#include "settings/TeamTalkConfigAccessStore.h"
#include "settings/TeamTalkConfigImporter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

using Kind = ServerPasswordStore::Kind;
using ImportCase = TeamTalkConfigImporter::ImportError::Case;

namespace {

class ImporterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { servers_test::ensureApplication(); }

    QString write(const QString &name, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    QString writePlist(const QString &name, const QList<std::pair<const char *, plist_t>> &items, bool binary)
    {
        plist_t dict = plist_new_dict();
        for (const auto &[key, value] : items)
            plist_dict_set_item(dict, key, value);
        char *data = nullptr;
        uint32_t length = 0;
        if (binary)
            plist_to_bin(dict, &data, &length);
        else
            plist_to_xml(dict, &data, &length);
        const QString path = write(name, QByteArray(data, int(length)));
        std::free(data);
        plist_free(dict);
        return path;
    }

    TeamTalkConfigImporter::Outcome import(const QString &path)
    {
        return m_importer.importServers(path, m_store, m_passwords);
    }

    QList<TeamTalkConfigImporter::ImportedServer> load(const QString &path)
    {
        std::optional<TeamTalkConfigImporter::ImportError> error;
        const auto servers = m_importer.loadServers(path, error);
        EXPECT_TRUE(servers.has_value()) << path.toStdString();
        return servers.value_or(QList<TeamTalkConfigImporter::ImportedServer>());
    }

    QTemporaryDir m_dir;
    QString m_home = m_dir.filePath(QStringLiteral("home"));
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.ini"))};
    SavedServerStore m_store{m_defaults};
    ServerPasswordStore m_passwords{servers_test::uniqueService()};
    TeamTalkConfigAccessStore m_access{m_defaults};
    TeamTalkConfigImporter m_importer{m_home, m_access};
};

const QByteArray sampleIni = R"(; official client settings
[general_]
nickname=Me

[serverentries]
3_hostaddr = third.example
1_hostaddr=first.example
1_name=First ; not a comment
1_tcpport=20000
1_encrypted=Yes
1_password=pw1
1_chanpassword=cp1
1_channel=/Lobby/
1_username=user
1_nickname=nick
2_hostaddr=
2_name=Dropped
  # comment after spaces
   ; another
3_tcpport=0
3_udpport=70000
3_encrypted=on
x_hostaddr=nobody.example
_hostaddr=nobody.example
4hostaddr=nobody.example
5_host_addr=nobody.example
[latesthosts]
0_hostaddr=latest.example
)";

} // namespace

TEST_F(ImporterTest, IniEntriesAreReadLikeTheOfficialClientWroteThem)
{
    const auto servers = load(write(QStringLiteral("TeamTalk5.INI"), sampleIni));
    ASSERT_EQ(servers.size(), 2);
    const SavedServerRecord &first = servers[0].record;
    EXPECT_EQ(first.host, QStringLiteral("first.example"));
    EXPECT_EQ(first.name, QStringLiteral("First ; not a comment"));
    EXPECT_EQ(first.tcpPort, 20000);
    EXPECT_EQ(first.udpPort, 20000);
    EXPECT_TRUE(first.encrypted);
    EXPECT_EQ(first.username, QStringLiteral("user"));
    EXPECT_EQ(first.nickname, QStringLiteral("nick"));
    EXPECT_EQ(first.initialChannelPath, QStringLiteral("/Lobby/"));
    EXPECT_EQ(first.initialChannelPassword, QStringLiteral("cp1"));
    EXPECT_EQ(servers[0].password, QStringLiteral("pw1"));
    EXPECT_EQ(servers[0].channelPassword, QStringLiteral("cp1"));

    const SavedServerRecord &third = servers[1].record;
    EXPECT_EQ(third.name, QStringLiteral("third.example"));
    // Ports out of range never reach a record.
    EXPECT_EQ(third.tcpPort, 10333);
    EXPECT_EQ(third.udpPort, 10333);
    EXPECT_FALSE(third.encrypted);
    EXPECT_NE(first.id, third.id);
}

TEST_F(ImporterTest, SectionChoiceAndFallbackToLatestHosts)
{
    const struct {
        const char *label;
        QByteArray ini;
        QStringList hosts;
    } cases[] = {
        {"latest when no entries", "[ServerEntries]\n0_hostaddr=wrongcase\n[latesthosts]\n0_hostaddr=l\r\n",
         {QStringLiteral("l")}},
        {"latest when entries are empty", "[serverentries]\n0_name=x\n[latesthosts]\n2_hostaddr=b\n1_hostaddr=a\n",
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"later key wins", "[serverentries]\r\n0_hostaddr=old\r\n0_hostaddr=new\r\n0_tcpport=+1\r\n",
         {QStringLiteral("new")}},
        {"before any section", "0_hostaddr=nosection\n[latesthosts]\n0_hostaddr=l\n", {QStringLiteral("l")}},
    };
    for (const auto &c : cases) {
        QStringList hosts;
        for (const auto &server : load(write(QStringLiteral("c.ini"), c.ini)))
            hosts << server.record.host;
        EXPECT_EQ(hosts, c.hosts) << c.label;
    }
}

TEST_F(ImporterTest, FileErrors)
{
    const struct {
        const char *label;
        QString name;
        QByteArray contents;
        ImportCase error;
    } cases[] = {
        {"other extension", QStringLiteral("TeamTalk5.txt"), sampleIni, ImportCase::unsupportedFileType},
        {"no extension", QStringLiteral("TeamTalk5"), sampleIni, ImportCase::unsupportedFileType},
        {"not utf-8", QStringLiteral("bad.ini"), "[serverentries]\n0_hostaddr=\xff\xfe\n", ImportCase::unreadableConfig},
        {"missing file", QStringLiteral("missing.ini"), QByteArray(), ImportCase::unreadableConfig},
        {"garbage plist", QStringLiteral("bad.plist"), "not a plist at all", ImportCase::unreadableConfig},
        {"array plist", QStringLiteral("array.plist"),
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>x</string></array></plist>)",
         ImportCase::unreadableConfig},
        {"no hosts", QStringLiteral("none.ini"), "[serverentries]\n0_name=x\n0_hostaddr=\n",
         ImportCase::noServersFound},
    };
    for (const auto &c : cases) {
        const QString path = c.label == std::string("missing file") ? m_dir.filePath(c.name)
                                                                      : write(c.name, c.contents);
        const auto outcome = import(path);
        EXPECT_FALSE(outcome.result.has_value()) << c.label;
        ASSERT_TRUE(outcome.importError.has_value()) << c.label;
        EXPECT_EQ(outcome.importError->errorCase(), c.error) << c.label;
        EXPECT_FALSE(outcome.localizedErrorDescription().startsWith(QStringLiteral("teamTalkImport."))) << c.label;
    }
    EXPECT_TRUE(m_store.allRecords().isEmpty());
}

TEST_F(ImporterTest, BinaryAndXmlPropertyListsAreRead)
{
    for (const bool binary : {true, false}) {
        const QString path = writePlist(binary ? QStringLiteral("bin.PLIST") : QStringLiteral("xml.plist"),
                                        {
                                            {"serverentries/1_hostaddr", plist_new_string("plist.example")},
                                            {"serverentries/1_tcpport", plist_new_uint(10400)},
                                            {"serverentries/1_encrypted", plist_new_bool(1)},
                                            {"serverentries/1_name", plist_new_date(0, 0)},
                                            {"serverentries/1_password", plist_new_string("plistpw")},
                                            {"serverentries/0_hostaddr", plist_new_data("x", 1)},
                                            {"latesthosts/0_hostaddr", plist_new_string("latest.example")},
                                            {"general_/nickname", plist_new_string("Me")},
                                        },
                                        binary);
        const auto servers = load(path);
        ASSERT_EQ(servers.size(), 1) << binary;
        EXPECT_EQ(servers[0].record.host, QStringLiteral("plist.example"));
        EXPECT_EQ(servers[0].record.name, QStringLiteral("plist.example"));
        EXPECT_EQ(servers[0].record.tcpPort, 10400);
        EXPECT_EQ(servers[0].record.udpPort, 10400);
        EXPECT_TRUE(servers[0].record.encrypted);
        EXPECT_EQ(servers[0].password, QStringLiteral("plistpw"));
    }
    const auto latest = load(writePlist(QStringLiteral("latest.plist"),
                                        {{"latesthosts/0_hostaddr", plist_new_string("latest.example")},
                                         {"latesthosts/0_encrypted", plist_new_bool(0)}},
                                        true));
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].record.host, QStringLiteral("latest.example"));
    EXPECT_FALSE(latest[0].record.encrypted);
}

TEST_F(ImporterTest, MergeAddsReplacesAndSkips)
{
    const QString path = write(QStringLiteral("TeamTalk5.ini"),
                               "[serverentries]\n"
                               "0_hostaddr=a.example\n0_name=A\n0_password=pwA\n0_chanpassword=cpA\n0_channel=/c/\n"
                               "1_hostaddr=B.example\n1_name=B\n1_username=bob\n"
                               "2_hostaddr=B.example\n2_name=B\n2_username=bob\n");
    const auto first = import(path);
    ASSERT_TRUE(first.result.has_value()) << first.localizedErrorDescription().toStdString();
    EXPECT_EQ(first.result->importedCount, 3);
    EXPECT_EQ(first.result->skippedCount, 0);
    EXPECT_EQ(first.result->sourceURL, path);
    ASSERT_EQ(m_store.allRecords().size(), 2); // the two identical entries give one record
    const QList<SavedServerRecord> afterFirst = m_store.allRecords();
    const QUuid idA = afterFirst[0].id;
    EXPECT_EQ(m_passwords.storedPassword(idA, Kind::server).password, QStringLiteral("pwA"));
    ServerPasswordStore fresh(m_passwords.serviceName());
    EXPECT_EQ(fresh.storedPassword(idA, Kind::channel).password, QStringLiteral("cpA"));

    // The same file again replaces every server in place.
    const auto second = import(path);
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(second.result->importedCount, 3);
    EXPECT_EQ(m_store.allRecords(), afterFirst);

    // A server the user renamed is left alone.
    SavedServerRecord renamed = afterFirst[1];
    renamed.name = QStringLiteral("My B");
    renamed.host = QStringLiteral("b.EXAMPLE");
    m_store.update(renamed);
    const auto third = import(path);
    ASSERT_TRUE(third.result.has_value());
    EXPECT_EQ(third.result->importedCount, 1);
    EXPECT_EQ(third.result->skippedCount, 2);
    EXPECT_EQ(m_store.allRecords()[1], renamed);
    EXPECT_EQ(m_store.allRecords().size(), 2);
}

TEST_F(ImporterTest, EntryWithoutPasswordKeepsTheStoredOne)
{
    const QString withPassword = write(QStringLiteral("one.ini"),
                                       "[serverentries]\n0_hostaddr=h\n0_password=kept\n0_chanpassword=chanKept\n");
    ASSERT_TRUE(import(withPassword).result.has_value());
    const QUuid id = m_store.allRecords().at(0).id;

    const QString withoutPassword = write(QStringLiteral("two.ini"), "[serverentries]\n0_hostaddr=h\n");
    const auto outcome = import(withoutPassword);
    ASSERT_TRUE(outcome.result.has_value());
    EXPECT_EQ(outcome.result->importedCount, 1);
    ASSERT_EQ(m_store.allRecords().size(), 1);
    EXPECT_EQ(m_store.allRecords()[0].id, id);
    ServerPasswordStore fresh(m_passwords.serviceName());
    EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, QStringLiteral("kept"));
    EXPECT_EQ(fresh.storedPassword(id, Kind::channel).password, QStringLiteral("chanKept"));

    // A new password from the file still replaces the stored one.
    ASSERT_TRUE(import(write(QStringLiteral("three.ini"), "[serverentries]\n0_hostaddr=h\n0_password=new\n"))
                    .result.has_value());
    ServerPasswordStore again(m_passwords.serviceName());
    EXPECT_EQ(again.storedPassword(id, Kind::server).password, QStringLiteral("new"));

    // The imported passwords never reach the settings file.
    m_store.flush();
    m_defaults.sync();
    QFile raw(m_defaults.fileName());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    EXPECT_TRUE(text.contains("savedServers.records"));
    for (const char *secret : {"kept", "chanKept", "new"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

TEST_F(ImporterTest, DefaultLocations)
{
    EXPECT_EQ(m_importer.defaultConfigURL(), std::nullopt);
    const QString vendorConfig = QDir(m_home).filePath(QStringLiteral(".config/") + TeamTalkConfigImporter::vendorFolderName());
    EXPECT_EQ(m_importer.defaultConfigDirectoryURL(), vendorConfig);

    const QString plist = write(QStringLiteral("home/Library/Preferences/") + TeamTalkConfigImporter::preferencesFileName(), "x");
    EXPECT_EQ(m_importer.defaultConfigURL(), plist);
    const QString macIni = write(QStringLiteral("home/Library/Preferences/") + TeamTalkConfigImporter::vendorFolderName()
                                     + QStringLiteral("/TeamTalk5.ini"), "x");
    EXPECT_EQ(m_importer.defaultConfigURL(), macIni);
    const QString linuxIni = write(QStringLiteral("home/.config/") + TeamTalkConfigImporter::vendorFolderName()
                                       + QStringLiteral("/TeamTalk5.ini"), "x");
    EXPECT_EQ(m_importer.defaultConfigURL(), linuxIni);
    EXPECT_EQ(m_importer.defaultConfigDirectoryURL(), vendorConfig);

    // A remembered choice wins, whether or not the file is still there.
    const QString chosen = m_dir.filePath(QStringLiteral("elsewhere/TeamTalk5.ini"));
    ASSERT_TRUE(m_access.saveBookmark(chosen));
    EXPECT_EQ(m_importer.defaultConfigURL(), chosen);
    EXPECT_EQ(m_importer.defaultConfigDirectoryURL(), m_dir.filePath(QStringLiteral("elsewhere")));
    EXPECT_FALSE(m_access.saveBookmark(QString()));
    EXPECT_EQ(m_access.resolveURL(), chosen);

    m_defaults.setData(QStringLiteral("teamTalkImport.bookmarkData"), QByteArray("not/absolute"));
    EXPECT_EQ(m_access.resolveURL(), std::nullopt);
    EXPECT_FALSE(m_defaults.contains(QStringLiteral("teamTalkImport.bookmarkData")));
    EXPECT_EQ(m_importer.defaultConfigURL(), linuxIni);
}
