/*
 * Tests EchoCanceller from its framing up to the echo it removes. Reference audio goes in through
 * feedReference, microphone audio through processCapture, and both are cut into 10 ms frames, with
 * an incomplete frame waiting for the next call. The early tests count frames and check which
 * reference source is accepted, with a replaceable clock for the timing. The last two play
 * synthetic noise as the far end, feeding each reference frame before the capture frame that goes
 * with it, and measure energy in the output.
 */
#include "audio/EchoCanceller.h"

#include "sound/AudioLogger.h"
#include "SyntheticAudio.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

// Uses EXPECT_NE because the ASSERT macros of gtest return without a value and so compile only in
// void functions.
std::shared_ptr<EchoCanceller> makeCanceller(int rate = 48000, int channels = 1)
{
    auto canceller = EchoCanceller::create({rate, channels});
    EXPECT_NE(canceller, nullptr);
    return canceller;
}

// A frame is a hundredth of a second, so 99 Hz does not fill even one sample per frame. Sizes
// count interleaved samples: 480 * 2 = 960 for a stereo frame, and two seconds of stereo for the
// render limit.
TEST(EchoCancellerTest, RefusesConfigurationsWithoutWholeFrames)
{
    EXPECT_EQ(EchoCanceller::create({99, 1}), nullptr);
    EXPECT_EQ(EchoCanceller::create({48000, 0}), nullptr);
    auto canceller = makeCanceller(48000, 2);
    EXPECT_EQ(canceller->frameSize(), 960);
    EXPECT_EQ(canceller->renderAccumulatorMaxSamples(), 48000 * 2 * 2);
}

struct CaptureCase
{
    const char *name;
    std::vector<int> blocks;     // samples per call
    std::vector<int> returned;   // samples returned by each call
};

class CaptureFramingTest : public testing::TestWithParam<CaptureCase>
{
};

TEST_P(CaptureFramingTest, ReturnsEachWholeFrameOnceAndKeepsTheRest)
{
    const CaptureCase &testCase = GetParam();
    auto canceller = makeCanceller();
    int total = 0;
    for (size_t i = 0; i < testCase.blocks.size(); ++i) {
        const auto input = SyntheticAudio::noise(testCase.blocks[i], 0.1, static_cast<unsigned>(i));
        const auto output = canceller->processCapture(input.data(), testCase.blocks[i]);
        EXPECT_EQ(static_cast<int>(output.size()), testCase.returned[i]) << "call " << i;
        total += testCase.blocks[i];
    }
    const int returnedTotal = std::accumulate(testCase.returned.begin(), testCase.returned.end(), 0);
    // The counter runs in 10 ms frames while the totals are in samples, hence the division by 480,
    // the mono frame at 48 kHz.
    EXPECT_EQ(canceller->captureFramesProcessed(), returnedTotal / 480);
    EXPECT_EQ(total - returnedTotal, total % 480) << "only the incomplete frame stays behind";
}

