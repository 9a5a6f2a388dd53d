#include "voice/JitterBuffer.h"

#include "JitterTraces.h"
#include "earlier/JitterBufferD0155fc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

using voice::JitterBuffer;
using Outcome = voice::JitterBuffer::Outcome;

namespace {

constexpr int kFrame = 960;

QByteArray payload(std::uint32_t sequence)
{
    return QByteArray::number(sequence);
}

// One playback tick of a frame.
JitterBuffer::Output playTick(JitterBuffer &buffer)
{
    buffer.elapse(kFrame);
    return buffer.pull();
}

// Pulls n ticks and writes them as "frame 3", "loss", "idle", "end".
std::vector<std::string> pull(JitterBuffer &buffer, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const auto o = playTick(buffer);
        switch (o.outcome) {
        case Outcome::Idle: out.push_back("idle"); break;
        case Outcome::Frame: out.push_back("frame " + o.payload.toStdString()); break;
        case Outcome::Loss: out.push_back("loss"); break;
        case Outcome::EndOfStream: out.push_back("end"); break;
        }
    }
    return out;
}

JitterBuffer::Config config(int target, int endAfter = 4, int maxFrames = 50)
{
    JitterBuffer::Config c;
    c.targetDelayFrames = target;
    c.endAfterMissingFrames = endAfter;
    c.maxFrames = maxFrames;
    return c;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(JitterBufferTest, WaitsForTheTargetDelayAndReordersPackets)
{
    JitterBuffer buffer(config(3));
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});
    buffer.push(1, 11, payload(11), kFrame);
    buffer.push(1, 10, payload(10), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});
    buffer.push(1, 12, payload(12), kFrame);
    buffer.push(1, 14, payload(14), kFrame);
    buffer.push(1, 13, payload(13), kFrame);
    EXPECT_EQ(pull(buffer, 5), (Lines{"frame 10", "frame 11", "frame 12", "frame 13", "frame 14"}));
    EXPECT_TRUE(buffer.isTalking());
}

TEST(JitterBufferTest, ReportsGapsAsLossAndDropsLateAndDuplicatePackets)
{
    JitterBuffer buffer(config(2));
    for (std::uint32_t s : {1u, 2u, 4u, 5u})
        buffer.push(1, s, payload(s), kFrame);
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 1", "frame 2"}));
    buffer.push(1, 2, payload(99), kFrame); // already played
    buffer.push(1, 4, payload(98), kFrame); // duplicate
    const auto loss = playTick(buffer);
    EXPECT_EQ(loss.outcome, Outcome::Loss);
    EXPECT_EQ(loss.frameSamples, kFrame);
    buffer.push(1, 3, payload(3), kFrame);  // arrived after its tick
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 4", "frame 5"}));
}

TEST(JitterBufferTest, EndsAStreamAfterSilenceAndStartsAgainWithTheNextPacket)
{
    JitterBuffer buffer(config(1, 3));
    buffer.push(1, 1, payload(1), kFrame);
    EXPECT_EQ(pull(buffer, 5), (Lines{"frame 1", "loss", "loss", "end", "idle"}));
    EXPECT_FALSE(buffer.isTalking());
    buffer.push(1, 50, payload(50), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 50"});
}

TEST(JitterBufferTest, EndsAtTheSendersLastPacketAndIgnoresStragglers)
{
    JitterBuffer buffer(config(3));
    buffer.push(1, 1, payload(1), kFrame);
    buffer.push(1, 2, payload(2), kFrame, true);
    EXPECT_EQ(pull(buffer, 3), (Lines{"frame 1", "frame 2", "end"}));
    buffer.push(1, 3, payload(3), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});

    // A last packet without audio ends the stream on its own tick.
    buffer.push(2, 1, payload(1), kFrame);
    buffer.push(2, 2, QByteArray(), kFrame, true);
    EXPECT_EQ(pull(buffer, 3), (Lines{"frame 1", "end", "idle"}));
}

TEST(JitterBufferTest, ANewerStreamReplacesOlderOnesAndAShortTalkerIsStillHeard)
{
    JitterBuffer buffer(config(3));
    for (std::uint32_t s : {1u, 2u, 3u, 4u})
        buffer.push(1, s, payload(s), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 1"});
    buffer.push(2, 7, payload(7), kFrame);
    buffer.push(1, 5, payload(5), kFrame); // late packet of the older stream
    EXPECT_EQ(pull(buffer, 4), (Lines{"idle", "idle", "idle", "frame 7"}));
    buffer.push(0xFFFFFFFFu, 1, payload(1), kFrame); // "older" across the wrap is still older
    buffer.push(2, 8, payload(8), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 8"});
}

TEST(JitterBufferTest, BoundsWhatAFloodOfPacketsCanBuffer)
{
    JitterBuffer buffer(config(2, 4, 10));
    for (std::uint32_t s = 0; s < 1000; ++s)
        buffer.push(1, s * 7919u % 100000u, payload(s), kFrame);
    EXPECT_LE(buffer.bufferedFrames(), 10);
    buffer.push(1, 5, QByteArray("x"), 0); // no duration: ignored
    EXPECT_LE(buffer.bufferedFrames(), 10);
}

namespace {

struct LatePattern
{
    int every = 20;  // every so many packets one comes late...
    int lateBy = 3;  // ...by so many ticks
};

struct PlayResult
{
    std::vector<std::uint32_t> lostLate; // packets that came after their time was played
    int highestTarget = 0;
};

// One packet sent per tick, packet i arriving at tick i, or later when the
// pattern says; one pull per tick after that tick's arrivals.
PlayResult playStream(JitterBuffer &buffer, int packets, LatePattern pattern, std::uint32_t streamId = 1)
{
    PlayResult result;
    std::multimap<int, std::uint32_t> arrivals;
    for (int i = 0; i < packets; ++i) {
        const bool late = pattern.every > 0 && i % pattern.every == pattern.every / 2;
        arrivals.emplace(i + (late ? pattern.lateBy : 0), std::uint32_t(i));
    }
    for (int tick = 0; !arrivals.empty(); ++tick) {
        for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it))
            if (buffer.push(streamId, it->second, payload(it->second), kFrame) == JitterBuffer::PushResult::Late)
                result.lostLate.push_back(it->second);
        playTick(buffer);
        result.highestTarget = std::max(result.highestTarget, buffer.targetDelayFrames());
    }
    return result;
}

JitterBuffer::Config adaptive(int maxDelayFrames, int calmFrames = 250)
{
    JitterBuffer::Config c;
    c.adaptive = true;
    c.maxAdaptiveDelayFrames = maxDelayFrames;
    c.calmFramesBeforeLowering = calmFrames;
    return c;
}

} // namespace

