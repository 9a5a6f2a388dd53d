/*
 * Checks that server lists saved by another client, as INI files or property lists, are read into
 * records, merged into the saved servers with their passwords, and refused when damaged, too deep
 * or too large. The fixture tests write a file into a temporary folder, then either only parse it
 * or import it into stores that live as long as the test, so a second import in one test meets the
 * results of the first. The plain tests hand bytes straight to the reader, or to the shape
 * measurement that judges a binary property list before libplist parses it. Expected values state
 * the reading rules: fallback names and ports, which section counts, and when a whole file rather
 * than one entry is dropped.
 */
#include "BinaryPlistBuilder.h"
#include "settings/BinaryPropertyListShape.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "ServersTestSupport.h"
#include "settings/TeamTalkConfigAccessStore.h"
#include "settings/TeamTalkConfigImporter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

using Kind = ServerPasswordStore::Kind;
using ImportCase = TeamTalkConfigImporter::ImportError::Case;

namespace {

// Owns the whole chain from settings file to importer, built afresh for each test, so records and
// passwords from one test can't decide the outcome of another.
class ImporterTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once, before the first fixture object is built, so the application
    // object is there before the stores in the members below are constructed.
    static void SetUpTestSuite() { servers_test::ensureApplication(); }

    // Returns the full path of the written file. The name may contain folders, as in
    // "home/.config/...", because the parent path is created first. An existing file of that name
    // is truncated, which lets a loop reuse one name for several cases.
    QString write(const QString &name, const QByteArray &contents)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // The QFile is destroyed on return, which flushes and closes it; the caller can therefore
        // read the complete contents by path.
        return path;
    }

    // Takes over the nodes in items: plist_dict_set_item gives them to the dictionary, and freeing
    // the dictionary frees them. A node must therefore be used for one call only, and a loop has
    // to create new ones on each pass.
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
        // QByteArray copies the buffer, so it can be freed right after. The length is passed
        // because binary output may contain zero bytes, at which a C-string constructor would
        // stop.
        const QString path = write(name, QByteArray(data, int(length)));
        std::free(data);
        plist_free(dict);
        return path;
    }

    // Parses and merges into the fixture's stores. Calling it again in the same test imports on
    // top of the earlier result, which the merge tests depend on.
    TeamTalkConfigImporter::Outcome import(const QString &path)
    {
        return m_importer.importServers(path, m_store, m_passwords);
    }

    // Parses only; neither the saved servers nor the passwords are handed over. A refused file is
    // recorded as a failure but yields an empty list, so the caller's own size check still runs
    // and stops the test before it indexes into the list.
    QList<TeamTalkConfigImporter::ImportedServer> load(const QString &path)
    {
        std::optional<TeamTalkConfigImporter::ImportError> error;
        const auto servers = m_importer.loadServers(path, error);
        EXPECT_TRUE(servers.has_value()) << path.toStdString();
        return servers.value_or(QList<TeamTalkConfigImporter::ImportedServer>());
    }

    // The members are initialized in the order they are declared, and later ones use earlier ones:
    // the paths need m_dir, both settings-backed stores need m_defaults, and the importer needs
    // m_home and m_access. Reordering them would pass objects that aren't constructed yet.
    QTemporaryDir m_dir;
    QString m_home = m_dir.filePath(QStringLiteral("home"));
    UserDefaults m_defaults{m_dir.filePath(QStringLiteral("defaults.ini"))};
    SavedServerStore m_store{m_defaults};
    ServerPasswordStore m_passwords{servers_test::uniqueService()};
    TeamTalkConfigAccessStore m_access{m_defaults};
    TeamTalkConfigImporter m_importer{m_home, m_access};
};

