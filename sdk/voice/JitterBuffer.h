#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <map>

namespace voice {

// Orders one talker's voice packets by sequence number and releases one
// frame per pull after a target delay, reporting gaps as losses.
// The delay follows the lateness the listener sees: the arrivals of each of
// the talker's frame periods, in the time the caller hands in (not in pulls),
// are measured against the earliest a packet of the talker has come lately,
// and the delay covers the rises of the lateness of the last eight seconds of
// talk but the latest half percent of what a long talk weighs, the older
// weighing less (a stall's backlog draining is one rise): steady jitter
// raises it, a lone spike does not, and it comes down within seconds of the
// jitter going. Fixed, it rises at most jitterAllowanceFrames
// above the fixed delay; adaptive, up to its ceiling. Two rules keep the
// delay whatever the network does. A packet whose tick was concealed while
// nothing newer had come is the talker fallen behind: playback goes back to
// it (adaptive, the delay rises by as much), also after the stream ended for
// want of audio. And more frames held than the delay and a frame of room, for
// a short while or because they came after their tick, are dropped, oldest
// first, down to the delay: a stall's backlog and a talker's fast clock are
// shed.
class JitterBuffer
{
public:
    struct Config
    {
        int targetDelayFrames = 2;   // frames held before playback starts; the least delay
        int maxFrames = 50;          // more buffered than this drops the oldest
        int endAfterMissingFrames = 25; // ticks without audio that end the stream
        // Frames held beyond the delay that came in time are dropped once they
        // have stayed for this many ticks of the talker going on: a talker's
        // clock running fast, a stream that starts with a burst.
        int dropExcessAfterFrames = 10;
        // Fixed: how far the jitter seen may raise the delay above targetDelayFrames
        // (120 ms of the usual 20 ms frames).
        int jitterAllowanceFrames = 6;
        // Adaptive: the jitter seen raises the delay up to maxAdaptiveDelayFrames,
        // and so does a stall the talker fell behind by; calmFramesBeforeLowering
        // frames played without another lower what a stall added a frame again,
        // and a stream still holding it skips a frame with it.
        bool adaptive = false;
        int maxAdaptiveDelayFrames = 0;
        int calmFramesBeforeLowering = 250;
        bool operator==(const Config &) const = default;
    };

    // A talker's delays as the application asks for them, in milliseconds.
    struct Delays
    {
        int fixedMs = 0;
        bool adaptive = false;
        int maxAdaptiveMs = 0;
        bool operator==(const Delays &) const = default;
    };
    static constexpr int kCalmMsBeforeLowering = 5000;
    // base with the delays counted in frames of frameSamples at sampleRate; a
    // fixed delay shorter than base's target keeps that target.
    static Config withDelays(const Config &base, const Delays &delays, int frameSamples, int sampleRate);

    enum class Outcome {
        Idle,        // no stream, or still filling up to the target delay
        Frame,       // payload holds the next frame
        Loss,        // the next frame is missing: conceal it
        EndOfStream, // the talker stopped; the buffer is empty again
    };

    struct Output
    {
        Outcome outcome = Outcome::Idle;
        QByteArray payload;
        int frameSamples = 0; // per channel, of the frame or of the concealed gap
        // Frames dropped unplayed at this tick for having come after their time.
        int lateFrames = 0;
    };

    JitterBuffer() : JitterBuffer(Config{}) {}
    explicit JitterBuffer(Config config);

    enum class PushResult {
        Accepted,
        Late,      // its time was already played, or its stream is over
        Duplicate, // the same frame is already waiting
        Invalid,   // no frame length
    };

    // A packet of this talker. A higher stream id starts over; packets already
    // played, duplicates and packets of a finished or older stream are dropped.
    // A packet of a frame concealed while nothing newer had come is taken up
    // again, also after the stream ended for want of it.
    PushResult push(std::uint32_t streamId, std::uint32_t sequence, const QByteArray &payload, int frameSamples,
                    bool endOfStream = false);
    // Time going by at the listener, in samples per channel at the talker's
    // rate; call it before each playback tick's pulls. Lateness is measured in
    // the talker's frame periods of this time, so it reads the same however
    // often the caller pulls (twice a frame while filling, once while playing,
    // or late and several at once).
    void elapse(int samples);
    // The next frame to play, or the wait while filling.
    Output pull();
    void reset();
    // Takes effect at once; the adaptive delay reached so far stays within the new bounds.
    void setConfig(const Config &config);
    const Config &config() const { return m_config; }
    // Frames held before a stream starts playing: the delay the jitter seen
    // asks for, or adaptive, what a stall raised it to, whichever is more.
    int targetDelayFrames() const { return std::max(m_targetDelay, m_jitterTarget); }