TEST(JitterBufferTest, TheDelayGrowsWithLatePacketsUpToItsMaximumInBothModes)
{
    struct Case
    {
        const char *name;
        JitterBuffer::Config config;
        LatePattern pattern;
        int lostLate;        // of the 400 packets
        int lostInSecondHalf;
        int highestTarget;
    };
    const Case cases[] = {
        // The first late packets raise the delay until none is late, fixed
        // within 6 frames (120 ms) above its delay...
        {"fixed", JitterBuffer::Config{}, {20, 3}, 3, 0, 4},
        {"adaptive with the fixed bounds", JitterBuffer::withDelays({}, {0, false, 1000}, kFrame, 48000), {20, 3}, 3,
         0, 4},
        {"adaptive", adaptive(50), {20, 3}, 3, 0, 4},
        // ...so that later ones are lost, each of them.
        {"fixed, later than it may follow", JitterBuffer::Config{}, {20, 10}, 20, 10, 8},
        // A ceiling below what the network needs: the delay stops there.
        {"adaptive at its ceiling", adaptive(4), {20, 8}, 20, 10, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JitterBuffer buffer(c.config);
        const PlayResult r = playStream(buffer, 400, c.pattern);
        EXPECT_EQ(int(r.lostLate.size()), c.lostLate);
        EXPECT_EQ(std::count_if(r.lostLate.begin(), r.lostLate.end(), [](std::uint32_t s) { return s >= 200; }),
                  c.lostInSecondHalf);
        EXPECT_EQ(r.highestTarget, c.highestTarget);
    }
}

TEST(JitterBufferTest, AnAdaptiveDelayShrinksBackAfterACalmStretchAndCarriesOverToTheNextStream)
{
    JitterBuffer buffer(adaptive(50, 100));
    ASSERT_EQ(playStream(buffer, 60, {20, 3}).highestTarget, 4);
    EXPECT_EQ(buffer.targetDelayFrames(), 4) << "a talker's next sentence keeps the delay it needed";

    // The next stream fills up to the grown delay before it plays.
    buffer.push(2, 0, payload(0), kFrame);
    buffer.push(2, 1, payload(1), kFrame);
    buffer.push(2, 2, payload(2), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});
    buffer.push(2, 3, payload(3), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 0"});

    // Calm: the delay stays while the late packets are recent, and comes
    // down once they are forgotten, never below the fixed least.
    JitterBuffer calm(adaptive(50, 100));
    playStream(calm, 60, {20, 3});
    ASSERT_EQ(calm.targetDelayFrames(), 4);
    const PlayResult quiet = playStream(calm, 30, {0, 0}, 2);
    EXPECT_TRUE(quiet.lostLate.empty());
    EXPECT_EQ(calm.targetDelayFrames(), 4);
    playStream(calm, 400, {0, 0}, 3);
    EXPECT_EQ(calm.targetDelayFrames(), 2);
}

TEST(JitterBufferTest, CountsRequestedDelaysInWholeFramesOfTheStream)
{
    struct Case
    {
        JitterBuffer::Delays delays;
        int frameSamples;
        int sampleRate;
        int target;
        bool adaptive;
        int maxAdaptive;
        int maxFrames;
    };
    const Case cases[] = {
        {{0, false, 0}, 960, 48000, 2, false, 0, 50},       // as the client asks when not adaptive
        {{70, false, 0}, 960, 48000, 4, false, 0, 50},      // 70 ms of 20 ms frames: rounded up
        {{0, true, 1000}, 960, 48000, 2, true, 50, 100},     // as the client asks when adaptive
        {{0, true, 1000}, 160, 16000, 2, true, 100, 200},    // 10 ms frames
        {{100, true, 40}, 960, 48000, 5, true, 5, 50},       // the ceiling is never below the fixed delay
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delays.fixedMs + c.delays.maxAdaptiveMs + c.frameSamples);
        const JitterBuffer::Config config =
            JitterBuffer::withDelays(JitterBuffer::Config{}, c.delays, c.frameSamples, c.sampleRate);
        EXPECT_EQ(config.targetDelayFrames, c.target);
        EXPECT_EQ(config.adaptive, c.adaptive);
        EXPECT_EQ(config.maxAdaptiveDelayFrames, c.maxAdaptive);
        EXPECT_EQ(config.maxFrames, c.maxFrames);
        EXPECT_EQ(config.endAfterMissingFrames, JitterBuffer::Config{}.endAfterMissingFrames);
        EXPECT_EQ(config.calmFramesBeforeLowering, c.adaptive ? 5000 * c.sampleRate / (1000 * c.frameSamples)
                                                              : JitterBuffer::Config{}.calmFramesBeforeLowering);
    }
}

