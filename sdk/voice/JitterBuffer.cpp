#include "voice/JitterBuffer.h"

#include <algorithm>

namespace voice {

void JitterBuffer::reset()
{
    m_state = State::Idle;
    m_packets.clear();
    m_nextSequence = 0;
    m_missingTicks = 0;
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
    if (m_state == State::Playing && sequence < m_nextSequence)
        return PushResult::Late;
    if (m_state == State::Playing && sequence >= m_nextSequence + std::uint64_t(m_config.maxFrames)) {
        // Far ahead of playback (the sender restarted or skipped): follow it.
        m_packets.clear();
        m_state = State::Filling;
        m_missingTicks = 0;
    }
    if (!m_packets.try_emplace(sequence, Entry{payload, frameSamples, endOfStream}).second)
        return PushResult::Duplicate;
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
        const bool full = int(m_packets.size()) >= m_config.targetDelayFrames;
        // A talker who sends less than the target delay is still heard.
        const bool waited = m_missingTicks >= m_config.targetDelayFrames;
        if (m_packets.empty() || !(full || ends || waited)) {
            if (++m_missingTicks >= m_config.endAfterMissingFrames && m_packets.empty()) {
                reset();
                out.outcome = Outcome::EndOfStream;
            }
            return out;
        }
        m_state = State::Playing;
        m_nextSequence = m_packets.begin()->first;
        m_missingTicks = 0;
    }
    auto it = m_packets.find(m_nextSequence);
    ++m_nextSequence;
    if (it != m_packets.end()) {
        m_missingTicks = 0;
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
                out = Output{Outcome::EndOfStream, {}, 0};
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
    out.outcome = Outcome::Loss;
    out.frameSamples = m_lastFrameSamples;
    return out;
}

} // namespace voice
