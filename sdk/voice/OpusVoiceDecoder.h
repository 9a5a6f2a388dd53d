#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct OpusDecoder;

namespace voice {

// Decodes one talker's Opus stream, concealing lost and damaged frames.
class OpusVoiceDecoder
{
public:
    struct Frame
    {
        std::vector<std::int16_t> samples; // interleaved, frameSamples × channels
        bool concealed = false;            // made up by loss concealment
    };

    // None, with the reason in error, for a rate or channel count Opus does not code.
    static std::unique_ptr<OpusVoiceDecoder> create(int sampleRate, int channels, QString *error = nullptr);
    ~OpusVoiceDecoder();
    OpusVoiceDecoder(const OpusVoiceDecoder &) = delete;
    OpusVoiceDecoder &operator=(const OpusVoiceDecoder &) = delete;

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }

    // Always frameSamples per channel: a payload that is empty, damaged or of
    // another duration is concealed as a loss. An invalid frameSamples gives
    // an empty frame.
    Frame decode(const QByteArray &payload, int frameSamples);
    // Concealment for a frame that never arrived.
    Frame conceal(int frameSamples) { return decode(QByteArray(), frameSamples); }

private:
    OpusVoiceDecoder(OpusDecoder *decoder, int sampleRate, int channels);

    OpusDecoder *m_decoder;
    int m_sampleRate;
    int m_channels;
};

} // namespace voice
