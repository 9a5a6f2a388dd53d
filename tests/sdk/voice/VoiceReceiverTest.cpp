#include "ToneAnalysis.h"
#include "voice/VoiceReceiver.h"
#include "voice/VoiceTransmitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

using voice::VoicePacket;
using voice::VoiceReceiver;

namespace {

// Seconds of a talker's tone as the server forwards it.
std::vector<VoicePacket> talk(std::int32_t userId, double frequency, int codecRate, int frameMs, int seconds = 1)
{
    voice::OpusVoiceSettings settings;
    settings.sampleRate = codecRate;
    settings.frameSizeMSec = frameMs;
    auto transmitter = voice::VoiceTransmitter::create(settings, {}, 3, 1);
    std::vector<QByteArray> datagrams = transmitter->insert(tone::sine(frequency, 48000, 48000 * seconds), 48000, 1);
    for (QByteArray &d : transmitter->finish())
        datagrams.push_back(d);
    std::vector<VoicePacket> packets;
    for (const QByteArray &d : datagrams) {
        VoicePacket p = *VoicePacket::parse(d);
        p.senderUserId = userId;
        packets.push_back(p);
    }
    return packets;
}

} // namespace

TEST(VoiceReceiverTest, MixesTalkersOfDifferentCodecsAndReportsTheirTalking)
{
    voice::JitterBuffer::Config config;
    config.maxFrames = 100;
    VoiceReceiver receiver(48000, 2, config);
    for (const VoicePacket &p : talk(5, 440, 48000, 40))
        EXPECT_TRUE(receiver.receive(p));
    for (const VoicePacket &p : talk(6, 1000, 16000, 20))
        EXPECT_TRUE(receiver.receive(p));
    EXPECT_FALSE(receiver.receive(VoicePacket::makeKeepalive({})));
    receiver.mixer().setUserVolume(6, 0);

    std::vector<std::int16_t> heard, sixAlone;
    std::vector<std::int32_t> started, stopped;
    for (int tick = 0; tick < 150; ++tick) { // 10 ms ticks
        const auto t = receiver.tick(480);
        ASSERT_EQ(t.mix.playback.size(), 960u);
        heard.insert(heard.end(), t.mix.playback.begin(), t.mix.playback.end());
        for (const auto &user : t.mix.users)
            if (user.userId == 6)
                sixAlone.insert(sixAlone.end(), user.samples.begin(), user.samples.end());
        started.insert(started.end(), t.started.begin(), t.started.end());
        stopped.insert(stopped.end(), t.stopped.begin(), t.stopped.end());
    }
    EXPECT_EQ(started, (std::vector<std::int32_t>{5, 6}));
    std::sort(stopped.begin(), stopped.end()); // both end near one second
    EXPECT_EQ(stopped, (std::vector<std::int32_t>{5, 6}));
    EXPECT_TRUE(receiver.talkingUsers().empty());

    // Only user 5 is heard; user 6's own block still holds its tone, at 48 kHz.
    const auto left = tone::channel(heard, 2, 0, 4800);
    const std::vector<double> talkPart(left.begin(), left.begin() + 38400);
    EXPECT_NEAR(tone::zeroCrossingFrequency(talkPart, 48000), 440.0, 5.0);
    EXPECT_GT(tone::powerShareAt(talkPart, 440, 48000), 0.9);
    const auto six = tone::channel(sixAlone, 2, 1, 4800);
    EXPECT_NEAR(tone::zeroCrossingFrequency(six, 48000), 1000.0, 10.0);
}

TEST(VoiceReceiverTest, ForgettingAUserDropsItsAudioAndSettings)
{
    VoiceReceiver receiver(48000, 1);
    for (const VoicePacket &p : talk(5, 440, 48000, 20))
        receiver.receive(p);
    receiver.mixer().setUserMute(5, true);
    receiver.forgetUser(5);
    EXPECT_FALSE(receiver.mixer().isUserMuted(5));
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_TRUE(receiver.tick(960).mix.users.empty());
}

