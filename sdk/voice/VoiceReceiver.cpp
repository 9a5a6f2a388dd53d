/*
 * Turns incoming voice packets into mixed playback blocks, with separate state for each talker.
 * receive() prepares the decoder and the delays and pushes the packet into the talker's jitter
 * buffer. tick() later pulls from that buffer through fill(), cuts a block for each talker with
 * samples waiting and hands the blocks to the mixer. Both change the same talker map without a
 * lock, so the caller must not let them overlap.
 */
#include "voice/VoiceReceiver.h"

#include <algorithm>

namespace voice {

VoiceReceiver::VoiceReceiver(int sampleRate, int channels, JitterBuffer::Config config)
    : m_sampleRate(sampleRate), m_channels(std::clamp(channels, 1, 2)), m_config(config), m_mixer(m_channels)
{
}

bool VoiceReceiver::receive(const VoicePacket &packet)
{
    if (packet.keepalive || packet.senderUserId <= 0)
        return false;
    // Builds a talker only for a new sender; a known one keeps its buffer and statistics.
    auto it = m_talkers.try_emplace(packet.senderUserId, m_config, m_sampleRate, m_channels).first;
    Talker &talker = it->second;
    // A decoder is tied to one rate and channel count, so a change in either replaces it. If none
    // can be created, the packet is refused and the next one tries again.
    if (!talker.decoder || talker.decoder->sampleRate() != int(packet.sampleRate)
        || talker.decoder->channels() != packet.channels) {
        talker.decoder = OpusVoiceDecoder::create(int(packet.sampleRate), packet.channels);
        if (!talker.decoder)
            return false;
    }
    // withDelays() takes the frame length and rate, so the config is worked out again when either
    // changes.
    if (talker.frameSamples != packet.frameSamples || talker.frameRate != int(packet.sampleRate)) {
        talker.frameSamples = packet.frameSamples;
        talker.frameRate = int(packet.sampleRate);
        applyDelays(packet.senderUserId, talker);
    }
    const JitterBuffer::PushResult result =
        talker.buffer.push(packet.streamId, packet.sequence, packet.payload, packet.frameSamples, packet.endOfStream);
    count(talker, packet, result);
    return true;
}

void VoiceReceiver::applyDelays(std::int32_t userId, Talker &talker)
{
    const auto delays = m_delays.find(userId);
    // Until a packet has given the frame length and rate, the delays just wait in m_delays;
    // receive() applies them later.
    if (delays == m_delays.end() || talker.frameSamples <= 0 || talker.frameRate <= 0)
        return;
    const JitterBuffer::Config config =
        JitterBuffer::withDelays(m_config, delays->second, talker.frameSamples, talker.frameRate);
    if (!(config == talker.buffer.config()))
        talker.buffer.setConfig(config);
}

void VoiceReceiver::setUserDelays(std::int32_t userId, const JitterBuffer::Delays &delays)
{
    m_delays[userId] = delays;
    if (const auto it = m_talkers.find(userId); it != m_talkers.end())
        applyDelays(userId, it->second);
}

JitterBuffer::Config VoiceReceiver::jitterConfig(std::int32_t userId) const
{
    const auto it = m_talkers.find(userId);
    return it == m_talkers.end() ? m_config : it->second.buffer.config();
}

void VoiceReceiver::count(Talker &talker, const VoicePacket &packet, JitterBuffer::PushResult result)
{
    Statistics &s = talker.statistics;
    // A repeated or invalid packet changes no counter, not even received.
    if (result == JitterBuffer::PushResult::Duplicate || result == JitterBuffer::PushResult::Invalid)
        return;
    ++s.received;
    const bool sameStream = talker.counting && packet.streamId == talker.streamId;
    if (result == JitterBuffer::PushResult::Late) {
        ++s.late;
        // It was counted lost when the packets after it came.
        if (sameStream && packet.sequence < talker.highestSequence && s.lost > 0)
            --s.lost;
        return;
    }
    // The first packet of a stream sets the starting point, so a gap before it is not counted as
    // loss.
    if (!sameStream) {
        talker.counting = true;
        talker.streamId = packet.streamId;
        talker.highestSequence = packet.sequence;
    } else if (packet.sequence > talker.highestSequence) {
        // Every number skipped counts as lost for now: 9 after 5 adds 3, and if 7 still arrives it
        // takes one back.
        s.lost += std::int64_t(packet.sequence - talker.highestSequence - 1);
        talker.highestSequence = packet.sequence;
    } else if (s.lost > 0) {
        --s.lost; // came out of order, in time to fill its gap
    }
}

VoiceReceiver::Statistics VoiceReceiver::statistics(std::int32_t userId) const
{
    const auto it = m_talkers.find(userId);
    return it == m_talkers.end() ? Statistics{} : it->second.statistics;
}

bool VoiceReceiver::isBusy() const
{
    for (const auto &[userId, talker] : m_talkers)
        if (talker.talking || !talker.pending.empty() || talker.buffer.isTalking())
            return true;
    return false;
}

// Decodes until a whole block is waiting. False means that the stream has ended; true means only
// that it has not, and pending may still be short.
bool VoiceReceiver::fill(Talker &talker, int frameCount)
{
    const std::size_t wanted = std::size_t(frameCount) * std::size_t(m_channels);
    while (talker.pending.size() < wanted) {
        const JitterBuffer::Output out = talker.buffer.pull();
        talker.statistics.late += out.lateFrames;
        if (out.outcome == JitterBuffer::Outcome::EndOfStream)
            return false;
        // Nothing can be decoded now, so the tick goes on with what is there and the next one
        // tries again.
        if (out.outcome == JitterBuffer::Outcome::Idle || !talker.decoder)
            return true;
        const auto frame = talker.decoder->decode(out.payload, out.frameSamples);
        if (frame.samples.empty())
            return true;
        talker.resampler.process(frame.samples, talker.decoder->sampleRate(), talker.decoder->channels(),
                                 talker.pending);
    }
    return true;
}

VoiceReceiver::Tick VoiceReceiver::tick(int frameCount)
{
    Tick tick;
    frameCount = std::max(frameCount, 0);
    std::vector<VoiceMixer::UserFrame> frames;
    // The frames given to the mixer are views of these copies, so the copies must live until mix()
    // has run.
    std::vector<std::vector<std::int16_t>> blocks;
    blocks.reserve(m_talkers.size());
    for (auto &[userId, talker] : m_talkers) {
        // The buffer measures lateness in the talker's time, not in pulls:
        // the tick's length goes to it in the talker's samples.
        const std::int64_t scaled = std::int64_t(frameCount) * talker.frameRate + talker.elapsedRemainder;
        // The remainder is carried over so that rounding does not add up. With 100 frames at 44100
        // Hz and a talker at 48000, 4800000 / 44100 gives 108 and leaves 37200; the next tick then
        // gives 109.
        talker.buffer.elapse(int(scaled / std::max(m_sampleRate, 1)));
        talker.elapsedRemainder = scaled % std::max(m_sampleRate, 1);
        const bool going = fill(talker, frameCount);
        const std::size_t take = std::min(talker.pending.size(), std::size_t(frameCount) * std::size_t(m_channels));
        if (take > 0) {
            // A talker counts as started with the first samples played, not when the first packet
            // arrives.
            if (!talker.talking) {
                talker.talking = true;
                tick.started.push_back(userId);
            }
            blocks.emplace_back(talker.pending.begin(), talker.pending.begin() + std::ptrdiff_t(take));
            talker.pending.erase(talker.pending.begin(), talker.pending.begin() + std::ptrdiff_t(take));
            frames.push_back({userId, blocks.back(), m_channels});
        }
        // fill() reports the end only with less than a block waiting, so the last samples were
        // already taken above. A very short stream can therefore appear in both started and
        // stopped in one tick.
        if (!going) {
            talker.pending.clear();
            talker.resampler.reset();
            if (talker.talking) {
                talker.talking = false;
                tick.stopped.push_back(userId);
            }
        }
    }
    // Runs even when nobody talks, so each tick yields a block of the asked length, silent if need
    // be.
    tick.mix = m_mixer.mix(frameCount, frames);
    return tick;
}

void VoiceReceiver::forgetUser(std::int32_t userId)
{
    // User state lives in three places and all are cleared; a later packet starts a new talker
    // with the common config and default volume.
    m_talkers.erase(userId);
    m_delays.erase(userId);
    m_mixer.forgetUser(userId);
}

std::vector<std::int32_t> VoiceReceiver::talkingUsers() const
{
    std::vector<std::int32_t> users;
    for (const auto &[userId, talker] : m_talkers)
        if (talker.talking)
            users.push_back(userId);
    return users;
}

} // namespace voice