// Entry 1 is complete, entry 2 has an empty host, and entry 3 has spaces around one "=" and ports
// out of range. Its keys are split around the others, so an entry must be gathered by its number
// and not by adjacent lines. The four keys from x_hostaddr to 5_host_addr don't have the form
// number, underscore, known field, and must not create a server.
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
    // The upper-case extension must be accepted too. Of all the numbered entries only 1 and 3
    // survive, in the order of their numbers although 3 comes first in the text, and latesthosts
    // adds nothing because serverentries already gave servers.
    const auto servers = load(write(QStringLiteral("TeamTalk5.INI"), sampleIni));
    ASSERT_EQ(servers.size(), 2);
    const SavedServerRecord &first = servers[0].record;
    EXPECT_EQ(first.host, QStringLiteral("first.example"));
    EXPECT_EQ(first.name, QStringLiteral("First ; not a comment"));
    EXPECT_EQ(first.tcpPort, 20000);
    // The entry has no udpport line, so the UDP port follows the TCP port: 20000 for both.
    EXPECT_EQ(first.udpPort, 20000);
    EXPECT_TRUE(first.encrypted);
    EXPECT_EQ(first.username, QStringLiteral("user"));
    EXPECT_EQ(first.nickname, QStringLiteral("nick"));
    EXPECT_EQ(first.initialChannelPath, QStringLiteral("/Lobby/"));
    EXPECT_EQ(first.initialChannelPassword, QStringLiteral("cp1"));
    EXPECT_EQ(servers[0].password, QStringLiteral("pw1"));
    EXPECT_EQ(servers[0].channelPassword, QStringLiteral("cp1"));

    const SavedServerRecord &third = servers[1].record;
    // Without a name line the host serves as the name.
    EXPECT_EQ(third.name, QStringLiteral("third.example"));
    // Ports out of range never reach a record.
    EXPECT_EQ(third.tcpPort, 10333);
    // The file says 0 for TCP and 70000 for UDP. Neither is a usable port, and both end up as
    // 10333 without the entry being dropped.
    EXPECT_EQ(third.udpPort, 10333);
    // The value "on" doesn't count as true, while "Yes" in entry 1 does.
    EXPECT_FALSE(third.encrypted);
    // Passwords are stored under the record's id, so two servers sharing one would also share
    // their passwords.
    EXPECT_NE(first.id, third.id);
}

// The latesthosts section is used only when serverentries yields no server with a host. The cases
// also fix that section names are case-sensitive, that keys ahead of the first section are
// ignored, that line ends with a carriage return leave no trace in the host, and that of two equal
// keys the last one counts.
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
        // The order is compared as well: the second case lists entry 2 before entry 1 and still
        // expects a, then b.
        EXPECT_EQ(hosts, c.hosts) << c.label;
    }
}

// Tells the three kinds of failure apart: an extension that isn't handled, a file that can't be
// read or decoded, and a readable file without a single host. The first two cases use valid
// contents, so the name alone must cause the refusal.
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
        // The missing file must not be written, so only its path is built. One side is a
        // std::string to compare the characters; two const char pointers would compare addresses.
        const QString path = c.label == std::string("missing file") ? m_dir.filePath(c.name)
                                                                      : write(c.name, c.contents);
        const auto outcome = import(path);
        EXPECT_FALSE(outcome.result.has_value()) << c.label;
        ASSERT_TRUE(outcome.importError.has_value()) << c.label;
        EXPECT_EQ(outcome.importError->errorCase(), c.error) << c.label;
        // The description must be wording for the user, not an identifier beginning with
        // "teamTalkImport.".
        EXPECT_FALSE(outcome.localizedErrorDescription().startsWith(QStringLiteral("teamTalkImport."))) << c.label;
    }
    // Checked after the whole loop: none of the failed imports may leave a record behind.
    EXPECT_TRUE(m_store.allRecords().isEmpty());
}

// Both encodings must give the same server. Values of an unsuitable type count as absent: the date
// given as name makes the host the name, and the raw data given as host of entry 0 drops that
// entry, leaving one server.
TEST_F(ImporterTest, BinaryAndXmlPropertyListsAreRead)
{
    for (const bool binary : {true, false}) {
        // The values are created inside the loop because writePlist frees them with the
        // dictionary.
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
    // Property lists follow the same fallback as INI files: with no serverentries keys,
    // latesthosts supplies the server.
    const auto latest = load(writePlist(QStringLiteral("latest.plist"),
                                        {{"latesthosts/0_hostaddr", plist_new_string("latest.example")},
                                         {"latesthosts/0_encrypted", plist_new_bool(0)}},
                                        true));
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest[0].record.host, QStringLiteral("latest.example"));
    EXPECT_FALSE(latest[0].record.encrypted);
}

