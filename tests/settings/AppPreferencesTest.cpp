/*
 * Checks how a preferences record is turned into JSON and back, without a store or a file. Reading
 * is lenient about values out of range, which are limited or replaced, but strict about types and
 * unknown texts, where one bad value rejects the whole record. Writing applies the same
 * corrections, so a record that has been read once survives further round trips unchanged. Most
 * tests run a table of small JSON texts through object() and fromJson(), each text naming only the
 * keys it is about, because missing keys take their defaults.
 */
#include "settings/AppPreferences.h"

#include <QJsonDocument>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Text that fails to parse yields an empty object, which fromJson reads as the default record. A
// typo in a table entry therefore shows up as an unexpected default and not as a parse error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

struct ReadCase
{
    const char *input;
    // Gets the whole record, so a case can also demand that nothing differs from the defaults, as
    // the unknown key case does.
    std::function<bool(const AppPreferences &)> check;
};

} // namespace

TEST(AppPreferencesJsonTest, EmptyObjectReadsAsTheDefaultRecord)
{
    const auto read = AppPreferences::fromJson(QJsonObject());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, AppPreferences());
    // The defaults are also spelled out as literals, because comparing with AppPreferences() alone
    // would still pass if a default were changed by accident.
    EXPECT_EQ(read->defaultNickname, "Quillmere");
    EXPECT_EQ(read->autoAwayTimeoutMinutes, 3);
    EXPECT_TRUE(read->subscribeVoice && read->subscribeMediaFile && read->subscribePrivateMessages);
    EXPECT_FALSE(read->interceptVoice || read->interceptDesktop || read->interceptMediaFile);
    EXPECT_EQ(read->sessionHistoryBackgroundMode, BackgroundMessageAnnouncementMode::systemNotification);
    EXPECT_EQ(read->macOSTTSSpeechRate, 0.5);
    EXPECT_EQ(read->savedServersSort, (SavedServersSortPreferences{SavedServersSortField::manual, true}));
    EXPECT_EQ(read->recordingAudioFileFormat, 2);
    EXPECT_EQ(read->recordingMode, 1);
    EXPECT_EQ(read->soundPack, "Default");
}