TEST(VoiceReceiverTest, CountsReceivedLostAndLatePacketsPerTalker)
{
    const std::vector<VoicePacket> first = talk(5, 440, 48000, 20);
    ASSERT_GT(first.size(), 40u);
    VoiceReceiver receiver(48000, 1);
    using Stats = VoiceReceiver::Statistics;

    // Packets 0-9 in order, 12 and 13 (10 and 11 missing), then 11 late but in time.
    for (int i = 0; i < 10; ++i)
        receiver.receive(first[std::size_t(i)]);
    receiver.receive(first[12]);
    receiver.receive(first[13]);
    EXPECT_EQ(receiver.statistics(5), (Stats{12, 2, 0}));
    receiver.receive(first[11]);
    receiver.receive(first[11]); // a duplicate counts nothing
    EXPECT_EQ(receiver.statistics(5), (Stats{13, 1, 0}));

    // Playing past packet 10 makes it late when it finally comes.
    for (int tick = 0; tick < 20; ++tick)
        receiver.tick(960);
    receiver.receive(first[10]);
    EXPECT_EQ(receiver.statistics(5), (Stats{14, 0, 1}));

    // Another talker and a user never heard keep counts of their own.
    receiver.receive(talk(6, 1000, 48000, 20)[0]);
    EXPECT_EQ(receiver.statistics(6), (Stats{1, 0, 0}));
    EXPECT_EQ(receiver.statistics(7), Stats{});
    receiver.forgetUser(5);
    EXPECT_EQ(receiver.statistics(5), Stats{});
}

TEST(VoiceReceiverTest, AStallCountsWhatCameTooLateToPlayAsLateOnlyAndTheTalkerIsHeardOn)
{
    const std::vector<VoicePacket> packets = talk(5, 440, 48000, 20);
    ASSERT_GT(packets.size(), 40u);
    VoiceReceiver receiver(48000, 1);
    using Stats = VoiceReceiver::Statistics;

    // A packet a tick up to 20; then nothing for 8 ticks, 20-22 at once, and the
    // talker going on 5 ticks behind.
    std::multimap<int, std::size_t> arrivals;
    for (std::size_t i = 0; i < packets.size(); ++i)
        arrivals.emplace(i < 20 ? int(i) : i < 23 ? 28 : int(i) + 5, i);
    int stops = 0;
    std::vector<std::int16_t> afterTheBurst; // from the packets after it on
    for (int tick = 0; tick < 200; ++tick) {
        for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it))
            receiver.receive(packets[it->second]);
        const auto t = receiver.tick(960);
        stops += int(t.stopped.size());
        if (tick >= 30 && tick < 50)
            afterTheBurst.insert(afterTheBurst.end(), t.mix.playback.begin(), t.mix.playback.end());
    }
    EXPECT_EQ(stops, 1) << "the stream went on through the stall";
    const auto heard = tone::channel(afterTheBurst, 1, 0);
    EXPECT_NEAR(tone::zeroCrossingFrequency(heard, 48000), 440.0, 5.0);
    EXPECT_GT(tone::powerShareAt(heard, 440, 48000), 0.9);
    // Of the burst, what exceeds the delay was dropped and is late, not lost;
    // every other packet was played.
    EXPECT_EQ(receiver.statistics(5), (Stats{std::int64_t(packets.size()), 0, 2}));
}

