/*
 * Tests the two stores behind the audio preferences pane: AudioPreferencesStore, which handles
 * device choice, listing and restarts, and AdvancedMicrophoneSettingsStore, which keeps a
 * microphone profile for each device. Both write to a real root store on a temporary file and pass
 * work to a fake device control, which records the calls and lets a test choose the answers. Input
 * devices come from a list in the fixture, fed through the resolver's replaceable source. Tests
 * first put preferences into the root and then call makeStores(), because the microphone store
 * repairs and moves stored profiles as it is created. Delays are real but short, so the tests wait
 * for results and also wait to see that nothing more happens.
 */
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioPreferencesStore.h"
#include "audio/InputAudioDeviceResolver.h"
#include "platform/UserDefaults.h"
#include "settings/AppPreferencesStore.h"
#include "sound/SoundPlayer.h"
#include "FakeAudioDeviceControl.h"
#include "settings/TemporaryPreferences.h"
#include "PulseTestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using PulseTestEnvironment::waitFor;

// These match the devices listed in SetUp() in both identifier and name, since a stored preference
// is compared as a whole.
const AudioDevicePreference micA{QStringLiteral("mic-a"), QStringLiteral("Mic A")};
const AudioDevicePreference speakerX{QStringLiteral("speaker-x"), QStringLiteral("Speaker X")};
const AudioDevicePreference speakerY{QStringLiteral("speaker-y"), QStringLiteral("Speaker Y")};

// The real root store on a temporary settings file, a fake controller, and
// input devices listed by the test.
class AudioStoresTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The source is global to the resolver and its functions read this fixture's list, so a
        // test can change the devices at any time. The first device counts as the default; an
        // empty list means there is no default.
        InputAudioDeviceResolver::setDeviceSource(
            {[this] { return std::optional<QList<InputAudioDeviceInfo>>(inputs); },
             [this] { return inputs.isEmpty() ? std::nullopt : std::optional<QString>(inputs.first().uid); }});
        control.catalog.inputDevices = {FakeAudioDeviceControl::device("mic-a", "Mic A"),
                                        FakeAudioDeviceControl::device("mic-b", "Mic B")};
        control.catalog.outputDevices = {FakeAudioDeviceControl::device("speaker-x", "Speaker X"),
                                         FakeAudioDeviceControl::device("speaker-y", "Speaker Y")};
    }
    void TearDown() override
    {
        // The pane's store was given a reference to the microphone store, so it goes first. The
        // resolver's source is reset last but still within the fixture's life, because its
        // functions hold a pointer to the fixture.
        store.reset();
        microphone.reset();
        InputAudioDeviceResolver::resetDeviceSource();
    }

    // Call this after the stored preferences are in place. The timings are in milliseconds; the
    // first two add up between the last device change and the reload, as the burst test measures.
    void makeStores(AudioPreferencesStore::Timings timings = {40, 60, 40})
    {
        microphone = std::make_unique<AdvancedMicrophoneSettingsStore>(*root, control);
        store = std::make_unique<AudioPreferencesStore>(*root, control, *microphone, nullptr, timings);
    }
    // Shows the pane and waits for the first listing.
    void prepare()
    {
        store->prepareIfNeeded();
        ASSERT_TRUE(waitFor([this] { return !store->state().isCatalogLoading; }));
    }

    // Two input channels decide which presets fit: mono 1 and 2 and the pair 1-2 do, mono 3 does
    // not.
    QList<InputAudioDeviceInfo> inputs{{QStringLiteral("mic-a"), QStringLiteral("Mic A"), 2, 48000}};
    TemporaryPreferences preferences;
    AppPreferencesStore *const root = &preferences.root;
    FakeAudioDeviceControl control;
    std::unique_ptr<AdvancedMicrophoneSettingsStore> microphone;
    std::unique_ptr<AudioPreferencesStore> store;
};

TEST_F(AudioStoresTest, PickerValuesBecomePreferencesAgainstTheListedDevices)
{
    makeStores();
    prepare();
    const struct
    {
        const char *name;
        QString pickerID;
        AudioDevicePreference stored;
    } cases[] = {
        {"a listed device", QStringLiteral("mic-a"), micA},
        {"the system default", AudioPreferencesStore::systemDefaultID, {}},
        {"a device no longer listed", QStringLiteral("unplugged"), {}},
    };
    for (const auto &testCase : cases) {
        // Something else is stored before every case, so that an empty result proves a write and
        // is not just the initial state.
        root->updatePreferredInputDevice({QStringLiteral("earlier"), QStringLiteral("Earlier")});
        // The second argument without a value means that the output was not touched.
        store->updateSelectedDevices(testCase.pickerID, std::nullopt);
        EXPECT_EQ(root->preferences().preferredInputDevice, testCase.stored) << testCase.name;
        EXPECT_EQ(store->state().preferredInputDevice, testCase.stored) << testCase.name;
    }
}

