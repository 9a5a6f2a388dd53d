/*
 * Codes a channel's audio into Opus packets, one frame per call. create() refuses settings that
 * fail validation, sets up the libopus encoder once and hands it to the object, which frees it.
 * encode() then checks the frame's length, codes it through that state and tells failure, silence
 * and a packet apart by what it returns. Since the state runs on between frames, they have to be
 * given in order.
 */
#include "voice/OpusVoiceEncoder.h"

#include <opus.h>

namespace voice {

std::unique_ptr<OpusVoiceEncoder> OpusVoiceEncoder::create(const OpusVoiceSettings &settings, QString *error)
{
    if (auto invalid = settings.validationError()) {
        if (error)
            *error = *invalid;
        return nullptr;
    }
    int status = OPUS_OK;
    // The SDK's application values are libopus' own.
    OpusEncoder *encoder = opus_encoder_create(settings.sampleRate, settings.channels, settings.application, &status);
    if (!encoder || status != OPUS_OK) {
        if (error)
            *error = QStringLiteral("Opus encoder could not be created: %1").arg(QString::fromUtf8(opus_strerror(status)));
        return nullptr;
    }
    // validationError() has already bounded the bit rate and the complexity to ranges libopus
    // takes.
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(settings.bitrate));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(settings.complexity));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(settings.vbr ? 1 : 0));
    opus_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(settings.vbrConstraint ? 1 : 0));
    opus_encoder_ctl(encoder, OPUS_SET_DTX(settings.dtx ? 1 : 0));
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(settings.fec ? 1 : 0));
    if (settings.fec)
        opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(10)); // FEC is only coded when loss is expected
    return std::unique_ptr<OpusVoiceEncoder>(new OpusVoiceEncoder(encoder, settings));
}

OpusVoiceEncoder::OpusVoiceEncoder(OpusEncoder *encoder, const OpusVoiceSettings &settings)
    : m_encoder(encoder), m_settings(settings), m_frameSamples(settings.frameSamples())
{
}

OpusVoiceEncoder::~OpusVoiceEncoder()
{
    opus_encoder_destroy(m_encoder);
}

std::optional<QByteArray> OpusVoiceEncoder::encode(std::span<const std::int16_t> frame)
{
    // libopus is told only the samples per channel and would read past the end of a shorter span.
    // 40 ms at 48000 Hz is 1920 samples in mono and 3840 in stereo.
    if (frame.size() != std::size_t(m_frameSamples) * std::size_t(m_settings.channels))
        return std::nullopt;
    // Its size is also the most libopus may write for a packet; 40 ms at 64000 bit/s come to about
    // 320 bytes.
    unsigned char packet[4000];
    const opus_int32 size = opus_encode(m_encoder, frame.data(), m_frameSamples, packet, sizeof packet);
    if (size < 0)
        return std::nullopt;
    // With DTX on, a packet of one or two bytes means silence that need not be sent.
    if (m_settings.dtx && size <= 2)
        return QByteArray();
    // Copies the bytes, as the buffer ends with this call.
    return QByteArray(reinterpret_cast<const char *>(packet), size);
}

} // namespace voice
