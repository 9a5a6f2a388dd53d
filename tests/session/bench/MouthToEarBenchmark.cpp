// Mouth-to-ear latency on the private sound server of scripts/with-test-env:
// clicks written into the pipe microphone are captured by the controller (the
// real capture chain), sent through the in-process server and played by
// another client into the null sink, whose monitor is the ear. Prints the
// whole delay and each stage's share, then plays a steady tone through the
// same path and counts its dropouts.
//
//   scripts/with-test-env build/tests/session/bench/session_mouth_to_ear_benchmark [--echo-cancellation]
//       [--clicks N] [--tone-seconds S]
#include "audio/AdvancedMicrophoneAudioEngine.h"
#include "audio/CaptureProcessingChain.h"
#include "audio/EchoCanceller.h"
#include "audio/InputAudioDeviceResolver.h"
#include "client/VoiceEngine.h"
#include "voice/JitterBuffer.h"

#include "session/ControllerTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr int kThreshold = 3000; // a click's samples cross it; silence and codec noise do not
constexpr int kQuietSamples = kRate / 10;

struct Options
{
    bool echoCancellation = false;
    int clicks = 30;
    double toneSeconds = 15;
};
Options g_options;

double msSince(Clock::time_point origin, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - origin).count();
}

// Finds click onsets in a stream of samples with known times: the first loud
// sample after 100 ms of quiet.
class OnsetDetector
{
public:
    void feed(const int16_t *samples, int count, int stride, const std::function<double(int)> &timeOf)
    {
        for (int i = 0; i < count; ++i) {
            if (std::abs(int(samples[size_t(i) * size_t(stride)])) > kThreshold) {
                if (m_quiet >= kQuietSamples) {
                    std::lock_guard lock(m_mutex);
                    m_onsets.push_back(timeOf(i));
                }
                m_quiet = 0;
            } else {
                ++m_quiet;
            }
        }
    }
    std::vector<double> onsets() const
    {
        std::lock_guard lock(m_mutex);
        return m_onsets;
    }

private:
    int m_quiet = 0;
    mutable std::mutex m_mutex;
    std::vector<double> m_onsets;
};

// The level of a stream in 2 ms pieces with their times: where a steady tone
// drops out.
class LevelTrack
{
public:
    static constexpr int kPiece = kRate / 500;

    void add(double time, const int16_t *samples, int count, int stride)
    {
        double sum = 0;
        for (int i = 0; i < count; ++i)
            sum += double(samples[size_t(i) * size_t(stride)]) * samples[size_t(i) * size_t(stride)];
        std::lock_guard lock(m_mutex);
        m_levels.emplace_back(time, std::sqrt(sum / std::max(1, count)));
    }
    // Pieces between from and to (ms since origin) whose level falls below a
    // third of the typical one, counted once per run.
    int dropouts(double from, double to) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> levels;
        for (const auto &[time, rms] : m_levels)
            if (time >= from && time <= to)
                levels.push_back(rms);
        if (levels.size() < 10)
            return -1;
        std::vector<double> sorted = levels;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const double typical = sorted[sorted.size() / 2];
        int count = 0;
        bool low = false;
        for (double rms : levels) {
            const bool nowLow = rms < typical / 3;
            count += nowLow && !low;
            low = nowLow;
        }
        return count;
    }
    // The first and last loud piece after from.
    std::pair<double, double> loudSpan(double from) const
    {
        std::lock_guard lock(m_mutex);
        double first = -1, last = -1;
        for (const auto &[time, rms] : m_levels)
            if (time >= from && rms > kThreshold / 2.0) {
                if (first < 0)
                    first = time;
                last = time;
            }
        return {first, last};
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<double, double>> m_levels;
};

// Records a source of the sound server in 2 ms pieces, timing each sample by
// when it was read: the monitor of the null sink receives what the sink plays
// as it plays it.
class PulseRecorder
{
public:
    PulseRecorder(const char *source, Clock::time_point origin) : m_origin(origin)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attributes{};
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = kPiece * sizeof(int16_t);
        int error = 0;
        m_stream = pa_simple_new(nullptr, "quillmere-mouth-to-ear", PA_STREAM_RECORD, source, "ear", &spec, nullptr,
                                 &attributes, &error);
        if (m_stream)
            m_thread = std::thread([this] { run(); });
    }
    ~PulseRecorder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_stream)
            pa_simple_free(m_stream);
    }
    bool ok() const { return m_stream != nullptr; }
    std::vector<double> onsets() const { return m_detector.onsets(); }

    const LevelTrack &levels() const { return m_levels; }