TEST_F(AudioStoresTest, APreferenceShowsAsItsDeviceOnlyWhileThatIsListed)
{
    const QList<AudioDeviceOption> listed = control.catalog.outputDevices;
    // A device that is not listed, like no preference at all, shows as the system default; only
    // the display falls back, the stored value is not involved.
    EXPECT_EQ(AudioPreferencesStore::selectionID(speakerY, listed), QStringLiteral("speaker-y"));
    EXPECT_EQ(AudioPreferencesStore::selectionID({QStringLiteral("gone"), QStringLiteral("Gone")}, listed),
              AudioPreferencesStore::systemDefaultID);
    EXPECT_EQ(AudioPreferencesStore::selectionID({}, listed), AudioPreferencesStore::systemDefaultID);
}

TEST_F(AudioStoresTest, OnlyTheDeviceTheUserChoseIsWritten)
{
    // A saved microphone that is not plugged in shows as the system default;
    // choosing an output must not turn it into the system default.
    const AudioDevicePreference unplugged{QStringLiteral("usb-headset"), QStringLiteral("USB Headset")};
    root->updatePreferredInputDevice(unplugged);
    makeStores();
    prepare();
    EXPECT_EQ(AudioPreferencesStore::selectionID(unplugged, store->state().catalog.inputDevices),
              AudioPreferencesStore::systemDefaultID);

    // Only the output is passed. If the pane passed the input it shows, the saved headset would be
    // overwritten with the system default.
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-y"));
    EXPECT_EQ(root->preferences().preferredOutputDevice, speakerY);
    EXPECT_EQ(root->preferences().preferredInputDevice, unplugged);
}

TEST_F(AudioStoresTest, ChoosingTheDevicesAlreadyStoredDoesNothing)
{
    root->updatePreferredInputDevice(micA);
    root->updatePreferredOutputDevice(speakerX);
    makeStores();
    prepare();
    // Created after the setup, so the signals counted are those of the choice alone.
    QSignalSpy published(root, &AppPreferencesStore::preferencesChanged);
    const int reads = control.catalogReads;
    store->updateSelectedDevices(QStringLiteral("mic-a"), QStringLiteral("speaker-x"));
    EXPECT_EQ(published.count(), 0);
    EXPECT_FALSE(store->isApplyPending());
    EXPECT_EQ(control.catalogReads, reads);
    EXPECT_TRUE(control.applied.isEmpty());
}

TEST_F(AudioStoresTest, AChoiceIsAppliedAMomentLaterAndAFailureIsShownUntilTheNextSuccess)
{
    root->updatePreferredOutputDevice(speakerX);
    makeStores();
    prepare();

    // There and back again within the delay: nothing to apply.
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-y"));
    EXPECT_TRUE(store->isApplyPending());
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-x"));
    // The device stored when the store was created counts as applied, so returning to it cancels
    // the waiting application.
    EXPECT_FALSE(store->isApplyPending());
    EXPECT_EQ(root->preferences().preferredOutputDevice, speakerX);

    control.applyError = QStringLiteral("The output device could not be opened.");
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-y"));
    ASSERT_TRUE(waitFor([this] { return control.applied.size() == 1; }));
    EXPECT_EQ(control.applied.first().preferredOutputDevice, speakerY);
    EXPECT_EQ(store->state().lastErrorMessage, control.applyError);
    // A failed application does not undo the choice; only the message tells that it did not take
    // effect.
    EXPECT_EQ(root->preferences().preferredOutputDevice, speakerY) << "the choice stays stored";

    // Back to the device applied last: the error clears without a new application.
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-x"));
    // The failed speaker-y never became the applied device, so speaker-x still is and nothing
    // needs to be scheduled.
    EXPECT_FALSE(store->isApplyPending());
    EXPECT_FALSE(store->state().lastErrorMessage);

    control.applyError.reset();
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-y"));
    ASSERT_TRUE(waitFor([this] { return control.applied.size() == 2; }));
    EXPECT_FALSE(store->state().lastErrorMessage);
    // Now applied: choosing it again schedules nothing.
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-x"));
    // After the success speaker-y is the applied device, so the detour over speaker-x ends with
    // nothing pending.
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-y"));
    EXPECT_FALSE(store->isApplyPending());
}

