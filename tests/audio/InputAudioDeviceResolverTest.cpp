/*
 * Checks how the resolver lists input devices, chooses one for a stored preference, and repairs,
 * offers and names channel presets, without depending on the machine's hardware. Tests that need a
 * device list install a fixed one through a guard object, while the preset tests pass a device in
 * directly. The device source and the log are shared by the whole process, so the guard resets the
 * source when its scope ends, and the logging tests clear the log before they act.
 */
#include "audio/InputAudioDeviceResolver.h"

#include "sound/AudioLogger.h"
#include "QtTestPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

InputAudioDeviceInfo device(const char *uid, const char *name, int channels, double rate = 48000)
{
    return {QString::fromUtf8(uid), QString::fromUtf8(name), channels, rate};
}

// Replaces the platform's device list for one test.
class InjectedDevices
{
public:
    // No list at all stands for devices that could not be read, which differs from an empty list.
    // The lambdas hold their own copies, so the arguments need not outlive the constructor.
    InjectedDevices(std::optional<QList<InputAudioDeviceInfo>> devices, std::optional<QString> defaultUID)
    {
        InputAudioDeviceResolver::setDeviceSource(
            {[devices] { return devices; }, [defaultUID] { return defaultUID; }});
    }
    // Runs even when a failed ASSERT leaves the test early, so the fixed list does not leak into
    // the next test.
    ~InjectedDevices() { InputAudioDeviceResolver::resetDeviceSource(); }
};