private:
    static constexpr int kPiece = kRate / 500;

    void run()
    {
        std::vector<int16_t> piece(kPiece);
        while (!m_stop) {
            int error = 0;
            if (pa_simple_read(m_stream, piece.data(), piece.size() * sizeof(int16_t), &error) < 0)
                return;
            const auto now = Clock::now();
            const double end = msSince(m_origin, now);
            m_detector.feed(piece.data(), kPiece, 1, [&](int i) { return end - double(kPiece - i) * 1000.0 / kRate; });
            m_levels.add(end, piece.data(), kPiece, 1);
        }
    }

    const Clock::time_point m_origin;
    pa_simple *m_stream = nullptr;
    std::atomic<bool> m_stop{false};
    OnsetDetector m_detector;
    LevelTrack m_levels;
    std::thread m_thread;
};

// Writes the pipe microphone in real time, 5 ms at a time: silence with a
// click (8 ms of 1 kHz) every interval, or a steady tone; the time each click
// was written is the mouth.
class PipeMouth
{
public:
    enum class Mode { silence, clicks, tone };

    PipeMouth(const char *path, Clock::time_point origin) : m_origin(origin)
    {
        for (int attempt = 0; attempt < 200 && m_fd < 0; ++attempt) {
            m_fd = ::open(path, O_WRONLY | O_NONBLOCK);
            if (m_fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~PipeMouth()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void setMode(Mode mode) { m_mode = mode; }
    std::vector<double> clicks() const
    {
        std::lock_guard lock(m_mutex);
        return m_clicks;
    }
    int fullPipeWrites() const { return m_fullWrites; }

private:
    static constexpr int kPiece = kRate / 200;
    static constexpr int kClickSamples = kRate / 125;
    static constexpr int kClickEvery = kRate * 6 / 10;

    void run()
    {
        std::vector<int16_t> piece(kPiece);
        auto next = Clock::now();
        long long sample = 0;
        long long sinceClick = 0;
        while (!m_stop) {
            const Mode mode = m_mode;
            double clickAt = -1;
            for (int i = 0; i < kPiece; ++i, ++sample, ++sinceClick) {
                double value = 0;
                if (mode == Mode::tone) {
                    value = 0.3 * std::sin(2 * std::numbers::pi * 440.0 * double(sample) / kRate);
                } else if (mode == Mode::clicks) {
                    if (sinceClick >= kClickEvery)
                        sinceClick = 0;
                    if (sinceClick < kClickSamples) {
                        if (sinceClick == 0)
                            clickAt = i;
                        value = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(sinceClick) / kRate + 0.5);
                    }
                }
                piece[size_t(i)] = int16_t(std::lround(value * 32767));
            }
            if (mode != Mode::clicks)
                sinceClick = kClickEvery;
            const ssize_t written = ::write(m_fd, piece.data(), piece.size() * sizeof(int16_t));
            const auto now = Clock::now();
            if (written < 0) {
                ++m_fullWrites; // the source does not keep up: this piece is lost
            } else if (clickAt >= 0) {
                // The piece holds what was said over the last 5 ms: its
                // samples exist only once it is written.
                std::lock_guard lock(m_mutex);
                m_clicks.push_back(msSince(m_origin, now) - (kPiece - clickAt) * 1000.0 / kRate);
            }
            next += std::chrono::microseconds(1000000LL * kPiece / kRate);
            std::this_thread::sleep_until(next);
        }
    }

    const Clock::time_point m_origin;
    int m_fd = -1;
    std::atomic<Mode> m_mode{Mode::silence};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_fullWrites{0};
    mutable std::mutex m_mutex;
    std::vector<double> m_clicks;
    std::thread m_thread;
};

// The listener's mixer: each 10 ms block of the talker's voice is handed out
// as the tick that mixes it writes it to the output.
class MixProbe
{
public:
    MixProbe(TTInstance *listener, qint32 talker, Clock::time_point origin) : m_origin(origin)
    {
        m_thread = std::thread([=, this] {
            TTMessage message;
            while (!m_stop) {
                if (!TT_GetMessage(listener, &message, 20) || message.nEvent != TT_EVENT_USER_AUDIOBLOCK)
                    continue;
                const double now = msSince(m_origin, Clock::now());
                while (AudioBlock *block = TT_AcquireUserAudioBlock(listener, STREAMTYPE_VOICE, talker)) {
                    const int rate = std::max(1, int(block->nSampleRate));
                    const auto *samples = static_cast<const int16_t *>(block->lpRawAudio);
                    const int stride = std::max(1, int(block->nChannels));
                    m_detector.feed(samples, block->nSamples, stride, [&](int i) { return now + i * 1000.0 / rate; });
                    for (int i = 0; i + LevelTrack::kPiece <= block->nSamples; i += LevelTrack::kPiece)
                        m_levels.add(now + i * 1000.0 / rate, samples + size_t(i) * size_t(stride), LevelTrack::kPiece,
                                     stride);
                    TT_ReleaseUserAudioBlock(listener, block);
                }
            }
        });
    }
    ~MixProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<double> onsets() const { return m_detector.onsets(); }
    const LevelTrack &levels() const { return m_levels; }

private:
    const Clock::time_point m_origin;
    std::atomic<bool> m_stop{false};
    OnsetDetector m_detector;
    LevelTrack m_levels;
    std::thread m_thread;
};

// A null sink of its own for the listener, so that the talker's speaker
// reference (the default sink's monitor) stays silent: on one shared speaker the
// talker's canceller would take the listener's playback of its own voice for
// echo. Unloaded again at the end.
class EarSink
{
public:
    static constexpr const char *kName = "quillmere_mouth_to_ear";

    EarSink()
    {
        QProcess load;
        load.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                             QStringLiteral("sink_name=%1").arg(QLatin1String(kName))});
        if (load.waitForFinished(5000) && load.exitCode() == 0)
            m_module = QString::fromLatin1(load.readAllStandardOutput()).trimmed();
    }
    ~EarSink()
    {
        if (!m_module.isEmpty())
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
    }
    // The SDK's number of the sink once Qt lists it, or 0.
    INT32 deviceID() const
    {
        if (m_module.isEmpty())
            return 0;
        INT32 found = 0;
        waitUntil([&] {
            INT32 count = 0;
            TT_GetSoundDevices(nullptr, &count);
            std::vector<SoundDevice> devices(size_t(std::max(count, 0)));
            TT_GetSoundDevices(devices.data(), &count);
            for (const SoundDevice &device : devices)
                if (device.nMaxOutputChannels > 0 && std::strstr(device.szDeviceID, kName))
                    found = device.nDeviceID;
            return found != 0;
        }, 5000);
        return found;
    }

private:
    QString m_module;
};

