#pragma once

#include "voice/AudioResampler.h"
#include "voice/JitterBuffer.h"
#include "voice/OpusVoiceDecoder.h"
#include "voice/VoiceMixer.h"
#include "voice/VoicePacket.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace voice {

// The playback side of voice: one jitter buffer and decoder per talking user,
// each user's audio brought to the mixer's rate and channels, and one mix per
// playback tick.
class VoiceReceiver
{
public:
    // What arrived from one talker: packets taken, packets missing from the
    // sequence (a late one that fills its gap counts as late instead) and packets
    // dropped unplayed for coming after their time was played.
    struct Statistics
    {
        std::int64_t received = 0;
        std::int64_t lost = 0;
        std::int64_t late = 0;
        bool operator==(const Statistics &) const = default;
    };
    struct Tick
    {
        VoiceMixer::Result mix;
        std::vector<std::int32_t> started; // users who began talking in this tick
        std::vector<std::int32_t> stopped; // users whose stream ended in this tick
    };

    VoiceReceiver(int sampleRate, int channels, JitterBuffer::Config config = {});

    int sampleRate() const { return m_sampleRate; }
    VoiceMixer &mixer() { return m_mixer; }
    const VoiceMixer &mixer() const { return m_mixer; }

    // A voice packet forwarded by the server (already parsed and its token
    // checked); false when it names no sender or is a keepalive.
    bool receive(const VoicePacket &packet);
    // The next frameCount frames of every talking user, mixed.
    Tick tick(int frameCount);
    // A user's jitter delays, for the stream playing now and those to come.
    void setUserDelays(std::int32_t userId, const JitterBuffer::Delays &delays);
    // What the user's jitter buffer holds to now; the receiver's own while never heard.
    JitterBuffer::Config jitterConfig(std::int32_t userId) const;
    // Drops a user's buffers and mixer settings (the user left).
    void forgetUser(std::int32_t userId);
    std::vector<std::int32_t> talkingUsers() const;
    // Zeros for a user never heard (or forgotten).
    Statistics statistics(std::int32_t userId) const;
    // True while some talker still has audio to play or has not finished.
    bool isBusy() const;

private:
    struct Talker
    {
        explicit Talker(const JitterBuffer::Config &config, int rate, int channels)
            : buffer(config), resampler(rate, channels) {}
        JitterBuffer buffer;
        std::unique_ptr<OpusVoiceDecoder> decoder;
        AudioResampler resampler;
        std::vector<std::int16_t> pending; // decoded, in the mixer's format
        bool talking = false;
        Statistics statistics;
        // The newest packet of the stream being counted.
        bool counting = false;
        std::uint32_t streamId = 0;
        std::uint32_t highestSequence = 0;
        // The frame length of the stream, which the delays are counted in.
        int frameSamples = 0;
        int frameRate = 0;
        // The part of a talker's sample the listener's ticks have gone past,
        // in samples at the mixer's rate times the talker's.
        std::int64_t elapsedRemainder = 0;
    };
    void applyDelays(std::int32_t userId, Talker &talker);
    static void count(Talker &talker, const VoicePacket &packet, JitterBuffer::PushResult result);

    // Pulls and decodes until pending holds frameCount frames or the buffer
    // has nothing more for now; false when the stream ended.
    bool fill(Talker &talker, int frameCount);

    int m_sampleRate;
    int m_channels;
    JitterBuffer::Config m_config;
    VoiceMixer m_mixer;
    std::map<std::int32_t, Talker> m_talkers;
    std::map<std::int32_t, JitterBuffer::Delays> m_delays;
};

} // namespace voice