QString readLog()
{
    // Lines may still be queued for writing; reading without this wait could miss the one under
    // test.
    AudioLogger::shared().waitForPendingWrites();
    QFile file(AudioLogger::shared().filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(InputAudioDeviceResolverTest, ListsInputDevicesSortedByNameAndLogsThem)
{
    InjectedDevices devices({{device("a", "Mic A", 1), device("none", "Output Only", 0),
                              device("b", "Interface B", 4, 44100), device("c", "interface b", 2),
                              device("d", "Alpha", 1)}},
                            std::nullopt);
    AudioLogger::clear();
    const auto listed = InputAudioDeviceResolver::availableInputDevices();
    QStringList uids;
    for (const auto &info : listed)
        uids.append(info.uid);
    // The device without input channels is gone, and case is ignored in sorting: a plain
    // comparison would put "Mic A" ahead of "interface b", as capitals come first.
    EXPECT_EQ(uids, (QStringList{"d", "b", "c", "a"}));
    EXPECT_TRUE(readLog().contains(QStringLiteral(
        "] InputAudioDeviceResolver: 4 input devices — Alpha (1ch, 48000Hz), Interface B (4ch, 44100Hz), "
        "interface b (2ch, 48000Hz), Mic A (1ch, 48000Hz)\n")));
}

// Each guard has its own block, so the first list is taken back before the second is installed.
TEST(InputAudioDeviceResolverTest, LogsAnEmptyListButNotAnUnreadableOne)
{
    AudioLogger::clear();
    {
        InjectedDevices devices(QList<InputAudioDeviceInfo>{}, std::nullopt);
        EXPECT_TRUE(InputAudioDeviceResolver::availableInputDevices().isEmpty());
    }
    {
        InjectedDevices devices(std::nullopt, std::nullopt);
        EXPECT_TRUE(InputAudioDeviceResolver::availableInputDevices().isEmpty());
    }
    const QString log = readLog();
    // One line for two calls: the empty list wrote it, the unreadable one added nothing.
    EXPECT_EQ(log.count(QStringLiteral("InputAudioDeviceResolver:")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("InputAudioDeviceResolver: 0 input devices — \n")));
}

struct ResolveCase
{
    const char *name;
    AudioDevicePreference preference;
    std::optional<QString> defaultUID;
    std::optional<QString> expectedUID;
};

class ResolveCurrentInputDeviceTest : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(ResolveCurrentInputDeviceTest, FindsTheStoredChoiceOrFallsBack)
{
    const ResolveCase &c = GetParam();
    // The USB microphone comes first here but "Built-in" sorts first, so a result of "built" tells
    // the sorted order from the order given.
    InjectedDevices devices({{device("usb", "USB Mic", 1), device("built", "Built-in", 2)}}, c.defaultUID);
    const auto resolved = InputAudioDeviceResolver::resolveCurrentInputDevice(c.preference);
    // Comparing presence first guards the dereference of the expected UID below.
    ASSERT_EQ(resolved.has_value(), c.expectedUID.has_value());
    if (resolved) {
        EXPECT_EQ(resolved->uid, *c.expectedUID);
    }
}

// The cases fix the order of the search: stored UID, then stored name, then the system default,
// then the first device by name. With {"gone", "USB Mic"} the name finds "usb" although the
// default is "built". An empty UID means the system default, so its name is not looked at.
INSTANTIATE_TEST_SUITE_P(
    Preferences, ResolveCurrentInputDeviceTest,
    testing::Values(
        ResolveCase{"byUID", {"usb", "Renamed"}, "built", "usb"},
        ResolveCase{"byNameWhenUIDChanged", {"gone", "USB Mic"}, "built", "usb"},
        ResolveCase{"missingFallsBackToDefault", {"gone", "Gone"}, "usb", "usb"},
        ResolveCase{"emptyUIDIgnoresName", {"", "USB Mic"}, "built", "built"},
        ResolveCase{"systemDefault", {std::nullopt, std::nullopt}, "usb", "usb"},
        ResolveCase{"noDefaultTakesFirstSorted", {"gone", std::nullopt}, std::nullopt, "built"},
        ResolveCase{"unknownDefaultTakesFirstSorted", {std::nullopt, std::nullopt}, "other", "built"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InputAudioDeviceResolverTest, NoDeviceResolvesToNone)
{
    InjectedDevices devices(QList<InputAudioDeviceInfo>{}, std::nullopt);
    EXPECT_FALSE(InputAudioDeviceResolver::resolveCurrentInputDevice({}));
}

struct NormalizeCase
{
    const char *name;
    InputChannelPreset preset;
    // No value means no device at all; 0 means a device that has no input channels.
    std::optional<int> deviceChannels;
    InputChannelPreset expected;
    bool fellBack;
};

class NormalizedPreferencesTest : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizedPreferencesTest, RepairsPresetsThatDoNotFit)
{
    const NormalizeCase &c = GetParam();
    std::optional<InputAudioDeviceInfo> info;
    if (c.deviceChannels)
        info = device("d", "Device", *c.deviceChannels);
    // The echo setting must come through unchanged both when the preset is kept and when it falls
    // back.
    for (const bool echo : {false, true}) {
        const auto result = InputAudioDeviceResolver::normalizedPreferences({c.preset, echo}, info);
        EXPECT_EQ(result.preferences.preset, c.expected);
        EXPECT_EQ(result.preferences.echoCancellationEnabled, echo);
        EXPECT_EQ(result.didFallbackToAuto, c.fellBack);
    }
}

using P = InputChannelPreset;
// Channels count from 1, and a pair must be adjacent, ascending and within the device. Channels 2
// and 3 of three are kept though the options list would not offer them; 3 and 4 of three fall back
// to automatic. Automatic stays as it is without a device and is not reported as a fallback.
INSTANTIATE_TEST_SUITE_P(
    Presets, NormalizedPreferencesTest,
    testing::Values(NormalizeCase{"autoWithoutDevice", P::automatic(), std::nullopt, P::automatic(), false},
                    NormalizeCase{"monoWithoutDevice", P::mono(1), std::nullopt, P::automatic(), true},
                    NormalizeCase{"monoOnDeviceWithoutChannels", P::mono(1), 0, P::automatic(), true},
                    NormalizeCase{"monoFits", P::mono(2), 2, P::mono(2), false},
                    NormalizeCase{"monoBeyondDevice", P::mono(3), 2, P::automatic(), true},
                    NormalizeCase{"monoZero", P::mono(0), 2, P::automatic(), true},
                    NormalizeCase{"adjacentPairNotOffered", P::stereoPair(2, 3), 3, P::stereoPair(2, 3), false},
                    NormalizeCase{"reversedPair", P::stereoPair(2, 1), 3, P::automatic(), true},
                    NormalizeCase{"pairBeyondDevice", P::monoMix(3, 4), 3, P::automatic(), true},
                    NormalizeCase{"mixFits", P::monoMix(1, 2), 2, P::monoMix(1, 2), false},
                    NormalizeCase{"gappedMix", P::monoMix(1, 3), 4, P::automatic(), true}),
    [](const auto &info) { return std::string(info.param.name); });

struct OptionsCase
{
    const char *name;
    std::optional<int> deviceChannels;
    QStringList expectedTitles;
};

class PresetOptionsTest : public testing::TestWithParam<OptionsCase>
{
};

TEST_P(PresetOptionsTest, OffersAutoMonoChannelsAndOddPairs)
{
    const OptionsCase &c = GetParam();
    std::optional<InputAudioDeviceInfo> info;
    if (c.deviceChannels)
        info = device("d", "Device", *c.deviceChannels);
    QStringList titles;
    for (const auto &option : InputAudioDeviceResolver::availablePresetOptions(info)) {
        titles.append(option.title);
        // The list and the title function must agree, so an option reads the same wherever its
        // preset is named.
        EXPECT_EQ(option.title, InputAudioDeviceResolver::title(option.preset));
    }
    EXPECT_EQ(titles, c.expectedTitles);
}

// Pairs start at odd channels: three channels give only 1 and 2, leaving the third as mono, and
// four add 3 and 4. Each stereo pair is followed by its mono mix, after the single channels.
INSTANTIATE_TEST_SUITE_P(
    Devices, PresetOptionsTest,
    testing::Values(OptionsCase{"noDevice", std::nullopt, {"Automatic"}},
                    OptionsCase{"oneChannel", 1, {"Automatic", "Mono (channel 1)"}},
                    OptionsCase{"threeChannels", 3,
                                {"Automatic", "Mono (channel 1)", "Mono (channel 2)", "Mono (channel 3)",
                                 "Stereo (channels 1 and 2)", "Mono mix (channels 1 and 2)"}},
                    OptionsCase{"fourChannels", 4,
                                {"Automatic", "Mono (channel 1)", "Mono (channel 2)", "Mono (channel 3)",
                                 "Mono (channel 4)", "Stereo (channels 1 and 2)", "Mono mix (channels 1 and 2)",
                                 "Stereo (channels 3 and 4)", "Mono mix (channels 3 and 4)"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InputAudioDeviceResolverTest, SummaryJoinsPresetTitleAndEchoState)
{
    EXPECT_EQ(InputAudioDeviceResolver::summary({InputChannelPreset::monoMix(3, 4), true}),
              QStringLiteral("Mono mix (channels 3 and 4), echo cancellation on"));
    // Default-constructed preferences mean the automatic preset with echo cancellation off.
    EXPECT_EQ(InputAudioDeviceResolver::summary({}), QStringLiteral("Automatic, echo cancellation off"));
}

} // namespace
