/*
 * Checks the audio rules that need neither a server nor real sound hardware: volume and gain
 * conversion, the capture format derived from a channel's codec, the device catalog and choice,
 * input presets and recording file names. The tests call static functions of the session classes
 * with hand-built SDK structs, so they share no state and can run in any order. Small builders
 * make the codecs and devices, starting from zeroed memory, and most rules are tables of input and
 * expected output. Only the recording-name counter touches the disk, in a temporary folder of its
 * own.
 */
#include "session/ConferenceRecorder.h"
#include "session/LocalAudioRuntime.h"
#include "session/TeamTalkConnectionController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Clears every byte, so a field that a builder leaves out reads as 0 rather than as stack garbage.
// Use it only for plain C structs such as the SDK's: a type with constructors or virtual functions
// would be broken by the memset.
template<typename T>
T zeroed()
{
    T value;
    std::memset(static_cast<void *>(&value), 0, sizeof value);
    return value;
}

// Takes the arguments unchecked, since the refusal tests need codecs with rates and frame sizes
// that are out of range.
AudioCodec opusCodec(qint32 sampleRate, qint32 channels, qint32 txInterval, qint32 frameSize)
{
    auto codec = zeroed<AudioCodec>();
    codec.nCodec = OPUS_CODEC;
    codec.opus.nSampleRate = sampleRate;
    codec.opus.nChannels = channels;
    codec.opus.nTxIntervalMSec = txInterval;
    codec.opus.nFrameSizeMSec = frameSize;
    return codec;
}

// The SDK keeps the codec settings in a union, so the values must be written through the member
// that belongs to nCodec. Any kind other than SPEEX_VBR_CODEC is written as plain Speex.
AudioCodec speexCodec(Codec kind, qint32 bandMode, bool stereo, qint32 txInterval)
{
    auto codec = zeroed<AudioCodec>();
    codec.nCodec = kind;
    if (kind == SPEEX_VBR_CODEC) {
        codec.speex_vbr.nBandmode = bandMode;
        codec.speex_vbr.bStereoPlayback = stereo ? TRUE : FALSE;
        codec.speex_vbr.nTxIntervalMSec = txInterval;
    } else {
        codec.speex.nBandmode = bandMode;
        codec.speex.bStereoPlayback = stereo ? TRUE : FALSE;
        codec.speex.nTxIntervalMSec = txInterval;
    }
    return codec;
}

SoundDevice device(qint32 id, const char *name, const char *persistentID, qint32 inputs, qint32 outputs)
{
    auto d = zeroed<SoundDevice>();
    d.nDeviceID = id;
    // Copying at most TT_STRLEN - 1 bytes leaves the last byte at the zero set by zeroed(), so a
    // name that is too long is cut but still terminated. The same holds for the ID below.
    std::strncpy(d.szDeviceName, name, TT_STRLEN - 1);
    std::strncpy(d.szDeviceID, persistentID, TT_STRLEN - 1);
    d.nMaxInputChannels = inputs;
    d.nMaxOutputChannels = outputs;
    return d;
}

