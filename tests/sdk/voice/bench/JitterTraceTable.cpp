// What the listener plays of each jitter trace: the present jitter buffer
// against the one from before the stall rules (d0155fc), the one with them
// (c38c705) and the one whose lateness clock counted pulls (6efa847), fed the
// same arrivals in one run, pulled once a frame and as the voice engine does
// (every 10 ms, on time, and late and bunched). Prints a table of frames
// played, concealed and dropped and the delay, per trace, mode and tick.
#include "JitterTraces.h"
#include "earlier/JitterBuffer6efa847.h"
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
Figures run(const Trace &trace, const Mode &mode, const Listener &listener)
{
    Figures all;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        const auto delays = mode.delays;
        typename Buffer::Config config;
        if (mode.useDelays)
            config = Buffer::withDelays({}, {delays.fixedMs, delays.adaptive, delays.maxAdaptiveMs}, 960, 48000);
        Buffer buffer(config);
        all.add(play(buffer, generate(trace, seed, kFrames), listener, seed));
    }
    return all;
}

void printRow(const std::string &trace, const char *mode, const Listener &listener, const char *buffer,
              const Figures &f)
{
    std::printf("| %-28s | %-8s | %-18s | %-7s | %6d | %6d | %9d | %7d | %6.1f | %6.1f |%s\n", trace.c_str(), mode,
                listener.name.c_str(), buffer, f.arrived, f.played, f.concealed, f.dropped, f.meanDelayMs(),
                f.delayPercentileMs(0.95), f.inOrder ? "" : " out of order");
}

void BM_JitterTraceTable(benchmark::State &state)
{
    std::vector<Trace> traces = ordinaryJitter();
    traces.push_back({"clock 1 % fast, 1-3 late, 5 %", Path::FastClock, 5, 3});
    traces.push_back({"clock 1 % fast, 1-3 late, 30 %", Path::FastClock, 30, 3});
    traces.push_back({"held 100-300 ms every 3-6 s", Path::Holding, 0, 0});
    traces.push_back({"spurts, 1-3 late, 30 %, then calm", Path::Spurts, 30, 3});
    const Mode modes[] = {{"fixed", {}, false}, {"adaptive", {0, true, 1000}, true}};
    for (auto _ : state) {
        std::printf("%d seeds x %d frames of 20 ms; delay from sending to the end of the frame's tick\n", kSeeds,
                    kFrames);
        std::printf("| %-28s | %-8s | %-18s | %-7s | %6s | %6s | %9s | %7s | %6s | %6s |\n", "trace", "mode",
                    "ticks", "buffer", "arrived", "played", "concealed", "dropped", "mean", "p95");
        for (const Trace &trace : traces) {
            for (const Mode &mode : modes) {
                if (trace.path == Path::Holding && mode.useDelays)
                    continue;
                for (const Listener &listener : listeners()) {
                    if (listener.tickMs == Listener{}.tickMs)
                        printRow(trace.name, mode.name, listener, "d0155fc",
                                 run<earlier::d0155fc::JitterBuffer>(trace, mode, listener));
                    printRow(trace.name, mode.name, listener, "c38c705",
                             run<earlier::c38c705::JitterBuffer>(trace, mode, listener));
                    printRow(trace.name, mode.name, listener, "6efa847",
                             run<earlier::at6efa847::JitterBuffer>(trace, mode, listener));
                    printRow(trace.name, mode.name, listener, "now", run<voice::JitterBuffer>(trace, mode, listener));
                }
            }
        }
        std::fflush(stdout);
    }
}

} // namespace

BENCHMARK(BM_JitterTraceTable)->Iterations(1)->Unit(benchmark::kSecond);