TEST_F(AudioStoresTest, ABurstOfDeviceChangesReloadsOnceWhileThePaneIsShown)
{
    makeStores({80, 120, 40});
    prepare();
    // The first showing is a plain read of the lists; a refresh is what a device change causes,
    // and the fake counts the two apart.
    EXPECT_EQ(control.catalogReads, 1);
    EXPECT_EQ(control.catalogRefreshes, 0);

    QElapsedTimer sinceLast;
    store->audioDevicesDidChange();
    // The second change comes 40 ms after the first, within the 80 ms delay, so it must start the
    // wait anew. The clock starts with this second change.
    QTimer::singleShot(40, store.get(), [&] {
        store->audioDevicesDidChange();
        sinceLast.start();
    });
    ASSERT_TRUE(waitFor([this] { return control.catalogRefreshes == 1; }));
    // The reload is due 80 + 120 = 200 ms after the last change; 10 ms are allowed for timers that
    // fire a little early.
    EXPECT_GE(sinceLast.elapsed(), 80 + 120 - 10);
    // Here the wait is meant to run out: within 400 ms no second reload may come.
    EXPECT_FALSE(waitFor([this] { return control.catalogRefreshes > 1; }, 400));
}

TEST_F(AudioStoresTest, AChangeWhileHiddenOnlyMarksTheListsStale)
{
    makeStores({20, 20, 20});
    prepare();
    store->markHidden();
    store->audioDevicesDidChange();
    ASSERT_TRUE(waitFor([this] { return store->isCatalogStale(); }));
    // While the pane is hidden the change costs no listing; only the mark is set.
    EXPECT_EQ(control.catalogRefreshes, 0);

    // Showing the pane again clears the mark at once and makes up for the missed reload with a
    // single refresh.
    store->prepareIfNeeded();
    EXPECT_FALSE(store->isCatalogStale());
    ASSERT_TRUE(waitFor([this] { return control.catalogRefreshes == 1; }));
    // The lists are now current, so a further showing neither reads nor refreshes.
    store->prepareIfNeeded();
    EXPECT_FALSE(waitFor([this] { return control.catalogRefreshes > 1 || control.catalogReads > 1; }, 200));
}

TEST_F(AudioStoresTest, AnEmptyListCountsAsNotLoaded)
{
    // An empty catalog never satisfies the store, so every round must read again.
    control.catalog = AudioDeviceCatalog::empty();
    makeStores();
    for (int round = 1; round <= 2; ++round) {
        store->loadCatalogIfNeeded(false);
        EXPECT_TRUE(store->state().isCatalogLoading);
        // A call during a loading adds no read, which is why the count equals the round: 1 after
        // the first, 2 after the second.
        store->loadCatalogIfNeeded(false); // while loading
        ASSERT_TRUE(waitFor([this] { return !store->state().isCatalogLoading; }));
        EXPECT_EQ(control.catalogReads, round);
    }
}

TEST_F(AudioStoresTest, ARestartReloadsTheListsOrShowsWhyItFailed)
{
    makeStores();
    prepare();
    const AudioDeviceCatalog before = store->state().catalog;
    store->restartSoundSystem();
    EXPECT_TRUE(store->state().isCatalogLoading);
    // The fake holds back the answer to a restart, so the test can look at the loading state first
    // and then give the answer itself.
    ASSERT_EQ(control.pendingRestarts.size(), 1);
    // Takes a device away at the source, so that the old and the new lists can be told apart: the
    // failed restart must keep the old one, the successful one must fetch the new.
    control.catalog.outputDevices.removeLast();
    control.pendingRestarts.takeFirst()(QStringLiteral("The sound system could not be restarted."));
    EXPECT_FALSE(store->state().isCatalogLoading);
    EXPECT_EQ(store->state().lastErrorMessage, QStringLiteral("The sound system could not be restarted."));
    EXPECT_EQ(store->state().catalog, before);

    store->restartSoundSystem();
    control.pendingRestarts.takeFirst()(std::nullopt);
    EXPECT_FALSE(store->state().isCatalogLoading);
    EXPECT_FALSE(store->state().lastErrorMessage);
    EXPECT_EQ(store->state().catalog, control.catalog);
}