// Keeps the order of the options, so a comparison with the result checks the sorting as well as
// the content.
QStringList names(const QList<AudioDeviceOption> &options)
{
    QStringList result;
    for (const AudioDeviceOption &option : options)
        result.append(option.displayName);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// Gains and volume curves

struct VolumeCase
{
    double decibels;
    // Expected SDK volume, where 1000 stands for unchanged loudness (0 dB).
    qint32 volume;
};

class TeamTalkVolumeTest : public ::testing::TestWithParam<VolumeCase>
{
};

TEST_P(TeamTalkVolumeTest, FollowsTheDecibelCurveWithinTheSdkScale)
{
    EXPECT_EQ(TeamTalkConnectionController::teamTalkVolume(GetParam().decibels), GetParam().volume);
}

// The curve is 1000 * 10^(dB / 20), rounded to the nearest whole number: 6 dB gives 1995.26, so
// 1995, and 24 dB gives 15848.9, so 15849. At 31 dB it would be about 35481, which is held at
// 32000; at -200 dB it rounds down to 0.
INSTANTIATE_TEST_SUITE_P(Table, TeamTalkVolumeTest,
                         ::testing::Values(VolumeCase{-24, 63}, VolumeCase{-6, 501}, VolumeCase{0, 1000},
                                           VolumeCase{6, 1995}, VolumeCase{24, 15849}, VolumeCase{31, 32000},
                                           VolumeCase{40, 32000}, VolumeCase{-200, 0}));

TEST(GainTest, GainsAreWholeDecibelsWithinTheRange)
{
    // Halves round away from zero: 2.5 becomes 3 and -0.5 becomes -1. Values outside -24 to 24 are
    // held at the nearer end, so 30.4 gives 24.
    const struct
    {
        double in;
        double out;
    } cases[] = {{30.4, 24}, {-0.5, -1}, {2.5, 3}, {-30, -24}, {0.4, 0}, {-23.6, -24}, {24, 24}};
    for (const auto &c : cases)
        EXPECT_EQ(LocalAudioRuntime::normalizedGainDB(c.in), c.out) << c.in;
}

TEST(UserVolumeCurveTest, KnownPointsAndRoundTripOverEveryPercent)
{
    // Zero percent is very quiet but not silent: the curve starts at 33, not at 0.
    EXPECT_EQ(TeamTalkConnectionController::userVolumeFromPercent(0), 33);
    EXPECT_EQ(TeamTalkConnectionController::userVolumeFromPercent(1), 37);
    EXPECT_EQ(TeamTalkConnectionController::userVolumeFromPercent(50), 1000);
    EXPECT_EQ(TeamTalkConnectionController::userVolumeFromPercent(100), 13267);
    // Volumes beyond the ends of the curve are held to the percent range: 0 lies below the 33 of
    // zero percent and still gives 0, and 32000 lies above the 13267 of one hundred percent and
    // gives 100.
    EXPECT_EQ(TeamTalkConnectionController::percentFromUserVolume(0), 0);
    EXPECT_EQ(TeamTalkConnectionController::percentFromUserVolume(33), 0);
    EXPECT_EQ(TeamTalkConnectionController::percentFromUserVolume(1000), 50);
    EXPECT_EQ(TeamTalkConnectionController::percentFromUserVolume(32000), 100);
    // The round trip holds only while neighbouring percents get different volumes. The steps are
    // smallest at the quiet end, where 0 and 1 percent are just 33 and 37, so a coarser rounding
    // would fail there first.
    for (int percent = 0; percent <= 100; ++percent)
        EXPECT_EQ(TeamTalkConnectionController::percentFromUserVolume(
                      TeamTalkConnectionController::userVolumeFromPercent(percent)),
                  percent);
}

// ---------------------------------------------------------------------------
// Target format from the channel's codec

struct FormatCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    AudioCodec codec;
    double sampleRate;
    int channels;
    qint32 interval;
};

class TargetFormatTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(TargetFormatTest, FollowsTheCodec)
{
    QString error;
    const auto format = LocalAudioRuntime::targetFormatForCodec(GetParam().codec, &error);
    // Stops here when the codec was refused, because the checks below dereference the optional.
    ASSERT_TRUE(format) << error.toStdString();
    EXPECT_EQ(format->sampleRate, GetParam().sampleRate);
    EXPECT_EQ(format->channels, GetParam().channels);
    EXPECT_EQ(format->txIntervalMSec, GetParam().interval);
}

