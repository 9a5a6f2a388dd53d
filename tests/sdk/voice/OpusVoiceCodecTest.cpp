/*
 * Runs generated tones through the voice encoder and decoder and checks the result by pitch,
 * purity and level, since a lossy codec never returns the same samples. Other tests cover the
 * encoder's refusals, its choice of frame size and its skipping of silence, and the decoder's
 * behaviour on bad payloads. The packets carry no length of their own to the decoder's caller: the
 * frame size the encoder reported has to be handed to each decode.
 */
#include "voice/OpusVoiceDecoder.h"
#include "voice/OpusVoiceEncoder.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

using voice::OpusVoiceDecoder;
using voice::OpusVoiceEncoder;
using voice::OpusVoiceSettings;

namespace {

OpusVoiceSettings settings(int rate, int channels, int frameMs, int application = OpusVoiceSettings::kApplicationVoip)
{
    OpusVoiceSettings s;
    s.sampleRate = rate;
    s.channels = channels;
    s.frameSizeMSec = frameMs;
    s.txIntervalMSec = frameMs;
    s.application = application;
    return s;
}

struct Coded
{
    std::vector<QByteArray> packets;
    int frameSamples = 0;
};

// Cuts the tone into whole frames and drops the remainder: half a second at 48 kHz in 40 ms frames
// is 24000 / 1920, so 12 packets and half a frame left out.
Coded encodeTone(const OpusVoiceSettings &s, double frequency, double seconds)
{
    QString error;
    auto encoder = OpusVoiceEncoder::create(s, &error);
    // EXPECT, because gtest's ASSERT can only be used in functions returning void; the caller
    // notices the failure by the empty packet list.
    EXPECT_NE(encoder, nullptr) << error.toStdString();
    Coded coded;
    if (!encoder)
        return coded;
    coded.frameSamples = encoder->frameSamples();
    const auto input = tone::sine(frequency, s.sampleRate, int(seconds * s.sampleRate), s.channels);
    // frameSamples counts per channel while the input is interleaved, so a stereo step is twice as
    // long.
    const std::size_t step = std::size_t(coded.frameSamples) * std::size_t(s.channels);
    for (std::size_t at = 0; at + step <= input.size(); at += step) {
        const auto packet = encoder->encode(std::span(input).subspan(at, step));
        EXPECT_TRUE(packet.has_value());
        // A refused frame leaves an empty entry, so later packets keep their index.
        coded.packets.push_back(packet.value_or(QByteArray()));
    }
    return coded;
}

} // namespace

struct RoundTripCase
{
    int rate;
    int channels;
    int frameMs;
    int application;
};

class OpusRoundTripTest : public testing::TestWithParam<RoundTripCase>
{
};

TEST_P(OpusRoundTripTest, KeepsA440HzToneAndItsLevel)
{
    const auto [rate, channels, frameMs, application] = GetParam();
    const Coded coded = encodeTone(settings(rate, channels, frameMs, application), 440, 1.0);
    ASSERT_FALSE(coded.packets.empty());
    auto decoder = OpusVoiceDecoder::create(rate, channels);
    ASSERT_NE(decoder, nullptr);
    std::vector<std::int16_t> output;
    for (const QByteArray &packet : coded.packets) {
        const auto frame = decoder->decode(packet, coded.frameSamples);
        EXPECT_FALSE(frame.concealed);
        // The count covers all channels together. It is asserted because the per-channel analysis
        // below relies on complete interleaved frames.
        ASSERT_EQ(frame.samples.size(), std::size_t(coded.frameSamples * channels));
        output.insert(output.end(), frame.samples.begin(), frame.samples.end());
    }
    for (int c = 0; c < channels; ++c) {
        const auto x = tone::channel(output, channels, c, std::size_t(rate / 10)); // past the codec's start-up
        EXPECT_NEAR(tone::zeroCrossingFrequency(x, rate), 440.0, 5.0);
        EXPECT_GT(tone::powerShareAt(x, 440, rate), 0.9);
        // A sine with peak 10000 has an RMS of about 7071; 1.5 dB either way admits roughly 5950
        // to 8400.
        EXPECT_NEAR(20 * std::log10(tone::rms(x) / (10000 / std::sqrt(2.0))), 0.0, 1.5);
    }
}

// Covers the five sample rates Opus accepts, with packets from 10 to 120 ms. At 24 kHz a 60 ms
// frame is 1440 samples, so that row codes 16 whole frames of its second.
INSTANTIATE_TEST_SUITE_P(Table, OpusRoundTripTest,
                         testing::Values(RoundTripCase{48000, 1, 40, 2048}, RoundTripCase{48000, 2, 20, 2049},
                                         RoundTripCase{24000, 2, 60, 2048}, RoundTripCase{16000, 1, 20, 2048},
                                         RoundTripCase{12000, 1, 10, 2049}, RoundTripCase{8000, 1, 120, 2048}));

