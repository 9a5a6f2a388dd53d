#include "JitterBufferD0155fc.h"

#include <algorithm>
#include <utility>

namespace earlier::d0155fc {

void JitterBuffer::reset()
{
    m_state = State::Idle;
    m_packets.clear();
    m_nextSequence = 0;
    m_missingTicks = 0;
    m_delayShortfall = 0;
    m_dry = false;
    m_resuming = false;
    m_stallDelay = 0;
    m_endedDry = false;
    m_catchingUp = false;
    m_backlogFrames = 0;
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

void JitterBuffer::noteLatePackets(int count)
{
    m_calmFrames = 0;
    if (!m_config.adaptive)
        return;
    const int raise = std::clamp(m_config.maxAdaptiveDelayFrames - m_targetDelay, 0, count);
    m_targetDelay += raise;
    m_delayShortfall += raise;
}

bool JitterBuffer::notePlayedFrame()
{
    if (!m_config.adaptive || m_targetDelay <= m_config.targetDelayFrames)
        return false;
    if (++m_calmFrames < m_config.calmFramesBeforeLowering)
        return false;
    m_calmFrames = 0;
    --m_targetDelay;
    // The stream playing keeps its delay, but for what a stall added; the next one starts with less.
    m_delayShortfall = std::max(0, m_delayShortfall - 1);
    return true;
}

void JitterBuffer::startResuming()
{
    m_state = State::Filling;
    m_resuming = true;
    m_missingTicks = 0;
    m_targetBeforeStall = m_targetDelay;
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
    if (m_endedDry && streamId == m_streamId) {
        if (sequence < m_dryFrom) {
            noteLatePackets();
            return PushResult::Late;
        }
        // The stall outlasted the silence that ends a stream; the talker is still talking.
        m_endedDry = false;
        startResuming();
        m_catchingUp = true;
        m_backlogFrames = 0;
    } else if (m_state == State::Idle || streamId != m_streamId) {
        reset();
        m_state = State::Filling;
        m_streamId = streamId;
        m_hasStream = true;
        m_streamFinished = false;
    }
    if (m_state == State::Playing && sequence < m_nextSequence) {
        // Playback went on past it to newer frames: a straggler.
        if (!m_dry || sequence < m_dryFrom) {
            noteLatePackets();
            return PushResult::Late;
        }
        // Playback ran dry waiting for it while the talker fell behind: follow
        // the talker again, or every packet after it would be late as well.
        startResuming();
        m_lateBelow = m_nextSequence;
    } else if (m_resuming && sequence < m_dryFrom) {
        noteLatePackets();
        return PushResult::Late;
    } else if (m_state == State::Filling && !m_resuming && sequence < m_nextSequence) {
        // Played or passed over before the talker skipped ahead.
        noteLatePackets();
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
    if (m_catchingUp)
        ++m_backlogFrames;
    else if (m_resuming && sequence < m_lateBelow)
        noteLatePackets(); // its frame was concealed already
    while (int(m_packets.size()) > std::max(1, m_config.maxFrames)) {
        m_packets.erase(m_packets.begin());
        if (m_resuming)
            ++m_lateUnreported; // a stall longer than the buffer: dropped for having come late
        if (m_state == State::Playing)
            m_nextSequence = m_packets.begin()->first;
    }
    return PushResult::Accepted;
}

JitterBuffer::Output JitterBuffer::pull()
{
    Output out;
    out.lateFrames = std::exchange(m_lateUnreported, 0);
    if (m_state == State::Idle)
        return out;
    if (m_state == State::Filling) {
        if (m_catchingUp && !m_packets.empty()) {
            // The newest packet is the talker's present; the delay's worth up to it is in time.
            m_catchingUp = false;
            const std::uint64_t present = m_packets.rbegin()->first + 1;
            m_lateBelow = present - std::min<std::uint64_t>(present, std::uint64_t(std::max(1, m_targetDelay)));
            const auto inTime = std::distance(m_packets.lower_bound(m_lateBelow), m_packets.end());
            if (m_backlogFrames > inTime)
                noteLatePackets(m_backlogFrames - int(inTime));
        }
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
            m_stallDelay = std::min(m_stallDelay + std::max(0, m_targetDelay - m_targetBeforeStall),
                                    m_targetDelay - m_config.targetDelayFrames);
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
                m_state = State::Filling;
                m_missingTicks = m_config.endAfterMissingFrames;
            }
            return out;
        }
        if (lowered && m_stallDelay > 0) {
            // Skip a frame while later ones wait, so that a stall does not leave
            // the listener behind for the rest of the stream.
            --m_stallDelay;
            const auto next = m_packets.find(m_nextSequence);
            if (m_packets.upper_bound(m_nextSequence) != m_packets.end()
                && (next == m_packets.end() || !next->second.endOfStream)) {
                if (next != m_packets.end())
                    m_packets.erase(next);
                ++m_nextSequence;
            }
        }
        return out;
    }
    if (m_packets.empty() && ++m_missingTicks >= m_config.endAfterMissingFrames) {
        const std::uint64_t takeUpFrom = m_dry ? m_dryFrom : m_nextSequence - 1;
        reset();
        // Ended for want of audio only: the talker may just have fallen further behind.
        m_endedDry = true;
        m_dryFrom = takeUpFrom;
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

} // namespace earlier::d0155fc
