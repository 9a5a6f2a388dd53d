/*
 * Plays known tones into a microphone of the suite's own and checks the chunks that the engine
 * passes to its handler: their content, size, stream number, gain and pace, and that none come
 * after the engine is gone. The microphone is loaded once for the suite, and each fixture test
 * resolves it to a device and starts an engine of its own on it. Chunks arrive on the capture
 * thread while a writer thread supplies the tone and the test thread polls, so shared data sits
 * behind a mutex or in atomics. Without a sound server the fixture tests are skipped and only the
 * pure value test runs.
 */
#include "audio/AdvancedMicrophoneAudioEngine.h"

#include "audio/InputAudioDeviceResolver.h"
#include "PulseTestEnvironment.h"
#include "SyntheticAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Code = AdvancedMicrophoneAudioEngineError::Code;

// Chunks as they arrive on the capture thread.
class ChunkCollector
{
public:
    // The handler captures this collector, so the collector must outlive the engine. The tests
    // declare it before the engine, which makes it the later one to be destroyed.
    AdvancedMicrophoneAudioEngine::ChunkHandler handler()
    {
        return [this](const AdvancedMicrophoneAudioChunk &chunk) {
            std::lock_guard lock(m_mutex);
            m_chunks.push_back(chunk);
        };
    }
    // Returns a copy made under the lock, so a test can walk through the chunks without holding up
    // the capture thread.
    std::vector<AdvancedMicrophoneAudioChunk> chunks() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    // Counts frames, not single samples: a stereo chunk with a sampleCount of 960 holds 1920
    // samples but adds 960 here.
    int frames() const
    {
        std::lock_guard lock(m_mutex);
        int total = 0;
        for (const auto &chunk : m_chunks)
            total += chunk.sampleCount;
        return total;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<AdvancedMicrophoneAudioChunk> m_chunks;
};

class AdvancedMicrophoneAudioEngineTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without a server the pointer stays null, and SetUp() takes that as the sign to skip.
        if (PulseTestEnvironment::soundServerReachable())
            s_microphone = std::make_unique<PulseTestEnvironment::PrivateMicrophone>();
    }
    static void TearDownTestSuite() { s_microphone.reset(); }

    void SetUp() override
    {
        // This check has to come before any call of microphone(), which dereferences the pointer.
        if (!s_microphone)
            GTEST_SKIP() << "no sound server";
        ASSERT_TRUE(s_microphone->isValid()) << "the suite's own microphone could not be loaded";
        const auto device = InputAudioDeviceResolver::resolveCurrentInputDevice({microphone().name(), {}});
        ASSERT_TRUE(device);
        // The resolver answers with a device of its choice, so the identifier is compared;
        // otherwise a test could listen to a different input and fail for reasons hard to see.
        ASSERT_EQ(device->uid, microphone().name());
        m_device = *device;
    }

    // This suite's own: tones that other suites write never reach it.
    static const PulseTestEnvironment::PrivateMicrophone &microphone() { return *s_microphone; }
    static inline std::unique_ptr<PulseTestEnvironment::PrivateMicrophone> s_microphone;

    // The format asks for 48000 Hz in pieces of 20 ms, which is 960 frames a chunk. Tests change
    // only what they are about.
    AdvancedMicrophoneAudioConfiguration configuration(bool echo = false, int targetChannels = 1) const
    {
        AdvancedMicrophoneAudioConfiguration config;
        config.device = m_device;
        config.targetFormat = {48000, targetChannels, 20};
        config.echoCancellationEnabled = echo;
        return config;
    }

    InputAudioDeviceInfo m_device;
};