// Imports one file three times and follows the counts. They count entries of the file, not records
// in the store, so the first import reports 3 while only 2 records exist.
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
    // The records keep the order of the file, so index 0 is a.example and index 1 is B.example
    // here and below.
    const QUuid idA = afterFirst[0].id;
    EXPECT_EQ(m_passwords.storedPassword(idA, Kind::server).password, QStringLiteral("pwA"));
    // A second store object with the same service name must find the password, which shows it was
    // saved and isn't merely held by the object that received it.
    ServerPasswordStore fresh(m_passwords.serviceName());
    EXPECT_EQ(fresh.storedPassword(idA, Kind::channel).password, QStringLiteral("cpA"));

    // The same file again replaces every server in place.
    const auto second = import(path);
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(second.result->importedCount, 3);
    // Comparing whole records includes their ids, so a replaced server keeps the id under which
    // its passwords are stored.
    EXPECT_EQ(m_store.allRecords(), afterFirst);

    // A server the user renamed is left alone.
    SavedServerRecord renamed = afterFirst[1];
    renamed.name = QStringLiteral("My B");
    // The host now differs in case only and must still match. If it didn't, B would be added again
    // and the store would grow to 3 records.
    renamed.host = QStringLiteral("b.EXAMPLE");
    m_store.update(renamed);
    const auto third = import(path);
    ASSERT_TRUE(third.result.has_value());
    // Entry A is replaced once more, giving 1. Both B entries meet the renamed record and are
    // skipped, giving 2.
    EXPECT_EQ(third.result->importedCount, 1);
    EXPECT_EQ(third.result->skippedCount, 2);
    EXPECT_EQ(m_store.allRecords()[1], renamed);
    EXPECT_EQ(m_store.allRecords().size(), 2);
}

