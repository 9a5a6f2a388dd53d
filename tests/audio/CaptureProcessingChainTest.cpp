/*
 * Checks how CaptureProcessingChain turns interleaved float blocks into int16 chunks: channel
 * selection, gain, saturating conversion and optional echo cancelling. The process tests build a
 * configuration, pass a block through a chain and compare the returned chunk, while the static
 * helpers for selection, conversion and sample formats are also tested directly. In the echo tests
 * the canceller and the chain live across calls, because frames left over from one block come out
 * with a later one.
 */
#include "audio/CaptureProcessingChain.h"

#include "audio/EchoCanceller.h"
#include "SyntheticAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Device and target share one rate, so no case here asks for a rate change. The gain is in
// decibels, and the default of 0 keeps the level.
AdvancedMicrophoneAudioConfiguration configuration(InputChannelPreset preset, int deviceChannels,
                                                   int targetChannels, double gainDB = 0.0,
                                                   double rate = 48000.0)
{
    AdvancedMicrophoneAudioConfiguration config;
    config.device = {QStringLiteral("uid"), QStringLiteral("Mic"), deviceChannels, rate};
    config.preset = preset;
    config.inputGainDB = gainDB;
    config.targetFormat = {rate, targetChannels, 20};
    return config;
}

// Two frames of a device, channel k of frame f holding (k + 1) / 10 + f / 100.
std::vector<float> twoFrames(int channels)
{
    std::vector<float> out;
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < channels; ++k)
            out.push_back(static_cast<float>((k + 1) / 10.0 + f / 100.0));
    return out;
}

// Expected values pass through the chain's own conversion, so the preset and gain tests check
// selection and scaling only. The rounding itself is pinned by the literal numbers of the
// ConversionCase list.
int16_t q(double value)
{
    return CaptureProcessingChain::toInt16(static_cast<float>(value));
}

struct PresetCase
{
    const char *name;
    InputChannelPreset preset;
    int deviceChannels;
    int targetChannels;
    std::vector<int16_t> expected; // both frames, interleaved
};

class CaptureChainPresetTest : public testing::TestWithParam<PresetCase>
{
};

TEST_P(CaptureChainPresetTest, SelectsAndAdaptsChannels)
{
    const PresetCase &c = GetParam();
    CaptureProcessingChain chain;
    const auto input = twoFrames(c.deviceChannels);
    const auto chunk = chain.process(input.data(), 2, c.deviceChannels,
                                     configuration(c.preset, c.deviceChannels, c.targetChannels), 7, nullptr);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->streamID, 7);
    EXPECT_EQ(chunk->sampleCount, 2);
    EXPECT_EQ(chunk->channels, std::max(c.targetChannels, 1));
    EXPECT_EQ(chunk->samples, c.expected);
}

// Preset channels count from 1 and are limited to what the device has: mono(3) on two channels
// reads the second, 0.2 then 0.21. A mix is the average, (0.1 + 0.2) / 2 for the first frame, not
// the sum.
INSTANTIATE_TEST_SUITE_P(
    Presets, CaptureChainPresetTest,
    testing::Values(
        PresetCase{"monoChannelBeyondDeviceReadsLast", InputChannelPreset::mono(3), 2, 1, {q(0.2), q(0.21)}},
        PresetCase{"stereoPairToMonoMixes", InputChannelPreset::stereoPair(1, 2), 2, 1,
                   {q((0.1f + 0.2f) * 0.5f), q((0.11f + 0.21f) * 0.5f)}},
        PresetCase{"stereoPairToStereoPasses", InputChannelPreset::stereoPair(1, 2), 2, 2,
                   {q(0.1), q(0.2), q(0.11), q(0.21)}},
        PresetCase{"stereoPairOfLaterChannels", InputChannelPreset::stereoPair(3, 4), 4, 2,
                   {q(0.3), q(0.4), q(0.31), q(0.41)}},
        PresetCase{"monoMixToStereoFillsBoth", InputChannelPreset::monoMix(1, 2), 2, 2,
                   {q((0.1f + 0.2f) * 0.5f), q((0.1f + 0.2f) * 0.5f), q((0.11f + 0.21f) * 0.5f),
                    q((0.11f + 0.21f) * 0.5f)}},
        PresetCase{"autoOnMonoDeviceToStereoDuplicates", InputChannelPreset::automatic(), 1, 2,
                   {q(0.1), q(0.1), q(0.11), q(0.11)}},
        PresetCase{"autoOnStereoDeviceToMonoMixes", InputChannelPreset::automatic(), 2, 1,
                   {q((0.1f + 0.2f) * 0.5f), q((0.11f + 0.21f) * 0.5f)}}),
    [](const auto &info) { return std::string(info.param.name); });

