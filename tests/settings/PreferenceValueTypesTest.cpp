/*
 * Checks how small preference values are read from JSON, written back, compared and listed. Most
 * of the JSON rules sit in one table: each row names a type, an input and the expected output, and
 * a single test runs every row through the matching reader. Separate tests cover what the table
 * does not show, such as the older history switch, preset identifiers and hashing, and the
 * enumerations with their raw values.
 */
#include "settings/AdvancedInputAudioPreferences.h"
#include "settings/AdvancedInputAudioProfiles.h"
#include "settings/AudioDevicePreference.h"
#include "settings/BackgroundMessageAnnouncementMode.h"
#include "settings/BackgroundMessageAnnouncementType.h"
#include "settings/InputChannelPreset.h"
#include "settings/SavedServersSortPreferences.h"
#include "settings/VoiceOverAnnouncementPreferences.h"

#include <QJsonDocument>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object and no error, so the JSON in the tables must be
// well formed to test what it appears to test.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Reads a T and writes it straight back. No value means that fromJson refused the input. The
// result type is the same for every T, which lets one map hold the readers of unrelated types.
template<typename T>
std::optional<QJsonObject> readAndWrite(const QJsonObject &json)
{
    const auto value = T::fromJson(json);
    if (!value)
        return std::nullopt;
    return value->toJson();
}

struct JsonCase
{
    // Must be a key of kReaders; at() throws for any other name.
    const char *type;
    const char *input;
    // What the read value writes back; nullptr when reading must fail.
    const char *written;
};

// Maps the short type names used in the table to the reader of each type.
const std::map<std::string, std::function<std::optional<QJsonObject>(const QJsonObject &)>> kReaders{
    {"preset", readAndWrite<InputChannelPreset>},
    {"advanced", readAndWrite<AdvancedInputAudioPreferences>},
    {"profiles", readAndWrite<AdvancedInputAudioProfiles>},
    {"device", readAndWrite<AudioDevicePreference>},
    {"voiceOver", readAndWrite<VoiceOverAnnouncementPreferences>},
    {"sort", readAndWrite<SavedServersSortPreferences>},
};