namespace {

// The talker's frames from atFrame are held back `ticks` ticks (the network or
// the talker's machine stalls); then the first `burst` of them arrive at once
// and the talker goes on one frame a tick, ticks - burst behind where it was.
struct Stall
{
    int atFrame = 0;
    int ticks = 0;
    int burst = 0;
};

struct StallResult
{
    std::vector<std::uint32_t> unplayed; // frames never played
    int ends = 0;                        // streams that ended before the last frame
    int mostBuffered = 0;                // frames held after a tick, once the first stall is over
    int highestTarget = 0;
    std::vector<std::uint32_t> order;    // frames as they played
    std::vector<int> buffered;           // frames held after each tick
    std::vector<int> playing;            // the frame played at each tick, or -1
};

enum class Ticks {
    Always,
    // As the SDK's playback clock: none while nobody talks and nothing arrives.
    OnlyWhileTalking,
};

// One pull a tick after that tick's arrivals (tick, frame), until the last has
// arrived and the stream is over; mostBuffered counts from the tick `recovered`.
StallResult playArrivals(JitterBuffer &buffer, int frames, std::multimap<int, std::uint32_t> arrivals,
                         int recovered = 0, Ticks ticks = Ticks::Always)
{
    StallResult result;
    std::vector<bool> played(std::size_t(frames), false);
    bool lastArrived = false;
    for (int tick = 0; !arrivals.empty() || buffer.isTalking(); ++tick) {
        bool arrived = false;
        for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it)) {
            buffer.push(1, it->second, payload(it->second), kFrame);
            lastArrived = lastArrived || int(it->second) == frames - 1;
            arrived = true;
        }
        const bool pulled = ticks == Ticks::Always || arrived || buffer.isTalking();
        const auto out = pulled ? playTick(buffer) : JitterBuffer::Output{};
        if (out.outcome == Outcome::Frame) {
            played[std::size_t(out.payload.toInt())] = true;
            result.order.push_back(out.payload.toUInt());
        }
        result.buffered.push_back(buffer.bufferedFrames());
        result.playing.push_back(out.outcome == Outcome::Frame ? out.payload.toInt() : -1);
        if (out.outcome == Outcome::EndOfStream && !lastArrived)
            ++result.ends;
        if (tick >= recovered)
            result.mostBuffered = std::max(result.mostBuffered, buffer.bufferedFrames());
        result.highestTarget = std::max(result.highestTarget, buffer.targetDelayFrames());
    }
    for (int i = 0; i < frames; ++i)
        if (!played[std::size_t(i)])
            result.unplayed.push_back(std::uint32_t(i));
    return result;
}

// One frame a tick as the stalls say, one pull a tick after that tick's arrivals.
StallResult playStalls(JitterBuffer &buffer, int frames, const std::vector<Stall> &stalls)
{
    std::multimap<int, std::uint32_t> arrivals;
    int lag = 0;
    auto stall = stalls.begin();
    for (int i = 0; i < frames;) {
        if (stall != stalls.end() && i == stall->atFrame) {
            for (int j = 0; j < stall->burst && i < frames; ++j, ++i)
                arrivals.emplace(stall->atFrame + lag + stall->ticks, std::uint32_t(i));
            lag += stall->ticks - stall->burst;
            ++stall;
            continue;
        }
        arrivals.emplace(i + lag, std::uint32_t(i));
        ++i;
    }
    const int recovered = stalls.empty() ? 0 : stalls.front().atFrame + stalls.front().ticks + 1;
    return playArrivals(buffer, frames, std::move(arrivals), recovered);
}

} // namespace

