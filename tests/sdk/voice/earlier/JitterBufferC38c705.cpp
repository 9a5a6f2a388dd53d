#include "JitterBufferC38c705.h"

#include <climits>
#include <utility>

namespace earlier::c38c705 {

void JitterBuffer::reset()
{
    m_state = State::Idle;
    m_packets.clear();
    m_nextSequence = 0;
    m_clock = 0;
    m_newest = 0;
    m_missingTicks = 0;
    m_delayShortfall = 0;
    m_stallDelay = 0;
    m_excessTicks = 0;
    m_excessSeenUpTo = 0;
}

namespace {

int framesCovering(int ms, int frameSamples, int sampleRate)
{
    if (ms <= 0 || frameSamples <= 0 || sampleRate <= 0)
        return 0;
    const std::int64_t perFrame = std::int64_t(frameSamples) * 1000;
    const std::int64_t frames = (std::int64_t(ms) * sampleRate + perFrame - 1) / perFrame;
    return int(std::min<std::int64_t>(frames, 10000));
}

} // namespace

JitterBuffer::Config JitterBuffer::withDelays(const Config &base, const Delays &delays, int frameSamples,
                                              int sampleRate)
{
    Config c = base;
    c.targetDelayFrames = std::max(base.targetDelayFrames, framesCovering(delays.fixedMs, frameSamples, sampleRate));
    c.adaptive = delays.adaptive;
    c.maxAdaptiveDelayFrames = delays.adaptive
        ? std::max(c.targetDelayFrames, framesCovering(delays.maxAdaptiveMs, frameSamples, sampleRate))
        : 0;
    // Room for the whole delay plus as much again arriving in a burst.
    c.maxFrames = std::max(base.maxFrames, 2 * std::max(c.targetDelayFrames, c.maxAdaptiveDelayFrames));
    if (delays.adaptive)
        c.calmFramesBeforeLowering = std::max(1, framesCovering(kCalmMsBeforeLowering, frameSamples, sampleRate));
    return c;
}

void JitterBuffer::setConfig(const Config &config)
{
    m_config = config;
    const int ceiling = config.adaptive ? std::max(config.targetDelayFrames, config.maxAdaptiveDelayFrames)
                                        : config.targetDelayFrames;
    m_targetDelay = std::clamp(m_targetDelay, config.targetDelayFrames, ceiling);
    m_delayShortfall = std::min(m_delayShortfall, m_targetDelay - config.targetDelayFrames);
    m_stallDelay = std::min(m_stallDelay, m_targetDelay - config.targetDelayFrames);
}

int JitterBuffer::raiseDelay(int count)
{
    m_calmFrames = 0;
    if (!m_config.adaptive)
        return 0;
    const int raise = std::clamp(m_config.maxAdaptiveDelayFrames - m_targetDelay, 0, count);
    m_targetDelay += raise;
    return raise;
}

void JitterBuffer::noteLatePacket()
{
    // The stream playing makes the new delay up at its next missing frame.
    m_delayShortfall += raiseDelay(1);
}

bool JitterBuffer::notePlayedFrame()
{
    if (!m_config.adaptive || m_targetDelay <= m_config.targetDelayFrames)
        return false;
    if (++m_calmFrames < m_config.calmFramesBeforeLowering)
        return false;
    m_calmFrames = 0;
    --m_targetDelay;
    m_delayShortfall = std::max(0, m_delayShortfall - 1);
    return true;
}

void JitterBuffer::advance()
{
    ++m_nextSequence;
    m_clock = std::max(m_clock, m_nextSequence);
}

JitterBuffer::PushResult JitterBuffer::push(std::uint32_t streamId, std::uint32_t sequence, const QByteArray &payload,
                                             int frameSamples, bool endOfStream)
{
    if (frameSamples <= 0)
        return PushResult::Invalid;
    if (m_hasStream) {
        // Stream ids only grow (wrapping): a lower one is a straggler of an older stream.
        const auto age = std::int32_t(streamId - m_streamId);
        if (age < 0 || (age == 0 && m_streamFinished))
            return PushResult::Late;
    }
    if (m_state == State::Idle || streamId != m_streamId) {
        reset();
        m_state = State::Filling;
        m_streamId = streamId;
        m_hasStream = true;
        m_streamFinished = false;
        m_newest = sequence;
    } else if (m_state == State::Playing && sequence >= m_nextSequence) {
        if (sequence > m_newest + std::uint64_t(std::max(1, m_config.maxFrames)) || endedForWantOfAudio()) {
            // Further ahead than the buffer holds (the sender restarted or
            // skipped), or the talker back after a pause: start again from it.
            m_packets.clear();
            m_state = State::Filling;
            m_missingTicks = 0;
            m_delayShortfall = 0;
            m_excessTicks = 0;
        }
    } else if (sequence < (m_state == State::Playing ? m_nextSequence : m_clock)) {
        // Its tick has gone by. Played, or something newer came first: a straggler.
        if (m_state != State::Playing || sequence <= m_newest) {
            noteLatePacket();
            return PushResult::Late;
        }
        // Playback ran dry waiting for it, and nothing newer came: the talker
        // fell behind. Follow it, or every packet after it would be late too.
        m_stallDelay += raiseDelay(int(std::min<std::uint64_t>(m_nextSequence - sequence, INT_MAX)));
        m_nextSequence = sequence;
    }
    if (!m_packets.try_emplace(sequence, Entry{payload, frameSamples, endOfStream}).second)
        return PushResult::Duplicate;
    m_newest = std::max(m_newest, std::uint64_t(sequence));
    if (m_state == State::Playing)
        m_missingTicks = 0;
    while (int(m_packets.size()) > std::max(1, m_config.maxFrames)) {
        m_packets.erase(m_packets.begin());
        ++m_lateUnreported;
        if (m_state == State::Playing)
            m_nextSequence = m_packets.begin()->first;
    }
    return PushResult::Accepted;
}

void JitterBuffer::dropExcess(Output &out)
{
    // One frame beyond the delay is room for a packet a tick later than the
    // delay covers: ordinary jitter costs no frame.
    const int held = int(m_packets.size());
    if (held <= m_targetDelay + 1) {
        m_excessTicks = 0;
        return;
    }
    // Frames that came after their tick have waited their while already.
    // Others, while the talker goes on: a burst that plays out on its own is kept.
    const bool cameLate = m_packets.begin()->first < m_clock;
    if (!cameLate) {
        if (m_newest > m_excessSeenUpTo) {
            m_excessSeenUpTo = m_newest;
            ++m_excessTicks;
        }
        if (m_excessTicks < m_config.dropExcessAfterFrames)
            return;
    }
    m_excessTicks = 0;
    if (cameLate)
        m_stallDelay += raiseDelay(held - m_targetDelay);
    while (int(m_packets.size()) > std::max(1, m_targetDelay)) {
        m_packets.erase(m_packets.begin());
        ++out.lateFrames;
    }
    m_nextSequence = m_packets.begin()->first;
    m_clock = std::max(m_clock, m_nextSequence);
}

JitterBuffer::Output JitterBuffer::pull()
{
    Output out;
    out.lateFrames = std::exchange(m_lateUnreported, 0);
    if (m_state == State::Idle)
        return out;
    if (m_state == State::Filling) {
        const bool ends = !m_packets.empty() && std::prev(m_packets.end())->second.endOfStream;
        const bool full = int(m_packets.size()) >= m_targetDelay;
        // A talker who sends less than the target delay is still heard.
        const bool waited = m_missingTicks >= m_targetDelay;
        if (m_packets.empty() || !(full || ends || waited)) {
            if (++m_missingTicks >= endAfter() && m_packets.empty()) {
                reset();
                out.outcome = Outcome::EndOfStream;
            }
            return out;
        }
        m_state = State::Playing;
        m_nextSequence = m_packets.begin()->first;
        m_clock = std::max(m_clock, m_nextSequence);
        m_missingTicks = 0;
    }
    dropExcess(out);
    ++m_clock;
    const auto it = m_packets.find(m_nextSequence);
    if (it == m_packets.end()) {
        if (m_packets.empty()) {
            m_missingTicks = std::min(m_missingTicks + 1, endAfter() + 1);
            if (m_missingTicks > endAfter()) {
                // Ended for want of audio. The clock goes on: the talker may
                // only have fallen behind, and take the stream up again.
                advance();
                return out;
            }
            if (m_missingTicks == endAfter()) {
                if (m_streamFinished)
                    reset();
                else
                    advance();
                out.outcome = Outcome::EndOfStream;
                return out;
            }
        }
        out.outcome = Outcome::Loss;
        out.frameSamples = m_lastFrameSamples;
        if (m_delayShortfall > 0) {
            // Wait a frame for it, which adds the frame of delay the stream lacks.
            --m_delayShortfall;
            return out;
        }
        advance();
        return out;
    }
    advance();
    m_missingTicks = 0;
    const bool lowered = notePlayedFrame();
    out.outcome = Outcome::Frame;
    out.payload = it->second.payload;
    out.frameSamples = m_lastFrameSamples = it->second.frameSamples;
    const bool last = it->second.endOfStream;
    m_packets.erase(it);
    if (last) {
        m_streamFinished = true;
        // The next tick reports the end; a payload-less last packet reports it now.
        if (out.payload.isEmpty()) {
            reset();
            out = Output{Outcome::EndOfStream, {}, 0, out.lateFrames};
        } else {
            m_packets.clear();
            m_missingTicks = endAfter() - 1;
        }
        return out;
    }
    if (lowered && m_stallDelay > 0) {
        // The delay came down a frame: so does what a stall added to the
        // stream's, skipping a frame while later ones wait.
        --m_stallDelay;
        const auto next = m_packets.find(m_nextSequence);
        if (m_packets.upper_bound(m_nextSequence) != m_packets.end()
            && (next == m_packets.end() || !next->second.endOfStream)) {
            if (next != m_packets.end()) {
                m_packets.erase(next);
                ++out.lateFrames;
            }
            advance();
        }
    }
    return out;
}

} // namespace earlier::c38c705
