#pragma once

#include "voice/OpusVoiceSettings.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct OpusEncoder;

namespace voice {

// Encodes frames of a channel's codec with libopus.
class OpusVoiceEncoder
{
public:
    // None, with the reason in error, when the settings cannot be coded.
    static std::unique_ptr<OpusVoiceEncoder> create(const OpusVoiceSettings &settings, QString *error = nullptr);
    ~OpusVoiceEncoder();
    OpusVoiceEncoder(const OpusVoiceEncoder &) = delete;
    OpusVoiceEncoder &operator=(const OpusVoiceEncoder &) = delete;

    const OpusVoiceSettings &settings() const { return m_settings; }
    // Samples per channel of one frame.
    int frameSamples() const { return m_frameSamples; }

    // One interleaved frame of exactly frameSamples() × channels samples.
    // None on a wrong length or an encoder failure; an empty packet when DTX
    // found nothing worth sending.
    std::optional<QByteArray> encode(std::span<const std::int16_t> frame);

private:
    OpusVoiceEncoder(OpusEncoder *encoder, const OpusVoiceSettings &settings);

    OpusEncoder *m_encoder;
    OpusVoiceSettings m_settings;
    int m_frameSamples;
};

} // namespace voice