TEST_F(AudioStoresTest, AnswersArrivingAfterTheStoreIsGoneAreDropped)
{
    makeStores();
    prepare();
    // Keeps the callbacks of the restart and the application in the fake, so that they can be run
    // after the store has been destroyed.
    control.answerAtOnce = false;
    store->restartSoundSystem();
    store->updateSelectedDevices(std::nullopt, QStringLiteral("speaker-y"));
    ASSERT_TRUE(waitFor([this] { return control.pendingApplies.size() == 1; }));
    store.reset();
    // There is nothing to compare here. The test is that the callbacks run through without
    // touching the destroyed store.
    control.pendingRestarts.takeFirst()(std::nullopt);
    control.pendingApplies.takeFirst()(QStringLiteral("late"));
}

TEST_F(AudioStoresTest, TheMicrophoneStoresMessagesShowInThePaneState)
{
    root->updatePreferredInputDevice(micA);
    root->updateAdvancedInputAudio({InputChannelPreset::mono(3), true}, QStringLiteral("mic-a"));
    makeStores();
    // The message is there right after creation, without the pane being shown: the repair of mono
    // 3 on a two-channel microphone happened before the pane's store was built.
    EXPECT_EQ(store->state().advancedFeedbackMessage, qtTrId("preferences.audio.advanced.feedback.fallbackAuto"));

    control.applyError = QStringLiteral("Not applied.");
    QSignalSpy changed(store.get(), &AudioPreferencesStore::stateChanged);
    // The new preset fits the device, so the notice goes, while the refused application brings an
    // error in its place.
    microphone->apply({InputChannelPreset::mono(1), true});
    EXPECT_FALSE(store->state().advancedFeedbackMessage);
    EXPECT_EQ(store->state().advancedErrorMessage, QStringLiteral("Not applied."));
    EXPECT_GE(changed.count(), 2);
}

// Microphone settings store: repairs and migrations of stored profiles.

TEST_F(AudioStoresTest, APresetTheDeviceCannotProvideIsStoredAsAutomaticWithANotice)
{
    root->updatePreferredInputDevice(micA);
    root->updateAdvancedInputAudio({InputChannelPreset::mono(3), true}, QStringLiteral("mic-a"));
    makeStores();
    const AdvancedInputAudioPreferences repaired{InputChannelPreset::automatic(), true};
    // The repair is written to the root store and not just shown. It replaces the preset only; the
    // second setting stays true.
    EXPECT_EQ(root->advancedInputAudio(QStringLiteral("mic-a")), repaired);
    EXPECT_EQ(microphone->feedbackMessage(), qtTrId("preferences.audio.advanced.feedback.fallbackAuto"));
    EXPECT_EQ(microphone->summaryText(), InputAudioDeviceResolver::summary(repaired));
    EXPECT_EQ(microphone->presetOptions().size(), 5); // auto, mono 1, mono 2, stereo 1-2, mix 1-2

    // The profile now fits, so a forced refresh finds nothing to repair and drops the notice.
    microphone->refreshState(true);
    EXPECT_FALSE(microphone->feedbackMessage()) << "nothing left to repair";
}

// What the pane shows at each change: the notice, the preset stored and
// whether the picker offers it.
struct MicrophoneView
{
    bool notice = false;
    InputChannelPreset preset;
    bool offered = false;
};

TEST_F(AudioStoresTest, TheRepairNoticeIsOnlySeenWithTheRepairedPresetOffered)
{
    root->updatePreferredInputDevice(micA);
    // Mono 2 fits the two channels of the microphone, so the stores start without a notice.
    root->updateAdvancedInputAudio({InputChannelPreset::mono(2), true}, QStringLiteral("mic-a"));
    makeStores();
    ASSERT_FALSE(microphone->feedbackMessage());

    std::vector<MicrophoneView> seen;
    // Looks at the store at every signal and not just at the end, because a preset stored before
    // the options are rebuilt would be visible only in between.
    QObject::connect(microphone.get(), &AdvancedMicrophoneSettingsStore::changed, [&] {
        const InputChannelPreset preset = microphone->advancedPreferences().preset;
        const QList<InputChannelPresetOption> &options = microphone->presetOptions();
        seen.push_back({microphone->feedbackMessage().has_value(), preset,
                        std::any_of(options.begin(), options.end(),
                                    [&](const InputChannelPresetOption &o) { return o.preset == preset; })});
    });
    // The microphone comes back with one channel only.
    inputs.first().inputChannels = 1;
    // The result is true because the refresh changed the stored profile; mono 2 is no longer
    // possible with one channel.
    EXPECT_TRUE(microphone->refreshState(true));

    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].offered) << "change " << i << " shows a preset the picker does not offer";
        if (seen[i].notice) {
            EXPECT_EQ(seen[i].preset, InputChannelPreset::automatic()) << "change " << i;
        }
    }
    EXPECT_TRUE(seen.back().notice);
    EXPECT_EQ(seen.back().preset, InputChannelPreset::automatic());
}

