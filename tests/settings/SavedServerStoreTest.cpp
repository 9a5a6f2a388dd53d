/*
 * Tests a store of saved server records against a settings file in a temporary directory. A test
 * changes a store, then checks both the store's answers and the raw values under its two settings
 * keys. List changes reach the settings late: after a quiet period, when the application quits or
 * when the store is destroyed. So a test either runs the event loop until the value appears or
 * closes the store's scope before it looks. The selected server is written immediately. Other
 * tests start from a list that does not parse, or look for passwords in the file's raw bytes.
 */
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "ServersTestSupport.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using servers_test::ensureApplication;
using servers_test::waitUntil;

namespace {

// Both keys are spelled out here instead of being taken from the store, so a store that began to
// use other keys would fail these tests.
const QString recordsKey = QStringLiteral("savedServers.records");
const QString selectedKey = QStringLiteral("savedServers.selectedID");

// The default argument is evaluated per call, so records made without an identifier differ.
// Passing one in is how a test makes duplicates. The host is derived once: renaming "B" to "B2"
// later leaves "b.example".
SavedServerRecord makeRecord(const QString &name, QUuid id = QUuid::createUuid())
{
    SavedServerRecord record;
    record.id = id;
    record.name = name;
    record.host = name.toLower() + QStringLiteral(".example");
    record.nickname = QStringLiteral("nick");
    return record;
}

class SavedServerStoreTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("defaults.ini")); }
    // Two tests replace m_defaults, after which a reference taken earlier dangles, so call this
    // again each time.
    UserDefaults &defaults() { return *m_defaults; }

    // Reads past the store, straight from the settings. A missing key and malformed JSON both give
    // an empty list. Each array entry must be a complete record, because the parse result is
    // dereferenced unchecked.
    QList<SavedServerRecord> storedRecords()
    {
        const auto data = m_defaults->data(recordsKey);
        QList<SavedServerRecord> records;
        if (!data)
            return records;
        for (const QJsonValue value : QJsonDocument::fromJson(*data).array())
            records.append(*SavedServerRecord::fromJson(value.toObject()));
        return records;
    }

    // The contains() check keeps a missing key from passing as a stored list of zero records.
    // Waiting also processes events, without which the store's delayed write could not run.
    bool waitForStoredCount(qsizetype count)
    {
        return waitUntil([&] { return m_defaults->contains(recordsKey) && storedRecords().size() == count; });
    }

    // Must stay above m_defaults: settingsPath() uses it while m_defaults is initialised, and in
    // the reverse order of destruction the settings close before the directory is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults = std::make_unique<UserDefaults>(settingsPath());
};

} // namespace

TEST_F(SavedServerStoreTest, BurstOfChangesGivesOneDelayedWriteOfTheFinalList)
{
    SavedServerStore store(defaults());
    const SavedServerRecord a = makeRecord(QStringLiteral("A"));
    SavedServerRecord b = makeRecord(QStringLiteral("B"));
    store.add(a);
    store.add(b);
    b.name = QStringLiteral("B2");
    store.update(b);
    // Nothing is written before the quiet period has passed.
    EXPECT_FALSE(defaults().contains(recordsKey));
    ASSERT_TRUE(waitForStoredCount(2));
    // The renamed record is expected, so the write must take the list as it stands when the delay
    // ends, not as it stood at the first change.
    EXPECT_EQ(storedRecords(), (QList<SavedServerRecord>{a, b}));

    SavedServerStore reloaded(defaults());
    EXPECT_EQ(reloaded.allRecords(), store.allRecords());
}

TEST_F(SavedServerStoreTest, DuplicateIdentifiersUpdateFirstAndDeleteAll)
{
    SavedServerStore store(defaults());
    const QUuid id = QUuid::createUuid();
    const SavedServerRecord other = makeRecord(QStringLiteral("Other"));
    // The list becomes One, Other, Two, with One and Two sharing an identifier. Updating changes
    // index 0 alone and lookup finds that same entry, while removal takes indexes 0 and 2 and
    // leaves Other.
    store.add(makeRecord(QStringLiteral("One"), id));
    store.add(other);
    store.add(makeRecord(QStringLiteral("Two"), id));
    EXPECT_TRUE(store.update(makeRecord(QStringLiteral("Changed"), id)));
    ASSERT_EQ(store.allRecords().size(), 3);
    EXPECT_EQ(store.allRecords()[0].name, QStringLiteral("Changed"));
    EXPECT_EQ(store.record(id)->name, QStringLiteral("Changed"));
    EXPECT_EQ(store.allRecords()[2].name, QStringLiteral("Two"));
    store.remove(id);
    EXPECT_EQ(store.allRecords(), QList<SavedServerRecord>{other});
    ASSERT_TRUE(waitForStoredCount(1));
}