// Presets count channels from 1, the resolved indices from 0. Channel 0 clamps up to index 0, and
// channels 5 and 6 of a four-channel block both clamp down to index 3, so the indices stay inside
// the block.
TEST(CaptureProcessingChainTest, SelectionClampsIntoTheBlock)
{
    using Kind = CaptureProcessingChain::ResolvedSelection::Kind;
    using Selection = CaptureProcessingChain::ResolvedSelection;
    EXPECT_EQ(CaptureProcessingChain::resolvedSelection(InputChannelPreset::mono(0), 2, 2),
              (Selection{Kind::singleChannel, 0, 0}));
    EXPECT_EQ(CaptureProcessingChain::resolvedSelection(InputChannelPreset::monoMix(5, 6), 4, 4),
              (Selection{Kind::monoMix, 3, 3}));
    EXPECT_EQ(CaptureProcessingChain::resolvedSelection(InputChannelPreset::automatic(), 1, 1),
              (Selection{Kind::singleChannel, 0, 0}));
}

struct ConversionCase
{
    float input;
    int16_t expected;
};

class CaptureChainConversionTest : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(CaptureChainConversionTest, ConvertsWithSaturationAndRounding)
{
    EXPECT_EQ(CaptureProcessingChain::toInt16(GetParam().input), GetParam().expected);
}

// The ends are not symmetric: 1.0 gives 32767, -1.0 gives -32768, and values beyond them stick
// there. 0.5 must give 16384, where truncating 0.5 * 32767 = 16383.5 would give 16383. NaN needs a
// fixed result because casting it straight to an integer is undefined.
INSTANTIATE_TEST_SUITE_P(Samples, CaptureChainConversionTest,
                         testing::Values(ConversionCase{1.0f, 32767}, ConversionCase{1.5f, 32767},
                                         ConversionCase{-1.0f, -32768}, ConversionCase{-3.0f, -32768},
                                         ConversionCase{0.5f, 16384}, ConversionCase{-0.5f, -16384},
                                         ConversionCase{0.0f, 0},
                                         ConversionCase{std::numeric_limits<float>::quiet_NaN(), 32767}));

TEST(CaptureProcessingChainTest, GainScalesBeforeConversion)
{
    CaptureProcessingChain chain;
    const std::vector<float> input = {0.6f, -0.3f, 0.123456f};
    const auto flat = chain.process(input.data(), 3, 1, configuration(InputChannelPreset::automatic(), 1, 1), 1, nullptr);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->samples, (std::vector<int16_t>{q(0.6), q(-0.3), q(0.123456f)}));
    // 6 dB is a factor of about 1.995, so 0.6 becomes about 1.197 and must saturate, not wrap.
    const auto loud = chain.process(input.data(), 3, 1, configuration(InputChannelPreset::automatic(), 1, 1, 6.0), 1, nullptr);
    ASSERT_TRUE(loud);
    EXPECT_EQ(loud->samples[0], 32767);
    // -20 dB is a factor of 0.1, taking 0.6 to 0.06. One chain serves all three calls, so the gain
    // has to follow the configuration of each call.
    const auto quiet = chain.process(input.data(), 3, 1, configuration(InputChannelPreset::automatic(), 1, 1, -20.0), 1, nullptr);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->samples[0], q(0.06f));
}