// Five blocks of 100 make 500, so only the fifth call returns 480 and 20 stay behind. 3841 leaves
// one sample, which the next 479 complete to a frame. A single block of 20000 returns 41 * 480 =
// 19680 and leaves 320.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CaptureFramingTest,
    testing::Values(CaptureCase{"shortBlocks", {100, 100, 100, 100, 100}, {0, 0, 0, 0, 480}},
                    CaptureCase{"eightFrames", {3840}, {3840}},
                    CaptureCase{"eightFramesAndOne", {3841, 479}, {3840, 480}},
                    CaptureCase{"chunk441", {441, 441, 441}, {0, 480, 480}},
                    CaptureCase{"chunk512", {512, 512}, {480, 480}},
                    CaptureCase{"chunk4096", {4096, 4096}, {3840, 4320}},
                    CaptureCase{"muchLongerThanTheAccumulator", {20000}, {19680}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EchoCancellerTest, ALongBlockGivesTheSameOutputAsFrameByFrameCalls)
{
    // The processor is deterministic, so a dropped, repeated or reordered
    // slice would show as a difference.
    auto whole = makeCanceller();
    auto framed = makeCanceller();
    const auto input = SyntheticAudio::noise(20000, 0.3, 3);
    const auto wholeOutput = whole->processCapture(input.data(), static_cast<int>(input.size()));
    std::vector<int16_t> framedOutput;
    // The last 320 samples are not sent here; the single long call holds them back as an
    // incomplete frame, so both outputs have 19680 samples.
    for (size_t offset = 0; offset + 480 <= input.size(); offset += 480) {
        const auto processed = framed->processCapture(input.data() + offset, 480);
        framedOutput.insert(framedOutput.end(), processed.begin(), processed.end());
    }
    EXPECT_EQ(wholeOutput, framedOutput);
}

struct ReferenceCase
{
    const char *name;
    int cancellerChannels;
    int frames;
    int channels;
    int sampleRate;
    qint64 framesFed;
};

class ReferenceFeedTest : public testing::TestWithParam<ReferenceCase>
{
};

TEST_P(ReferenceFeedTest, FeedsWholeFramesAtTheConfiguredFormat)
{
    const ReferenceCase &testCase = GetParam();
    auto canceller = makeCanceller(48000, testCase.cancellerChannels);
    const auto block = SyntheticAudio::noise(testCase.frames * testCase.channels, 0.2);
    canceller->feedReference(block.data(), testCase.frames, testCase.channels, testCase.sampleRate);
    EXPECT_EQ(canceller->referenceFramesFed(), testCase.framesFed);
}

// Counts are in frames at the canceller's rate: 441 at 44100 Hz become 480 at 48000 Hz, one frame.
// Channel conversion keeps the duration, so 960 frames give two either way. Three seconds exceed
// the two-second limit of 96000 mono samples, leaving 96000 / 480 = 200 frames.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReferenceFeedTest,
    testing::Values(ReferenceCase{"resampled441", 1, 441, 1, 44100, 1},
                    ReferenceCase{"rateZeroIsConfiguredRate", 1, 480, 1, 0, 1},
                    ReferenceCase{"shortBlockWaits", 1, 479, 1, 48000, 0},
                    ReferenceCase{"stereoMixedDownForMono", 1, 960, 2, 48000, 2},
                    ReferenceCase{"monoSpreadForStereo", 2, 960, 1, 48000, 2},
                    ReferenceCase{"threeSecondsKeepTheNewestTwo", 1, 144000, 1, 48000, 200}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EchoCancellerTest, SpeakerTapWinsOverConferencePlayback)
{
    auto canceller = makeCanceller();
    const auto block = SyntheticAudio::noise(480, 0.2);
    using Source = EchoCanceller::ReferenceSource;
    canceller->feedReference(block.data(), 480, 1, 48000, Source::conferencePlayback);
    EXPECT_EQ(canceller->referenceFramesFed(), 1) << "playback is used while no tap runs";
    canceller->feedReference(block.data(), 480, 1, 48000, Source::speakerTap);
    canceller->feedReference(block.data(), 480, 1, 48000, Source::conferencePlayback);
    EXPECT_EQ(canceller->referenceFramesFed(), 2) << "playback is not fed twice beside the tap";
}

TEST(EchoCancellerTest, ConferencePlaybackIsUsedAgainHalfASecondAfterTheLastTapBlock)
{
    using namespace std::chrono_literals;
    auto canceller = makeCanceller();
    auto now = std::chrono::steady_clock::time_point() + 1h;
    // The lambda captures now by reference, so assigning to now moves the canceller's time without
    // any sleeping.
    canceller->setClock([&] { return now; });
    const auto block = SyntheticAudio::noise(480, 0.2);
    using Source = EchoCanceller::ReferenceSource;
    // Offers one playback block at the given time after the tap block and reports whether it was
    // fed, judged by the frame counter. It then puts the clock back, so successive probes measure
    // from the same tap block.
    const auto playbackAt = [&](std::chrono::milliseconds sinceTap) {
        const qint64 before = canceller->referenceFramesFed();
        const auto tapAt = now;
        now = tapAt + sinceTap;
        canceller->feedReference(block.data(), 480, 1, 48000, Source::conferencePlayback);
        now = tapAt;
        return canceller->referenceFramesFed() > before;
    };
    canceller->feedReference(block.data(), 480, 1, 48000, Source::speakerTap);
    EXPECT_FALSE(playbackAt(0ms));
    EXPECT_FALSE(playbackAt(500ms)) << "the tap still holds at 0.5 s";
    EXPECT_TRUE(playbackAt(501ms)) << "the tap has gone quiet: playback is the reference";

    // A new tap block holds playback back again, for another half second.
    now += 10s;
    canceller->feedReference(block.data(), 480, 1, 48000, Source::speakerTap);
    EXPECT_FALSE(playbackAt(499ms));
    EXPECT_TRUE(playbackAt(1s));
}

TEST(EchoCancellerTest, ResamplingInterpolatesWithinRangeAndEndsOnTheLastFrame)
{
    // Neighbouring frames swing across the whole int16 range, a difference of 65535 that int16
    // itself cannot hold.
    const std::vector<int16_t> stereo = {-32768, 32767, 32767, -32768, -32768, 32767, 100, -200};
    std::vector<int16_t> out;
    const int frames = EchoCanceller::resampleBlock(stereo.data(), 4, 2, 44100, 48000, out);
    ASSERT_EQ(frames, 4); // 4 × 1.088 truncated
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 32767);

    std::vector<int16_t> ramp(512);
    std::iota(ramp.begin(), ramp.end(), int16_t(0));
    // 512 * 48000 / 44100 = 557.3, truncated to 557 frames. Output 556 reads from position 556 *
    // 44100 / 48000 = 510.83. A rising input must also never step back in the output.
    EXPECT_EQ(EchoCanceller::resampleBlock(ramp.data(), 512, 1, 44100, 48000, out), 557);
    EXPECT_EQ(out[556], 510); // position 510.83, truncated
    for (int i = 1; i < 557; ++i)
        EXPECT_GE(out[static_cast<size_t>(i)], out[static_cast<size_t>(i) - 1]);

    // Doubling the rate puts output frame 3 at position 1.5, past the last input frame at index 1,
    // so it must repeat that frame, 7 and -7, instead of reading beyond the input.
    const std::vector<int16_t> lastFrame = {5, -5, 7, -7};
    EXPECT_EQ(EchoCanceller::resampleBlock(lastFrame.data(), 2, 2, 24000, 48000, out), 4);
    EXPECT_EQ(out[6], 7);
    EXPECT_EQ(out[7], -7);
}