TEST_F(SavedServerStoreTest, UpdateOfUnknownIdentifierSchedulesNoWrite)
{
    SavedServerStore store(defaults());
    const SavedServerRecord ghost = makeRecord(QStringLiteral("Ghost"));
    EXPECT_FALSE(store.update(ghost));
    EXPECT_FALSE(store.record(ghost.id));
    // Without this call the key would be absent anyway, since a delayed write would not have run
    // yet.
    store.flush();
    EXPECT_FALSE(defaults().contains(recordsKey));
    EXPECT_TRUE(store.allRecords().isEmpty());
}

TEST_F(SavedServerStoreTest, SelectionIsWrittenAtOnceAndClearedWithItsRecord)
{
    const SavedServerRecord a = makeRecord(QStringLiteral("A"));
    const SavedServerRecord b = makeRecord(QStringLiteral("B"));
    {
        SavedServerStore store(defaults());
        store.add(a);
        store.add(b);
        store.setSelectedServer(a.id);
        // No event loop has run since the selection was set, so a delayed write would not be
        // visible here. The stored form is upper case without braces.
        EXPECT_EQ(defaults().string(selectedKey), a.id.toString(QUuid::WithoutBraces).toUpper());
        store.remove(b.id);
        EXPECT_EQ(store.selectedServerID(), a.id);
        store.remove(a.id);
        EXPECT_FALSE(defaults().contains(selectedKey));
        EXPECT_EQ(store.selectedServerID(), std::nullopt);
        // The record b is already gone from the list at this point, yet its identifier must
        // survive into the next store.
        store.setSelectedServer(b.id); // need not name a record
    }
    SavedServerStore reloaded(defaults());
    EXPECT_EQ(reloaded.selectedServerID(), b.id);

    // Accepted is the hyphenated form without braces, in lower case too, although the store writes
    // upper case. The fourth text has a leading space and one digit too few, so it still has 36
    // characters and a check of the length alone would let it through.
    const struct {
        const char *text;
        bool selected;
    } selections[] = {
        {"garbage", false},
        {"{8d4f2c2e-1b7a-4c55-9e0f-0a1b2c3d4e5f}", false},
        {"8d4f2c2e1b7a4c559e0f0a1b2c3d4e5f", false},
        {" 8d4f2c2e-1b7a-4c55-9e0f-0a1b2c3d4e5", false},
        {"8d4f2c2e-1b7a-4c55-9e0f-0a1b2c3d4e5f", true},
    };
    for (const auto &c : selections) {
        defaults().setString(selectedKey, QLatin1String(c.text));
        SavedServerStore reread(defaults());
        EXPECT_EQ(reread.selectedServerID().has_value(), c.selected) << c.text;
    }
}

TEST_F(SavedServerStoreTest, PendingWriteIsNotLostWhenTheStoreGoesAway)
{
    const SavedServerRecord a = makeRecord(QStringLiteral("A"));
    const SavedServerRecord b = makeRecord(QStringLiteral("B"));
    {
        SavedServerStore store(defaults());
        store.add(a);
        // Queued before exec() starts, so the loop quits on its first pass instead of running for
        // ever.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec(); // emits aboutToQuit on its way out
        EXPECT_EQ(storedRecords(), QList<SavedServerRecord>{a});

        // The quit signal has already been sent, so only the destructor is left to write this one.
        store.add(b);
    } // destroyed before the delayed write ran
    EXPECT_EQ(storedRecords(), (QList<SavedServerRecord>{a, b}));
}

TEST_F(SavedServerStoreTest, UnreadableStoredListIsKeptAsideBeforeTheNextWrite)
{
    const SavedServerRecord good = makeRecord(QStringLiteral("Good"));
    QJsonObject broken = good.toJson();
    broken.remove(QStringLiteral("nickname"));
    // One incomplete record makes the whole list unreadable, the good one beside it included. The
    // other two are cut-off JSON and valid JSON that is not an array.
    const QList<QByteArray> unreadable = {
        QJsonDocument(QJsonArray{good.toJson(), broken}).toJson(QJsonDocument::Compact),
        QByteArray("[{\"id\":"),
        QByteArray("{\"not\":\"an array\"}"),
    };
    for (const QByteArray &data : unreadable) {
        // Each case needs a settings file of its own. In a shared one the first case's copy would
        // hold the plain backup name, and the next would be kept under ".2".
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QUuid::createUuid().toString() + ".ini"));
        defaults().setData(recordsKey, data);
        {
            SavedServerStore store(defaults());
            EXPECT_TRUE(store.allRecords().isEmpty()) << data.toStdString();
            ASSERT_TRUE(store.unreadableList().has_value());
            EXPECT_EQ(store.unreadableList()->keptUnder, QStringLiteral("savedServers.records.unreadable"));
            store.add(makeRecord(QStringLiteral("New")));
        }
        EXPECT_EQ(storedRecords().size(), 1);
        EXPECT_EQ(defaults().data(QStringLiteral("savedServers.records.unreadable")), data);

        // A second failure never replaces the first copy.
        defaults().setData(recordsKey, QByteArray("[1]"));
        {
            // The array "[1]" parses, but its entry is no record. The first backup name is taken,
            // so numbering goes on with 2.
            SavedServerStore again(defaults());
            EXPECT_EQ(again.unreadableList()->keptUnder, QStringLiteral("savedServers.records.unreadable.2"));
        }
        EXPECT_EQ(defaults().data(QStringLiteral("savedServers.records.unreadable")), data);
        EXPECT_EQ(defaults().data(QStringLiteral("savedServers.records.unreadable.2")), QByteArray("[1]"));
    }
}

