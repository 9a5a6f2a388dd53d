#pragma once

#include "voice/AudioResampler.h"
#include "voice/OpusVoiceEncoder.h"
#include "voice/VoicePacket.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace voice {

// Turns the blocks given to TT_InsertAudioBlock (any rate, channel count and
// length) into the voice datagrams of one channel: resampled to the codec,
// cut into frames, encoded and numbered as VOICE.md prescribes.
class VoiceTransmitter
{
public:
    // None, with the reason in error, when the codec settings cannot be coded.
    static std::unique_ptr<VoiceTransmitter> create(const OpusVoiceSettings &settings,
                                                    const VoicePacket::SessionToken &token, std::int32_t channelId,
                                                    std::uint32_t firstStreamId, QString *error = nullptr);

    // Datagrams for every frame completed by this block; empty when the block
    // cannot be read (see AudioResampler::process) or completes no frame.
    std::vector<QByteArray> insert(std::span<const std::int16_t> samples, int sampleRate, int channels);
    // Ends the stream (the null block): the rest padded with silence and
    // flagged as the last packet. Nothing when no audio came since the last end.
    std::vector<QByteArray> finish();

    // The id of the stream being sent, or of the next one after finish().
    std::uint32_t streamId() const { return m_streamId; }

private:
    VoiceTransmitter(std::unique_ptr<OpusVoiceEncoder> encoder, const VoicePacket::SessionToken &token,
                     std::int32_t channelId, std::uint32_t firstStreamId);
    void sendFrame(std::span<const std::int16_t> frame, bool last, std::vector<QByteArray> &out);

    std::unique_ptr<OpusVoiceEncoder> m_encoder;
    AudioResampler m_resampler;
    VoicePacket m_header;
    std::uint32_t m_streamId;
    std::uint32_t m_sequence = 0;
    bool m_streamOpen = false;
    std::vector<std::int16_t> m_pending;
};

} // namespace voice
