/*
 * Audio comes in through insert(), is resampled onto m_pending and leaves as whole frames through
 * sendFrame(); finish() sends the remainder with the end flag and readies the next stream. Between
 * calls the state is the unsent samples, the resampler, the sequence number and whether a stream
 * is open.
 */
#include "voice/VoiceTransmitter.h"

namespace voice {

std::unique_ptr<VoiceTransmitter> VoiceTransmitter::create(const OpusVoiceSettings &settings,
                                                           const VoicePacket::SessionToken &token,
                                                           std::int32_t channelId, std::uint32_t firstStreamId,
                                                           QString *error)
{
    if (channelId <= 0) {
        if (error)
            *error = QStringLiteral("voice needs a channel id above 0, not %1").arg(channelId);
        return nullptr;
    }
    auto encoder = OpusVoiceEncoder::create(settings, error);
    if (!encoder)
        return nullptr;
    return std::unique_ptr<VoiceTransmitter>(new VoiceTransmitter(std::move(encoder), token, channelId, firstStreamId));
}

// The initializers read the encoder from m_encoder, so it must stay declared before m_resampler. A
// first stream id of 0 becomes 1.
VoiceTransmitter::VoiceTransmitter(std::unique_ptr<OpusVoiceEncoder> encoder, const VoicePacket::SessionToken &token,
                                   std::int32_t channelId, std::uint32_t firstStreamId)
    : m_encoder(std::move(encoder)),
      m_resampler(m_encoder->settings().sampleRate, m_encoder->settings().channels),
      m_streamId(firstStreamId == 0 ? 1 : firstStreamId)
{
    m_header.sessionToken = token;
    m_header.channelId = channelId;
    m_header.sampleRate = std::uint32_t(m_encoder->settings().sampleRate);
    m_header.channels = std::uint8_t(m_encoder->settings().channels);
    m_header.frameSamples = std::uint16_t(m_encoder->frameSamples());
}

void VoiceTransmitter::sendFrame(std::span<const std::int16_t> frame, bool last, std::vector<QByteArray> &out)
{
    const auto payload = m_encoder->encode(frame);
    // Counted before the check below, so a frame that failed to encode leaves a gap in the
    // sequence too.
    const std::uint32_t sequence = m_sequence++;
    // A frame DTX left out is not sent, but its number is used up.
    if ((!payload || payload->isEmpty()) && !last)
        return;
    // A last frame gets here even without a payload, because its packet carries the end of the
    // stream.
    VoicePacket packet = m_header;
    packet.streamId = m_streamId;
    packet.sequence = sequence;
    packet.endOfStream = last;
    packet.payload = payload.value_or(QByteArray());
    out.push_back(packet.serialize());
}

std::vector<QByteArray> VoiceTransmitter::insert(std::span<const std::int16_t> samples, int sampleRate, int channels)
{
    std::vector<QByteArray> out;
    const std::size_t before = m_pending.size();
    if (!m_resampler.process(samples, sampleRate, channels, m_pending))
        return out;
    // A block too short to yield a resampled sample still opens the stream, so finish() will send
    // an end for it.
    if (m_pending.size() > before || !samples.empty())
        m_streamOpen = true;
    const std::size_t frameSize = std::size_t(m_encoder->frameSamples()) * std::size_t(m_header.channels);
    std::size_t used = 0;
    // With 960 samples a frame and 2 channels, frameSize is 1920: of 5000 pending values two
    // frames go out, used ends at 3840 and 1160 values wait for the next block.
    for (; m_pending.size() - used >= frameSize; used += frameSize)
        sendFrame(std::span(m_pending).subspan(used, frameSize), false, out);
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
    return out;
}

std::vector<QByteArray> VoiceTransmitter::finish()
{
    std::vector<QByteArray> out;
    if (!m_streamOpen)
        return out;
    const std::size_t frameSize = std::size_t(m_encoder->frameSamples()) * std::size_t(m_header.channels);
    // With no samples left over, a packet without payload ends the stream, under the number after
    // the last frame's.
    if (m_pending.empty()) {
        VoicePacket last = m_header;
        last.streamId = m_streamId;
        last.sequence = m_sequence;
        last.endOfStream = true;
        out.push_back(last.serialize());
    } else {
        m_pending.resize(frameSize, 0);
        sendFrame(m_pending, true, out);
    }
    m_pending.clear();
    m_resampler.reset();
    m_sequence = 0;
    m_streamOpen = false;
    // Past UINT32_MAX the ids go on at 1, keeping 0 out as the constructor does.
    m_streamId = m_streamId == UINT32_MAX ? 1 : m_streamId + 1;
    return out;
}

} // namespace voice
