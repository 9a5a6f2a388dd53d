/*
 * Passes synthetic sines through the resampler and judges the result by its length, frequency,
 * purity and level, since converted samples cannot be compared one by one. Exact samples are
 * expected only where the rate stays the same and mono is spread to stereo. The longer signals go
 * in as a run of small blocks through one resampler, so state lost between blocks would show up as
 * a wrong tone or length. Malformed blocks must be refused without producing output.
 */
#include "voice/AudioResampler.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

using voice::AudioResampler;

namespace {

// Feeds the input in blocks of an awkward length, as capture devices do.
std::vector<std::int16_t> resampleInBlocks(AudioResampler &resampler, const std::vector<std::int16_t> &input,
                                           int rate, int channels, std::size_t blockFrames)
{
    std::vector<std::int16_t> output;
    // Counted in samples but always whole frames, so a stereo pair is never split: 512 stereo
    // frames are 1024 samples.
    const std::size_t step = blockFrames * std::size_t(channels);
    for (std::size_t at = 0; at < input.size(); at += step) {
        // The last block may be shorter: 8000 mono samples in blocks of 441 leave 62 after 18 full
        // ones.
        const std::size_t n = std::min(step, input.size() - at);
        EXPECT_TRUE(resampler.process(std::span(input).subspan(at, n), rate, channels, output));
    }
    return output;
}

} // namespace

// The frequency must stay below half of the lower rate, or the tone could not survive: 3000 Hz
// fits under the 6000 Hz limit of a 12000 Hz output.
struct RateCase
{
    int inputRate;
    int outputRate;
    double frequency;
};

class AudioResamplerRateTest : public testing::TestWithParam<RateCase>
{
};

TEST_P(AudioResamplerRateTest, KeepsFrequencyLevelAndDuration)
{
    const auto [inRate, outRate, frequency] = GetParam();
    AudioResampler resampler(outRate, 1);
    const auto input = tone::sine(frequency, inRate, inRate); // one second
    const auto output = resampleInBlocks(resampler, input, inRate, 1, 441);
    // Nothing flushes the resampler at the end, so 1 % (480 samples at 48000 Hz) leaves room for a
    // few it may still hold.
    EXPECT_NEAR(double(output.size()), double(outRate), outRate * 0.01);
    const auto x = tone::channel(output, 1, 0, std::size_t(outRate / 20));
    EXPECT_NEAR(tone::zeroCrossingFrequency(x, outRate), frequency, 1.0);
    EXPECT_GT(tone::powerShareAt(x, frequency, outRate), 0.97);
    // A sine with a peak of 10000 has an RMS of about 7071; the tolerance is 300.
    EXPECT_NEAR(tone::rms(x), 10000 / std::sqrt(2.0), 10000 * 0.03);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioResamplerRateTest,
                         testing::Values(RateCase{8000, 48000, 440}, RateCase{16000, 48000, 440},
                                         RateCase{44100, 48000, 440}, RateCase{48000, 48000, 440},
                                         RateCase{48000, 8000, 440}, RateCase{44100, 16000, 1000},
                                         RateCase{48000, 12000, 3000}, RateCase{16000, 24000, 440}));

TEST(AudioResamplerTest, FiltersOutWhatTheLowerRateCannotHold)
{
    // A 6 kHz tone cannot exist at 8 kHz; a plain interpolator would fold it to 2 kHz.
    AudioResampler resampler(8000, 1);
    const auto input = tone::sine(6000, 48000, 48000);
    const auto output = resampleInBlocks(resampler, input, 48000, 1, 480);
    // At most an RMS of 100 may remain of about 7071, roughly 37 dB down.
    EXPECT_LT(tone::rms(tone::channel(output, 1, 0, 400)), 10000 * 0.01);
}

TEST(AudioResamplerTest, ConvertsBetweenMonoAndStereo)
{
    AudioResampler toStereo(16000, 2);
    const auto mono = tone::sine(440, 16000, 1600);
    std::vector<std::int16_t> stereo;
    ASSERT_TRUE(toStereo.process(mono, 16000, 1, stereo));
    // An assertion that stops the test, because the loop below indexes two stereo samples for each
    // mono one.
    ASSERT_EQ(stereo.size(), mono.size() * 2);
    for (std::size_t f = 0; f < mono.size(); ++f) {
        EXPECT_EQ(stereo[2 * f], mono[f]);
        EXPECT_EQ(stereo[2 * f + 1], mono[f]);
    }

    // Left tone, silent right: the mono mix holds the tone at half its level.
    AudioResampler toMono(48000, 1);
    std::vector<std::int16_t> leftOnly = tone::sine(440, 44100, 44100, 2);
    for (std::size_t i = 1; i < leftOnly.size(); i += 2)
        leftOnly[i] = 0;
    const auto output = resampleInBlocks(toMono, leftOnly, 44100, 2, 512);
    const auto x = tone::channel(output, 1, 0, 4800);
    EXPECT_NEAR(tone::zeroCrossingFrequency(x, 48000), 440, 1.0);
    // Averaging 10000 with silence gives a peak of 5000, an RMS of about 3536.
    EXPECT_NEAR(tone::rms(x), 5000 / std::sqrt(2.0), 5000 * 0.03);
}

TEST(AudioResamplerTest, RefusesBlocksItCannotRead)
{
    AudioResampler resampler(48000, 1);
    std::vector<std::int16_t> output;
    const std::vector<std::int16_t> three(3, 1);
    // Three samples do not divide into stereo pairs; the next two calls have a valid length but a
    // zero rate or channel count.
    EXPECT_FALSE(resampler.process(three, 48000, 2, output));
    EXPECT_FALSE(resampler.process(three, 0, 1, output));
    EXPECT_FALSE(resampler.process(three, 48000, 0, output));
    EXPECT_TRUE(output.empty());
}