TEST(VoiceReceiverTest, AStallThatOutlastsTheSilenceEndingAStreamLeavesTheListenerOnTime)
{
    const std::vector<VoicePacket> packets = talk(5, 440, 48000, 20);
    ASSERT_GT(packets.size(), 45u);
    voice::JitterBuffer::Config config;
    config.maxFrames = 20; // the burst overflows the buffer as well
    VoiceReceiver receiver(48000, 1, config);

    // Packets 10-39 held for 30 ticks, then at once with 40; one a tick from there.
    std::multimap<int, std::size_t> arrivals;
    for (std::size_t i = 0; i < packets.size(); ++i)
        arrivals.emplace(i >= 10 && i < 40 ? 40 : int(i), i);
    const int lastArrival = int(packets.size()) - 1;
    std::vector<int> starts, stops;
    for (int tick = 0; tick < 120; ++tick) {
        for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it))
            receiver.receive(packets[it->second]);
        const auto t = receiver.tick(960);
        if (!t.started.empty())
            starts.push_back(tick);
        if (!t.stopped.empty())
            stops.push_back(tick);
    }
    // The talking clears in the silence and comes back with the burst.
    EXPECT_EQ(starts.size(), 2u);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_LT(stops[0], 40);
    EXPECT_LE(stops[1], lastArrival + config.targetDelayFrames) << "the end was heard late";
    // Of the burst only the target delay played: the rest was late, none lost.
    EXPECT_EQ(receiver.statistics(5), (VoiceReceiver::Statistics{std::int64_t(packets.size()), 0, 29}));
}

// Packets a frame to three late, a third of them, in order, as an ordinary
// Wi-Fi path brings them: the listener plays what arrives, whatever the
// frame length, and hears the talker on without a break.
TEST(VoiceReceiverTest, OrdinaryJitterCostsTheListenerNoPacket)
{
    for (const int frameMs : {20, 40}) {
        SCOPED_TRACE(std::to_string(frameMs) + " ms frames");
        const std::vector<VoicePacket> packets = talk(5, 440, 48000, frameMs, 20);
        const int ticksPerFrame = frameMs / 20;
        ASSERT_EQ(int(packets.size()), 1000 / ticksPerFrame + 1);
        VoiceReceiver receiver(48000, 1);
        std::mt19937 random(11);
        std::multimap<int, std::size_t> arrivals;
        int previous = 0;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const int late = random() % 100 < 30 ? 1 + int(random() % 3) : 0;
            previous = std::max(previous, (int(i) + late) * ticksPerFrame);
            arrivals.emplace(previous, i);
        }
        int starts = 0;
        int stops = 0;
        std::vector<std::int16_t> heard;
        for (int tick = 0; !arrivals.empty() || receiver.isBusy(); ++tick) {
            ASSERT_LT(tick, 2000);
            for (auto it = arrivals.begin(); it != arrivals.end() && it->first == tick; it = arrivals.erase(it))
                receiver.receive(packets[it->second]);
            const auto t = receiver.tick(960);
            starts += int(t.started.size());
            stops += int(t.stopped.size());
            heard.insert(heard.end(), t.mix.playback.begin(), t.mix.playback.end());
        }
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(stops, 1);
        const VoiceReceiver::Statistics s = receiver.statistics(5);
        EXPECT_EQ(s.received, std::int64_t(packets.size()));
        EXPECT_EQ(s.lost, 0);
        EXPECT_LE(s.late, std::int64_t(packets.size()) / 200) << "packets dropped unplayed";
        EXPECT_GT(tone::powerShareAt(tone::channel(heard, 1, 0), 440, 48000), 0.9);
    }
}

namespace {

// A talker in spurts, as people talk (1-2 s of voice, 1.5-3 s of silence), the
// first `jittery` of them over a path that holds 30 % of the packets 20-60 ms
// and the rest over a calm one, heard by a receiver ticked as the voice engine
// ticks it: every tickMs while it has voice, and from tickMs after a packet
// wakes it. Returns, per spurt, the time from sending its first packet to the
// tick that began to play it.
std::vector<double> spurtStarts(int tickMs, int jittery, int calm)
{
    const std::vector<VoicePacket> voice = talk(5, 440, 48000, 20, 2);
    std::mt19937 random(1);
    auto between = [&](int low, int high) { return low + int(random() % unsigned(high - low + 1)); };
    struct Arrival
    {
        int atMs;
        int spurt;
        VoicePacket packet;
    };
    std::vector<Arrival> arrivals;
    std::vector<int> sentAt;
    int now = 1000;
    for (int spurt = 0; spurt < jittery + calm; ++spurt) {
        now += between(1500, 3000);
        sentAt.push_back(now);
        const int frames = between(50, 100);
        for (int i = 0; i < frames; ++i) {
            VoicePacket p = voice[std::size_t(i)];
            p.streamId = std::uint32_t(spurt + 1);
            p.endOfStream = i == frames - 1;
            const int held = spurt < jittery && random() % 100 < 30 ? between(20, 60) : 0;
            arrivals.push_back({now + 20 * i + 1 + held, spurt, p});
        }
        now += 20 * frames;
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival &a, const Arrival &b) { return a.atMs < b.atMs; });

