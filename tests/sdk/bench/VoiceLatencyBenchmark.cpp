// Mouth-to-ear latency: from TT_InsertAudioBlock on one client to the first
// mixed playback block of another client that carries the sound, over loopback.
// The counters name the parts: the frame, the jitter buffer's prefill target,
// the playback tick and the output device buffer that follows the measured block.
#include "sdk/SdkClient.h"
#include "sdk/TestServer.h"
#include "client/VoiceEngine.h"

#include "voice/JitterBuffer.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
// 960 samples. The pacing adds kFrameMs to the clock for each block sent, so both constants must
// describe the same length, or the talker drifts away from real time.
constexpr int kBlockFrames = kRate / 50; // 20 ms, the channel's frame size
constexpr int kFrameMs = 20;

void insert(TTInstance *tt, const std::vector<std::int16_t> &samples)
{
    AudioBlock block{};
    block.nStreamID = 1;
    block.nSampleRate = kRate;
    block.nChannels = 1;
    block.lpRawAudio = const_cast<std::int16_t *>(samples.data());
    block.nSamples = int(samples.size());
    TT_InsertAudioBlock(tt, &block);
}

// Drains the whole queue instead of stopping at the first loud block, so nothing old is left to be
// mistaken for a later burst. The threshold of 2000 lies well above silence and well below the
// burst's peak of about 12000.
bool loudBlockArrived(TTInstance *tt)
{
    bool loud = false;
    while (AudioBlock *block = TT_AcquireUserAudioBlock(tt, STREAMTYPE_VOICE, TT_MUXED_USERID)) {
        const auto *s = static_cast<const std::int16_t *>(block->lpRawAudio);
        for (int i = 0; i < block->nSamples * block->nChannels; ++i)
            loud |= std::abs(int(s[i])) > 2000;
        TT_ReleaseUserAudioBlock(tt, block);
    }
    return loud;
}

void BM_MouthToEarLatency(benchmark::State &state)
{
    TestServer server;
    SdkClient talker;
    SdkClient listener;
    if (!server.start() || !talker.connectAndLogin(server.port(), "alice", "alicepw")
        || !listener.connectAndLogin(server.port(), "bob", "bobpw") || !talker.join("/Lobby/")
        || !listener.join("/Lobby/") || !TT_InitSoundInputDevice(talker.tt(), TT_SOUNDDEVICE_ID_VIRTUAL)) {
        state.SkipWithError("setup failed");
        return;
    }
    TT_EnableAudioBlockEvent(listener.tt(), TT_MUXED_USERID, STREAMTYPE_VOICE, TRUE);
    const std::vector<std::int16_t> silence(kBlockFrames, 0);
    std::vector<std::int16_t> burst(kBlockFrames);
    // 1000 Hz over 960 samples makes 20 whole periods, so the burst begins and ends near zero.
    for (int i = 0; i < kBlockFrames; ++i)
        burst[std::size_t(i)] = std::int16_t(12000 * std::sin(2 * 3.14159265 * 1000 * i / kRate));

    // Talk silence in real time so the stream is steady, as during a conversation.
    auto next = Clock::now();
    // Each deadline advances from the previous deadline, not from the time of waking, so late
    // sleeps do not add up. The wait also empties the listener's queue and discards what it finds.
    auto talkSilence = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            insert(talker.tt(), silence);
            next += std::chrono::milliseconds(kFrameMs);
            while (Clock::now() < next) {
                loudBlockArrived(listener.tt());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
    };
    talkSilence(25);
    for (auto _ : state) {
        const auto start = Clock::now();
        insert(talker.tt(), burst);
        next += std::chrono::milliseconds(kFrameMs);
        bool heard = false;
        while (!heard && Clock::now() - start < std::chrono::seconds(2)) {
            // The talker keeps its 20 ms rhythm while the burst travels; a pause here would
            // interrupt the steady stream and change what is measured.
            if (Clock::now() >= next) {
                insert(talker.tt(), silence);
                next += std::chrono::milliseconds(kFrameMs);
            }
            heard = loudBlockArrived(listener.tt());
            if (!heard)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Reached after 2 s without a loud block. SkipWithError does not leave the loop by itself,
        // hence the break.
        if (!heard) {
            state.SkipWithError("the burst never arrived");
            break;
        }
        // Manual time is in seconds and only this value counts, so the silence sent after the
        // burst stays out of the result.
        state.SetIterationTime(ms / 1000.0);
        talkSilence(10); // let the burst's tail pass
    }
    // Configured constants, not measurements, reported beside the latency so that it can be
    // compared with its parts.
    state.counters["frame_ms"] = kFrameMs;
    state.counters["jitter_target_ms"] = voice::JitterBuffer::Config{}.targetDelayFrames * kFrameMs;
    state.counters["playback_tick_ms"] = VoiceEngine::kTickMs;
    state.counters["output_buffer_ms"] = VoiceEngine::kOutputBufferMs;
}
// The count is fixed because the silence alone makes an iteration last about 200 ms: 30 of them
// take some 6 s.
BENCHMARK(BM_MouthToEarLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
