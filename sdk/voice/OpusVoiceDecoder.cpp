/*
 * Turns one talker's Opus packets into interleaved 16-bit samples. create() checks the format
 * before it makes the libopus state, and the object then owns that state until it is destroyed.
 * decode() runs both packets and concealment through this one state, which carries over from frame
 * to frame, so calls have to come in playing order.
 */
#include "voice/OpusVoiceDecoder.h"

#include "voice/OpusVoiceSettings.h"

#include <opus.h>

#include <algorithm>

namespace voice {

std::unique_ptr<OpusVoiceDecoder> OpusVoiceDecoder::create(int sampleRate, int channels, QString *error)
{
    if (!OpusVoiceSettings::isValidSampleRate(sampleRate) || (channels != 1 && channels != 2)) {
        if (error)
            *error = QStringLiteral("Opus cannot decode %1 Hz with %2 channels").arg(sampleRate).arg(channels);
        return nullptr;
    }
    int status = OPUS_OK;
    OpusDecoder *decoder = opus_decoder_create(sampleRate, channels, &status);
    if (!decoder || status != OPUS_OK) {
        if (error)
            *error = QStringLiteral("Opus decoder could not be created: %1").arg(QString::fromUtf8(opus_strerror(status)));
        return nullptr;
    }
    return std::unique_ptr<OpusVoiceDecoder>(new OpusVoiceDecoder(decoder, sampleRate, channels));
}

OpusVoiceDecoder::OpusVoiceDecoder(OpusDecoder *decoder, int sampleRate, int channels)
    : m_decoder(decoder), m_sampleRate(sampleRate), m_channels(channels)
{
}

OpusVoiceDecoder::~OpusVoiceDecoder()
{
    opus_decoder_destroy(m_decoder);
}

OpusVoiceDecoder::Frame OpusVoiceDecoder::decode(const QByteArray &payload, int frameSamples)
{
    Frame frame;
    // libopus conceals only in multiples of 2.5 ms, which this check ensures. At 48000 Hz 960
    // samples pass, while 100 give back an empty frame with concealed still false.
    if (!OpusVoiceSettings::isValidFrame(m_sampleRate, frameSamples))
        return frame;
    frame.samples.assign(std::size_t(frameSamples) * std::size_t(m_channels), 0);
    const auto *data = reinterpret_cast<const unsigned char *>(payload.constData());
    const auto size = opus_int32(payload.size());
    // The duration check also rejects a forged header that promises more
    // samples than the payload holds.
    if (size > 0 && opus_packet_get_nb_samples(data, size, m_sampleRate) == frameSamples) {
        const int decoded = opus_decode(m_decoder, data, size, frame.samples.data(), frameSamples, 0);
        if (decoded == frameSamples)
            return frame;
    }
    // Reached with an empty payload, one of another duration or a failed decode. Null data lets
    // libopus continue the sound from its state.
    frame.concealed = true;
    const int decoded = opus_decode(m_decoder, nullptr, 0, frame.samples.data(), frameSamples, 0);
    // Should concealment fail too, the frame keeps its length but is silent.
    if (decoded != frameSamples)
        std::fill(frame.samples.begin(), frame.samples.end(), std::int16_t(0));
    return frame;
}

} // namespace voice
