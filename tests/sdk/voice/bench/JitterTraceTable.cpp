// What the listener plays of each jitter trace: the present jitter buffer
// against the one from before the stall rules (d0155fc) and the one with them
// (c38c705), fed the same arrivals in one run. Prints a table of frames
// played, concealed and dropped and the delay, per trace and mode.
#include "JitterTraces.h"
#include "earlier/JitterBufferC38c705.h"
#include "earlier/JitterBufferD0155fc.h"
#include "voice/JitterBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace jittertraces;

constexpr int kSeeds = 5;
constexpr int kFrames = 15000;

struct Mode
{
    const char *name;
    voice::JitterBuffer::Delays delays; // none: the client's default
    bool useDelays;
};

template <class Buffer>
Figures run(const Trace &trace, const Mode &mode)
{
    Figures all;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const auto delays = mode.delays;
        typename Buffer::Config config;
        if (mode.useDelays)
            config = Buffer::withDelays({}, {delays.fixedMs, delays.adaptive, delays.maxAdaptiveMs}, 960, 48000);
        Buffer buffer(config);
        all.add(play(buffer, generate(trace, seed, kFrames)));
    }
    return all;
}

void printRow(const std::string &trace, const char *mode, const char *buffer, const Figures &f)
{
    std::printf("| %-28s | %-8s | %-7s | %6d | %6d | %9d | %7d | %6.1f | %6.1f |%s\n", trace.c_str(), mode, buffer,
                f.arrived, f.played, f.concealed, f.dropped, f.meanDelayMs(), f.delayPercentileMs(0.95),
                f.inOrder ? "" : " out of order");
}

void BM_JitterTraceTable(benchmark::State &state)
{
    std::vector<Trace> traces = ordinaryJitter();
    traces.push_back({"clock 1 % fast, 1-3 late, 5 %", Path::FastClock, 5, 3});
    traces.push_back({"clock 1 % fast, 1-3 late, 30 %", Path::FastClock, 30, 3});
    traces.push_back({"held 100-300 ms every 3-6 s", Path::Holding, 0, 0});
    const Mode modes[] = {{"fixed", {}, false}, {"adaptive", {0, true, 1000}, true}};
    for (auto _ : state) {
        std::printf("%d seeds x %d frames of 20 ms; delay from sending to the end of the frame's tick\n", kSeeds,
                    kFrames);
        std::printf("| %-28s | %-8s | %-7s | %6s | %6s | %9s | %7s | %6s | %6s |\n", "trace", "mode", "buffer",
                    "arrived", "played", "concealed", "dropped", "mean", "p95");
        for (const Trace &trace : traces) {
            for (const Mode &mode : modes) {
                if (trace.path == Path::Holding && mode.useDelays)
                    continue;
                printRow(trace.name, mode.name, "d0155fc", run<earlier::d0155fc::JitterBuffer>(trace, mode));
                printRow(trace.name, mode.name, "c38c705", run<earlier::c38c705::JitterBuffer>(trace, mode));
                printRow(trace.name, mode.name, "now", run<voice::JitterBuffer>(trace, mode));
            }
        }
        std::fflush(stdout);
    }
}

} // namespace

BENCHMARK(BM_JitterTraceTable)->Iterations(1)->Unit(benchmark::kSecond);
