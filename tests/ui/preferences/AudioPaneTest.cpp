/*
 * Exercises the audio pane of the preferences window twice: over a fake device control, whose
 * device lists, restart results and errors the tests set by hand, and over the real connection
 * controller on a PulseAudio server. Tests choose entries as a user would, or change the devices,
 * run the event loop until the pane has caught up, and compare what it shows with what the root
 * store keeps. These two may differ on purpose: a saved device that is absent is shown as the
 * system default but stays saved. Microphones come from two places, the control's catalog and the
 * resolver's device source, which the tests have to keep in step.
 */
#include "audio/AdvancedMicrophonePreviewController.h"
#include "audio/AdvancedMicrophoneSettingsStore.h"
#include "audio/AudioDeviceChangeMonitor.h"
#include "audio/AudioPreferencesStore.h"
#include "audio/InputAudioDeviceResolver.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/preferences/ConnectionControllerAudioDeviceControl.h"
#include "ui/preferences/PreferencesAudioView.h"

#include "PreferencesTestSupport.h"
#include "audio/FakeAudioDeviceControl.h"
#include "audio/PulseTestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Compared as whole preferences, so identifier and name must both match the catalog entry of the
// fixture.
const AudioDevicePreference speakerY{QStringLiteral("speaker-y"), QStringLiteral("Speaker Y")};
// In no catalog of these tests: it plays the saved device that is not plugged in.
const AudioDevicePreference usbHeadset{QStringLiteral("usb-headset"), QStringLiteral("USB Headset")};

// Returns the texts in display order, so a comparison checks the order as well as the content.
QStringList entries(QComboBox *picker)
{
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i)
        texts.append(picker->itemText(i));
    return texts;
}