TEST(CaptureProcessingChainTest, ChunkCarriesTheCaptureRateRounded)
{
    CaptureProcessingChain chain;
    const std::vector<float> input(4, 0.1f);
    // The chunk's rate is an integer, so 22050.5 must round up to 22051; truncation would give
    // 22050.
    for (const auto &[rate, expected] : {std::pair{44100.0, 44100}, std::pair{22050.5, 22051}}) {
        const auto chunk = chain.process(input.data(), 4, 1,
                                         configuration(InputChannelPreset::automatic(), 1, 1, 0, rate), 1, nullptr);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->sampleRate, expected);
    }
    // A block of zero frames yields no chunk, so a caller has to test the result before using it.
    EXPECT_FALSE(chain.process(input.data(), 0, 1, configuration(InputChannelPreset::automatic(), 1, 1), 1, nullptr));
}

TEST(CaptureProcessingChainTest, ReadsInterleavedSampleFormats)
{
    float out[2] = {};
    // 32767 reads as exactly 1.0, which puts -32768 slightly below -1.0, at about -1.00003. Both
    // ends must come back unchanged through toInt16.
    const int16_t int16[2] = {32767, -32768};
    ASSERT_TRUE(CaptureProcessingChain::copySamplesToInterleavedBuffer(int16, QAudioFormat::Int16, 1, 2, out));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_LT(out[1], -1.0f);
    EXPECT_EQ(CaptureProcessingChain::toInt16(out[0]), 32767);
    EXPECT_EQ(CaptureProcessingChain::toInt16(out[1]), -32768);

    // Full scale for Int32 is 2^31, so 2^30 reads as exactly 0.5.
    const int32_t int32[2] = {1 << 30, -(1 << 30)};
    ASSERT_TRUE(CaptureProcessingChain::copySamplesToInterleavedBuffer(int32, QAudioFormat::Int32, 2, 1, out));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);

    const uint8_t bytes[2] = {0, 255};
    EXPECT_FALSE(CaptureProcessingChain::copySamplesToInterleavedBuffer(bytes, QAudioFormat::UInt8, 2, 1, out));
    EXPECT_FALSE(CaptureProcessingChain::copySamplesToInterleavedBuffer(nullptr, QAudioFormat::Float, 2, 1, out));
}

struct EchoChunkCase
{
    const char *name;
    int channels;
    int blockFrames;
    // Frames per channel, not samples; 0 means the call must return no chunk at all, rather than
    // an empty one.
    std::vector<int> framesPerCall;
};

class CaptureChainEchoTest : public testing::TestWithParam<EchoChunkCase>
{
};

TEST_P(CaptureChainEchoTest, ChunksHoldWholeCancellerFrames)
{
    const EchoChunkCase &c = GetParam();
    auto canceller = EchoCanceller::create({48000, c.channels});
    ASSERT_TRUE(canceller);
    CaptureProcessingChain chain;
    const auto config = configuration(InputChannelPreset::automatic(), c.channels, c.channels);
    const auto input = SyntheticAudio::toneFloat(c.blockFrames * c.channels, 300, 48000, 0.3);
    for (size_t call = 0; call < c.framesPerCall.size(); ++call) {
        const auto chunk = chain.process(input.data(), c.blockFrames, c.channels, config, 3, canceller.get());
        if (c.framesPerCall[call] == 0) {
            EXPECT_FALSE(chunk) << "call " << call;
            continue;
        }
        ASSERT_TRUE(chunk) << "call " << call;
        EXPECT_EQ(chunk->sampleCount, c.framesPerCall[call]) << "call " << call;
        EXPECT_EQ(chunk->samples.size(), static_cast<size_t>(c.framesPerCall[call] * c.channels));
    }
}

// At 48 kHz the canceller works on 480 frames, 10 ms. With blocks of 4096, the first call returns
// 8 * 480 = 3840 and leaves 256; the second then has 4352, returns 9 * 480 = 4320 and leaves 32.
INSTANTIATE_TEST_SUITE_P(
    Chunks, CaptureChainEchoTest,
    testing::Values(EchoChunkCase{"mono256", 1, 256, {0, 480}},
                    EchoChunkCase{"mono441", 1, 441, {0, 480, 480}},
                    EchoChunkCase{"mono512", 1, 512, {480, 480}},
                    EchoChunkCase{"mono4096", 1, 4096, {3840, 4320}},
                    EchoChunkCase{"stereo441", 2, 441, {0, 480, 480}},
                    EchoChunkCase{"stereo4096", 2, 4096, {3840, 4320}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