// Absent or null optional keys take their defaults, while a value of the wrong type makes the
// whole read fail: echoCancellationEnabled may be null, which gives false, but not 1. Unknown or
// unneeded keys are dropped, so an auto preset loses its "first". Names are matched by case, so
// "tcpport" and "FileAdded" are refused. The disabled kinds are written in an order of their own:
// "fileAdded","connected" comes back as "connected","fileAdded".
const JsonCase kJsonCases[] = {
    {"preset", R"({"kind":"mono","first":2})", R"({"kind":"mono","first":2})"},
    {"preset", R"({"kind":"auto","first":5})", R"({"kind":"auto"})"},
    {"preset", R"({"kind":"stereoPair","first":1,"second":2})", R"({"kind":"stereoPair","first":1,"second":2})"},
    {"preset", R"({"kind":"monoMix","first":3,"second":4,"extra":true})", R"({"kind":"monoMix","first":3,"second":4})"},
    {"preset", R"({"kind":"stereoPair","first":1})", nullptr},
    {"preset", R"({"kind":"stereo","first":1,"second":2})", nullptr},
    {"preset", R"({"first":1})", nullptr},
    {"preset", R"({"kind":"mono","first":"2"})", nullptr},
    {"preset", R"({"kind":"mono","first":1.5})", nullptr},
    {"advanced", R"({})", R"({"preset":{"kind":"auto"},"echoCancellationEnabled":false})"},
    {"advanced", R"({"preset":{"kind":"mono","first":2},"echoCancellationEnabled":true})",
     R"({"preset":{"kind":"mono","first":2},"echoCancellationEnabled":true})"},
    {"advanced", R"({"echoCancellationEnabled":null})", R"({"preset":{"kind":"auto"},"echoCancellationEnabled":false})"},
    {"advanced", R"({"echoCancellationEnabled":1})", nullptr},
    {"advanced", R"({"preset":{"kind":"bad"}})", nullptr},
    {"profiles", R"({"profilesByDeviceID":{}})", R"({"profilesByDeviceID":{}})"},
    {"profiles", R"({"fallbackProfile":{}})", nullptr},
    {"profiles", R"({"fallbackProfile":{},"profilesByDeviceID":{"mic":{"echoCancellationEnabled":true}}})",
     R"({"fallbackProfile":{"preset":{"kind":"auto"},"echoCancellationEnabled":false},)"
     R"("profilesByDeviceID":{"mic":{"preset":{"kind":"auto"},"echoCancellationEnabled":true}}})"},
    {"profiles", R"({"profilesByDeviceID":{"mic":5}})", nullptr},
    {"device", R"({})", R"({})"},
    {"device", R"({"persistentID":"id-1","displayName":"USB"})", R"({"persistentID":"id-1","displayName":"USB"})"},
    {"device", R"({"persistentID":null,"displayName":"USB"})", R"({"displayName":"USB"})"},
    {"device", R"({"persistentID":7})", nullptr},
    {"voiceOver", R"({})",
     R"({"channelMessagesEnabled":true,"privateMessagesEnabled":true,"broadcastMessagesEnabled":true,"disabledSessionHistoryKinds":[]})"},
    {"voiceOver", R"({"privateMessagesEnabled":null,"channelMessagesEnabled":false})",
     R"({"channelMessagesEnabled":false,"privateMessagesEnabled":true,"broadcastMessagesEnabled":true,"disabledSessionHistoryKinds":[]})"},
    {"voiceOver", R"({"sessionHistoryEnabled":false,"disabledSessionHistoryKinds":[]})",
     R"({"channelMessagesEnabled":true,"privateMessagesEnabled":true,"broadcastMessagesEnabled":true,"disabledSessionHistoryKinds":[]})"},
    {"voiceOver", R"({"sessionHistoryEnabled":true})",
     R"({"channelMessagesEnabled":true,"privateMessagesEnabled":true,"broadcastMessagesEnabled":true,"disabledSessionHistoryKinds":[]})"},
    {"voiceOver", R"({"disabledSessionHistoryKinds":["fileAdded","connected"]})",
     R"({"channelMessagesEnabled":true,"privateMessagesEnabled":true,"broadcastMessagesEnabled":true,"disabledSessionHistoryKinds":["connected","fileAdded"]})"},
    {"voiceOver", R"({"disabledSessionHistoryKinds":["FileAdded"]})", nullptr},
    {"voiceOver", R"({"sessionHistoryEnabled":"no"})", nullptr},
    {"sort", R"({"field":"tcpPort","ascending":false})", R"({"field":"tcpPort","ascending":false})"},
    {"sort", R"({"field":"tcpport","ascending":false})", nullptr},
    {"sort", R"({"field":"name"})", nullptr},
    {"sort", R"({"ascending":true})", nullptr},
};

} // namespace

TEST(PreferenceValueJsonTest, ReadsLenientlyOrStrictlyAndWritesBack)
{
    for (const JsonCase &c : kJsonCases) {
        // Adds the type and input to any failure message, since all rows share the same
        // expectations.
        SCOPED_TRACE(std::string(c.type) + " " + c.input);
        const auto written = kReaders.at(c.type)(object(c.input));
        // A row without expected output must be refused, and there is nothing left to compare.
        if (!c.written) {
            EXPECT_FALSE(written.has_value());
            continue;
        }
        ASSERT_TRUE(written.has_value());
        // Objects are compared by content, so the order of keys in the table does not matter, but
        // the order inside arrays does.
        EXPECT_EQ(*written, object(c.written));
        // Writing what was read and reading it again changes nothing.
        EXPECT_EQ(kReaders.at(c.type)(*written), written);
    }
}