TEST(JitterBufferTest, AfterAStallPlaybackFollowsTheTalkerAgainAndLosesNoMoreThanTheBurst)
{
    struct Case
    {
        const char *name;
        JitterBuffer::Config config;
        Stall stall;
        int mostUnplayed; // of the burst
        int highestTarget;
    };
    const Case cases[] = {
        {"fixed, the talker stays behind", JitterBuffer::Config{}, {40, 8, 3}, 3, 2},
        {"fixed, nothing held back comes at once", JitterBuffer::Config{}, {40, 8, 0}, 0, 2},
        {"fixed, the talker stays far behind", JitterBuffer::Config{}, {40, 20, 2}, 2, 2},
        {"fixed, all held back comes at once", JitterBuffer::Config{}, {40, 8, 8}, 8, 2},
        {"longer fixed delay", JitterBuffer::withDelays({}, {100, false, 0}, kFrame, 48000), {40, 8, 3}, 3, 5},
        // Adaptive: each frame that came after its time adds a frame of delay.
        {"adaptive", adaptive(50), {40, 8, 3}, 3, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JitterBuffer buffer(c.config);
        const StallResult r = playStalls(buffer, 200, {c.stall});
        EXPECT_EQ(r.ends, 0) << "the stream went on";
        const int burstEnd = c.stall.atFrame + c.stall.burst;
        for (std::uint32_t s : r.unplayed)
            EXPECT_TRUE(int(s) >= c.stall.atFrame && int(s) < burstEnd) << "frame " << s << " was not played";
        EXPECT_LE(int(r.unplayed.size()), c.mostUnplayed);
        EXPECT_EQ(r.highestTarget, c.highestTarget);
        EXPECT_LE(r.mostBuffered, r.highestTarget) << "no more delay than the target after the stall";
    }
}

TEST(JitterBufferTest, AStragglerIsStillDroppedAfterNewerFramesWerePlayedOrQueued)
{
    using Push = JitterBuffer::PushResult;
    JitterBuffer buffer(config(2, 10));
    for (std::uint32_t s : {0u, 1u, 3u})
        buffer.push(1, s, payload(s), kFrame);
    // 2 is missing while 3 waits, then playback runs dry at 4.
    EXPECT_EQ(pull(buffer, 5), (Lines{"frame 0", "frame 1", "loss", "frame 3", "loss"}));
    EXPECT_EQ(buffer.push(1, 2, payload(2), kFrame), Push::Late) << "3 was played after it";
    EXPECT_EQ(buffer.push(1, 4, payload(4), kFrame), Push::Accepted) << "the talker fell behind at 4";
    EXPECT_EQ(buffer.push(1, 5, payload(5), kFrame), Push::Accepted);
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 4", "frame 5"}));

    // Dry again at 6 and 7; 8 comes in time, so 6 and 7 after it are stragglers.
    EXPECT_EQ(pull(buffer, 2), (Lines{"loss", "loss"}));
    EXPECT_EQ(buffer.push(1, 8, payload(8), kFrame), Push::Accepted);
    EXPECT_EQ(buffer.push(1, 7, payload(7), kFrame), Push::Late);
    EXPECT_EQ(buffer.push(1, 6, payload(6), kFrame), Push::Late);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 8"});
}

TEST(JitterBufferTest, RepeatedStallsKeepTheDelayWithinItsBounds)
{
    struct Case
    {
        const char *name;
        JitterBuffer::Config config;
        int burstPercent; // of each stall's frames that come at once when it ends
        int mostBuffered;
        int highestTarget;
    };
    // Stalls every 30 frames are the path's jitter: a fixed delay follows
    // them too, up to 6 frames (120 ms) above it.
    const Case cases[] = {
        {"fixed, all held back comes at once", JitterBuffer::Config{}, 100, 8, 8},
        {"fixed, the talker falls further behind", JitterBuffer::Config{}, 50, 8, 8},
        {"longer fixed delay", JitterBuffer::withDelays({}, {100, false, 0}, kFrame, 48000), 100, 11, 11},
        {"adaptive up to its ceiling", adaptive(6), 100, 6, 6},
        {"adaptive, the talker falls further behind", adaptive(6), 50, 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Stall> stalls;
        for (int i = 0; i < 8; ++i) {
            const int ticks = 4 + 2 * i;
            stalls.push_back({30 + 30 * i, ticks, ticks * c.burstPercent / 100});
        }
        JitterBuffer buffer(c.config);
        const StallResult r = playStalls(buffer, 300, stalls);
        EXPECT_EQ(r.ends, 0);
        EXPECT_LE(r.mostBuffered, c.mostBuffered);
        EXPECT_EQ(r.highestTarget, c.highestTarget);
        for (std::uint32_t s : r.unplayed) {
            const bool inABurst = std::any_of(stalls.begin(), stalls.end(), [&](const Stall &st) {
                return int(s) >= st.atFrame && int(s) < st.atFrame + st.burst;
            });
            EXPECT_TRUE(inABurst) << "frame " << s << " was not played";
        }
    }
}

TEST(JitterBufferTest, AfterAStallOfAnyLengthTheListenerIsBackOnTimeWithinTheSameStream)
{
    const JitterBuffer::Config fixed;
    // As the client asks: up to 50 frames, a frame less after 250 calm frames.
    const JitterBuffer::Config adaptive = JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000);
    JitterBuffer::Config quickCalm = adaptive;
    quickCalm.calmFramesBeforeLowering = 20;
    const std::pair<const char *, JitterBuffer::Config> modes[] = {
        {"fixed", fixed}, {"adaptive", adaptive}, {"adaptive, calm after 20 frames", quickCalm}};
    // The target delay covers the first tick, so 26 is the first stall to end the
    // stream; 60 and beyond overflow the fixed buffer, 120 the adaptive one.
    const int stalls[] = {5, 24, 25, 26, 40, 60, 80, 120};
    constexpr int kStallAt = 40;
    constexpr int kSteadyTicks = 400;
    for (const auto &[name, config] : modes) {
        for (const int ticks : stalls) {
            SCOPED_TRACE(std::string(name) + ", a stall of " + std::to_string(ticks));
            const int burstTick = kStallAt + ticks;
            JitterBuffer buffer(config);
            const StallResult r = playStalls(buffer, burstTick + kSteadyTicks + 10, {{kStallAt, ticks, ticks}});
            EXPECT_EQ(r.ends, ticks > config.endAfterMissingFrames ? 1 : 0);
            EXPECT_TRUE(std::adjacent_find(r.order.begin(), r.order.end(), std::greater_equal<>()) == r.order.end())
                << "a frame played twice or out of order";
            // Delay as frames held after each tick.
            const int raised = r.buffered[std::size_t(burstTick)];
            const int down = raised - r.buffered[std::size_t(burstTick + kSteadyTicks)];
            const int most = *std::max_element(r.buffered.begin() + burstTick, r.buffered.end());
            // Unplayed by then: what the delay had no room for, and a frame for each it came down.
            const int playing = r.playing[std::size_t(burstTick + kSteadyTicks)];
            ASSERT_GT(playing, 0);
            const auto unplayedBy = std::count_if(r.unplayed.begin(), r.unplayed.end(),
                                                  [&](std::uint32_t s) { return int(s) < playing; });
            EXPECT_EQ(unplayedBy, ticks - raised + down);
            EXPECT_TRUE(r.unplayed.empty() || int(r.unplayed.front()) >= kStallAt);
            if (!config.adaptive) {
                EXPECT_LE(most, config.targetDelayFrames) << "back at the target with the burst";
                continue;
            }
            // Adaptive: the stall raises the delay to its length, within the ceiling...
            EXPECT_EQ(raised, std::min(ticks, config.maxAdaptiveDelayFrames - 1));
            EXPECT_LE(most, config.maxAdaptiveDelayFrames);
            EXPECT_LE(r.highestTarget, config.maxAdaptiveDelayFrames);
            // ...and comes down during the stream a frame for each calm stretch, to
            // where it was before the stall.
            const int lowerings = kSteadyTicks / config.calmFramesBeforeLowering;
            EXPECT_EQ(down, std::min(lowerings, raised - (config.targetDelayFrames - 1)));
        }
    }
}

TEST(JitterBufferTest, TwoLongStallsInARowKeepTheDelayWithinItsBounds)
{
    JitterBuffer::Config adaptive = JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000);
    adaptive.calmFramesBeforeLowering = 20;
    const std::pair<const char *, JitterBuffer::Config> modes[] = {{"fixed", JitterBuffer::Config{}},
                                                                   {"adaptive", adaptive}};
    for (const auto &[name, config] : modes) {
        SCOPED_TRACE(name);
        JitterBuffer buffer(config);
        // The second comes while the first one's burst is still playing.
        constexpr int kFrames = 1400;
        const StallResult r = playStalls(buffer, kFrames, {{40, 40, 40}, {100, 60, 60}});
        // Calm long enough for what both stalls added to come down.
        EXPECT_LT(r.buffered[kFrames - 1], config.targetDelayFrames);
        // Adaptive, the delay the first one raised covers part of the second.
        EXPECT_EQ(r.ends, config.adaptive ? 1 : 2);
        EXPECT_TRUE(std::adjacent_find(r.order.begin(), r.order.end(), std::greater_equal<>()) == r.order.end());
        EXPECT_LE(r.mostBuffered, config.adaptive ? config.maxAdaptiveDelayFrames : config.targetDelayFrames);
        EXPECT_LE(r.highestTarget, config.adaptive ? config.maxAdaptiveDelayFrames : config.targetDelayFrames);
    }
}

