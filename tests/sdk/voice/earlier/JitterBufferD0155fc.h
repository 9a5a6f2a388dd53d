// The voice jitter buffer as it was at commit d0155fc, kept unchanged but for its
// namespace so that traces can measure the present one against it in one run.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>

namespace earlier::d0155fc {

// Orders one talker's voice packets by sequence number and releases one
// frame per playback tick after a target delay, reporting gaps as losses.
// When playback runs dry and the talker's packets then come after their time
// (a stall fell behind the listener), it takes the stream up again from them
// instead of dropping the rest of it, even when the stall was long enough to
// end the stream. Adaptive, the delay such a stall added comes down again
// during the stream as the delay is lowered.
class JitterBuffer
{
public:
    struct Config
    {
        int targetDelayFrames = 2;   // frames held before playback starts; the least delay
        int maxFrames = 50;          // more buffered than this drops the oldest
        int endAfterMissingFrames = 25; // ticks without audio that end the stream
        // Adaptive: a late packet raises the delay a frame, up to maxAdaptiveDelayFrames;
        // calmFramesBeforeLowering frames played without one lower it a frame again,
        // and a stream still holding delay that a stall added skips a frame with it.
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

    JitterBuffer() = default;
    explicit JitterBuffer(Config config) : m_config(config), m_targetDelay(config.targetDelayFrames) {}

    enum class PushResult {
        Accepted,
        Late,      // its time was already played, or its stream is over
        Duplicate, // the same frame is already waiting
        Invalid,   // no frame length
    };

    // A packet of this talker. A higher stream id starts over; packets already
    // played, duplicates and packets of a finished or older stream are dropped.
    // Packets of frames concealed while playback ran dry are taken up again,
    // also after the stream ended for want of them: the stream fills to the
    // target delay and plays on from them.
    PushResult push(std::uint32_t streamId, std::uint32_t sequence, const QByteArray &payload, int frameSamples,
                    bool endOfStream = false);
    // One playback tick.
    Output pull();
    void reset();
    // Takes effect at once; the adaptive delay reached so far stays within the new bounds.
    void setConfig(const Config &config);
    const Config &config() const { return m_config; }
    // Frames held before a stream starts playing: the adaptive delay when adaptive.
    int targetDelayFrames() const { return m_targetDelay; }

    bool isTalking() const { return m_state != State::Idle; }
    int bufferedFrames() const { return int(m_packets.size()); }

private:
    void noteLatePackets(int count = 1);
    // True when it lowered the adaptive delay.
    bool notePlayedFrame();
    void startResuming();

    enum class State { Idle, Filling, Playing };
    struct Entry
    {
        QByteArray payload;
        int frameSamples = 0;
        bool endOfStream = false;
    };

    Config m_config;
    State m_state = State::Idle;
    std::uint32_t m_streamId = 0;
    bool m_hasStream = false;
    bool m_streamFinished = false; // the end-of-stream packet of m_streamId was played
    std::uint64_t m_nextSequence = 0;
    int m_lastFrameSamples = 0;
    int m_missingTicks = 0;
    // Kept across streams: a talker's network does not change between sentences.
    int m_targetDelay = 2;
    int m_calmFrames = 0;
    // Frames the stream playing now is still short of m_targetDelay; made up by
    // waiting at the next missing frame instead of skipping it.
    int m_delayShortfall = 0;
    // Playback ran out of frames at m_dryFrom and has concealed since, nothing
    // newer arriving: packets from m_dryFrom on are the talker fallen behind, not stragglers.
    bool m_dry = false;
    std::uint64_t m_dryFrom = 0;
    // Filling again after the talker fell behind; frames below m_lateBelow had
    // already been concealed when they came.
    bool m_resuming = false;
    std::uint64_t m_lateBelow = 0;
    // Adaptive delay before the stall being taken up; what it rose by since is
    // the stall's, which the stream sheds a frame at a time as the delay is lowered.
    int m_targetBeforeStall = 2;
    int m_stallDelay = 0;
    // m_streamId ended for want of audio: its packets from m_dryFrom on are the
    // talker fallen further behind than the silence that ends a stream.
    bool m_endedDry = false;
    // Taking up such a stream: the clock that concealed the stall is gone, so
    // the packets that come before the next tick (the burst) stand for it, the
    // newest being the talker's present.
    bool m_catchingUp = false;
    int m_backlogFrames = 0;
    // Dropped unplayed while resuming, for the next tick's lateFrames.
    int m_lateUnreported = 0;
    std::map<std::uint64_t, Entry> m_packets;
};

} // namespace earlier::d0155fc