TEST(EchoCancellerTest, FirstAcceptedReferenceWritesOneDiagnosticsLine)
{
    // The log is shared, and other tests feed references too, so it is emptied first to make the
    // count of one meaningful.
    AudioLogger::clear();
    auto canceller = makeCanceller();
    const auto block = SyntheticAudio::noise(441 * 2, 0.2);
    canceller->feedReference(block.data(), 441, 2, 44100);
    canceller->feedReference(block.data(), 441, 2, 44100);
    // Log lines are written through a queue; reading the file before it drains could miss the
    // line.
    AudioLogger::shared().waitForPendingWrites();
    QFile file(AudioLogger::shared().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count(QStringLiteral("AEC diag:")), 1);
    // The line reports the reference as it arrived, 44100 Hz stereo, beside the canceller's own
    // mono format. The first block resamples to exactly one frame, and capFrames is 0 because no
    // capture has run.
    EXPECT_TRUE(text.contains(
        QStringLiteral("] AEC diag: config=48000Hz/1ch, ref=44100Hz/2ch, refFrames=1, capFrames=0\n")))
        << text.toStdString();
}

// Far end: noise played into a room; near end: its echo, 50 ms later.
TEST(EchoCancellerTest, RemovesASyntheticRoomEchoAfterConvergence)
{
    auto canceller = makeCanceller();
    constexpr int rate = 48000;
    const auto farEnd = SyntheticAudio::noise(rate * 4, 0.4, 11);
    const auto echo = SyntheticAudio::roomEcho(farEnd, rate / 20, 0.5);
    std::vector<int16_t> output;
    for (int offset = 0; offset + 480 <= static_cast<int>(farEnd.size()); offset += 480) {
        canceller->feedReference(farEnd.data() + offset, 480, 1, rate);
        const auto processed = canceller->processCapture(echo.data() + offset, 480);
        output.insert(output.end(), processed.begin(), processed.end());
    }
    ASSERT_EQ(output.size(), echo.size());
    // The first two seconds are left out of the measurement to give the filter time to adapt.
    const size_t from = rate * 2;
    // Ratio of echo energy before and after, in decibels; above 10 means less than a tenth
    // remains. The added 1 keeps the divisor above zero if the output is silent.
    const double erle = 10 * std::log10(SyntheticAudio::energy(echo.data() + from, echo.size() - from)
                                        / (SyntheticAudio::energy(output.data() + from, output.size() - from) + 1));
    EXPECT_GT(erle, 10.0);
}

TEST(EchoCancellerTest, NearEndSpeechSurvivesWhileTheEchoIsRemoved)
{
    auto canceller = makeCanceller();
    constexpr int rate = 48000;
    const auto farEnd = SyntheticAudio::noise(rate * 4, 0.3, 5);
    const auto echo = SyntheticAudio::roomEcho(farEnd, rate / 20, 0.5);
    // A near-end tone that comes and goes, as speech does.
    std::vector<int16_t> microphone(echo);
    // The tone starts after two seconds of echo alone and is never part of the reference. The sum
    // is clamped as a double, since it can leave the int16 range before the cast.
    for (size_t i = rate * 2; i < microphone.size(); ++i) {
        // Stretches last a quarter second, 12000 samples, and the even ones carry the tone; sample
        // 96000 opens stretch 8, so it starts switched on.
        const bool on = (i / (rate / 4)) % 2 == 0;
        if (on)
            microphone[i] = static_cast<int16_t>(std::clamp(
                microphone[i] + 8000.0 * std::sin(2 * M_PI * 700.0 * i / rate), -32768.0, 32767.0));
    }
    std::vector<int16_t> output;
    for (int offset = 0; offset + 480 <= static_cast<int>(farEnd.size()); offset += 480) {
        canceller->feedReference(farEnd.data() + offset, 480, 1, rate);
        const auto processed = canceller->processCapture(microphone.data() + offset, 480);
        output.insert(output.end(), processed.begin(), processed.end());
    }
    // Compare the tone in one "on" stretch of the last second.
    const size_t from = rate * 3, span = rate / 4;
    const double kept = SyntheticAudio::tonePower(output.data() + from, span, 700, rate)
                        / SyntheticAudio::tonePower(microphone.data() + from, span, 700, rate);
    EXPECT_GT(kept, 0.1) << "the near-end tone lost more than 10 dB";
}

} // namespace