// With only the older switch present, off is translated into a full set of disabled kinds. If the
// list is present as well, the list wins: the table has a row with the switch off and an empty
// list, which reads as nothing disabled.
TEST(PreferenceValueJsonTest, OlderHistorySwitchOffDisablesEveryAnnounceableKind)
{
    const auto read = VoiceOverAnnouncementPreferences::fromJson(object(R"({"sessionHistoryEnabled":false})"));
    ASSERT_TRUE(read.has_value());
    const auto &announceable = SessionHistoryEntry::announceableKinds();
    // Compared as sets, because the order of the announceable kinds has no meaning here.
    EXPECT_EQ(read->disabledSessionHistoryKinds,
              QSet<SessionHistoryEntry::Kind>(announceable.begin(), announceable.end()));
    EXPECT_EQ(read->disabledSessionHistoryKinds.size(), 18);
    // The older key is not written again, so after one save the list alone carries the choice.
    EXPECT_FALSE(read->toJson().contains("sessionHistoryEnabled"));
}

TEST(InputChannelPresetTest, IdentifiersAndEquality)
{
    EXPECT_EQ(InputChannelPreset::automatic().identifier(), "auto");
    EXPECT_EQ(InputChannelPreset::mono(3).identifier(), "mono:3");
    EXPECT_EQ(InputChannelPreset::stereoPair(1, 2).identifier(), "stereo:1:2");
    EXPECT_EQ(InputChannelPreset::monoMix(1, 2).identifier(), "mix:1:2");
    // The same channel numbers with a different kind are different presets.
    EXPECT_NE(InputChannelPreset::stereoPair(1, 2), InputChannelPreset::monoMix(1, 2));
    EXPECT_EQ(InputChannelPreset::mono(2), *InputChannelPreset::fromJson(object(R"({"kind":"mono","first":2})")));

    // Four presets go in and three remain, because mono(1) appears twice. This needs the hash and
    // the equality of presets to agree.
    const QSet<InputChannelPreset> presets{InputChannelPreset::automatic(), InputChannelPreset::mono(1),
                                           InputChannelPreset::mono(1), InputChannelPreset::monoMix(1, 2)};
    EXPECT_EQ(presets.size(), 3);
}

TEST(PreferenceEnumerationsTest, OfferedListsAndTexts)
{
    // The offered modes are fewer than the readable ones: nativeVoiceOver is left out of the list,
    // yet its raw value must still be understood. Adding it to the list or dropping it from the
    // parser would each break a check below.
    const auto &modes = allBackgroundMessageAnnouncementModes();
    // Stops the test on a wrong size, since first() below needs a list that is not empty.
    ASSERT_EQ(modes.size(), 3);
    EXPECT_EQ(modes.first(), BackgroundMessageAnnouncementMode::systemNotification);
    EXPECT_FALSE(modes.contains(BackgroundMessageAnnouncementMode::nativeVoiceOver));
    EXPECT_EQ(backgroundMessageAnnouncementModeFromRawValue("nativeVoiceOver"),
              BackgroundMessageAnnouncementMode::nativeVoiceOver);
    EXPECT_FALSE(backgroundMessageAnnouncementModeFromRawValue("voiceover").has_value());

    EXPECT_EQ(allSavedServersSortFields().size(), 5);
    EXPECT_EQ(savedServersSortFieldFromRawValue("tcpPort"), SavedServersSortField::tcpPort);
    // Raw values are matched by exact case, as in the table above.
    EXPECT_FALSE(savedServersSortFieldFromRawValue("tcpport").has_value());

    const auto &types = allBackgroundMessageAnnouncementTypes();
    // Has to hold before the elements at 0 and 3 are read. The two identifiers checked also fix
    // which types come first and last.
    ASSERT_EQ(types.size(), 4);
    EXPECT_EQ(id(types[0]), "preferences.notifications.background.privateMessages");
    EXPECT_EQ(id(types[3]), "preferences.notifications.background.sessionHistory");
}
