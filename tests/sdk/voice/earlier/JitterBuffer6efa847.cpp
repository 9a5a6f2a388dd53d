#include "JitterBuffer6efa847.h"

#include <climits>
#include <limits>
#include <utility>

namespace earlier::at6efa847 {

namespace {

// Recent samples the lateness seen weighs, in effect (a forgetting factor of 1 - 1/kLatenessMemory).
constexpr double kLatenessMemory = 500;
// Of the samples weighed, the share whose lateness the delay may leave uncovered.
constexpr double kUncoveredShare = 0.005;
// Ticks with arrivals all later than the delay covers that move the base.
constexpr int kFallenBehindTicks = 16;
// Ticks of a window of the arrival base.
constexpr std::uint64_t kBaseWindowTicks = 128;

} // namespace

JitterBuffer::JitterBuffer(Config config)
    : m_config(config), m_targetDelay(config.targetDelayFrames), m_jitterTarget(config.targetDelayFrames)
{
    // A listener starts out assuming a calm network.
    m_latenessWeights[0] = m_latenessTotal = kLatenessMemory;
}

void JitterBuffer::reset()
{
    m_state = State::Idle;
    m_packets.clear();
    m_nextSequence = 0;
    m_clock = 0;
    m_newest = 0;
    m_missingTicks = 0;
    m_delayShortfall = 0;
    m_strayLate = false;
    m_stallDelay = 0;
    m_excessTicks = 0;
    m_excessSeenUpTo = 0;
    resetArrivalBase();
}

void JitterBuffer::resetArrivalBase()
{
    m_hasBase = false;
    m_arrivalLateness = -1;
    m_previousLateness = 0;
    m_lateTicks = 0;
}

int JitterBuffer::ceiling() const
{
    return m_config.adaptive ? std::max(m_config.targetDelayFrames, m_config.maxAdaptiveDelayFrames)
                             : m_config.targetDelayFrames + std::max(0, m_config.jitterAllowanceFrames);
}

int JitterBuffer::noteArrival(std::uint64_t sequence)
{
    const std::int64_t offset = std::int64_t(m_tick) - std::int64_t(sequence);
    if (!m_hasBase) {
        m_base = m_previousBase = offset;
        m_baseWindowEnds = m_tick + kBaseWindowTicks;
        m_hasBase = true;
    }
    m_base = std::min(m_base, offset);
    const std::int64_t base = std::min(m_base, m_previousBase);
    const int lateness = int(std::min<std::int64_t>(offset - base, kLatenessBins - 1));
    m_arrivalLateness = std::max(m_arrivalLateness, lateness);
    return lateness;
}

void JitterBuffer::noteTick()
{
    if (m_arrivalLateness >= 0) {
        // Each rise of the lateness is a sample, by how late it rose to; a
        // stall's backlog draining, or lateness holding, adds none, so that a
        // stall weighs as one spike however its backlog comes.
        const int lateness = std::exchange(m_arrivalLateness, -1);
        if (lateness > m_previousLateness || lateness == 0)
            addLatenessSample(lateness);
        m_previousLateness = lateness;
        if (lateness < targetDelayFrames()) {
            m_lateTicks = 0;
        } else {
            m_leastLateness = m_lateTicks == 0 ? lateness : std::min(m_leastLateness, lateness);
            if (++m_lateTicks >= kFallenBehindTicks) {
                // Late for so long, the talker has fallen behind for good:
                // what it is late by now is its new base.
                m_base = std::min(m_base, m_previousBase) + m_leastLateness;
                m_previousBase = m_base;
                m_previousLateness -= m_leastLateness;
                m_lateTicks = 0;
            }
        }
    }
    ++m_tick;
    if (m_hasBase && m_tick >= m_baseWindowEnds) {
        // A window without arrivals (a stall) keeps the one before.
        if (m_base != std::numeric_limits<std::int64_t>::max())
            m_previousBase = m_base;
        m_base = std::numeric_limits<std::int64_t>::max();
        m_baseWindowEnds = m_tick + kBaseWindowTicks;
    }
}

void JitterBuffer::addLatenessSample(int lateness)
{
    constexpr double keep = 1.0 - 1.0 / kLatenessMemory;
    for (double &w : m_latenessWeights)
        w *= keep;
    m_latenessWeights[std::clamp(lateness, 0, kLatenessBins - 1)] += 1;
    m_latenessTotal = m_latenessTotal * keep + 1;
    // The least lateness that all but the uncovered share of samples stay within.
    const double uncovered = kUncoveredShare * m_latenessTotal;
    double above = 0;
    int covered = 0;
    for (int i = kLatenessBins - 1; i >= 0; --i) {
        if (above + m_latenessWeights[i] > uncovered) {
            covered = i;
            break;
        }
        above += m_latenessWeights[i];
    }
    setJitterTarget(covered + 1);
}

void JitterBuffer::setJitterTarget(int frames)
{
    const int before = targetDelayFrames();
    m_jitterTarget = std::clamp(frames, m_config.targetDelayFrames, ceiling());
    const int after = targetDelayFrames();
    if (after > before && m_state == State::Playing)
        m_delayShortfall += after - before; // made up at the stream's next missing frame
    else if (after < before)
        m_delayShortfall = std::max(0, m_delayShortfall - (before - after));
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
    const int most = config.adaptive ? ceiling() : config.targetDelayFrames;
    m_targetDelay = std::clamp(m_targetDelay, config.targetDelayFrames, most);
    m_jitterTarget = std::clamp(m_jitterTarget, config.targetDelayFrames, ceiling());
    m_delayShortfall = std::min(m_delayShortfall, targetDelayFrames() - config.targetDelayFrames);
    m_stallDelay = std::min(m_stallDelay, m_targetDelay - config.targetDelayFrames);
}

int JitterBuffer::raiseDelay(int count)
{
    m_calmFrames = 0;
    if (!m_config.adaptive)
        return 0;
    const int from = targetDelayFrames();
    const int raise = std::clamp(ceiling() - from, 0, count);
    m_targetDelay = from + raise;
    return raise;
}

bool JitterBuffer::notePlayedFrame()
{
    if (!m_config.adaptive || m_targetDelay <= m_config.targetDelayFrames)
        return false;
    if (m_targetDelay <= m_jitterTarget) {
        // The jitter seen asks for as much: what a stall added is part of it now.
        m_targetDelay = m_config.targetDelayFrames;
        m_stallDelay = 0;
        return false;
    }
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
    bool ahead = true; // of the frame due, or the stream starts with it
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
            resetArrivalBase();
        }
    } else {
        ahead = sequence >= (m_state == State::Playing ? m_nextSequence : m_clock);
    }
    const int lateness = noteArrival(sequence);
    if (!ahead) {
        // Its tick has gone by. Played, or something newer came first: a straggler.
        if (m_state != State::Playing || sequence <= m_newest) {
            m_strayLate = m_strayLate || m_state == State::Playing;
            return PushResult::Late;
        }
        // Playback ran dry waiting for it, and nothing newer came: the talker
        // fell behind. Follow it, or every packet after it would be late too.
        m_stallDelay += raiseDelay(int(std::min<std::uint64_t>(m_nextSequence - sequence, INT_MAX)));
        m_nextSequence = sequence;
    }
    if (!m_packets.try_emplace(sequence, Entry{payload, frameSamples, endOfStream, lateness, m_tick}).second)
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
    const int target = targetDelayFrames();
    const int held = int(m_packets.size());
    if (held <= target + 1) {
        m_excessTicks = 0;
        return;
    }
    // Frames that came after their tick, and later than the least delay
    // covers, have waited their while already. Others, while the talker goes
    // on: a burst that plays out on its own, or a fast clock's surplus that
    // came in time, is kept for a while.
    const auto &oldest = *m_packets.begin();
    const bool cameLate = oldest.first < m_clock && oldest.second.lateness >= m_config.targetDelayFrames;
    if (!cameLate) {
        if (m_newest > m_excessSeenUpTo) {
            m_excessSeenUpTo = m_newest;
            ++m_excessTicks;
        }
        if (m_excessTicks < m_config.dropExcessAfterFrames)
            return;
    }
    m_excessTicks = 0;
    // Adaptive, a backlog raises the delay by as much: what is held came
    // within fewer ticks than half its frames. Frames that gathered one a
    // tick, a fast clock's, are only shed.
    if (cameLate && 2 * (m_tick - oldest.second.arrivedAt) < std::uint64_t(held))
        m_stallDelay += raiseDelay(held - target);
    while (int(m_packets.size()) > std::max(1, targetDelayFrames())) {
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
    noteTick();
    if (m_state == State::Idle)
        return out;
    if (m_state == State::Filling) {
        const bool ends = !m_packets.empty() && std::prev(m_packets.end())->second.endOfStream;
        const bool full = int(m_packets.size()) >= targetDelayFrames();
        // A talker who sends less than the target delay is still heard.
        const bool waited = m_missingTicks >= targetDelayFrames();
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
        if (m_delayShortfall > 0 && m_strayLate) {
            // Wait a frame for it, which adds the frame of delay the stream lacks.
            m_strayLate = --m_delayShortfall > 0;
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

} // namespace earlier::at6efa847