TEST(JitterBufferTest, AStreamEndedForWantOfAudioIsTakenUpAgainButNotItsStragglersNorAFinishedStream)
{
    using Push = JitterBuffer::PushResult;
    JitterBuffer buffer(config(2, 4));
    for (std::uint32_t s : {0u, 1u, 2u})
        buffer.push(1, s, payload(s), kFrame);
    // The talking ends after the silence, as when the talker stopped without a last packet.
    EXPECT_EQ(pull(buffer, 7), (Lines{"frame 0", "frame 1", "frame 2", "loss", "loss", "loss", "end"}));
    EXPECT_FALSE(buffer.isTalking());
    EXPECT_EQ(pull(buffer, 2), (Lines{"idle", "idle"}));
    EXPECT_EQ(buffer.push(1, 2, payload(2), kFrame), Push::Late) << "played before the stream ended";
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});

    // The talker had only fallen behind: the burst fills the delay and the rest is late.
    for (std::uint32_t s = 3; s <= 9; ++s)
        EXPECT_EQ(buffer.push(1, s, payload(s), kFrame, s == 9), Push::Accepted);
    const JitterBuffer::Output taken = playTick(buffer);
    EXPECT_EQ(taken.outcome, Outcome::Frame);
    EXPECT_EQ(taken.payload, payload(8));
    EXPECT_EQ(taken.lateFrames, 5);
    EXPECT_EQ(buffer.push(1, 7, payload(7), kFrame), Push::Late);
    EXPECT_EQ(pull(buffer, 3), (Lines{"frame 9", "end", "idle"})) << "9 was the talker's last packet";
    EXPECT_EQ(buffer.push(1, 10, payload(10), kFrame), Push::Late) << "the stream is over";

    // The talker's next stream, once the one before ended for want of audio, starts afresh.
    buffer.push(2, 0, payload(0), kFrame);
    buffer.push(2, 1, payload(1), kFrame);
    EXPECT_EQ(pull(buffer, 6), (Lines{"frame 0", "frame 1", "loss", "loss", "loss", "end"}));
    EXPECT_EQ(buffer.push(3, 0, payload(0), kFrame), Push::Accepted) << "below where stream 2 ended";
    EXPECT_EQ(buffer.push(3, 1, payload(1), kFrame), Push::Accepted);
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 0", "frame 1"}));
}

TEST(JitterBufferTest, AFrameAlreadyPlayedIsNotPlayedAgainAfterTheTalkerSkippedAhead)
{
    using Push = JitterBuffer::PushResult;
    JitterBuffer buffer(config(2, 4, 10));
    for (std::uint32_t s : {0u, 1u, 2u, 3u})
        buffer.push(1, s, payload(s), kFrame);
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 0", "frame 1"}));
    EXPECT_EQ(buffer.push(1, 40, payload(40), kFrame), Push::Accepted) << "more than the buffer ahead: followed";
    EXPECT_EQ(buffer.push(1, 1, payload(1), kFrame), Push::Late);
    EXPECT_EQ(buffer.push(1, 41, payload(41), kFrame), Push::Accepted);
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 40", "frame 41"}));
}

namespace {

// How the frames a stall held back reach the listener, in order.
enum class Backlog { Whole, InTwoPieces, InThreePieces, InFivePieces, FirstAhead };

// One frame sent a tick; those from stallAt on are held back `ticks` ticks and
// then come as `backlog` says; what the talker sends meanwhile follows them
// over the same link, and once the backlog is in the talker is on time again.
// lastPiece is the tick the last of the backlog arrives.
std::multimap<int, std::uint32_t> stalledArrivals(int frames, int stallAt, int ticks, Backlog backlog, int &lastPiece)
{
    const int pieces = backlog == Backlog::InTwoPieces     ? 2
                       : backlog == Backlog::InThreePieces ? 3
                       : backlog == Backlog::InFivePieces  ? 5
                                                           : 1;
    const int burstTick = stallAt + ticks;
    lastPiece = burstTick + pieces - 1;
    std::multimap<int, std::uint32_t> arrivals;
    for (int f = 0; f < frames; ++f) {
        int tick = f;
        if (f >= stallAt && f < burstTick)
            tick = backlog == Backlog::FirstAhead && f == stallAt ? burstTick - 2
                                                                 : burstTick + (f - stallAt) * pieces / ticks;
        else if (f >= burstTick)
            tick = std::max(f, lastPiece);
        arrivals.emplace(tick, std::uint32_t(f));
    }
    return arrivals;
}

} // namespace