    bool isTalking() const { return m_state != State::Idle && !endedForWantOfAudio(); }
    int bufferedFrames() const { return int(m_packets.size()); }

private:
    enum class State { Idle, Filling, Playing };
    struct Entry
    {
        QByteArray payload;
        int frameSamples = 0;
        bool endOfStream = false;
        int lateness = 0; // frame periods after the earliest the talker's packets came lately
        std::uint64_t arrivedAt = 0; // frame period
    };

    // Adaptive: raises the delay by up to count frames; returns the rise.
    int raiseDelay(int count);
    int ceiling() const;
    // Measures a packet of the stream against the earliest one lately; returns its lateness.
    int noteArrival(std::uint64_t sequence);
    // At the end of a frame period: what arrived in it goes to the lateness seen.
    void notePeriod();
    void addLatenessSample(int lateness);
    // The delay the samples of the window ask for.
    void updateJitterTarget();
    void setJitterTarget(int frames);
    void resetArrivalBase();
    // True when it lowered the adaptive delay.
    bool notePlayedFrame();
    // Past the frame due.
    void advance();
    void dropExcess(Output &out);
    int endAfter() const { return std::max(1, m_config.endAfterMissingFrames); }
    bool endedForWantOfAudio() const { return m_state == State::Playing && m_missingTicks >= endAfter(); }

    Config m_config;
    State m_state = State::Idle;
    std::uint32_t m_streamId = 0;
    bool m_hasStream = false;
    bool m_streamFinished = false; // the end-of-stream packet of m_streamId was played
    // Playing: the frame due at the next tick. The clock goes on after the
    // stream ended for want of audio, while ticks come.
    std::uint64_t m_nextSequence = 0;
    // Where playback would be had it never gone back to a talker fallen
    // behind nor waited: a frame held below it came after its tick.
    std::uint64_t m_clock = 0;
    std::uint64_t m_newest = 0; // of the frames received in the stream
    int m_lastFrameSamples = 0;
    // Playing: ticks without a frame held.
    int m_missingTicks = 0;
    std::uint64_t m_fillingSince = 0; // the frame period the stream began to fill in
    // Kept across streams: a talker's network does not change between sentences.
    int m_targetDelay = 2;
    int m_calmFrames = 0;
    // Frames the stream playing now is still short of the delay; made up by
    // waiting at the next missing frame instead of skipping it, once a packet
    // came after its tick: a concealed frame costs more than a delay not needed yet.
    int m_delayShortfall = 0;
    bool m_strayLate = false;
    // What the talker falling behind added to the delay of the stream playing:
    // each lowering of the delay skips a frame of it. What late packets added
    // stays for the stream.
    int m_stallDelay = 0;
    // Ticks with newer frames while those held stayed beyond the delay and
    // its frame of room; m_excessSeenUpTo, the newest frame at the last of them.
    int m_excessTicks = 0;
    std::uint64_t m_excessSeenUpTo = 0;
    // Dropped at a push, for the next tick's lateFrames.
    int m_lateUnreported = 0;
    std::map<std::uint64_t, Entry> m_packets;

    // Lateness seen, kept across streams. Time is counted in the talker's
    // frame periods of what elapse() hands in; a packet's offset is the period
    // it came in less its sequence, measured against the least offset of the
    // last two windows of periods, so a talker's clock running fast or slow, or
    // a lasting rise of the path's delay, moves the base along.
    static constexpr int kLatenessBins = 64;
    std::uint64_t m_period = 0;
    int m_periodSamples = 0; // the talker's frame length
    std::int64_t m_sincePeriod = 0; // samples into the period
    bool m_hasBase = false;
    std::int64_t m_base = 0, m_previousBase = 0;
    std::uint64_t m_baseWindowEnds = 0;
    int m_arrivalLateness = -1; // the most of the packets come in this period
    int m_previousLateness = 0; // of the last period with arrivals
    // Periods in a row whose arrivals came later than the delay covers, and the least they came late by.
    int m_latePeriods = 0;
    int m_leastLateness = 0;
    // The samples of the last 400 frame periods (some eight seconds of talk), by period.
    struct Sample
    {
        std::uint64_t period = 0;
        std::uint8_t lateness = 0;
    };
    static constexpr int kLatenessPeriods = 400;
    Sample m_samples[kLatenessPeriods] = {};
    int m_nextSample = 0;
    int m_sampleCount = 0;
    // The delay the lateness seen asks for, within the mode's bounds.
    int m_jitterTarget = 0;
};

} // namespace voice