// A transmit interval of 0 becomes 20 ms, even with a 40 ms Opus frame, and six channels are
// reduced to two. Speex band modes 1 and 2 mean 16000 and 32000 Hz, while an unknown mode such as
// 7 falls back to 8000. A zeroed codec is not an error: it gives 48000 Hz mono at 20 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetFormatTest,
    ::testing::Values(FormatCase{"opusStereoNoInterval", opusCodec(24000, 2, 0, 40), 24000, 2, 20},
                      FormatCase{"opusManyChannels", opusCodec(48000, 6, 60, 20), 48000, 2, 60},
                      FormatCase{"opusFrameFollowsInterval", opusCodec(8000, 1, 40, 0), 8000, 1, 40},
                      FormatCase{"speexWide", speexCodec(SPEEX_CODEC, 1, false, 40), 16000, 1, 40},
                      FormatCase{"speexUltraStereo", speexCodec(SPEEX_CODEC, 2, true, 0), 32000, 2, 20},
                      FormatCase{"speexOddBand", speexCodec(SPEEX_CODEC, 7, false, 20), 8000, 1, 20},
                      FormatCase{"speexVbr", speexCodec(SPEEX_VBR_CODEC, 1, true, 80), 16000, 2, 80},
                      FormatCase{"noCodec", zeroed<AudioCodec>(), 48000, 1, 20}),
    [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase
{
    const char *name;
    AudioCodec codec;
    const char *key;
    // The offending number, which the error text must quote.
    qint32 value;
};

class RefusedTargetFormatTest : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedTargetFormatTest, IsRefusedWithAClearReason)
{
    QString error;
    EXPECT_FALSE(LocalAudioRuntime::targetFormatForCodec(GetParam().codec, &error));
    EXPECT_EQ(error, qtTrId(GetParam().key).arg(GetParam().value));
    EXPECT_FALSE(error.isEmpty());
    // qtTrId returns the key itself when no translation is loaded. Both sides of the comparison
    // above would then be equal, so only this check notices a missing text.
    EXPECT_NE(error, QString::fromLatin1(GetParam().key)) << "the key has a text";
}