TEST(JitterBufferTest, AfterAStallTheListenerIsBackOnTimeHoweverItsBacklogArrives)
{
    const JitterBuffer::Config adaptive = JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000);
    const struct
    {
        const char *name;
        JitterBuffer::Config config;
        Ticks ticks;
    } modes[] = {
        {"fixed", JitterBuffer::Config{}, Ticks::Always},
        {"adaptive", adaptive, Ticks::Always},
        // Once the talking ended, the playback clock waits for the backlog.
        {"fixed, no ticks while nobody talks", JitterBuffer::Config{}, Ticks::OnlyWhileTalking},
        {"adaptive, no ticks while nobody talks", adaptive, Ticks::OnlyWhileTalking},
    };
    // Below, at and beyond the silence that ends a stream (25 frames) and what
    // the fixed (50) and the adaptive (100) buffers hold.
    const int stalls[] = {5, 24, 25, 26, 40, 50, 60, 120};
    const std::pair<const char *, Backlog> backlogs[] = {{"whole", Backlog::Whole},
                                                         {"in two pieces", Backlog::InTwoPieces},
                                                         {"in three pieces", Backlog::InThreePieces},
                                                         {"in five pieces", Backlog::InFivePieces},
                                                         {"its first frame two ticks ahead", Backlog::FirstAhead}};
    constexpr int kStallAt = 40;
    constexpr int kSteadyTicks = 400;
    for (const auto &[mode, config, clock] : modes) {
        for (const int ticks : stalls) {
            int wholeDelay = -1;
            for (const auto &[how, backlog] : backlogs) {
                SCOPED_TRACE(std::string(mode) + ", a stall of " + std::to_string(ticks) + ", the backlog " + how);
                const int frames = kStallAt + ticks + kSteadyTicks + 10;
                int lastPiece = 0;
                JitterBuffer buffer(config);
                auto arrivals = stalledArrivals(frames, kStallAt, ticks, backlog, lastPiece);
                const StallResult r = playArrivals(buffer, frames, std::move(arrivals), 0, clock);
                EXPECT_TRUE(std::adjacent_find(r.order.begin(), r.order.end(), std::greater_equal<>())
                            == r.order.end())
                    << "a frame played twice or out of order";
                // Unplayed: no more than the stall took, and adaptive, a frame
                // each time its delay came down.
                EXPECT_TRUE(r.unplayed.empty() || int(r.unplayed.front()) >= kStallAt);
                EXPECT_LE(int(r.unplayed.size()),
                          ticks + (config.adaptive ? (frames - lastPiece) / config.calmFramesBeforeLowering : 0));
                // The delay, as frames held after the tick, well into the talk spurt.
                const int delay = r.buffered[std::size_t(lastPiece + kSteadyTicks)];
                if (!config.adaptive) {
                    EXPECT_LE(delay, config.targetDelayFrames);
                    // Frames that came after their tick go at once, unless the
                    // clock stopped with the talking and cannot tell.
                    if (clock == Ticks::Always || ticks < config.endAfterMissingFrames) {
                        EXPECT_LE(r.buffered[std::size_t(lastPiece)], config.targetDelayFrames)
                            << "not back at the target once the backlog was in";
                    }
                    continue;
                }
                // Adaptive: the stall raised the delay by its length, within the
                // ceiling, and the lowering rule has taken a frame off since.
                const int lowerings = kSteadyTicks / config.calmFramesBeforeLowering;
                EXPECT_LE(r.highestTarget, config.maxAdaptiveDelayFrames);
                EXPECT_LE(delay, std::min(ticks, config.maxAdaptiveDelayFrames) - lowerings);
                EXPECT_GE(delay, std::min(ticks, config.maxAdaptiveDelayFrames - 1) - lowerings - 1);
                // However the backlog came, as much as when it came whole.
                if (wholeDelay < 0)
                    wholeDelay = delay;
                EXPECT_NEAR(delay, wholeDelay, 1);
            }
        }
    }
}

// Packets a tick or two late, in order, as any network brings them: the
// fixed delay plays them all.
TEST(JitterBufferTest, OrdinaryJitterCostsAFixedDelayNoFrame)
{
    struct Case
    {
        const char *name;
        JitterBuffer::Config config;
        int latePercent; // of the packets, each a tick or two late
    };
    const JitterBuffer::Config longer = JitterBuffer::withDelays({}, {100, false, 0}, kFrame, 48000);
    const Case cases[] = {
        {"now and then", JitterBuffer::Config{}, 5},
        {"often", JitterBuffer::Config{}, 30},
        {"nearly always", JitterBuffer::Config{}, 90},
        {"a longer fixed delay, often", longer, 30},
    };
    constexpr int kFrames = 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::multimap<int, std::uint32_t> arrivals;
        int arrival = 0;
        for (int i = 0; i < kFrames; ++i) {
            const int late = int(random() % 100) < c.latePercent ? 1 + int(random() % 2) : 0;
            arrival = std::max(arrival, i + late); // in order
            arrivals.emplace(arrival, std::uint32_t(i));
        }
        JitterBuffer buffer(c.config);
        const StallResult r = playArrivals(buffer, kFrames, std::move(arrivals));
        EXPECT_GE(int(r.order.size()), kFrames * 99 / 100);
        EXPECT_TRUE(std::adjacent_find(r.order.begin(), r.order.end(), std::greater_equal<>()) == r.order.end());
        EXPECT_LE(*std::max_element(r.buffered.begin(), r.buffered.end()), c.config.targetDelayFrames);
        EXPECT_EQ(r.ends, 0);
    }
}

// Frames that came in time but pile up beyond the delay while the talker goes
// on are dropped after a short while; a burst that plays out on its own is kept.
TEST(JitterBufferTest, FramesPilingUpBeyondTheDelayWhileTheTalkerGoesOnAreDropped)
{
    struct Case
    {
        const char *name;
        JitterBuffer::Config config;
        int burst;        // frames that arrive at the first tick
        int extraEvery;   // then one a tick, and an extra one every so many ticks
        int frames;
        int mostUnplayed; // all of them when the delay may not grow
    };
    const JitterBuffer::Config fixed;
    const JitterBuffer::Config adaptive = JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000);
    const Case cases[] = {
        {"a talker whose clock runs fast", fixed, 1, 100, 3000, 30},
        {"a stream that starts with a burst", fixed, 20, 0, 400, 18},
        {"adaptive, a stream that starts with a burst", adaptive, 20, 0, 400, 18},
        {"a burst that plays out on its own", fixed, 50, 0, 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::multimap<int, std::uint32_t> arrivals;
        int tick = 0;
        for (int i = 0; i < c.frames; ++i) {
            arrivals.emplace(tick, std::uint32_t(i));
            if (i + 1 >= c.burst && !(c.extraEvery > 0 && i % c.extraEvery == 0))
                ++tick;
        }
        JitterBuffer buffer(c.config);
        const StallResult r = playArrivals(buffer, c.frames, std::move(arrivals));
        EXPECT_TRUE(std::adjacent_find(r.order.begin(), r.order.end(), std::greater_equal<>()) == r.order.end());
        EXPECT_LE(int(r.unplayed.size()), c.mostUnplayed);
        if (c.mostUnplayed == 0)
            continue;
        // Held after each tick, once a short while has passed.
        const int settled = c.burst + c.config.dropExcessAfterFrames + 1;
        EXPECT_LE(*std::max_element(r.buffered.begin() + settled, r.buffered.end()),
                  c.config.targetDelayFrames + 1);
    }
}