TEST_F(AdvancedMicrophoneAudioEngineTest, AToneWrittenIntoTheMicrophoneArrivesAsChunks)
{
    ChunkCollector collector;
    AdvancedMicrophoneAudioEngine engine(collector.handler());
    // Two target channels are asked of a microphone that has one, so the engine must copy the
    // single channel to both sides.
    const auto result = engine.startLocked(configuration(false, 2));
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.streamID, 1);
    const auto running = engine.currentConfiguration();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->targetFormat.sampleRate, 48000.0);
    EXPECT_EQ(running->device.inputChannels, 1);

    // One second of 1000 Hz at half of full scale, written from a second thread so that this one
    // can watch the chunks arrive.
    std::thread writer([] { microphone().write(PulseTestEnvironment::toneS16(48000, 1000, 48000, 1, 0.5)); });
    // 36000 frames are 0.75 s, less than the second written, so the wait does not depend on the
    // last of the tone coming through.
    EXPECT_TRUE(PulseTestEnvironment::waitFor([&] { return collector.frames() >= 36000; }));
    writer.join();
    engine.stopLocked();

    std::vector<int16_t> left;
    for (const auto &chunk : collector.chunks()) {
        EXPECT_EQ(chunk.streamID, 1);
        EXPECT_EQ(chunk.sampleRate, 48000);
        EXPECT_EQ(chunk.channels, 2);
        EXPECT_GE(chunk.sampleCount, 960);
        ASSERT_EQ(chunk.samples.size(), static_cast<size_t>(chunk.sampleCount * 2));
        for (int i = 0; i < chunk.sampleCount; ++i) {
            left.push_back(chunk.samples[static_cast<size_t>(2 * i)]);
            // Samples are interleaved, left at 2i and right at 2i + 1, and both must carry the
            // same value.
            EXPECT_EQ(chunk.samples[static_cast<size_t>(2 * i)], chunk.samples[static_cast<size_t>(2 * i + 1)]);
        }
    }
    // Skips the silence before the tone. The tone peaks near 16383, so a threshold of 4000 is
    // crossed within its first cycle.
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t s) { return std::abs(s) > 4000; });
    ASSERT_GE(left.end() - first, 12000) << "the tone did not arrive";
    const size_t offset = static_cast<size_t>(first - left.begin());
    // The 9600 frames measured are 200 ms, which hold whole cycles of all the frequencies
    // compared: 200 of 1000 Hz, 100 of 500 Hz, 300 of 1500 Hz and 600 of 3000 Hz. The tone
    // therefore hardly spills into the others.
    const double atTone = SyntheticAudio::tonePower(left.data() + offset, 9600, 1000, 48000);
    for (const double other : {500.0, 1500.0, 3000.0})
        EXPECT_GT(atTone, 100 * SyntheticAudio::tonePower(left.data() + offset, 9600, other, 48000)) << other;
}

TEST_F(AdvancedMicrophoneAudioEngineTest, FailedStartsConsumeNoStreamIDAndLeaveTheEngineIdle)
{
    ChunkCollector collector;
    AdvancedMicrophoneAudioEngine engine(collector.handler());
    // The first run is left active on purpose, to see what a failing start does to it.
    ASSERT_EQ(engine.startLocked(configuration()).streamID, 1);

    auto noChannels = configuration();
    noChannels.device.inputChannels = 0;
    EXPECT_EQ(engine.startLocked(noChannels).error, AdvancedMicrophoneAudioEngineError(Code::deviceUnavailable));
    EXPECT_EQ(engine.activeStreamID(), 0) << "the earlier run is stopped all the same";

    auto unknown = configuration();
    unknown.device.uid = QStringLiteral("no_such_device");
    EXPECT_EQ(engine.startLocked(unknown).error, AdvancedMicrophoneAudioEngineError(Code::deviceUnavailable));
    EXPECT_FALSE(engine.currentConfiguration());

    // The number is 2, not 4: the two failed starts in between used none.
    EXPECT_EQ(engine.startLocked(configuration()).streamID, 2);
    engine.updateInputGainDB(6);
    EXPECT_EQ(engine.currentConfiguration()->inputGainDB, 6);
    engine.stopLocked();
    // Stopping twice must do no harm, and a gain set afterwards must not bring a configuration
    // back.
    engine.stopLocked();
    engine.updateInputGainDB(3);
    EXPECT_FALSE(engine.currentConfiguration());
}

