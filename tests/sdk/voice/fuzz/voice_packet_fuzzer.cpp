// Feeds arbitrary datagrams to the voice packet parser. Whatever it accepts
// must serialize back to the same bytes, and its payload must decode (as
// audio or as concealment) without harm.
#include "voice/OpusVoiceDecoder.h"
#include "voice/VoicePacket.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto packet = voice::VoicePacket::parse(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!packet)
        return 0;
    const QByteArray again = packet->serialize();
    if (std::size_t(again.size()) != size || std::memcmp(again.constData(), data, size) != 0)
        std::abort();
    if (packet->keepalive)
        return 0;
    static auto decoder = voice::OpusVoiceDecoder::create(48000, 2);
    const auto frame = decoder->decode(packet->payload, packet->frameSamples * 48000 / int(packet->sampleRate));
    if (frame.samples.size() != std::size_t(packet->frameSamples) * 48000 / packet->sampleRate * 2)
        std::abort();
    return 0;
}