// A minute of packets a tick to three late, then a calm path: the delay
// rises with the jitter, fixed within 120 ms above its own, and comes back
// down once the jitter has gone.
TEST(JitterBufferTest, TheDelayFollowsTheJitterUpAndBackDown)
{
    const std::pair<const char *, JitterBuffer::Config> modes[] = {
        {"fixed", JitterBuffer::Config{}},
        {"adaptive", JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000)}};
    constexpr int kJittery = 3000;
    constexpr int kFrames = kJittery + 3000;
    for (const auto &[name, config] : modes) {
        SCOPED_TRACE(name);
        std::mt19937 random(5);
        std::multimap<int, std::uint32_t> arrivals;
        int arrival = 0;
        for (int i = 0; i < kFrames; ++i) {
            const int late = i < kJittery && random() % 100 < 30 ? 1 + int(random() % 3) : 0;
            arrival = std::max(arrival, i + late);
            arrivals.emplace(arrival, std::uint32_t(i));
        }
        JitterBuffer buffer(config);
        const StallResult r = playArrivals(buffer, kFrames, std::move(arrivals));
        EXPECT_EQ(r.ends, 0);
        EXPECT_TRUE(r.unplayed.size() <= kJittery / 200) << r.unplayed.size() << " frames unplayed";
        EXPECT_TRUE(std::adjacent_find(r.order.begin(), r.order.end(), std::greater_equal<>()) == r.order.end());
        // Up with the jitter, within the allowance when fixed...
        const auto jittery = r.buffered.begin() + kJittery / 2;
        const int most = *std::max_element(jittery, r.buffered.begin() + kJittery);
        EXPECT_GE(most, 3);
        EXPECT_GE(r.highestTarget, 4);
        if (!config.adaptive) {
            EXPECT_LE(r.highestTarget, config.targetDelayFrames + config.jitterAllowanceFrames);
        }
        // ...and back down to the delay the calm path needs.
        EXPECT_EQ(buffer.targetDelayFrames(), config.targetDelayFrames);
        EXPECT_LE(*std::max_element(r.buffered.end() - 500, r.buffered.end() - 10), config.targetDelayFrames);
    }
}

// What arrives under ordinary jitter plays, in both modes and however the
// listener ticks (once a frame, or every 10 ms as the voice engine does, on
// time or late and bunched), at least as well as the buffer before the stall
// rules did (d0155fc); a talker's fast clock is shed rather than piling up
// delay; a path that holds packets now and then costs a bounded delay. With
// the engine's tick the delay is the one a tick a frame gives. The benchmark
// runs the same traces longer.
TEST(JitterBufferTest, WhatArrivesUnderOrdinaryJitterPlaysInBothModesWithAnyTick)
{
    using namespace jittertraces;
    constexpr unsigned kSeeds = 2;
    constexpr int kFrames = 7500;
    struct Mode
    {
        const char *name;
        bool adaptive;
    };
    const Mode modes[] = {{"fixed", false}, {"adaptive", true}};
    struct Bounds
    {
        double leastPlayed;      // of the frames that arrived
        double mostMeanDelayMs;  // 0: none
        double most95thDelayMs;  // 0: none
        bool againstEarlier;     // no fewer played than before the stall rules, less 0.3 %
    };
    struct Row
    {
        Trace trace;
        Bounds bounds;
        bool fixedOnly = false;
    };
    std::vector<Row> rows;
    for (const Trace &t : ordinaryJitter())
        rows.push_back({t, {0.995, 0, 0, true}});
    rows.push_back({{"clock 1 % fast, 1-3 late, 5 %", Path::FastClock, 5, 3}, {0.985, 150, 250, false}});
    rows.push_back({{"clock 1 % fast, 1-3 late, 30 %", Path::FastClock, 30, 3}, {0.985, 150, 250, false}});
    rows.push_back({{"held 100-300 ms every 3-6 s", Path::Holding, 0, 0}, {0.95, 150, 0, false}, true});
    rows.push_back({{"spurts, 1-3 late, 30 %, then calm", Path::Spurts, 30, 3}, {0.995, 0, 0, true}});
    for (const Row &row : rows) {
        for (const Mode &mode : modes) {
            if (row.fixedOnly && mode.adaptive)
                continue;
            Figures earlier;
            for (unsigned seed = 1; seed <= kSeeds; ++seed) {
                using Earlier = earlier::d0155fc::JitterBuffer;
                Earlier before(mode.adaptive ? Earlier::withDelays({}, {0, true, 1000}, kFrame, 48000)
                                             : Earlier::Config{});
                earlier.add(play(before, generate(row.trace, seed, kFrames)));
            }
            double oneAFrameMeanMs = 0;
            std::vector<int> oneAFrameTargets;
            for (const Listener &listener : listeners()) {
                SCOPED_TRACE(row.trace.name + ", " + mode.name + ", " + listener.name);
                Figures now;
                for (unsigned seed = 1; seed <= kSeeds; ++seed) {
                    JitterBuffer buffer(mode.adaptive ? JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000)
                                                      : JitterBuffer::Config{});
                    now.add(play(buffer, generate(row.trace, seed, kFrames), listener, seed));
                }
                EXPECT_TRUE(now.inOrder) << "a frame played twice or out of order";
                EXPECT_GE(now.played, now.arrived * row.bounds.leastPlayed)
                    << now.played << " of " << now.arrived << " played, " << now.concealed << " concealed";
                if (row.bounds.againstEarlier) {
                    EXPECT_GE(now.played, earlier.played * 0.997) << "before the stall rules: " << earlier.played;
                }
                if (row.bounds.mostMeanDelayMs > 0) {
                    EXPECT_LE(now.meanDelayMs(), row.bounds.mostMeanDelayMs);
                }
                if (row.bounds.most95thDelayMs > 0) {
                    EXPECT_LE(now.delayPercentileMs(0.95), row.bounds.most95thDelayMs);
                }
                // On time, the engine's tick costs no more than where its 10 ms fall.
                if (oneAFrameMeanMs == 0) {
                    oneAFrameMeanMs = now.meanDelayMs();
                    oneAFrameTargets = now.targets;
                }
                if (listener.latePercent == 0) {
                    EXPECT_LE(now.meanDelayMs(), oneAFrameMeanMs + 10) << "with one pull a frame: " << oneAFrameMeanMs;
                    const auto differs = std::mismatch(now.targets.begin(), now.targets.end(), oneAFrameTargets.begin(),
                                                       oneAFrameTargets.end());
                    EXPECT_TRUE(differs.first == now.targets.end())
                        << "the jitter seen differs from one pull a frame's at frame "
                        << (differs.first - now.targets.begin());
                }
            }
        }
    }
}