// The first onset in [from, from + 500 ms), or none.
std::optional<double> after(const std::vector<double> &onsets, double from)
{
    for (double t : onsets)
        if (t >= from && t < from + 500)
            return t;
    return std::nullopt;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// CPU of the capture chain for one 20 ms chunk, with or without the canceller.
double processingMs(bool echoCancellation)
{
    AdvancedMicrophoneAudioConfiguration config;
    config.device = {QStringLiteral("bench"), QStringLiteral("Bench"), 1, kRate};
    config.targetFormat = {kRate, 1, 20};
    auto canceller = echoCancellation ? EchoCanceller::create({kRate, 1}) : nullptr;
    CaptureProcessingChain chain;
    std::vector<float> chunk(kRate / 50);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = float(0.2 * std::sin(double(i) / 7));
    std::vector<int16_t> reference(kRate / 50, 100);
    double best = 1e9;
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        if (canceller)
            canceller->feedReference(reference.data(), kRate / 50, 1, kRate);
        auto out = chain.process(chunk.data(), kRate / 50, 1, config, 1, canceller.get());
        best = std::min(best, msSince(start, Clock::now()));
    }
    return best;
}

} // namespace

class MouthToEarBenchmark : public ControllerFixture
{
};

TEST_F(MouthToEarBenchmark, ClickFromThePipeMicrophoneToTheOtherClientsSpeaker)
{
    const char *pipe = std::getenv("QUILLMERE_TEST_MIC_PIPE");
    if (!pipe || !QFile::exists(QString::fromLocal8Bit(pipe)))
        GTEST_SKIP() << "no pipe microphone: run inside scripts/with-test-env";
    const auto origin = Clock::now();

    if (g_options.echoCancellation)
        m_preferences->updateAdvancedInputAudio({InputChannelPreset{}, true}, std::nullopt);
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann"), QStringLiteral("/Lobby/")), QStringLiteral("annpw")));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    const std::unique_ptr<PeerClient> listener = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->joinPath(QStringLiteral("/Lobby/")));
    const qint32 annID = listener->userIDByName(QStringLiteral("ann"));
    ASSERT_GT(annID, 0);
    INT32 inputID = 0, outputID = 0;
    ASSERT_TRUE(TT_GetDefaultSoundDevices(&inputID, &outputID));
    const EarSink earSink;
    const INT32 earID = earSink.deviceID();
    ASSERT_TRUE(TT_InitSoundOutputDevice(listener->instance(), earID ? earID : outputID));
    const std::string earSource = earID ? std::string(EarSink::kName) + ".monitor" : "quillmere_speaker.monitor";
    ASSERT_TRUE(TT_EnableAudioBlockEvent(listener->instance(), annID, STREAMTYPE_VOICE, TRUE));

    // The microphone delivers from now on: a capture stream waits for its
    // first data before it counts as started.
    PipeMouth mouth(pipe, origin);
    ASSERT_TRUE(mouth.ok()) << "the pipe microphone could not be opened";
    const auto activated = runAndWait([&](auto done) { m_controller->activateVoiceTransmission(done); });
    ASSERT_FALSE(activated) << activated->errorDescription().toStdString();
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.voiceTransmissionEnabled; }));

    // A second capture of the same microphone, timed at each chunk: the
    // controller's engine is the same class with the same configuration.
    OnsetDetector captured;
    // When each chunk arrived: a source that hands over in bursts shows
    // here, and a burst longer than the jitter buffer is a dropout.
    std::vector<double> chunkTimes;
    std::mutex chunkMutex;
    AdvancedMicrophoneAudioEngine shadow([&](const AdvancedMicrophoneAudioChunk &chunk) {
        const double now = msSince(origin, Clock::now());
        {
            std::lock_guard lock(chunkMutex);
            chunkTimes.push_back(now);
        }
        captured.feed(chunk.samples.data(), chunk.sampleCount, std::max(1, int(chunk.channels)),
                      [&](int) { return now; });
    });
    const auto device = InputAudioDeviceResolver::resolveCurrentInputDevice({});
    ASSERT_TRUE(device);
    AdvancedMicrophoneAudioConfiguration configuration;
    configuration.device = *device;
    configuration.targetFormat = {kRate, 1, 20};
    configuration.echoCancellationEnabled = g_options.echoCancellation;
    ASSERT_TRUE(shadow.startLocked(configuration).succeeded());

    PulseRecorder ear(earSource.c_str(), origin);
    PulseRecorder source("quillmere_mic", origin);
    ASSERT_TRUE(ear.ok() && source.ok()) << "the test sound server's speaker monitor or microphone cannot be recorded";
    MixProbe mix(listener->instance(), annID, origin);

    // Steady silence first, as in a conversation, then the clicks.
    waitUntil([] { return false; }, 2000);
    mouth.setMode(PipeMouth::Mode::clicks);
    waitUntil([] { return false; }, 600 * g_options.clicks + 300);
    mouth.setMode(PipeMouth::Mode::silence);
    waitUntil([] { return false; }, 1000);

    UserStatistics before{};
    TT_GetUserStatistics(listener->instance(), annID, &before);
    const double toneFrom = msSince(origin, Clock::now());
    mouth.setMode(PipeMouth::Mode::tone);
    waitUntil([] { return false; }, int(g_options.toneSeconds * 1000));
    mouth.setMode(PipeMouth::Mode::silence);
    waitUntil([] { return false; }, 1000);
    UserStatistics afterTone{};
    TT_GetUserStatistics(listener->instance(), annID, &afterTone);

    std::vector<double> total, pipeStage, captureStage, transferStage, outputStage;
    int heard = 0;
    const std::vector<double> clicks = mouth.clicks();
    for (double written : clicks) {
        const auto atSource = after(source.onsets(), written - 5);
        const auto atChunk = after(captured.onsets(), written);
        const auto atMix = after(mix.onsets(), written);
        const auto atEar = after(ear.onsets(), written);
        if (!atEar)
            continue;
        ++heard;
        total.push_back(*atEar - written);
        if (atSource && atChunk && atMix) {
            pipeStage.push_back(*atSource - written);
            captureStage.push_back(*atChunk - *atSource);
            transferStage.push_back(*atMix - *atChunk);
            outputStage.push_back(*atEar - *atMix);
        }
    }
    const double processing = processingMs(g_options.echoCancellation);
    // Dropouts in the mix as well as at the ear tell the network and jitter
    // buffer from the output.
    const auto [toneStart, toneEnd] = ear.levels().loudSpan(toneFrom);
    const int dropouts = toneStart > 0 ? ear.levels().dropouts(toneStart + 200, toneEnd - 200) : -1;
    const auto [mixStart, mixEnd] = mix.levels().loudSpan(toneFrom);
    const int mixDropouts = mixStart > 0 ? mix.levels().dropouts(mixStart + 200, mixEnd - 200) : -1;

    std::printf("\nMouth to ear on loopback (%s echo cancellation), %d of %zu clicks heard\n",
                g_options.echoCancellation ? "with" : "without", heard, clicks.size());
    std::printf("  configured: capture collected every %d ms, chunk %d ms, jitter buffer %d frame(s) of 20 ms, mix tick %d "
                "ms, output buffer %d ms\n",
                AdvancedMicrophoneAudioEngine::kCapturePollMs, 20, voice::JitterBuffer::Config{}.targetDelayFrames,
                VoiceEngine::kTickMs, VoiceEngine::kOutputBufferMs);
    std::printf("  %-52s %8s %8s\n", "stage", "median", "max");
    const auto row = [](const char *name, const std::vector<double> &values) {
        std::printf("  %-52s %6.1f ms %5.1f ms\n", name, median(values), maximum(values));
    };
    row("pipe microphone to sound server source (test rig)", pipeStage);
    row("capture: source fragment and 20 ms chunk", captureStage);
    std::vector<double> gaps;
    {
        std::lock_guard lock(chunkMutex);
        for (size_t i = 1; i < chunkTimes.size(); ++i)
            gaps.push_back(chunkTimes[i] - chunkTimes[i - 1]);
    }
    row("  time between 20 ms chunks (bursts show as max)", gaps);
    std::printf("  %-52s %6.2f ms\n", "  of which processing (chain CPU per chunk)", processing);
    row("network, codec, jitter buffer and mix tick", transferStage);
    row("output buffer to the speaker", outputStage);
    row("mouth to ear", total);
    std::printf("  tone of %.0f s: %d dropouts at the speaker (%d in the mix), %lld voice packets lost, %lld late, %d pipe writes "
                "lost\n",
                g_options.toneSeconds, dropouts, mixDropouts, static_cast<long long>(afterTone.nVoicePacketsLost - before.nVoicePacketsLost),
                static_cast<long long>(afterTone.nVoicePacketsLate - before.nVoicePacketsLate), mouth.fullPipeWrites());
    if (g_options.echoCancellation && !earID)
        std::printf("  (both clients share the one test speaker: the talker's canceller takes the listener's playback "
                    "of its own voice for echo, so dropouts here are partly the canceller at work)\n");
    const double medianTotal = median(total);
    std::printf("  aim (at most 60 ms, no dropouts): %s\n",
                medianTotal <= 60 && dropouts == 0 && afterTone.nVoicePacketsLost == before.nVoicePacketsLost ? "met"
                                                                                                               : "NOT met");
    shadow.stopLocked();
    EXPECT_GT(heard, 0) << "no click reached the speaker";
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--echo-cancellation") == 0)
            g_options.echoCancellation = true;
        else if (std::strcmp(argv[i], "--clicks") == 0 && i + 1 < argc)
            g_options.clicks = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tone-seconds") == 0 && i + 1 < argc)
            g_options.toneSeconds = std::max(1.0, std::atof(argv[++i]));
    }
    return RUN_ALL_TESTS();
}