// Picks an entry as the user does.
void choose(QComboBox *picker, const QString &text)
{
    const int index = picker->findText(text);
    // A failed ASSERT leaves this helper, not the calling test, which goes on with the picker
    // unchanged.
    ASSERT_GE(index, 0) << text.toStdString();
    // Both steps are needed: setCurrentIndex() moves the selection but does not emit activated,
    // and emitting the signal alone would leave the old entry showing.
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

// The pane on the real root store with a fake controller and listed microphones.
class AudioPaneTest : public PreferencesPaneTest
{
protected:
    void SetUp() override
    {
        PreferencesPaneTest::SetUp();
        // The device source is set for the resolver as a whole, not for one object. The lambdas
        // read m_inputs at each call, so a test changes the microphones by editing that list; the
        // first entry is the default, and an empty list means there is none.
        InputAudioDeviceResolver::setDeviceSource(
            {[this] { return std::optional<QList<InputAudioDeviceInfo>>(m_inputs); },
             [this] { return m_inputs.isEmpty() ? std::nullopt : std::optional<QString>(m_inputs.first().uid); }});
        // The same microphone as in m_inputs, under the same identifier.
        m_control.catalog.inputDevices = {FakeAudioDeviceControl::device("mic-a", "Mic A")};
        m_control.catalog.outputDevices = {FakeAudioDeviceControl::device("speaker-x", "Speaker X"),
                                           FakeAudioDeviceControl::device("speaker-y", "Speaker Y")};
    }
    void TearDown() override
    {
        // Each object goes before those it was built on: the view, then its store, then the
        // microphone store.
        m_pane.reset();
        m_store.reset();
        m_microphone.reset();
        // The source's lambdas capture this fixture, so they must be taken out before it is
        // destroyed, or a later test would call into a dead object.
        InputAudioDeviceResolver::resetDeviceSource();
    }
    void makePane(bool show = true)
    {
        m_microphone = std::make_unique<AdvancedMicrophoneSettingsStore>(*m_root, m_control);
        // No change monitor is passed, so device changes reach the store when a test calls
        // audioDevicesDidChange().
        m_store = std::make_unique<AudioPreferencesStore>(*m_root, m_control, *m_microphone, nullptr,
                                                          AudioPreferencesStore::Timings{20, 30, 20});
        m_pane = std::make_unique<PreferencesAudioView>(*m_store);
        if (show)
            m_pane->show();
    }
    // Needs makePane() first, as it reads the store. Returns false if the list has not arrived in
    // time, hence the ASSERT around its calls.
    bool loaded() { return pumpUntil([this] { return !m_store->state().isCatalogLoading; }); }

    // The 2 is the number of input channels, which decides the presets offered; tests lower it to
    // take presets away.
    QList<InputAudioDeviceInfo> m_inputs{{QStringLiteral("mic-a"), QStringLiteral("Mic A"), 2, 48000}};
    FakeAudioDeviceControl m_control;
    std::unique_ptr<AdvancedMicrophoneSettingsStore> m_microphone;
    std::unique_ptr<AudioPreferencesStore> m_store;
    std::unique_ptr<PreferencesAudioView> m_pane;
};

// Follows the status line through its states: loading, loaded, restarting, failed, and the order
// in which two errors are shown.
TEST_F(AudioPaneTest, WhileTheFirstListIsLoadingOnlyTheSystemDefaultIsOffered)
{
    makePane();
    EXPECT_TRUE(m_store->isVisible());
    // Read before the event loop has run again, so the first list cannot have arrived.
    EXPECT_EQ(entries(m_pane->outputPicker()), QStringList{qtTrId("preferences.audio.systemDefault")});
    EXPECT_EQ(entries(m_pane->inputPicker()), QStringList{qtTrId("preferences.audio.systemDefault")});
    EXPECT_FALSE(m_pane->restartButton()->isEnabled());
    EXPECT_EQ(m_pane->statusLine()->text(), qtTrId("preferences.audio.refresh"));

    ASSERT_TRUE(loaded());
    EXPECT_EQ(entries(m_pane->outputPicker()),
              (QStringList{qtTrId("preferences.audio.systemDefault"), QStringLiteral("Speaker X"), QStringLiteral("Speaker Y")}));
    EXPECT_EQ(m_pane->selectedOutputID(), AudioPreferencesStore::systemDefaultID);
    EXPECT_TRUE(m_pane->restartButton()->isEnabled());
    EXPECT_EQ(m_pane->statusLine()->text(), qtTrId("preferences.audio.help"));

    // A restart from a loaded state: disabled, but the help stays.
    m_pane->restartButton()->click();
    EXPECT_FALSE(m_pane->restartButton()->isEnabled());
    EXPECT_EQ(m_pane->statusLine()->text(), qtTrId("preferences.audio.help"));
    // The fake keeps the completion callback of each restart. Calling it with a text ends the
    // restart as failed, calling it with nullopt ends it as successful.
    m_control.pendingRestarts.takeFirst()(QStringLiteral("Restart failed."));
    EXPECT_TRUE(m_pane->restartButton()->isEnabled());
    EXPECT_EQ(m_pane->statusLine()->text(), QStringLiteral("Restart failed."));

    // The device error goes before the microphone's own.
    m_control.applyError = QStringLiteral("Microphone settings not applied.");
    // The microphone error now exists too, but the line has room for one message and the restart
    // error keeps its place.
    m_microphone->apply({InputChannelPreset::mono(1), false});
    EXPECT_EQ(m_pane->statusLine()->text(), QStringLiteral("Restart failed."));
    m_pane->restartButton()->click();
    m_control.pendingRestarts.takeFirst()(std::nullopt);
    // The successful restart cleared the device error, which lets the microphone's error through.
    EXPECT_EQ(m_pane->statusLine()->text(), QStringLiteral("Microphone settings not applied."));
}

TEST_F(AudioPaneTest, ChoosingAnOutputKeepsASavedMicrophoneThatIsNotPluggedIn)
{
    // Saved before the pane is made, as if left from an earlier run.
    m_root->updatePreferredInputDevice(usbHeadset);
    makePane();
    ASSERT_TRUE(loaded());
    // The picker cannot select a device that is not listed, so it falls back to the system default
    // without touching the saved one.
    EXPECT_EQ(m_pane->selectedInputID(), AudioPreferencesStore::systemDefaultID);

    choose(m_pane->outputPicker(), QStringLiteral("Speaker Y"));
    EXPECT_EQ(m_root->preferences().preferredOutputDevice, speakerY);
    // If choosing an output also saved what the input picker shows, the headset would be replaced
    // by the system default here.
    EXPECT_EQ(m_root->preferences().preferredInputDevice, usbHeadset);

    // Choosing the system default for input is the user's own choice.
    choose(m_pane->inputPicker(), qtTrId("preferences.audio.systemDefault"));
    // A default-constructed preference stands for the system default. Unlike the fallback above,
    // this choice does overwrite the headset.
    EXPECT_EQ(m_root->preferences().preferredInputDevice, AudioDevicePreference());
}

// The selection shown follows the devices present while the saved preference stays, so the speaker
// is selected again on its return without the user doing anything.
TEST_F(AudioPaneTest, ADeviceThatDisappearsWhileShownStaysRemembered)
{
    m_root->updatePreferredOutputDevice(speakerY);
    makePane();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(m_pane->selectedOutputID(), QStringLiteral("speaker-y"));

    m_control.catalog.outputDevices.removeLast();
    m_store->audioDevicesDidChange();
    // Two entries remain: the system default and Speaker X.
    ASSERT_TRUE(pumpUntil([this] { return m_pane->outputPicker()->count() == 2; }));
    EXPECT_EQ(m_pane->selectedOutputID(), AudioPreferencesStore::systemDefaultID);
    EXPECT_EQ(m_root->preferences().preferredOutputDevice, speakerY);
    // Losing the device must not lead the store to apply anything through the control by itself.
    EXPECT_TRUE(m_control.applied.isEmpty());

    m_control.catalog.outputDevices.append(FakeAudioDeviceControl::device("speaker-y", "Speaker Y"));
    m_store->audioDevicesDidChange();
    ASSERT_TRUE(pumpUntil([this] { return m_pane->outputPicker()->count() == 3; }));
    EXPECT_EQ(m_pane->selectedOutputID(), QStringLiteral("speaker-y"));
}

// Channel preset and echo cancellation are stored together as one value per microphone, so
// changing either has to carry the other along.
TEST_F(AudioPaneTest, EachMicrophoneSettingKeepsTheOther)
{
    makePane();
    ASSERT_TRUE(loaded());
    QComboBox *channels = m_pane->channelPicker();
    const auto title = [](const InputChannelPreset &preset) { return InputAudioDeviceResolver::title(preset); };
    // The five presets of a microphone with two channels: automatic, either channel alone, the
    // pair in stereo, and both mixed to mono.
    EXPECT_EQ(entries(channels),
              (QStringList{title(InputChannelPreset::automatic()), title(InputChannelPreset::mono(1)),
                           title(InputChannelPreset::mono(2)), title(InputChannelPreset::stereoPair(1, 2)),
                           title(InputChannelPreset::monoMix(1, 2))}));
    choose(channels, title(InputChannelPreset::mono(2)));
    m_pane->echoCancellationSwitch()->click();
    EXPECT_EQ(m_root->advancedInputAudio(QStringLiteral("mic-a")),
              AdvancedInputAudioPreferences({InputChannelPreset::mono(2), true}));
    // The second preset change comes after echo cancellation was switched on, and must not turn it
    // off again.
    choose(channels, title(InputChannelPreset::monoMix(1, 2)));
    EXPECT_EQ(m_root->advancedInputAudio(QStringLiteral("mic-a")),
              AdvancedInputAudioPreferences({InputChannelPreset::monoMix(1, 2), true}));
    EXPECT_TRUE(m_pane->echoCancellationSwitch()->isChecked());
    EXPECT_EQ(channels->currentText(), title(InputChannelPreset::monoMix(1, 2)));
    // Three changes, three applications: neither loading nor updating the controls may add one.
    EXPECT_EQ(m_control.applied.size(), 3);
}

TEST_F(AudioPaneTest, APresetThatNoLongerFitsIsExplainedInTheFeedbackLine)
{
    // Valid when saved: the microphone starts with two channels, so channel 2 exists.
    m_root->updateAdvancedInputAudio({InputChannelPreset::mono(2), false}, QStringLiteral("mic-a"));
    makePane();
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(m_pane->feedbackLine()->isHidden());

    // The microphone comes back with one channel only.
    m_inputs.first().inputChannels = 1;
    m_store->audioDevicesDidChange();
    // The refresh is not immediate, so the test waits for the line to appear before reading it.
    ASSERT_TRUE(pumpUntil([this] { return !m_pane->feedbackLine()->isHidden(); }));
    EXPECT_EQ(m_pane->feedbackLine()->text(), qtTrId("preferences.audio.advanced.feedback.fallbackAuto"));
    // With channel 2 gone the picker shows automatic, in line with what the feedback says.
    EXPECT_EQ(m_pane->channelPicker()->currentText(), qtTrId("preferences.audio.advanced.preset.auto"));
}

TEST_F(AudioPaneTest, ThePreviewNeedsAMicrophone)
{
    // Both sources have to be emptied; a microphone left in the resolver's list would be enough to
    // enable the preview.
    m_inputs.clear();
    m_control.catalog.inputDevices.clear();
    makePane();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(m_pane->previewButton()->isEnabled());
    EXPECT_EQ(m_pane->previewButton()->text(), qtTrId("preferences.audio.advanced.preview.start"));

    // Not listed by the controller, but found by the resolver.
    m_inputs = {{QStringLiteral("mic-a"), QStringLiteral("Mic A"), 1, 48000}};
    // The catalog is still empty at this point, and the button follows the microphone store alone.
    m_microphone->refreshState(true);
    EXPECT_TRUE(m_pane->previewButton()->isEnabled());
}

TEST_F(AudioPaneTest, TheControlsAreNamedAndInTheOrderOfThePane)
{
    makePane();
    EXPECT_EQ(spokenLabel(m_pane->outputPicker()), qtTrId("preferences.audio.outputDevice"));
    EXPECT_EQ(spokenLabel(m_pane->inputPicker()), qtTrId("preferences.audio.inputDevice"));
    EXPECT_EQ(spokenLabel(m_pane->channelPicker()), qtTrId("preferences.audio.advanced.preset.label"));
    EXPECT_EQ(spokenLabel(m_pane->echoCancellationSwitch()), qtTrId("preferences.audio.advanced.echoCancellation"));
    EXPECT_EQ(m_pane->echoCancellationSwitch()->accessibleDescription(),
              qtTrId("preferences.audio.advanced.echoCancellation.help"));
    const QList<QWidget *> order{m_pane->inputPicker(), m_pane->restartButton(), m_pane->echoCancellationSwitch(),
                                 m_pane->channelPicker(), m_pane->previewButton()};
    // The chain starts after the output picker, so that one is not in the list. The first device
    // list is still loading and the restart button disabled, yet it keeps its place in the order.
    EXPECT_EQ(tabChain(m_pane->outputPicker(), m_pane.get(), 5), order);
}

// On the private PulseAudio: the real controller lists the null sink and the
// pipe source, and follows a sink that is loaded and unloaded.
class AudioPaneOnPulseTest : public PreferencesPaneTest
{
protected:
    void SetUp() override
    {
        // Tested before anything is built. TearDown() runs after a skip as well, so it has to cope
        // with null pointers and a monitor that was not started.
        if (!PulseTestEnvironment::soundServerReachable())
            GTEST_SKIP() << "no sound server";
        PreferencesPaneTest::SetUp();
        m_controller = std::make_unique<TeamTalkConnectionController>(*m_root, *m_defaults);
        m_devices = std::make_unique<ConnectionControllerAudioDeviceControl>(*m_controller);
        m_microphone = std::make_unique<AdvancedMicrophoneSettingsStore>(*m_root, *m_devices);
        // Started before the store receives it, so that real device changes reach the store
        // without a call from the test.
        m_monitor.start();
        m_store = std::make_unique<AudioPreferencesStore>(*m_root, *m_devices, *m_microphone, &m_monitor);
        m_pane = std::make_unique<PreferencesAudioView>(*m_store);
        m_pane->show();
        // Each test can rely on a complete device list from here on.
        ASSERT_TRUE(pumpUntil([this] { return !m_store->state().isCatalogLoading; }));
    }
    void TearDown() override
    {
        // The sound server outlives the test, so a probe sink still loaded would show up in later
        // ones. The identifier is empty when there is nothing to unload.
        if (!m_probeModule.isEmpty())
            PulseTestEnvironment::pactl({QStringLiteral("unload-module"), m_probeModule});
        m_pane.reset();
        // The store holds a pointer to the monitor, so it goes before the monitor is stopped; the
        // controller goes last because the device control refers to it.
        m_store.reset();
        m_monitor.stop();
        m_microphone.reset();
        m_devices.reset();
        m_controller.reset();
    }

    AudioDeviceChangeMonitor m_monitor;
    std::unique_ptr<TeamTalkConnectionController> m_controller;
    std::unique_ptr<ConnectionControllerAudioDeviceControl> m_devices;
    std::unique_ptr<AdvancedMicrophoneSettingsStore> m_microphone;
    std::unique_ptr<AudioPreferencesStore> m_store;
    std::unique_ptr<PreferencesAudioView> m_pane;
    // The index of the loaded probe sink, empty while none is loaded.
    QString m_probeModule;
};

TEST_F(AudioPaneOnPulseTest, ASpeakerPluggedInIsOfferedAndAfterUnpluggingStaysRemembered)
{
    EXPECT_TRUE(entries(m_pane->outputPicker()).contains(QStringLiteral("QuillmereSpeaker")));
    EXPECT_TRUE(entries(m_pane->inputPicker()).contains(QStringLiteral("QuillmereMicrophone")));

    // Kept in a variable because the same sink is loaded twice, and must come back under the same
    // name to be recognised.
    const QStringList load{QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=quillmere_probe"),
                           QStringLiteral("sink_properties=device.description=QuillmereProbe")};
    int exitCode = -1;
    // pactl prints the index of the module it loaded, which is what unload-module takes later.
    m_probeModule = PulseTestEnvironment::pactl(load, &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Nothing tells the store about the new sink here: the monitor has to notice it, which can
    // take a while, hence the long limit.
    ASSERT_TRUE(pumpUntil([this] { return entries(m_pane->outputPicker()).contains(QStringLiteral("QuillmereProbe")); },
                          20000));
    choose(m_pane->outputPicker(), QStringLiteral("QuillmereProbe"));
    // A copy, so that it can be compared after the sink has gone.
    const AudioDevicePreference chosen = m_root->preferences().preferredOutputDevice;
    ASSERT_TRUE(chosen.persistentID);
    EXPECT_EQ(chosen.displayName, QStringLiteral("QuillmereProbe"));

    PulseTestEnvironment::pactl({QStringLiteral("unload-module"), m_probeModule}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    // Cleared at once, so TearDown() does not try to unload the module a second time if a later
    // check fails.
    m_probeModule.clear();
    ASSERT_TRUE(pumpUntil([this] { return !entries(m_pane->outputPicker()).contains(QStringLiteral("QuillmereProbe")); },
                          20000));
    EXPECT_EQ(m_pane->selectedOutputID(), AudioPreferencesStore::systemDefaultID);
    EXPECT_EQ(m_root->preferences().preferredOutputDevice, chosen);

    // This second module is left loaded at the end of the test, and TearDown() unloads it.
    m_probeModule = PulseTestEnvironment::pactl(load, &exitCode);
    ASSERT_TRUE(pumpUntil([this] { return entries(m_pane->outputPicker()).contains(QStringLiteral("QuillmereProbe")); },
                          20000));
    // Selected again without a new choice: the saved identifier matched the reloaded sink.
    EXPECT_EQ(m_pane->outputPicker()->currentText(), QStringLiteral("QuillmereProbe"));
}

TEST_F(AudioPaneOnPulseTest, ThePreviewStopsWhenThePaneLeavesView)
{
    choose(m_pane->inputPicker(), QStringLiteral("QuillmereMicrophone"));
    ASSERT_TRUE(m_pane->previewButton()->isEnabled());
    m_pane->previewButton()->click();
    // On failure the microphone store's last error is printed, as the reason would lie in the
    // sound setup and not in the pane.
    ASSERT_TRUE(m_microphone->isPreviewRunning()) << m_microphone->lastErrorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(m_pane->previewButton()->text(), qtTrId("preferences.audio.advanced.preview.stop"));

    m_pane->hide();
    // Checked right after hide() without running the event loop: the microphone must be released
    // at once, both by the store's account and by the preview controller's.
    EXPECT_FALSE(m_microphone->isPreviewRunning());
    EXPECT_FALSE(m_microphone->previewController().isRunning());
    EXPECT_FALSE(m_store->isVisible());
    m_pane->show();
    EXPECT_TRUE(m_store->isVisible());
    // Showing the pane again does not resume the preview; the button offers to start it, so
    // listening again takes a new click.
    EXPECT_EQ(m_pane->previewButton()->text(), qtTrId("preferences.audio.advanced.preview.start"));
}

} // namespace