// The path's delay rises by 60 ms for good in the middle of a long talk, under
// the same jitter as before: once the rise is some seconds old, packets are
// measured against the earliest of the new delay, not of all the talk, and
// the delay comes back to what the jitter alone asks for, in both modes.
TEST(JitterBufferTest, AfterALastingRiseOfThePathsDelayTheDelayFollowsTheJitterAgain)
{
    const std::pair<const char *, JitterBuffer::Config> modes[] = {
        {"fixed", JitterBuffer::Config{}},
        {"adaptive", JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000)}};
    constexpr int kRiseAt = 2000;
    constexpr int kRise = 3;
    constexpr int kFrames = 6000;
    for (const auto &[name, config] : modes) {
        SCOPED_TRACE(name);
        std::mt19937 random(3);
        std::multimap<int, std::uint32_t> arrivals;
        for (int i = 0; i < kFrames; ++i) {
            const int late = random() % 100 < 30 ? 1 + int(random() % 2) : 0;
            arrivals.emplace(i + late + (i >= kRiseAt ? kRise : 0), std::uint32_t(i));
        }
        JitterBuffer buffer(config);
        int before = 0;
        int mostHeldAtTheEnd = 0;
        for (int tick = 0; !arrivals.empty(); ++tick) {
            for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it))
                buffer.push(1, it->second, payload(it->second), kFrame);
            playTick(buffer);
            if (tick == kRiseAt)
                before = buffer.targetDelayFrames();
            if (tick >= kFrames - 500)
                mostHeldAtTheEnd = std::max(mostHeldAtTheEnd, buffer.bufferedFrames());
        }
        EXPECT_EQ(buffer.targetDelayFrames(), before) << "the rise still counts as lateness";
        EXPECT_LE(mostHeldAtTheEnd, before);
    }
}

// A minute of packets a tick to three late, then a calm path on which now and
// then one packet comes three ticks late (a busy machine's stall) or a tick
// early (a late tick took it in early, and those after it look late): some
// seconds into the calm, the delay is the one a path that was never jittery
// gets from the same calm, whatever the jitter left in memory, in both modes.
TEST(JitterBufferTest, SecondsAfterTheJitterWentTheDelayIsANeverJitteryPaths)
{
    const std::pair<const char *, JitterBuffer::Config> modes[] = {
        {"fixed", JitterBuffer::Config{}},
        {"adaptive", JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000)}};
    const struct
    {
        const char *name;
        int every; // frames
        int late;  // ticks
    } calms[] = {{"now and then three ticks late", 250, 3}, {"now and then a tick early", 150, -1}};
    constexpr int kJittery = 3000;
    constexpr int kFrames = kJittery + 3000;
    constexpr int kSettled = 500; // ten seconds into the calm
    for (const auto &[name, config] : modes) {
        for (const auto &calm : calms) {
            SCOPED_TRACE(std::string(name) + ", " + calm.name);
            std::mt19937 random(5);
            std::multimap<int, std::uint32_t> arrivals;
            for (int i = 0; i < kFrames; ++i) {
                const int late = i < kJittery ? (random() % 100 < 30 ? 1 + int(random() % 3) : 0)
                                              : (i % calm.every == 0 ? calm.late : 0);
                arrivals.emplace(i + late, std::uint32_t(i));
            }
            JitterBuffer jittered(config);
            JitterBuffer neverJittery(config);
            std::string differs;
            for (int tick = 0; !arrivals.empty(); ++tick) {
                for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it)) {
                    jittered.push(1, it->second, payload(it->second), kFrame);
                    if (int(it->second) >= kJittery)
                        neverJittery.push(1, it->second, payload(it->second), kFrame);
                }
                playTick(jittered);
                playTick(neverJittery);
                if (tick >= kJittery + kSettled && jittered.targetDelayFrames() != neverJittery.targetDelayFrames()
                    && differs.empty())
                    differs = "at frame " + std::to_string(tick) + ": " + std::to_string(jittered.targetDelayFrames())
                              + " frames against " + std::to_string(neverJittery.targetDelayFrames());
            }
            EXPECT_TRUE(differs.empty()) << differs;
        }
    }
}

// After a talk over a jittery path, short calm utterances (a quarter of a
// second each): with the engine's tick each stream fills on two pulls a frame,
// yet its packets are measured as on time, and the delay comes down as it does
// with one pull a frame.
TEST(JitterBufferTest, ShortUtterancesAfterJitterBringTheDelayDownWithTheEnginesTick)
{
    using namespace jittertraces;
    constexpr int kJittery = 1000;
    constexpr int kUtterances = 150;
    Arrivals arrivals;
    std::mt19937 random(9);
    std::uint32_t frame = 0;
    for (; frame < kJittery; ++frame) {
        const int late = random() % 100 < 30 ? 1 + int(random() % 3) : 0;
        arrivals.packets.push_back({int(frame) + late, frame, frame, 1, frame == kJittery - 1});
        arrivals.sent.push_back(frame);
    }
    int at = kJittery + 20;
    for (std::uint32_t stream = 2; stream < 2 + kUtterances; ++stream, at += 25) {
        for (std::uint32_t i = 0; i < 12; ++i, ++frame) {
            arrivals.packets.push_back({at + int(i), i, frame, stream, i == 11});
            arrivals.sent.push_back(at + int(i));
        }
    }
    std::stable_sort(arrivals.packets.begin(), arrivals.packets.end(),
                     [](const Packet &x, const Packet &y) { return x.tick < y.tick; });
    for (const bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive" : "fixed");
        const JitterBuffer::Config config =
            adaptive ? JitterBuffer::withDelays({}, {0, true, 1000}, kFrame, 48000) : JitterBuffer::Config{};
        JitterBuffer oneAFrame(config);
        JitterBuffer engine(config);
        const Figures once = play(oneAFrame, arrivals);
        const Figures ticked = play(engine, arrivals, listeners()[1]);
        ASSERT_FALSE(once.targets.empty());
        EXPECT_EQ(once.targets.back(), config.targetDelayFrames);
        EXPECT_EQ(ticked.targets.back(), config.targetDelayFrames) << "with one pull a frame: " << once.targets.back();
    }
}