    VoiceReceiver receiver(48000, 1);
    std::vector<double> starts(sentAt.size(), -1);
    int heardSpurt = -1; // the latest spurt a packet of which came
    auto next = arrivals.begin();
    int tickAt = -1;     // the next tick, or none while the receiver is idle
    while (next != arrivals.end() || tickAt >= 0) {
        if (tickAt < 0 || (next != arrivals.end() && next->atMs <= tickAt)) {
            if (tickAt < 0)
                tickAt = next->atMs + tickMs;
            heardSpurt = std::max(heardSpurt, next->spurt);
            receiver.receive(next->packet);
            ++next;
            continue;
        }
        const auto t = receiver.tick(48 * tickMs);
        if (!t.started.empty() && heardSpurt >= 0 && starts[std::size_t(heardSpurt)] < 0)
            starts[std::size_t(heardSpurt)] = tickAt - sentAt[std::size_t(heardSpurt)];
        tickAt = receiver.isBusy() ? tickAt + tickMs : -1;
    }
    return starts;
}

// Of the spurts from `from` up to `to` (-1: the last).
double meanOf(const std::vector<double> &starts, int from, int to = -1)
{
    const auto end = to < 0 ? starts.end() : starts.begin() + to;
    double sum = 0;
    for (auto it = starts.begin() + from; it != end; ++it)
        sum += *it;
    return sum / double(end - starts.begin() - from);
}

std::string list(const std::vector<double> &values)
{
    std::string text;
    for (const double v : values)
        text += std::to_string(int(v)) + " ";
    return text;
}

} // namespace

// The voice engine ticks every 10 ms, so the receiver pulls a filling stream
// twice a frame and a playing one once. Either way, over 30 jittery spurts and
// once the path is calm after them, the talk starts as soon as when the
// receiver is ticked once a frame, and a few seconds of calm talk later as soon
// as on a path that was never jittery.
TEST(VoiceReceiverTest, TalkAfterJitterStartsAsSoonAsOnACalmPathWithTheEnginesTick)
{
    constexpr int kJittery = 30;
    constexpr int kCalm = 60;
    const auto oneAFrame = spurtStarts(20, kJittery, kCalm);
    const auto engine = spurtStarts(10, kJittery, kCalm);
    const auto neverJittery = spurtStarts(10, 0, kCalm);
    for (const auto *starts : {&oneAFrame, &engine, &neverJittery})
        ASSERT_TRUE(std::find(starts->begin(), starts->end(), -1.0) == starts->end()) << "a spurt never played";
    for (const auto &[from, to] : {std::pair{0, kJittery}, std::pair{kJittery, -1}}) {
        EXPECT_LE(meanOf(engine, from, to), meanOf(oneAFrame, from, to) + 10)
            << "ms from sending to the start of each spurt from the " << from << "th; 10 ms ticks: " << list(engine)
            << "; one tick a frame: " << list(oneAFrame);
    }
    EXPECT_LE(meanOf(engine, kJittery), meanOf(neverJittery, 0) + 10)
        << "ms from sending to the start of each spurt; after jitter: " << list(engine)
        << "; never jittery: " << list(neverJittery);
}