TEST_F(AudioStoresTest, WithoutAnyInputDeviceOnlyAutomaticIsOffered)
{
    // An empty list also leaves no default device, so the profile stored without a device name is
    // the one in use.
    inputs.clear();
    root->updateAdvancedInputAudio({InputChannelPreset::monoMix(1, 2), false}, std::nullopt);
    makeStores();
    EXPECT_FALSE(microphone->deviceInfo());
    ASSERT_EQ(microphone->presetOptions().size(), 1);
    EXPECT_EQ(microphone->presetOptions().first().preset, InputChannelPreset::automatic());
    // The fallback profile is repaired like that of a device: the preset becomes automatic and the
    // second setting stays false.
    EXPECT_EQ(root->preferences().advancedInputAudioProfiles.fallbackProfile,
              AdvancedInputAudioPreferences({InputChannelPreset::automatic(), false}));
    EXPECT_TRUE(microphone->feedbackMessage());

    // The preview cannot start without a device, and the store shows the engine's own text for
    // that case.
    microphone->togglePreview();
    EXPECT_FALSE(microphone->isPreviewRunning());
    EXPECT_EQ(microphone->lastErrorMessage(),
              AdvancedMicrophoneAudioEngineError(AdvancedMicrophoneAudioEngineError::Code::deviceUnavailable)
                  .localizedDescription());
}

TEST_F(AudioStoresTest, AFallbackProfileMovesToADeviceWithoutOneOfItsOwn)
{
    const AdvancedInputAudioPreferences fallback{InputChannelPreset::stereoPair(1, 2), true};
    root->updateAdvancedInputAudio(fallback, std::nullopt);
    makeStores();
    const AppPreferences preferences = root->preferences();
    // The default input mic-a has no profile yet, so the fallback becomes its profile, and the
    // check below shows that it is moved and not copied.
    EXPECT_EQ(preferences.advancedInputAudioProfiles.profilesByDeviceID.value(QStringLiteral("mic-a")), fallback);
    EXPECT_FALSE(preferences.advancedInputAudioProfiles.fallbackProfile);
    // A move is not a repair: the pair 1-2 fits two channels, so there is no notice.
    EXPECT_FALSE(microphone->feedbackMessage());
}

TEST_F(AudioStoresTest, ADeviceWithItsOwnProfileLeavesTheFallbackAlone)
{
    const AdvancedInputAudioPreferences own{InputChannelPreset::mono(2), false};
    const AdvancedInputAudioPreferences fallback{InputChannelPreset::mono(1), true};
    root->updateAdvancedInputAudio(own, QStringLiteral("mic-a"));
    root->updateAdvancedInputAudio(fallback, std::nullopt);
    makeStores();
    QSignalSpy published(root, &AppPreferencesStore::preferencesChanged);
    // The result false and the missing signal belong together: a refresh that changes nothing must
    // not write or publish anything.
    EXPECT_FALSE(microphone->refreshState(true));
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(root->preferences().advancedInputAudioProfiles.fallbackProfile, fallback);
    EXPECT_EQ(microphone->advancedPreferences(), own);
}

TEST_F(AudioStoresTest, ApplyingSettingsStoresThemForTheDeviceAndAppliesThem)
{
    makeStores();
    microphone->apply({InputChannelPreset::monoMix(1, 2), true});
    EXPECT_EQ(root->advancedInputAudio(QStringLiteral("mic-a")),
              AdvancedInputAudioPreferences({InputChannelPreset::monoMix(1, 2), true}));
    // Checked without waiting, unlike a device choice: microphone settings are applied at once,
    // and the control receives the preferences with the new profile already in them.
    ASSERT_EQ(control.applied.size(), 1);
    EXPECT_EQ(control.applied.first().advancedInputAudioProfiles.profilesByDeviceID.value(QStringLiteral("mic-a")),
              AdvancedInputAudioPreferences({InputChannelPreset::monoMix(1, 2), true}));
    EXPECT_FALSE(microphone->lastErrorMessage());
}

} // namespace
