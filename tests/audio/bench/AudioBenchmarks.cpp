/*
 * Measures what the capture path costs per 10 ms frame and how much of a synthetic echo the
 * canceller removes. The first benchmark pushes one prepared frame through the chain again and
 * again, with or without a canceller. The second runs three seconds of noise and its echo through
 * a new canceller and reports the reduction as a counter beside the time. In both, the reference
 * is fed before the matching capture frame.
 */
#include "audio/CaptureProcessingChain.h"
#include "audio/EchoCanceller.h"

#include "audio/SyntheticAudio.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 100;

// CPU per 10 ms frame of the whole capture chain (selection, gain, channel
// adaptation, conversion and, when on, echo cancellation with its reference).
void BM_CaptureChainFrame(benchmark::State &state)
{
    const int channels = static_cast<int>(state.range(0));
    const bool echo = state.range(1) != 0;
    AdvancedMicrophoneAudioConfiguration config;
    config.device = {QStringLiteral("bench"), QStringLiteral("Bench"), channels, kRate};
    config.inputGainDB = 3;
    config.targetFormat = {kRate, channels, 20};
    auto canceller = echo ? EchoCanceller::create({kRate, channels}) : nullptr;
    CaptureProcessingChain chain;
    // Both signals are made once, outside the timed loop, so that generating them does not count
    // towards the frame time.
    const auto tone = SyntheticAudio::toneFloat(kFrame * channels, 440, kRate, 0.3);
    const auto reference = SyntheticAudio::noise(kFrame * channels, 0.3);
    for (auto _ : state) {
        if (canceller)
            canceller->feedReference(reference.data(), kFrame, channels, kRate);
        auto chunk = chain.process(tone.data(), kFrame, channels, config, 1, canceller.get());
        // Keeps the optimiser from dropping the work because the chunk is not used afterwards.
        benchmark::DoNotOptimize(chunk);
    }
    state.SetLabel(echo ? "echo cancellation" : "no echo cancellation");
}
BENCHMARK(BM_CaptureChainFrame)
    ->ArgNames({"channels", "echo"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

// Echo return loss enhancement on a synthetic room echo (50 ms delay and a
// short tail), measured over the second after 2 s of convergence.
void BM_EchoReturnLossEnhancement(benchmark::State &state)
{
    const auto farEnd = SyntheticAudio::noise(kRate * 3, 0.4, 21);
    const auto echo = SyntheticAudio::roomEcho(farEnd, kRate / 20, 0.5);
    double erle = 0;
    for (auto _ : state) {
        // A new canceller for each iteration, so that each one converges from nothing and gives a
        // comparable figure. The measured time therefore includes creating it.
        auto canceller = EchoCanceller::create({kRate, 1});
        std::vector<int16_t> output;
        // Three seconds are 144000 samples, which is exactly 300 frames; the bound would leave out
        // an incomplete last frame.
        for (size_t offset = 0; offset + kFrame <= farEnd.size(); offset += kFrame) {
            canceller->feedReference(farEnd.data() + offset, kFrame, 1, kRate);
            const auto processed = canceller->processCapture(echo.data() + offset, kFrame);
            output.insert(output.end(), processed.begin(), processed.end());
        }
        // Sample 96000, two seconds in. The energy before it belongs to the convergence and would
        // lower the result.
        const size_t from = kRate * 2;
        // Adding 1 keeps the divisor above zero when the output is completely silent. An output
        // with a thousandth of the echo's energy gives 30 dB.
        erle = 10 * std::log10(SyntheticAudio::energy(echo.data() + from, echo.size() - from)
                               / (SyntheticAudio::energy(output.data() + from, output.size() - from) + 1));
    }
    // The value of the last iteration, not an average over them.
    state.counters["erle_dB"] = erle;
}
BENCHMARK(BM_EchoReturnLossEnhancement)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The canceller's diagnostics go through the audio log's queue.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistake and ends the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
