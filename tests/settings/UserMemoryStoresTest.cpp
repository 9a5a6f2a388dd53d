/*
 * Runs the last-channel and per-user volume stores against a settings file in a temporary
 * directory. Each test checks results from two sides: through the store's own getters, and through
 * the raw JSON under the store's key, which shows whether an entry is really gone or merely reads
 * as absent. Some tests plant raw JSON first to see how a store treats content it would not write
 * itself. GoogleTest builds a new fixture for each test, so no settings carry over.
 */
#include "settings/LastChannelStore.h"
#include "settings/UnreadableStoredValue.h"
#include "platform/UserDefaults.h"
#include "settings/UserVolumeStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class UserMemoryStoresTest : public testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test dereferences a null
    // defaults.
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        defaults = std::make_unique<UserDefaults>(directory.filePath("defaults.ini"));
    }

    // Bypasses the stores. A missing key, broken JSON and JSON that is not an object all come back
    // as an empty object, so a contains() check that expects false also passes when nothing was
    // stored.
    QJsonObject stored(const QString &key) const
    {
        return QJsonDocument::fromJson(defaults->data(key).value_or(QByteArray())).object();
    }

    // Declared before defaults so that it is destroyed after it: the settings object is gone
    // before its directory is deleted.
    QTemporaryDir directory;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST_F(UserMemoryStoresTest, LastChannelPerServerKey)
{
    LastChannelStore store(*defaults);
    const QString server = "example.org:10333:ann";
    EXPECT_FALSE(store.channelPath(server).has_value());

    // The two keys differ only in the case of the user name, so folding case would make the second
    // write replace the first.
    store.setChannelPath("/Lobby/", server);
    store.setChannelPath("/Other/", "example.org:10333:Ann");
    EXPECT_EQ(store.channelPath(server), "/Lobby/");
    EXPECT_EQ(store.channelPath("example.org:10333:Ann"), "/Other/");

    store.setChannelPath("/Ignored/", "");
    EXPECT_FALSE(store.channelPath("").has_value());
    EXPECT_FALSE(stored(LastChannelStore::key).contains(""));

    // An empty path removes the entry for that server alone.
    store.setChannelPath("", server);
    EXPECT_FALSE(store.channelPath(server).has_value());
    EXPECT_EQ(store.channelPath("example.org:10333:Ann"), "/Other/");
}

TEST_F(UserMemoryStoresTest, LastChannelValuesOfOtherTypesAreReplaced)
{
    // The dictionary itself is readable and only one value has the wrong type, so the write must
    // replace that value and leave its neighbour alone.
    defaults->setData(LastChannelStore::key, R"({"a:1:x":5,"b:2:y":"/Keep/"})");
    LastChannelStore store(*defaults);
    EXPECT_FALSE(store.channelPath("a:1:x").has_value());
    store.setChannelPath("/New/", "a:1:x");
    EXPECT_EQ(store.channelPath("a:1:x"), "/New/");
    EXPECT_EQ(store.channelPath("b:2:y"), "/Keep/");
}

