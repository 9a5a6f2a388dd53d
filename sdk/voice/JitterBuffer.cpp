#include "voice/JitterBuffer.h"

#include <algorithm>

namespace voice {

void JitterBuffer::reset()
{
    m_state = State::Idle;
    m_packets.clear();
    m_nextSequence = 0;
    m_missingTicks = 0;
    m_delayShortfall = 0;
    m_dry = false;
    m_resuming = false;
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
}

void JitterBuffer::noteLatePacket()
{
    m_calmFrames = 0;
    if (m_config.adaptive && m_targetDelay < m_config.maxAdaptiveDelayFrames) {
        ++m_targetDelay;
        ++m_delayShortfall;
    }
}

void JitterBuffer::notePlayedFrame()
{
    if (!m_config.adaptive || m_targetDelay <= m_config.targetDelayFrames)
        return;
    if (++m_calmFrames < m_config.calmFramesBeforeLowering)
        return;
    m_calmFrames = 0;
    --m_targetDelay;
    // The stream playing keeps its delay; the next one starts with less.
    m_delayShortfall = std::max(0, m_delayShortfall - 1);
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
    }
    if (m_state == State::Playing && sequence < m_nextSequence) {
        // Playback went on past it to newer frames: a straggler.
        if (!m_dry || sequence < m_dryFrom) {
            noteLatePacket();
            return PushResult::Late;
        }
        // Playback ran dry waiting for it while the talker fell behind: follow
        // the talker again, or every packet after it would be late as well.
        m_state = State::Filling;
        m_resuming = true;
        m_lateBelow = m_nextSequence;
        m_missingTicks = 0;
    } else if (m_resuming && sequence < m_dryFrom) {
        noteLatePacket();
        return PushResult::Late;
    }
    if (m_state == State::Playing && sequence >= m_nextSequence + std::uint64_t(m_config.maxFrames)) {
        // Far ahead of playback (the sender restarted or skipped): follow it.
        m_packets.clear();
        m_state = State::Filling;
        m_missingTicks = 0;
        m_delayShortfall = 0;
    }
    if (!m_packets.try_emplace(sequence, Entry{payload, frameSamples, endOfStream}).second)
        return PushResult::Duplicate;
    m_dry = false;
    if (m_resuming && sequence < m_lateBelow)
        noteLatePacket(); // its frame was concealed already
    while (int(m_packets.size()) > std::max(1, m_config.maxFrames)) {
        m_packets.erase(m_packets.begin());
        if (m_state == State::Playing)
            m_nextSequence = m_packets.begin()->first;
    }
    return PushResult::Accepted;
}

JitterBuffer::Output JitterBuffer::pull()
{
    Output out;
    if (m_state == State::Idle)
        return out;
    if (m_state == State::Filling) {
        const bool ends = !m_packets.empty() && std::prev(m_packets.end())->second.endOfStream;
        const bool full = int(m_packets.size()) >= m_targetDelay;
        // A talker who sends less than the target delay is still heard.
        const bool waited = m_missingTicks >= m_targetDelay;
        if (m_packets.empty() || !(full || ends || waited)) {
            if (++m_missingTicks >= m_config.endAfterMissingFrames && m_packets.empty()) {
                reset();
                out.outcome = Outcome::EndOfStream;
            } else if (m_resuming) {
                // The stream is still going: keep concealing while the delay builds up again.
                out.outcome = Outcome::Loss;
                out.frameSamples = m_lastFrameSamples;
            }
            return out;
        }
        m_state = State::Playing;
        if (m_resuming) {
            // What came late beyond the target delay is dropped, so that stall
            // after stall cannot pile up delay.
            while (int(m_packets.size()) > std::max(1, m_targetDelay) && m_packets.begin()->first < m_lateBelow) {
                m_packets.erase(m_packets.begin());
                ++out.lateFrames;
            }
            m_resuming = false;
            m_delayShortfall = 0;
        }
        m_nextSequence = m_packets.begin()->first;
        m_missingTicks = 0;
    }
    auto it = m_packets.find(m_nextSequence);
    if (it == m_packets.end() && m_delayShortfall > 0) {
        // Wait a frame for it, which adds the frame of delay the stream lacks.
        --m_delayShortfall;
        ++m_missingTicks;
        out.outcome = Outcome::Loss;
        out.frameSamples = m_lastFrameSamples;
        return out;
    }
    ++m_nextSequence;
    if (it != m_packets.end()) {
        m_missingTicks = 0;
        m_dry = false;
        notePlayedFrame();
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
                m_state = State::Filling;
                m_missingTicks = m_config.endAfterMissingFrames;
            }
        }
        return out;
    }
    if (m_packets.empty() && ++m_missingTicks >= m_config.endAfterMissingFrames) {
        reset();
        out.outcome = Outcome::EndOfStream;
        return out;
    }
    if (m_packets.empty() && !m_dry) {
        m_dry = true;
        m_dryFrom = m_nextSequence - 1;
    }
    out.outcome = Outcome::Loss;
    out.frameSamples = m_lastFrameSamples;
    return out;
}

} // namespace voice