TEST_F(AdvancedMicrophoneAudioEngineTest, AGainChangedWhileRunningAppliesToTheNextBlocks)
{
    ChunkCollector collector;
    AdvancedMicrophoneAudioEngine engine(collector.handler());
    ASSERT_TRUE(engine.startLocked(configuration()).succeeded());
    // Set before the tone is written, so the whole tone falls under the new gain. -20 dB is a
    // factor of 0.1.
    engine.updateInputGainDB(-20);
    std::thread writer([] { microphone().write(PulseTestEnvironment::toneS16(12000, 500, 48000, 1, 0.5)); });
    EXPECT_TRUE(PulseTestEnvironment::waitFor([&] { return collector.frames() >= 9600; }));
    writer.join();
    engine.stopLocked();
    int peak = 0;
    for (const auto &chunk : collector.chunks())
        for (const int16_t sample : chunk.samples)
            peak = std::max(peak, std::abs(int(sample)));
    // A block that escaped the gain would peak near 16383 and push the maximum far outside the
    // tolerance.
    EXPECT_NEAR(peak, 1638, 60); // 0.5 × 0.1 × 32767
}

TEST_F(AdvancedMicrophoneAudioEngineTest, ARestartEndsTheOldStreamBeforeTheNewOneBegins)
{
    ChunkCollector collector;
    AdvancedMicrophoneAudioEngine engine(collector.handler());
    // The second pass starts without a stop in between, so the engine has to end the first run
    // itself.
    for (const qint32 expectedID : {1, 2}) {
        ASSERT_EQ(engine.startLocked(configuration()).streamID, expectedID);
        const int before = collector.frames();
        std::thread writer([] { microphone().write(PulseTestEnvironment::toneS16(9600, 700, 48000, 1, 0.3)); });
        // Counting from the frames already collected makes the second pass wait for new audio;
        // 4800 frames are half of the tone written.
        EXPECT_TRUE(PulseTestEnvironment::waitFor([&] { return collector.frames() >= before + 4800; }));
        writer.join();
    }
    engine.stopLocked();
    qint32 last = 0;
    for (const auto &chunk : collector.chunks()) {
        // Arrival order is kept in the collector, so a chunk of stream 1 delivered after one of
        // stream 2 would show here as a falling number.
        EXPECT_GE(chunk.streamID, last);
        last = chunk.streamID;
    }
    EXPECT_EQ(last, 2);
}

TEST(AdvancedMicrophoneAudioEngineValuesTest, ChunkTargetsAndStreamIDs)
{
    // The target is rate times duration, 48000 × 20 / 1000 = 960, kept within bounds: 8000 Hz at
    // 20 ms would be 160 but gives 256, and 48000 Hz at 60 ms would be 2880 but gives 1920.
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::chunkTargetFrames(48000, 20), 960);
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::chunkTargetFrames(44100, 10), 441);
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::chunkTargetFrames(8000, 20), 256);
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::chunkTargetFrames(48000, 60), 1920);
    // The first rate wins if it is not zero, then the second, and 48000 stands in when both are
    // zero.
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::captureSampleRate(44100, 16000), 44100);
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::captureSampleRate(0, 16000), 16000);
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::captureSampleRate(0, 0), 48000);
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::streamIDAfter(1), 2);
    // The number after the largest 32-bit value is 1, not a negative one or 0; 0 is what
    // activeStreamID() reports when nothing runs.
    EXPECT_EQ(AdvancedMicrophoneAudioEngine::streamIDAfter(2147483647), 1);
}

TEST_F(AdvancedMicrophoneAudioEngineTest, EchoCancelledChunksHoldWholeFramesAndTheCancellerComesAndGoes)
{
    ChunkCollector collector;
    AdvancedMicrophoneAudioEngine engine(collector.handler());
    ASSERT_TRUE(engine.startLocked(configuration(true)).succeeded());
    // The canceller exists only during a run with echo cancellation: it is there after the start
    // and gone after the stop below.
    const auto canceller = engine.echoCanceller();
    ASSERT_TRUE(canceller);
    EXPECT_EQ(canceller->configuration(), (EchoCanceller::Configuration{48000, 1}));
    std::thread writer([] { microphone().write(PulseTestEnvironment::toneS16(24000, 440, 48000, 1, 0.3)); });
    EXPECT_TRUE(PulseTestEnvironment::waitFor([&] { return collector.frames() >= 19200; }));
    writer.join();
    engine.stopLocked();
    EXPECT_FALSE(engine.echoCanceller());
    // 480 frames are 10 ms at 48000 Hz. A chunk with any other remainder would mean that a frame
    // of the canceller had been cut.
    for (const auto &chunk : collector.chunks())
        EXPECT_EQ(chunk.sampleCount % 480, 0);
}