TEST(OpusVoiceEncoderTest, RefusesInvalidSettingsWithAReason)
{
    struct Case
    {
        OpusVoiceSettings settings;
        const char *mentions;
    };
    // Starts from the default settings and changes one field, so each refusal can be traced to
    // that field.
    auto with = [](auto change) {
        OpusVoiceSettings s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {with([](auto &s) { s.sampleRate = 44100; }), "44100"},
        {with([](auto &s) { s.channels = 3; }), "channel count 3"},
        {with([](auto &s) { s.application = 7; }), "application 7"},
        {with([](auto &s) { s.complexity = 11; }), "complexity 11"},
        {with([](auto &s) { s.bitrate = 5999; }), "5999"},
        {with([](auto &s) { s.bitrate = 510001; }), "510001"},
        {with([](auto &s) { s.frameSizeMSec = 30; }), "30 ms"},
        {with([](auto &s) { s.frameSizeMSec = 240; }), "240 ms"},
    };
    // The message must name the offending value, not merely be present, so that a caller can show
    // which setting was refused.
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(OpusVoiceEncoder::create(c.settings, &error), nullptr) << c.mentions;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.mentions))) << error.toStdString();
    }
}

// At the default rate 60 ms gives 48 * 60 = 2880 samples. With both durations at 0, 20 ms gives
// 960.
TEST(OpusVoiceEncoderTest, FrameSizeFallsBackToTheIntervalThenTo20ms)
{
    OpusVoiceSettings s;
    s.frameSizeMSec = 0;
    s.txIntervalMSec = 60;
    EXPECT_EQ(OpusVoiceEncoder::create(s)->frameSamples(), 2880);
    s.txIntervalMSec = 0;
    EXPECT_EQ(OpusVoiceEncoder::create(s)->frameSamples(), 960);
}

TEST(OpusVoiceEncoderTest, RefusesAFrameOfTheWrongLengthAndSkipsSilenceWithDtx)
{
    OpusVoiceSettings s = settings(16000, 1, 20);
    s.dtx = true;
    auto encoder = OpusVoiceEncoder::create(s);
    ASSERT_NE(encoder, nullptr);
    const std::vector<std::int16_t> silence(320, 0);
    // One sample short of the 320 that make 20 ms at 16 kHz.
    EXPECT_FALSE(encoder->encode(std::span(silence).first(319)).has_value());
    int skipped = 0;
    for (int i = 0; i < 50; ++i)
        skipped += encoder->encode(silence).value_or(QByteArray("x")).isEmpty() ? 1 : 0;
    EXPECT_GT(skipped, 25);
}

TEST(OpusVoiceDecoderTest, ConcealsMissingDamagedAndMislabelledFrames)
{
    const Coded coded = encodeTone(settings(48000, 1, 40), 440, 0.5);
    ASSERT_GE(coded.packets.size(), 10u);
    auto decoder = OpusVoiceDecoder::create(48000, 1);
    // Good frames first, so the decoder has sound to conceal from when the broken ones arrive.
    for (std::size_t i = 0; i < 5; ++i)
        decoder->decode(coded.packets[i], coded.frameSamples);

    const QByteArray whole = coded.packets[5];
    const std::vector<QByteArray> broken{
        QByteArray(),                      // missing
        whole.left(whole.size() / 2 + 1),  // truncated
        whole.left(2),                     // truncated to the table of contents
        QByteArray(whole.size(), '\xFF'),  // garbage
    };
    // Each broken payload must still yield a full 1920 samples, so playback keeps its timing
    // across the gap.
    for (const QByteArray &payload : broken) {
        const auto frame = decoder->decode(payload, coded.frameSamples);
        EXPECT_TRUE(frame.concealed) << payload.size();
        EXPECT_EQ(frame.samples.size(), std::size_t(coded.frameSamples));
    }
    // A header that promises another duration than the payload holds.
    const auto mislabelled = decoder->decode(coded.packets[6], coded.frameSamples / 2);
    // The packet holds 1920 samples but 960 were announced; the output follows the announced
    // length.
    EXPECT_TRUE(mislabelled.concealed);
    EXPECT_EQ(mislabelled.samples.size(), std::size_t(coded.frameSamples / 2));
    // The stream goes on normally afterwards.
    EXPECT_FALSE(decoder->decode(coded.packets[7], coded.frameSamples).concealed);
    // Opus conceals only in multiples of 2.5 ms, 120 samples at 48 kHz. 1000 is not one, so even
    // an intact packet yields no samples.
    EXPECT_TRUE(decoder->decode(coded.packets[8], 1000).samples.empty());
}
