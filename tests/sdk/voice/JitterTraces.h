#pragma once

// Network traces for a voice jitter buffer: a talker sends one 20 ms frame a
// tick (or a little faster), the path delays, reorders or loses packets, and
// the listener pushes at each of its ticks whatever has arrived, then pulls
// once a frame, or as the voice engine does, every 10 ms. Shared by the
// jitter buffer's tests and the voice benchmark.

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace jittertraces {

enum class Path {
    InOrder,   // a late packet holds back those behind it
    Reordered, // a late packet is overtaken by those behind it
    Lossy,     // in order, and 2 % of the packets never come
    FastClock, // in order, the talker's clock 1 % fast
    Holding,   // the path holds packets 100-300 ms every 3-6 s, then drains at twice the rate
    // Talk in spurts of 1-2 s, 1.5-3 s of silence between them, each spurt a
    // stream of its own; late as the trace says (overtaken) for the first
    // third of the talk, on time after it.
    Spurts,
};

struct Trace
{
    std::string name;
    Path path = Path::InOrder;
    int latePercent = 0; // of the packets, each late by 1 to mostLate ticks
    int mostLate = 0;
};

struct Packet
{
    int tick = 0;
    std::uint32_t sequence = 0;
    std::uint32_t frame = 0; // of all the talk
    std::uint32_t stream = 1;
    bool last = false;
};

struct Arrivals
{
    std::vector<Packet> packets; // by arrival tick
    std::vector<double> sent;    // tick each frame was sent
};

inline Arrivals spurts(const Trace &trace, std::mt19937 &random, int frames)
{
    Arrivals a;
    a.sent.resize(std::size_t(frames));
    double at = 0;
    std::uint32_t stream = 1;
    for (int frame = 0; frame < frames; ++stream) {
        at += 75 + int(random() % 76);
        const int length = std::min(frames - frame, 50 + int(random() % 51));
        const bool jittery = frame < frames / 3;
        for (int i = 0; i < length; ++i, ++frame) {
            a.sent[std::size_t(frame)] = at + i;
            const bool late = jittery && int(random() % 100) < trace.latePercent;
            const int by = late ? 1 + int(random() % unsigned(trace.mostLate)) : 0;
            a.packets.push_back({int(at) + i + by, std::uint32_t(i), std::uint32_t(frame), stream, i == length - 1});
        }
        at += length;
    }
    std::stable_sort(a.packets.begin(), a.packets.end(),
                     [](const Packet &x, const Packet &y) { return x.tick < y.tick; });
    return a;
}

inline Arrivals generate(const Trace &trace, unsigned seed, int frames)
{
    std::mt19937 random(seed);
    if (trace.path == Path::Spurts)
        return spurts(trace, random, frames);
    auto percent = [&](int p) { return int(random() % 100) < p; };
    Arrivals a;
    a.sent.resize(std::size_t(frames));
    const double rate = trace.path == Path::FastClock ? 1.01 : 1.0;
    int previous = 0;
    std::deque<std::uint32_t> held;
    int nextHold = 150 + int(random() % 151);
    int holdEnds = -1;
    bool draining = false;
    for (int i = 0; i < frames; ++i) {
        const double sent = i / rate;
        a.sent[std::size_t(i)] = sent;
        const std::uint32_t s = std::uint32_t(i);
        if (trace.path == Path::Holding) {
            // One packet a tick enters the path; it lets all through but while
            // holding, and two a tick while draining what it held.
            held.push_back(s);
            if (i == nextHold) {
                holdEnds = i + 5 + int(random() % 11);
                nextHold = i + 150 + int(random() % 151);
            }
            if (i < holdEnds)
                continue;
            if (i == holdEnds)
                draining = true;
            for (int n = 0; !held.empty() && (!draining || n < 2); ++n) {
                a.packets.push_back({i, held.front(), held.front()});
                held.pop_front();
            }
            draining = draining && !held.empty();
            continue;
        }
        const int late = percent(trace.latePercent) ? 1 + int(random() % unsigned(trace.mostLate)) : 0;
        if (trace.path == Path::Lossy && percent(2))
            continue;
        int tick = int(std::floor(sent)) + late;
        if (trace.path != Path::Reordered)
            tick = std::max(tick, previous);
        previous = tick;
        a.packets.push_back({tick, s, s});
    }
    for (std::uint32_t s : held)
        a.packets.push_back({frames, s, s});
    std::stable_sort(a.packets.begin(), a.packets.end(),
                     [](const Packet &x, const Packet &y) { return x.tick < y.tick; });
    return a;
}

struct Figures
{
    int arrived = 0;
    int played = 0;
    int concealed = 0;
    int dropped = 0; // arrived, never played
    bool inOrder = true; // no frame twice, none before an earlier one
    std::vector<double> delaysMs; // of the frames played, from sending to the end of their tick
    std::vector<int> targets;     // the buffer's target delay at the end of each frame's time

    void add(const Figures &other)
    {
        arrived += other.arrived;
        played += other.played;
        concealed += other.concealed;
        dropped += other.dropped;
        inOrder = inOrder && other.inOrder;
        delaysMs.insert(delaysMs.end(), other.delaysMs.begin(), other.delaysMs.end());
    }
    double playedShare() const { return arrived > 0 ? double(played) / arrived : 1.0; }
    double meanDelayMs() const
    {
        double sum = 0;
        for (double d : delaysMs)
            sum += d;
        return delaysMs.empty() ? 0 : sum / double(delaysMs.size());
    }
    double delayPercentileMs(double p) const
    {
        if (delaysMs.empty())
            return 0;
        std::vector<double> sorted = delaysMs;
        const auto at = sorted.begin() + std::ptrdiff_t(std::min(sorted.size() - 1, std::size_t(p * sorted.size())));
        std::nth_element(sorted.begin(), at, sorted.end());
        return *at;
    }
};

// How the listener ticks: once a 20 ms frame, one pull a tick; or as the
// voice engine does, every 10 ms, pulling whenever what it holds runs short of
// the tick (twice a frame while a stream fills, once while it plays). The
// engine's timer may come late now and then, and the ticks due run at once.
struct Listener
{
    std::string name = "one pull a frame";
    int tickMs = 20;
    int latePercent = 0; // of the timer's ticks, late by 1 to mostLateMs
    int mostLateMs = 0;
};

inline std::vector<Listener> listeners()
{
    return {Listener{}, {"the engine's 10 ms", 10}, {"the engine's 10 ms, late and bunched", 10, 20, 40}};
}

// Any buffer with the voice jitter buffer's push and pull; Outcome names its
// outcomes. A buffer that takes the time going by gets each tick's.
template <class Buffer>
Figures play(Buffer &buffer, const Arrivals &arrivals, const Listener &listener = {}, unsigned seed = 1)
{
    using Outcome = typename Buffer::Outcome;
    constexpr int kFrameMs = 20;
    constexpr int kFrameSamples = 960;
    const int tickSamples = kFrameSamples * listener.tickMs / kFrameMs;
    std::mt19937 random(seed);
    Figures f;
    f.arrived = int(arrivals.packets.size());
    auto next = arrivals.packets.begin();
    std::int64_t lastPlayed = -1;
    const int lastMs = (arrivals.packets.empty() ? 0 : arrivals.packets.back().tick + 200) * kFrameMs;
    int held = 0;   // samples pulled and not yet played
    int timer = -1; // when the timer came for the ticks due by then
    for (int due = 0; next != arrivals.packets.end() || (buffer.isTalking() && due < lastMs); due += listener.tickMs) {
        if (due > timer) {
            const bool late = listener.latePercent > 0 && int(random() % 100) < listener.latePercent;
            timer = due + (late ? 1 + int(random() % unsigned(listener.mostLateMs)) : 0);
        }
        for (; next != arrivals.packets.end() && next->tick * kFrameMs <= timer; ++next)
            buffer.push(next->stream, next->sequence, QByteArray::number(next->frame), kFrameSamples, next->last);
        if constexpr (requires { buffer.elapse(tickSamples); })
            buffer.elapse(tickSamples);
        while (held < tickSamples) {
            const auto out = buffer.pull();
            if (out.outcome == Outcome::EndOfStream)
                held = 0;
            if (out.outcome == Outcome::Idle || out.outcome == Outcome::EndOfStream || out.frameSamples <= 0)
                break;
            held += out.frameSamples;
            if (out.outcome == Outcome::Loss) {
                ++f.concealed;
                continue;
            }
            const std::int64_t s = out.payload.toLongLong();
            f.inOrder = f.inOrder && s > lastPlayed;
            lastPlayed = s;
            ++f.played;
            // From sending to the end of the frame's playing.
            const double endsMs = due + double(held) * kFrameMs / kFrameSamples;
            f.delaysMs.push_back(endsMs - arrivals.sent[std::size_t(s)] * kFrameMs);
        }
        held = std::max(0, held - tickSamples);
        if ((due + listener.tickMs) % kFrameMs == 0)
            f.targets.push_back(buffer.targetDelayFrames());
    }
    f.dropped = f.arrived - f.played;
    return f;
}

// The traces of ordinary jitter: 1-3 and 1-4 ticks late, now and then, often
// and nearly always; in order, reordered and with 2 % lost.
inline std::vector<Trace> ordinaryJitter()
{
    std::vector<Trace> traces;
    const std::pair<Path, const char *> paths[] = {
        {Path::InOrder, ""}, {Path::Reordered, ", reordered"}, {Path::Lossy, ", 2 % lost"}};
    for (const auto &[path, how] : paths)
        for (const int most : {3, 4})
            for (const int percent : {5, 30, 90})
                traces.push_back({"1-" + std::to_string(most) + " late, " + std::to_string(percent) + " %" + how, path,
                                  percent, most});
    return traces;
}

} // namespace jittertraces