// Reference blocks from another thread while runs start and stop, and an
// engine destroyed while the microphone still delivers.
TEST_F(AdvancedMicrophoneAudioEngineTest, NoCallbackReachesAStoppedOrDestroyedEngine)
{
    std::atomic<bool> destroyed{false};
    std::atomic<int> lateChunks{0};
    auto engine = std::make_unique<AdvancedMicrophoneAudioEngine>([&](const AdvancedMicrophoneAudioChunk &) {
        if (destroyed)
            ++lateChunks;
    });
    std::atomic<bool> feeding{true};
    AdvancedMicrophoneAudioEngine *raw = engine.get();
    // Feeds stereo blocks of 10 ms without any pause, so that calls fall before, during and after
    // the starts and stops of the loop below.
    std::thread reference([&] {
        const auto block = SyntheticAudio::noise(441 * 2, 0.2);
        while (feeding)
            raw->feedEchoReference(block.data(), 441, 2, 44100, EchoCanceller::ReferenceSource::speakerTap);
    });
    std::thread writer([] { microphone().write(PulseTestEnvironment::toneS16(96000, 300, 48000, 1, 0.3)); });
    for (int run = 0; run < 5; ++run) {
        ASSERT_TRUE(engine->startLocked(configuration(true)).succeeded());
        QThread::msleep(50);
        engine->stopLocked();
    }
    ASSERT_TRUE(engine->startLocked(configuration(true)).succeeded());
    // The feeding thread holds a raw pointer, so it must be joined before the engine is destroyed.
    feeding = false;
    reference.join();
    engine.reset();
    // Set only after the destructor has returned, so lateChunks counts just the calls that come
    // too late; chunks delivered during the destruction are allowed.
    destroyed = true;
    writer.join();
    EXPECT_EQ(lateChunks, 0);
}

// A microphone whose sound server hands over 40 ms at a time (the test
// source does) must still reach the sender one chunk at a time: bursts of
// chunks outrun the listener's jitter buffer and are heard as gaps.
TEST_F(AdvancedMicrophoneAudioEngineTest, ChunksLeaveAtAnEvenPaceNotInBursts)
{
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    AdvancedMicrophoneAudioEngine engine([&](const AdvancedMicrophoneAudioChunk &) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
    });
    ASSERT_TRUE(engine.startLocked(configuration()).succeeded());
    std::atomic<bool> speaking{true};
    // A talker in real time: 5 ms of tone every 5 ms.
    std::thread writer([&] {
        // The pipe is opened once and held open for the whole talk, so that the pieces form one
        // unbroken signal.
        FILE *pipe = std::fopen(microphone().pipePath().constData(), "wb");
        if (!pipe)
            return;
        const QByteArray piece = PulseTestEnvironment::toneS16(240, 440, 48000, 1, 0.3);
        auto next = Clock::now();
        while (speaking) {
            std::fwrite(piece.constData(), 1, static_cast<size_t>(piece.size()), pipe);
            std::fflush(pipe);
            next += std::chrono::milliseconds(5);
            // Sleeping until a fixed point in time, not for a fixed span, keeps the delays of
            // single passes from adding up, so the talker stays at real-time pace.
            std::this_thread::sleep_until(next);
        }
        std::fclose(pipe);
    });
    // 80 chunks of 20 ms are about 1.6 s of speech.
    EXPECT_TRUE(PulseTestEnvironment::waitFor([&] {
        std::lock_guard lock(mutex);
        return arrivals.size() >= 80;
    }));
    speaking = false;
    writer.join();
    engine.stopLocked();

    std::lock_guard lock(mutex);
    ASSERT_GE(arrivals.size(), 80u);
    // Skip the start, where the source hands over what it gathered meanwhile.
    int backToBack = 0;
    for (size_t i = 11; i < arrivals.size(); ++i)
        backToBack += arrivals[i] - arrivals[i - 1] < std::chrono::milliseconds(4);
    // With 80 arrivals 69 gaps are judged, and fewer than 23 may be under 4 ms. If chunks left in
    // pairs every 40 ms, about every second gap would be short, some 34 of 69, and the test would
    // fail.
    EXPECT_LT(backToBack, int(arrivals.size() - 11) / 3) << "of " << arrivals.size() - 11 << " chunks";
}

} // namespace
