#pragma once

#include <QByteArray>
#include <QString>

#include <array>

#include <cstdint>
#include <optional>

namespace voice {

// One UDP datagram of the voice stream (layout in VOICE.md). Every field is
// checked by parse(): a datagram from the network is untrusted.
struct VoicePacket
{
    // The session's token from the server's welcome (32 hex digits), as bytes.
    using SessionToken = std::array<std::uint8_t, 16>;

    static constexpr std::uint8_t kVersion = 1;
    static constexpr int kHeaderSize = 45;
    static constexpr int kMaxPayloadSize = 4000; // libopus' recommended packet ceiling
    // A sealed payload: 8-byte counter, the encrypted payload, 16-byte tag.
    static constexpr int kSealOverhead = 24;

    // A keepalive registers the sender's UDP address with the server and
    // carries no audio; all audio fields are zero.
    bool keepalive = false;
    // The sender's last packet of this stream (its payload may be empty).
    bool endOfStream = false;
    // The payload is sealed (VoiceCipher): it holds the counter, the encrypted
    // audio and the tag; a sealed keepalive holds a counter and a tag only.
    bool sealed = false;
    SessionToken sessionToken{};
    std::int32_t senderUserId = 0; // 0 from a client; the server fills it on forward
    std::int32_t channelId = 0;
    std::uint32_t streamId = 0;
    std::uint32_t sequence = 0;
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;
    std::uint16_t frameSamples = 0; // per channel
    QByteArray payload;             // one Opus packet

    static VoicePacket makeKeepalive(const SessionToken &sessionToken);
    // The token written as 32 hex digits; none for any other text.
    static std::optional<SessionToken> tokenFromHex(const QString &hex);

    // Empty when this packet cannot be written in the format (the same checks
    // as parse()).
    QByteArray serialize() const;
    static std::optional<VoicePacket> parse(const char *data, qsizetype size);
    static std::optional<VoicePacket> parse(const QByteArray &datagram)
    {
        return parse(datagram.constData(), datagram.size());
    }

    bool operator==(const VoicePacket &) const = default;

private:
    bool isWellFormed() const;
};

} // namespace voice