TEST(AppPreferencesJsonTest, ReadsLenientlyWithClampsAndReplacements)
{
    // Null counts as absent and gives the default nickname, while an empty text is kept. Numbers
    // in a range are limited to it, so 1000 minutes become 720, but an unsupported recording
    // format is replaced: 7 becomes 2, not the nearest accepted value. Unlike this, the store's
    // update method keeps any format in memory.
    const ReadCase cases[] = {
        {R"({"defaultNickname":""})", [](auto &p) { return p.defaultNickname.isEmpty(); }},
        {R"({"defaultNickname":null})", [](auto &p) { return p.defaultNickname == "Quillmere"; }},
        {R"({"autoAwayTimeoutMinutes":1000})", [](auto &p) { return p.autoAwayTimeoutMinutes == 720; }},
        {R"({"autoAwayTimeoutMinutes":-5})", [](auto &p) { return p.autoAwayTimeoutMinutes == 0; }},
        {R"({"autoAwayStatusMessage":"  gone \n"})", [](auto &p) { return p.autoAwayStatusMessage == "gone"; }},
        {R"({"inputGainDB":2.5})", [](auto &p) { return p.inputGainDB == 3; }},
        {R"({"inputGainDB":-2.5})", [](auto &p) { return p.inputGainDB == -3; }},
        {R"({"inputGainDB":30})", [](auto &p) { return p.inputGainDB == 24; }},
        {R"({"outputGainDB":-24.4})", [](auto &p) { return p.outputGainDB == -24; }},
        {R"({"macOSTTSSpeechRate":1})", [](auto &p) { return p.macOSTTSSpeechRate == 0.75; }},
        {R"({"macOSTTSVolume":-1})", [](auto &p) { return p.macOSTTSVolume == 0; }},
        {R"({"recordingAudioFileFormat":7})", [](auto &p) { return p.recordingAudioFileFormat == 2; }},
        {R"({"recordingAudioFileFormat":1})", [](auto &p) { return p.recordingAudioFileFormat == 1; }},
        {R"({"recordingMode":0})", [](auto &p) { return p.recordingMode == 1; }},
        {R"({"recordingMode":3})", [](auto &p) { return p.recordingMode == 3; }},
        {R"({"defaultGender":2})", [](auto &p) { return p.defaultGender == TeamTalkGender::female; }},
        {R"({"channelMessagesBackgroundMode":"nativeVoiceOver"})",
         [](auto &p) { return p.channelMessagesBackgroundMode == BackgroundMessageAnnouncementMode::systemNotification; }},
        {R"({"privateMessagesBackgroundMode":"macOSTextToSpeech"})",
         [](auto &p) { return p.privateMessagesBackgroundMode == BackgroundMessageAnnouncementMode::macOSTextToSpeech; }},
        {R"({"disabledSoundEvents":["interceptEnd","newuser"]})",
         [](auto &p) { return p.disabledSoundEvents == QSet<NotificationSound>{NotificationSound::interceptEnd, NotificationSound::newUser}; }},
        {R"({"recordingFolderBookmark":"L3RtcC9yZWM="})",
         [](auto &p) { return p.recordingFolderBookmark == QByteArray("/tmp/rec"); }},
        {R"({"macOSTTSVoiceIdentifier":"voice.1"})", [](auto &p) { return p.macOSTTSVoiceIdentifier == "voice.1"; }},
        {R"({"unknownKey":[1,2,3]})", [](auto &p) { return p == AppPreferences(); }},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.input);
        const auto read = AppPreferences::fromJson(object(c.input));
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(c.check(*read));
        // What is read writes back and reads again unchanged.
        const auto written = read->toJson();
        ASSERT_TRUE(written.has_value());
        // Shows that corrections settle after one pass: a gain of 2.5 is read as 3, written as 3
        // and read as 3 again.
        EXPECT_EQ(AppPreferences::fromJson(*written), read);
    }
}

TEST(AppPreferencesJsonTest, WrongTypesAndUnknownTextsFailTheWholeRecord)
{
    // Minutes must be whole, so 2.5 fails here although a gain of 2.5 is rounded. Stored sound
    // names are matched exactly: "newUser" is refused while "newuser" is the accepted spelling.
    // Errors inside nested objects and lists reject the record just like those at the top level.
    const char *inputs[] = {
        R"({"autoReconnect":"yes"})",
        R"({"defaultGender":0})",
        R"({"defaultGender":"male"})",
        R"({"autoAwayTimeoutMinutes":2.5})",
        R"({"inputGainDB":"3"})",
        R"({"channelMessagesBackgroundMode":"speech"})",
        R"({"disabledSoundEvents":["newUser"]})",
        R"({"disabledSoundEvents":"newuser"})",
        R"({"savedServersSort":{"field":"name"}})",
        R"({"advancedInputAudioProfiles":{"fallbackProfile":{}}})",
        R"({"advancedInputAudio":{"preset":{"kind":"stereo"}}})",
        R"({"voiceOverAnnouncements":{"disabledSessionHistoryKinds":["nope"]}})",
        R"({"preferredInputDevice":"mic"})",
        R"({"recordingFolderBookmark":"not base64!"})",
        R"({"defaultNickname":5})",
    };
    for (const char *input : inputs) {
        // Declared inside the loop so that a message left by an earlier input cannot satisfy the
        // check for this one.
        QString error;
        EXPECT_FALSE(AppPreferences::fromJson(object(input), &error).has_value()) << input;
        EXPECT_FALSE(error.isEmpty()) << input;
    }
    // decode starts from raw bytes, so it also has to refuse text that is not JSON and JSON whose
    // top level is not an object.
    EXPECT_FALSE(AppPreferences::decode("not json").has_value());
    EXPECT_FALSE(AppPreferences::decode("[1,2]").has_value());
}