// An import that brings no password must not erase the one already stored for the same server.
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
    // The id has to survive the replacement, otherwise the passwords stored under it would no
    // longer be found.
    EXPECT_EQ(m_store.allRecords()[0].id, id);
    ServerPasswordStore fresh(m_passwords.serviceName());
    EXPECT_EQ(fresh.storedPassword(id, Kind::server).password, QStringLiteral("kept"));
    EXPECT_EQ(fresh.storedPassword(id, Kind::channel).password, QStringLiteral("chanKept"));

    // A new password from the file still replaces the stored one.
    ASSERT_TRUE(import(write(QStringLiteral("three.ini"), "[serverentries]\n0_hostaddr=h\n0_password=new\n"))
                    .result.has_value());
    // Another new store object, so that the replaced password is read back through one that took
    // no part in saving it.
    ServerPasswordStore again(m_passwords.serviceName());
    EXPECT_EQ(again.storedPassword(id, Kind::server).password, QStringLiteral("new"));

    // The imported passwords never reach the settings file.
    m_store.flush();
    m_defaults.sync();
    QFile raw(m_defaults.fileName());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    // Shows that the records really reached the file; without it, the checks for absent passwords
    // would also pass on an empty file.
    EXPECT_TRUE(text.contains("savedServers.records"));
    // This is a plain substring search over the whole file, so a setting whose name or value
    // happened to contain "new" or "kept" would fail it too.
    for (const char *secret : {"kept", "chanKept", "new"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}

// Files are added from the lowest priority to the highest while the earlier ones stay in place, so
// each check shows the new location winning: the preferences plist, then the INI under
// Library/Preferences, then the one under .config, then a remembered choice.
TEST_F(ImporterTest, DefaultLocations)
{
    // With no file present there is no default file, but there is still a default folder, the one
    // under .config.
    EXPECT_EQ(m_importer.defaultConfigURL(), std::nullopt);
    const QString vendorConfig = QDir(m_home).filePath(QStringLiteral(".config/") + TeamTalkConfigImporter::vendorFolderName());
    EXPECT_EQ(m_importer.defaultConfigDirectoryURL(), vendorConfig);

    // The content "x" is no valid configuration. Finding the default location depends on the file
    // existing, not on what it holds.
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
    // An empty path is refused, and the refusal leaves the earlier choice in force.
    EXPECT_FALSE(m_access.saveBookmark(QString()));
    EXPECT_EQ(m_access.resolveURL(), chosen);

    // Writes a relative path directly under the stored key. Resolving it gives nothing and also
    // removes the entry, after which the search falls back to the files in the home folder.
    m_defaults.setData(QStringLiteral("teamTalkImport.bookmarkData"), QByteArray("not/absolute"));
    EXPECT_EQ(m_access.resolveURL(), std::nullopt);
    EXPECT_FALSE(m_defaults.contains(QStringLiteral("teamTalkImport.bookmarkData")));
    EXPECT_EQ(m_importer.defaultConfigURL(), linuxIni);
}

namespace {

// A refused file and a file without servers both give an empty list, so a caller that needs the
// difference has to check has_value() itself.
QStringList hostsOf(const std::optional<QList<TeamTalkConfigFileReader::ImportedServer>> &servers)
{
    QStringList hosts;
    for (const auto &server : servers.value_or(QList<TeamTalkConfigFileReader::ImportedServer>()))
        hosts << server.record.host;
    return hosts;
}

// The body is inserted as it is, without escaping, so a test can place raw markup or a NUL byte in
// it.
QByteArray xmlPlist(const QByteArray &dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
        + dictBody + "</dict></plist>";
}

} // namespace

// Text holding a NUL cannot be part of a server entry. libplist aborts the
// program when such text is read through its C-string call, and cuts binary
// text short at the NUL without a word; the entry is left out instead, and
// the other entries of the file still arrive.
TEST(TeamTalkConfigFileReader, EntryWithANulCharacterIsLeftOut)
{
    // Stands in the file next to the damaged entry; its host in the result proves that the rest of
    // the file was still read.
    const QByteArray goodXml = "<key>serverentries/1_hostaddr</key><string>good.example</string>";
    struct Case
    {
        const char *label;
        QByteArray plist;
        std::optional<QStringList> hosts; // none: the whole file is refused
    };
    // The numbers in extra are object indexes that came from b, so the same builder has to create
    // them and build the file. The good entry is appended last, after the damaged one.
    const auto binary = [](const QList<std::pair<int, int>> &extra, BinaryPlistBuilder &b) {
        QList<std::pair<int, int>> entries = extra;
        entries.append({b.ascii("serverentries/1_hostaddr"), b.ascii("good.example")});
        return b.build(b.dictionary(entries));
    };
    // One builder per binary case, because a builder collects the objects added to it and its
    // indexes mean nothing in another.
    BinaryPlistBuilder asciiValue, utf16Value, nulKey, nulHost;
    // Texts with a NUL use the _qba literal, which keeps the full length; as plain C strings they
    // would end at the NUL. A NUL in a value costs only its own entry, whereas one in a key
    // refuses the whole file, even when the key belongs to general_ and not to a server.
    const Case cases[] = {
        {"xml password", xmlPlist("<key>serverentries/0_hostaddr</key><string>bad.example</string>"
                                  "<key>serverentries/0_password</key><string>pw\0tail</string>"_qba + goodXml),
         QStringList{"good.example"}},
        {"xml host", xmlPlist("<key>serverentries/0_hostaddr</key><string>bad\0.example</string>"_qba + goodXml),
         QStringList{"good.example"}},
        {"xml key", xmlPlist("<key>serverentries/0_hostaddr</key><string>bad.example</string>"
                             "<key>serverentries/0_password\0x</key><string>pw</string>"_qba + goodXml),
         std::nullopt},
        {"binary ascii password",
         binary({{asciiValue.ascii("serverentries/0_hostaddr"), asciiValue.ascii("bad.example")},
                 {asciiValue.ascii("serverentries/0_password"), asciiValue.ascii("pw\0tail"_qba)}},
                asciiValue),
         QStringList{"good.example"}},
        {"binary utf-16 name",
         binary({{utf16Value.ascii("serverentries/0_hostaddr"), utf16Value.ascii("bad.example")},
                 {utf16Value.ascii("serverentries/0_name"), utf16Value.utf16(QStringLiteral("na\u00EFve") + QChar(0))}},
                utf16Value),
         QStringList{"good.example"}},
        // libplist aborts on reading a key holding a NUL: the file is refused.
        {"binary key",
         binary({{nulKey.ascii("serverentries/0_hostaddr"), nulKey.ascii("bad.example")},
                 {nulKey.ascii("general_/ge\x01\0\0\0\0\0\0"_qba), nulKey.ascii("pw")}},
                nulKey),
         std::nullopt},
        {"binary host", binary({{nulHost.ascii("serverentries/0_hostaddr"), nulHost.ascii("bad\0"_qba)}}, nulHost),
         QStringList{"good.example"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto servers = TeamTalkConfigFileReader::readPlist(c.plist);
        // Stops the case unless both sides agree, so c.hosts surely holds a list when it is
        // dereferenced below.
        ASSERT_EQ(servers.has_value(), c.hosts.has_value());
        if (servers) {
            EXPECT_EQ(hostsOf(servers), *c.hosts);
        }
    }
    // The same in an INI file, by escape or as a raw byte.
    EXPECT_EQ(hostsOf(TeamTalkConfigFileReader::readINI("[serverentries]\n0_hostaddr=bad\n0_password=a\\0b\n"
                                                         "1_hostaddr=raw\n1_name=a\0b\n2_hostaddr=good\n"_qba)),
              QStringList{"good"});
}

// libplist recurses once per level of nesting and parses a shared object
// again for every reference to it: such files are measured and refused
// before it sees them, and a file of ordinary shape still reads.
TEST(TeamTalkConfigFileReader, PropertyListsBeyondTheBoundsAreRefusedUnparsed)
{
    // Builds depth + 1 arrays, counting the empty innermost one, inside the top dictionary. That
    // makes depth + 2 levels, so limit - 2 lands exactly on the limit. The arrays must be the
    // first objects added, because each refers to the next by its index.
    const auto nestedBinary = [](int depth) {
        BinaryPlistBuilder b;
        // Object i holds object i + 1; the last one is empty.
        for (int i = 0; i < depth; ++i)
            b.array({i + 1});
        b.array({});
        const int host = b.ascii("nested.example");
        return b.build(b.dictionary({{b.ascii("serverentries/0_hostaddr"), host}, {b.ascii("deep"), 0}}));
    };
    // Here the innermost array isn't an extra one: depth arrays plus the dictionary make depth + 1
    // levels, so limit - 1 is the last readable depth.
    const auto nestedXml = [](int depth) {
        return xmlPlist("<key>serverentries/0_hostaddr</key><string>nested.example</string><key>deep</key>"
                        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
    };
    // Array 0 holds array 1, which holds array 0. Following the references would never end, so the
    // measurement has to give up by itself.
    const auto cycle = [] {
        BinaryPlistBuilder b;
        b.array({1});
        b.array({0});
        return b.build(b.dictionary({{b.ascii("serverentries/0_hostaddr"), b.ascii("cycle.example")},
                                     {b.ascii("loop"), 0}}));
    };
    const int limit = TeamTalkConfigFileReader::maximumNesting;
    const struct {
        const char *label;
        QByteArray plist;
        bool readable;
    } cases[] = {
        // The top dictionary is one level, each array one more.
        {"binary at the limit", nestedBinary(limit - 2), true},
        {"binary past the limit", nestedBinary(limit - 1), false},
        {"binary 50,000 deep", nestedBinary(50000), false},
        {"binary 100,000 deep", nestedBinary(100000), false},
        {"xml at the limit", nestedXml(limit - 1), true},
        {"xml past the limit", nestedXml(limit), false},
        {"xml 100,000 deep", nestedXml(100000), false},
        {"binary shared 10 times", BinaryPlistBuilder::serverBesideSharedArrays(10), true},
        {"binary shared 40 times", BinaryPlistBuilder::serverBesideSharedArrays(40), false},
        {"binary cycle", cycle(), false},
        {"xml past the size limit", xmlPlist(QByteArray(TeamTalkConfigFileReader::maximumFileSize, ' ')), false},
    };
    // The size case is a flat, empty dictionary whose padding alone equals maximumFileSize. The
    // surrounding markup pushes it over, so it is refused for its length and not its depth.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto servers = TeamTalkConfigFileReader::readPlist(c.plist);
        EXPECT_EQ(servers.has_value(), c.readable);
        if (c.readable) {
            EXPECT_EQ(servers->size(), 1);
        }
    }
}

// Shared objects are counted once per reference, as if each were a separate copy. This keeps a
// small file from expanding into a huge tree unnoticed.
TEST(BinaryPropertyListShape, MeasuresWhatLibplistWouldBuildAndRefusesBrokenTables)
{
    BinaryPlistBuilder b;
    const int leaf = b.ascii("abc");
    const int pair = b.array({leaf, leaf});
    const QByteArray shared = b.build(b.array({pair, pair}));
    const auto shape = BinaryPropertyListShape::measure(shared);
    ASSERT_TRUE(shape.acceptable);
    // The three levels are the top array, a pair and a text.
    EXPECT_EQ(shape.depth, 3);
    EXPECT_EQ(shape.expandedObjects, 7); // the top, two pairs, four leaves
    // The three bytes of "abc" are reached four times through the two pairs, hence 4 * 3 = 12,
    // although the file stores them once.
    EXPECT_EQ(shape.expandedBytes, 12);

    // Each of the three altered copies differs in a single byte from a file just found acceptable,
    // so that byte alone must cause the refusal.
    QByteArray badReference = shared;
    badReference[9 + 4 + 1 + 3] = char(0x7F); // the pair's first reference
    QByteArray badTrailer = shared;
    badTrailer[badTrailer.size() - 1] = char(0xFF); // the offset table beyond the end
    QByteArray hugeCount = shared;
    hugeCount[8] = char(0x5F); // a text whose length would follow, but an array marker comes
    // Taking first(40) needs at least 40 bytes, which the 8-byte header and the 32-byte trailer of
    // the format already fill. The cut copy loses its real trailer, and the last two inputs never
    // had one.
    for (const QByteArray &broken : {badReference, badTrailer, hugeCount, shared.first(40), QByteArray("bplist00"),
                                     QByteArray()})
        EXPECT_FALSE(BinaryPropertyListShape::measure(broken).acceptable) << broken.toHex().toStdString();
}

// libplist refuses a dictionary keyed by anything but text; the measure
// refuses it too, and never reads such a key as text, however long it is.
TEST(BinaryPropertyListShape, ATopKeyThatIsNotTextIsRefused)
{
    enum class Key { number, array, data };
    // Puts a valid host entry beside the odd key, so nothing but the type of that key can be the
    // reason for refusal.
    const auto keyedBy = [](Key kind, const QByteArray &value) {
        BinaryPlistBuilder b;
        const int host = b.ascii("host.example");
        const int hostKey = b.ascii("serverentries/0_hostaddr");
        const int content = b.ascii(value);
        // The odd key comes last, so that a key read as text past its end
        // reads past the end of the file.
        const int key = kind == Key::number ? b.integer(7)
            : kind == Key::array            ? b.array({host})
                                            : b.data(QByteArray(300, 'd'));
        return b.build(b.dictionary({{hostKey, host}, {key, content}}));
    };
    for (const Key kind : {Key::number, Key::array, Key::data}) {
        // The value is tried with and without a NUL, so the refusal is shown not to depend on what
        // the odd key points to.
        for (const QByteArray &value : {"plain"_qba, "nul\0inside"_qba}) {
            SCOPED_TRACE(::testing::Message() << "key kind " << int(kind) << ", value " << value.toHex().constData());
            const QByteArray plist = keyedBy(kind, value);
            // Measured directly first, then through the reader, which must arrive at the same
            // refusal.
            EXPECT_FALSE(BinaryPropertyListShape::measure(plist).acceptable);
            EXPECT_FALSE(TeamTalkConfigFileReader::readPlist(plist).has_value());
        }
    }
}

// Values come back as the official client's writer (QSettings) stored them:
// quoted when they hold ',', ';' or '=' or spaces at an end, with backslash
// escapes inside.
TEST(TeamTalkConfigFileReader, IniValuesReadAsQSettingsWroteThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TeamTalk5.ini"));
    const QStringList passwords = {
        QStringLiteral("a,b"),          QStringLiteral("x;y=z"),      QStringLiteral(" lead"),
        QStringLiteral("trail "),       QStringLiteral("quo\"te"),    QStringLiteral("back\\slash"),
        QStringLiteral("@at"),          QStringLiteral("@@two"),      QStringLiteral("tab\there"),
        QStringLiteral("new\nline\r"),  QStringLiteral("Café ü €"),   QStringLiteral("\"quoted\""),
        QStringLiteral("=eq"),          QStringLiteral("#hash"),      QStringLiteral(";semi"),
        QStringLiteral("ctl\x01\x1f"),  QStringLiteral("a, b ,c"),    QStringLiteral("\\x41"),
        QStringLiteral("@ByteArray(x)"), QStringLiteral("\U0001F600"), QStringLiteral("plain"),
    };
    {
        // The inner block ends the life of the QSettings object, whose destructor writes the
        // pending values; without that, the file opened below could be missing or incomplete.
        QSettings settings(path, QSettings::IniFormat);
        for (int i = 0; i < passwords.size(); ++i) {
            const QString prefix = QStringLiteral("serverentries/%1_").arg(i);
            settings.setValue(prefix + QStringLiteral("hostaddr"), QStringLiteral("host%1.example").arg(i));
            settings.setValue(prefix + QStringLiteral("password"), passwords[i]);
            // The same text goes through the name as well, as decoding must not depend on the
            // field.
            settings.setValue(prefix + QStringLiteral("name"), passwords[i]);
        }
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto servers = TeamTalkConfigFileReader::readINI(file.readAll());
    ASSERT_TRUE(servers.has_value());
    ASSERT_EQ(servers->size(), passwords.size());
    for (int i = 0; i < passwords.size(); ++i) {
        // Index i must be entry i, also beyond 9. Sorted as text, 10 would come before 2 and the
        // third server would hold the wrong password.
        EXPECT_EQ((*servers)[i].password, passwords[i]) << i;
        EXPECT_EQ((*servers)[i].record.name, passwords[i]) << i;
    }

    // Older writers escaped every character beyond ASCII, and a hex digit
    // right after such an escape.
    const struct {
        // The text as it stands after "=" in the file. In the second case the digit 1 is escaped
        // as \x31 because a bare 1 after \x20ac would be taken for another hex digit. Two
        // surrogate escapes join into one character, and octal \101 and \060 give "A" and "0".
        const char *raw;
        QString value;
    } escaped[] = {
        {R"(Caf\xe9)", QStringLiteral("Café")},
        {R"(\x20ac\x31)", QStringLiteral("€1")},
        {R"(\xd83d\xde00)", QStringLiteral("\U0001F600")},
        {R"(oct\101\060x)", QStringLiteral("octA0x")},
        {R"("  spaced  "  )", QStringLiteral("  spaced  ")},
        {R"(First ; not a comment)", QStringLiteral("First ; not a comment")},
        {R"(a\qb\)", QStringLiteral("ab")},
        {R"(@Invalid())", QString()},
    };
    for (const auto &c : escaped) {
        EXPECT_EQ(TeamTalkConfigFileReader::unquotedIniValue(QString::fromUtf8(c.raw).trimmed()), c.value) << c.raw;
    }
}

TEST_F(ImporterTest, OversizedFilesAreRefusedUnread)
{
    for (const char *name : {"big.ini", "big.plist"}) {
        // The padding alone reaches the limit and the entry before it goes beyond. For the INI
        // name, size is the only ground for refusal, since the rest is one valid entry followed by
        // empty lines.
        const QByteArray padding(TeamTalkConfigFileReader::maximumFileSize, '\n');
        const QString path = write(QLatin1String(name), "[serverentries]\n0_hostaddr=h\n" + padding);
        const auto outcome = import(path);
        ASSERT_TRUE(outcome.importError.has_value()) << name;
        // A file that is too large is reported as unreadable, the same case as a damaged one.
        EXPECT_EQ(outcome.importError->errorCase(), ImportCase::unreadableConfig) << name;
    }
    EXPECT_TRUE(m_store.allRecords().isEmpty());
}