// Each row spoils one value and keeps the others valid, so the expected key shows which check
// refused it. A negative frame size is refused, whereas a frame size of 0 is accepted in the table
// above.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTargetFormatTest,
    ::testing::Values(
        RefusedCase{"rateTooHigh", opusCodec(96000, 1, 20, 20), "connectedServer.audio.error.codecSampleRate", 96000},
        RefusedCase{"rateTooLow", opusCodec(4000, 1, 20, 20), "connectedServer.audio.error.codecSampleRate", 4000},
        RefusedCase{"rateZero", opusCodec(0, 1, 20, 20), "connectedServer.audio.error.codecSampleRate", 0},
        RefusedCase{"rateNegative", opusCodec(-48000, 1, 20, 20), "connectedServer.audio.error.codecSampleRate",
                    -48000},
        RefusedCase{"frameTooLong", opusCodec(48000, 1, 20, 200), "connectedServer.audio.error.codecFrameSize", 200},
        RefusedCase{"frameNotOpus", opusCodec(48000, 1, 20, 7), "connectedServer.audio.error.codecFrameSize", 7},
        RefusedCase{"frameNegative", opusCodec(48000, 1, 20, -5), "connectedServer.audio.error.codecFrameSize", -5}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Device catalog, selection and processing settings

TEST(DeviceCatalogTest, HidesAggregatesAndTheVirtualInputAndNamesLegacyDevices)
{
    // The aggregate has channels in both directions, so its absence from both lists can't be put
    // down to a lack of channels. Headset has both too and must appear twice, while Speakers,
    // without inputs, must appear only among the outputs.
    const QList<SoundDevice> devices{
        device(3, "CADefaultDeviceAggregate-1234", "agg", 2, 2),
        device(TT_SOUNDDEVICE_ID_VIRTUAL, "Virtual", "virtual", 2, 0),
        device(7, "Headset", "", 1, 2),
        device(9, "Speakers", "spk", 0, 2),
    };
    const AudioDeviceCatalog catalog = LocalAudioRuntime::makeCatalog(devices);
    EXPECT_EQ(names(catalog.inputDevices), QStringList{QStringLiteral("Headset")});
    EXPECT_EQ(names(catalog.outputDevices), (QStringList{QStringLiteral("Headset"), QStringLiteral("Speakers")}));
    // This ID is made from the SDK's device number, 7, while Speakers keeps the persistent ID it
    // was given.
    EXPECT_EQ(catalog.inputDevices.first().persistentID, QStringLiteral("legacy:7"));
    EXPECT_EQ(catalog.inputDevices.first().id, QStringLiteral("legacy:7"));
    EXPECT_EQ(catalog.outputDevices.last().persistentID, QStringLiteral("spk"));
}

TEST(DeviceCatalogTest, SortsByNameIgnoringCaseAndKeepsTheSdkOrderOfEqualNames)
{
    // A case-sensitive sort would put "Beta" and "MIC" ahead of "alpha". "MIC" and "mic" compare
    // as equal, so their order shows whether the sort is stable; their persistent IDs tell them
    // apart.
    const QList<SoundDevice> devices{
        device(1, "Beta", "b1", 1, 0),
        device(2, "MIC", "m-first", 1, 0),
        device(3, "alpha", "a", 1, 0),
        device(4, "mic", "m-second", 1, 0),
    };
    const AudioDeviceCatalog catalog = LocalAudioRuntime::makeCatalog(devices);
    ASSERT_EQ(catalog.inputDevices.size(), 4);
    EXPECT_EQ(catalog.inputDevices[0].displayName, QStringLiteral("alpha"));
    EXPECT_EQ(catalog.inputDevices[1].displayName, QStringLiteral("Beta"));
    EXPECT_EQ(catalog.inputDevices[2].persistentID, QStringLiteral("m-first"));
    EXPECT_EQ(catalog.inputDevices[3].persistentID, QStringLiteral("m-second"));
}

TEST(DeviceSelectionTest, UsesThePreferredDeviceOnlyWhenOfferedWithChannelsInTheDirection)
{
    const QList<SoundDevice> devices{device(5, "Mic only", "mic", 2, 0), device(6, "Speakers", "spk", 0, 2)};
    const AudioDeviceCatalog catalog = LocalAudioRuntime::makeCatalog(devices);
    using Direction = LocalAudioRuntime::AudioDirection;
    // Hands over the catalog list of the wanted direction together with the full SDK list, and
    // gets back the SDK's device number, or nothing.
    const auto pick = [&](const std::optional<QString> &id, Direction direction) {
        return LocalAudioRuntime::preferredDeviceID(AudioDevicePreference{id, std::nullopt},
                                                    direction == Direction::output ? catalog.outputDevices
                                                                                   : catalog.inputDevices,
                                                    devices, direction);
    };
    EXPECT_EQ(pick(QStringLiteral("spk"), Direction::output), 6);
    EXPECT_EQ(pick(QStringLiteral("mic"), Direction::input), 5);
    EXPECT_EQ(pick(QStringLiteral("mic"), Direction::output), std::nullopt) << "input channels only";
    // An ID that isn't offered gives no device at all, rather than some other one, which leaves
    // the fallback to the caller.
    EXPECT_EQ(pick(QStringLiteral("gone"), Direction::output), std::nullopt);
    EXPECT_EQ(pick(QString(), Direction::output), std::nullopt);
    EXPECT_EQ(pick(std::nullopt, Direction::output), std::nullopt);
}

TEST(ProcessingPreferencesTest, PresetsThatDoNotFitBecomeAutomaticAndEchoCancellationIsKept)
{
    InputAudioDeviceInfo twoChannels{QStringLiteral("uid"), QStringLiteral("Mic"), 2, 48000};
    InputAudioDeviceInfo noChannels{QStringLiteral("uid"), QStringLiteral("Mic"), 0, 48000};
    const struct
    {
        InputChannelPreset preset;
        // A reference to one of the two locals above, which must therefore outlive the table.
        const InputAudioDeviceInfo &device;
        // Channels count from 1: on the two-channel device mono(2) fits, while mono(0) and mono(3)
        // don't. A pair or mix needs both its channels, so monoMix(2, 3) becomes automatic
        // although channel 2 exists.
        InputChannelPreset expected;
    } cases[] = {
        {InputChannelPreset::mono(3), twoChannels, InputChannelPreset::automatic()},
        {InputChannelPreset::mono(2), twoChannels, InputChannelPreset::mono(2)},
        {InputChannelPreset::mono(0), twoChannels, InputChannelPreset::automatic()},
        {InputChannelPreset::stereoPair(2, 4), twoChannels, InputChannelPreset::automatic()},
        {InputChannelPreset::stereoPair(1, 2), twoChannels, InputChannelPreset::stereoPair(1, 2)},
        {InputChannelPreset::monoMix(1, 2), twoChannels, InputChannelPreset::monoMix(1, 2)},
        {InputChannelPreset::monoMix(2, 3), twoChannels, InputChannelPreset::automatic()},
        {InputChannelPreset::mono(1), noChannels, InputChannelPreset::automatic()},
    };
    // Runs the whole table with the setting off and on, so a preset that is replaced can't reset
    // echo cancellation unnoticed.
    for (const bool echo : {false, true}) {
        for (const auto &c : cases) {
            const AdvancedInputAudioPreferences effective =
                LocalAudioRuntime::effectiveProcessingPreferences({c.preset, echo}, c.device);
            EXPECT_EQ(effective.preset, c.expected) << c.preset.identifier().toStdString();
            EXPECT_EQ(effective.echoCancellationEnabled, echo);
        }
    }
}

// ---------------------------------------------------------------------------
// Recording names

TEST(RecordingNameTest, ExtensionFollowsTheFormat)
{
    // The values 8 and 9 mark the upper end of the .mp3 formats: 8 still gives .mp3, and 9 gives
    // .wav, as 0 and 2 do.
    const struct
    {
        AudioFileFormat format;
        const char *extension;
    } cases[] = {{0, ".wav"}, {1, ".ogg"}, {2, ".wav"}, {3, ".mp3"}, {5, ".mp3"}, {8, ".mp3"}, {9, ".wav"}};
    for (const auto &c : cases)
        EXPECT_EQ(ConferenceRecorder::fileExtension(c.format), QString::fromLatin1(c.extension)) << c.format;
}

TEST(RecordingNameTest, TimestampUsesTheFixedPattern)
{
    // Month, day, minute and second have one digit here, so a pattern without leading zeros would
    // fail.
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(ConferenceRecorder::recordingTimestamp(when), QStringLiteral("2026-03-05 14.07.09"));
    const QDateTime afternoon(QDate(2026, 12, 31), QTime(23, 59, 59));
    EXPECT_EQ(ConferenceRecorder::recordingTimestamp(afternoon), QStringLiteral("2026-12-31 23.59.59"))
        << "24-hour clock";
}

TEST(RecordingNameTest, ANameAlreadyTakenInTheFolderGetsACounter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stamp = QStringLiteral("2026-03-05 14.07.09");
    EXPECT_EQ(ConferenceRecorder::mixedFileName(dir.path(), stamp, 2), stamp + QStringLiteral(" Conference.wav"));

    // An empty file is enough, since only the name matters. The ASSERT inside leaves just this
    // lambda, not the test.
    const auto touch = [&](const QString &name) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(stamp + QStringLiteral(" Conference.wav"));
    // The plain name counts as the first, so the counter starts at 2. It goes up until a name is
    // free: with the plain name and (2) taken, the next call gives (3).
    EXPECT_EQ(ConferenceRecorder::mixedFileName(dir.path(), stamp, 2), stamp + QStringLiteral(" Conference (2).wav"));
    touch(stamp + QStringLiteral(" Conference (2).wav"));
    EXPECT_EQ(ConferenceRecorder::mixedFileName(dir.path(), stamp, 2), stamp + QStringLiteral(" Conference (3).wav"));
    // The extension is part of the name compared, so the .wav files already there don't give the
    // .ogg a counter.
    EXPECT_EQ(ConferenceRecorder::mixedFileName(dir.path(), stamp, 1), stamp + QStringLiteral(" Conference.ogg"))
        << "another format is another file";
}