// The older key held one microphone setting for whichever device was in use. Reading moves it to
// the profile of the preferred device, or to the fallback profile when no device ID is known.
TEST(AppPreferencesJsonTest, OlderSingleMicrophoneSettingMovesToTheChosenDevice)
{
    const AdvancedInputAudioPreferences older{InputChannelPreset::mono(2), false};
    struct Case
    {
        const char *input;
        // True when the setting should land under "mic-1"; a missing device and an empty ID both
        // lead to the fallback instead.
        bool inMap;
    };
    const Case cases[] = {
        {R"({"advancedInputAudio":{"preset":{"kind":"mono","first":2}},"preferredInputDevice":{"persistentID":"mic-1"}})", true},
        {R"({"advancedInputAudio":{"preset":{"kind":"mono","first":2}}})", false},
        {R"({"advancedInputAudio":{"preset":{"kind":"mono","first":2}},"preferredInputDevice":{"persistentID":""}})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const auto read = AppPreferences::fromJson(object(c.input));
        ASSERT_TRUE(read.has_value());
        const auto &profiles = read->advancedInputAudioProfiles;
        if (c.inMap) {
            EXPECT_EQ(profiles.profilesByDeviceID, (QMap<QString, AdvancedInputAudioPreferences>{{"mic-1", older}}));
            EXPECT_FALSE(profiles.fallbackProfile.has_value());
        } else {
            EXPECT_TRUE(profiles.profilesByDeviceID.isEmpty());
            EXPECT_EQ(profiles.fallbackProfile, older);
        }
        // The older key is not written back, so saving once completes the move.
        EXPECT_FALSE(read->toJson()->contains("advancedInputAudio"));
    }

    // With both keys present the newer one wins even when its map is empty, and the older setting
    // is dropped instead of merged.
    const auto both = AppPreferences::fromJson(object(
        R"({"advancedInputAudio":{"preset":{"kind":"mono","first":2}},"advancedInputAudioProfiles":{"profilesByDeviceID":{}}})"));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->advancedInputAudioProfiles, AdvancedInputAudioProfiles());
}

TEST(AppPreferencesJsonTest, WritingNormalisesAndLeavesOutAbsentOptionals)
{
    const auto defaults = AppPreferences().toJson();
    ASSERT_TRUE(defaults.has_value());
    // The same count is expected of the first save in the store's tests, so adding or removing a
    // stored key means changing both. Unset optionals are left out entirely, not written as null.
    EXPECT_EQ(defaults->size(), 44);
    for (const char *absent : {"macOSTTSVoiceIdentifier", "recordingFolderBookmark", "advancedInputAudio"})
        EXPECT_FALSE(defaults->contains(absent)) << absent;
    EXPECT_EQ(defaults->value("defaultGender").toInt(), 3);

    // Fields are set directly here, bypassing the checks of the store's update methods, so toJson
    // itself has to correct them: format 9 becomes 2, mode -4 becomes 1 and gain 2.5 becomes 3.
    AppPreferences odd;
    odd.recordingAudioFileFormat = 9;
    odd.recordingMode = -4;
    odd.inputGainDB = 2.5;
    odd.autoAwayStatusMessage = " away\n";
    odd.recordingFolderBookmark = QByteArray("/music");
    const auto written = odd.toJson();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->value("recordingAudioFileFormat").toInt(), 2);
    EXPECT_EQ(written->value("recordingMode").toInt(), 1);
    EXPECT_EQ(written->value("inputGainDB").toDouble(), 3);
    EXPECT_EQ(written->value("autoAwayStatusMessage").toString(), "away");
    // Bookmarks are stored as Base64: the six bytes of "/music" give eight characters without
    // padding.
    EXPECT_EQ(written->value("recordingFolderBookmark").toString(), "L211c2lj");

    // JSON has no way to write not-a-number, so both toJson and encode report failure for the
    // record.
    AppPreferences notANumber;
    notANumber.macOSTTSVolume = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(notANumber.toJson().has_value());
    EXPECT_FALSE(notANumber.encode().has_value());
}