// Covers a value that is unusable as a whole: valid JSON that is an array, and text that does not
// parse. It reads as nothing, and the first write starts a new dictionary after copying the old
// bytes to the backup key.
TEST_F(UserMemoryStoresTest, UnreadableDictionaryIsKeptBeforeItIsReplaced)
{
    struct Case
    {
        QString key;
        std::function<void()> write;
        std::function<bool()> readsSomething;
        QString writtenName;
    };
    LastChannelStore channels(*defaults);
    UserVolumeStore volumes(*defaults);
    const Case cases[] = {
        {LastChannelStore::key, [&] { channels.setChannelPath("/Lobby/", "h:1:u"); },
         [&] { return channels.channelPath("h:1:u").has_value(); }, "h:1:u"},
        {UserVolumeStore::key, [&] { volumes.setVolume(500, "ann"); },
         [&] { return volumes.volume("ann").has_value(); }, "ann"},
        {UserVolumeStore::stereoKey, [&] { volumes.setStereoBalance({false, true}, "ann"); },
         [&] { return volumes.stereoBalance("ann").has_value(); }, "ann"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        for (const QByteArray &unreadable : {QByteArray("[1,2]"), QByteArray("{broken")}) {
            // Clears the previous round's backup, so the final check can only be met by a copy
            // made in this round.
            defaults->remove(UnreadableStoredValue::backupKey(c.key));
            defaults->setData(c.key, unreadable);
            EXPECT_FALSE(c.readsSomething());
            c.write();
            EXPECT_TRUE(c.readsSomething());
            EXPECT_EQ(stored(c.key).keys(), QStringList{c.writtenName});
            EXPECT_EQ(defaults->data(UnreadableStoredValue::backupKey(c.key)), unreadable);
        }
    }
}

TEST_F(UserMemoryStoresTest, VolumeOfOneThousandIsNeverStored)
{
    UserVolumeStore store(*defaults);
    store.setVolume(2500, "ann");
    // Zero is a real setting and must stay distinct from having no entry.
    store.setVolume(0, "bob");
    store.setVolume(700, "Ann");
    EXPECT_EQ(store.volume("ann"), 2500);
    EXPECT_EQ(store.volume("bob"), 0);
    EXPECT_EQ(store.volume("Ann"), 700);

    // Setting the default erases the entry, so absence stands for the default.
    store.setVolume(UserVolumeStore::defaultVolume, "ann");
    EXPECT_FALSE(store.volume("ann").has_value());
    EXPECT_FALSE(stored(UserVolumeStore::key).contains("ann"));
    EXPECT_EQ(store.volume("Ann"), 700);

    store.setVolume(300, "");
    EXPECT_FALSE(store.volume("").has_value());
    EXPECT_FALSE(stored(UserVolumeStore::key).contains(""));
}

TEST_F(UserMemoryStoresTest, StoredVolumesOfOtherShapesReadAsNone)
{
    // 3000000000 exceeds the int maximum of 2147483647, which is itself accepted. Strings and
    // fractions are refused, while -20 passes because reading applies no lower bound at zero.
    defaults->setData(UserVolumeStore::key,
                      R"({"big":3000000000,"text":"500","half":1.5,"neg":-20,"ok":2147483647})");
    UserVolumeStore store(*defaults);
    EXPECT_FALSE(store.volume("big").has_value());
    EXPECT_FALSE(store.volume("text").has_value());
    EXPECT_FALSE(store.volume("half").has_value());
    EXPECT_EQ(store.volume("neg"), -20);
    EXPECT_EQ(store.volume("ok"), 2147483647);
}

TEST_F(UserMemoryStoresTest, BothSpeakersOnIsNeverStored)
{
    UserVolumeStore store(*defaults);
    // Both sides off is stored explicitly; only both sides on is expressed by having no entry.
    store.setStereoBalance({false, false}, "ann");
    store.setStereoBalance({true, false}, "bob");
    EXPECT_EQ(store.stereoBalance("ann"), (UserVolumeStore::StereoBalance{false, false}));
    EXPECT_EQ(store.stereoBalance("bob"), (UserVolumeStore::StereoBalance{true, false}));
    EXPECT_EQ(stored(UserVolumeStore::stereoKey).value("ann").toObject(),
              (QJsonObject{{"left", false}, {"right", false}}));

    store.setStereoBalance({true, true}, "ann");
    EXPECT_FALSE(store.stereoBalance("ann").has_value());
    EXPECT_FALSE(stored(UserVolumeStore::stereoKey).contains("ann"));
    EXPECT_TRUE(store.stereoBalance("bob").has_value());
}

TEST_F(UserMemoryStoresTest, StereoEntriesOfOtherShapesReadAsNone)
{
    // An entry counts only with exactly two booleans, left and right: one missing, mistyped or
    // additional member voids it.
    defaults->setData(UserVolumeStore::stereoKey,
                      R"({"noRight":{"left":false},"text":{"left":"no","right":true},)"
                      R"("extra":{"left":true,"right":false,"note":"x"},"number":5,)"
                      R"("good":{"left":true,"right":false}})");
    UserVolumeStore store(*defaults);
    for (const char *name : {"noRight", "text", "extra", "number", "missing"})
        EXPECT_FALSE(store.stereoBalance(name).has_value()) << name;
    EXPECT_EQ(store.stereoBalance("good"), (UserVolumeStore::StereoBalance{true, false}));
}