TEST_F(SavedServerStoreTest, HandEditedListValueIsKeptAsideBeforeTheNextWrite)
{
    // A hand edit that QSettings reads as a list of two texts, not as one.
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nsavedServers.records=[{\"name\":\"mine\"}, {\"host\":\"kept\"}]\n");
    }
    // The fixture's object was made before the file was written, so one made afterwards takes its
    // place.
    m_defaults = std::make_unique<UserDefaults>(settingsPath());
    {
        SavedServerStore store(defaults());
        EXPECT_TRUE(store.allRecords().isEmpty());
        store.add(makeRecord(QStringLiteral("New")));
    }
    EXPECT_EQ(storedRecords().size(), 1);
    const auto kept = defaults().data(QStringLiteral("savedServers.records.unreadable"));
    ASSERT_TRUE(kept.has_value());
    // QSettings splits the value at the comma and drops the double quotes, so the exact text
    // cannot be expected back, just its words.
    EXPECT_TRUE(kept->contains("mine") && kept->contains("kept")) << kept->toStdString();
}

TEST_F(SavedServerStoreTest, MissingListStartsEmptyWithoutBackup)
{
    SavedServerStore store(defaults());
    EXPECT_TRUE(store.allRecords().isEmpty());
    EXPECT_FALSE(defaults().contains(QStringLiteral("savedServers.records.unreadable")));
    EXPECT_FALSE(store.unreadableList().has_value());
}

TEST_F(SavedServerStoreTest, NoPasswordEverReachesTheSettingsFile)
{
    ServerPasswordStore passwords(servers_test::uniqueService());
    SavedServerRecord legacy = makeRecord(QStringLiteral("Legacy"));
    legacy.initialChannelPath = QStringLiteral("/room");
    QJsonObject legacyJson = legacy.toJson();
    legacyJson.insert(QStringLiteral("initialChannelPassword"), QStringLiteral("legacyChanSecret"));
    defaults().setData(recordsKey, QJsonDocument(QJsonArray{legacyJson}).toJson());
    // Puts the password on disk first, so the search at the end shows that it was really replaced
    // there.
    defaults().sync();
    {
        SavedServerStore store(defaults());
        ASSERT_EQ(store.allRecords().size(), 1);
        EXPECT_EQ(store.allRecords()[0].initialChannelPassword, QStringLiteral("legacyChanSecret"));
        EXPECT_EQ(store.moveStoredChannelPasswordsToKeychain(passwords), 1);

        SavedServerRecord fresh = makeRecord(QStringLiteral("Fresh"));
        fresh.initialChannelPassword = QStringLiteral("freshChanSecret");
        // The call returns an error if there was one, so false means success.
        ASSERT_FALSE(passwords.setStoredPassword(QStringLiteral("freshServerSecret"), fresh.id,
                                                 ServerPasswordStore::Kind::server));
        ASSERT_FALSE(passwords.setStoredPassword(fresh.initialChannelPassword, fresh.id,
                                                 ServerPasswordStore::Kind::channel));
        store.add(fresh);
        store.setSelectedServer(fresh.id);
    }
    defaults().sync();
    QFile file(defaults().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // Guards the search below: a file that lacked the new record would contain no secrets either.
    EXPECT_TRUE(raw.contains("Fresh"));
    for (const char *secret : {"legacyChanSecret", "freshChanSecret", "freshServerSecret"})
        EXPECT_FALSE(raw.contains(secret)) << secret;

    // A new store has nothing cached, so its answer has to come from the keychain.
    ServerPasswordStore reader(passwords.serviceName());
    EXPECT_EQ(reader.storedPassword(legacy.id, ServerPasswordStore::Kind::channel).password,
              QStringLiteral("legacyChanSecret"));
}
