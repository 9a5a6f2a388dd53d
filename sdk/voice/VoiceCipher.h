#pragma once

#include "voice/VoicePacket.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace voice {

// Seals and opens the voice datagrams of an encrypted session with the key the
// server handed out over TLS: ChaCha20-Poly1305 over the payload, the header
// authenticated with it, and a counter per direction against replay. One
// cipher serves one session on one side; it sends in one direction and
// receives in the other.
class VoiceCipher
{
public:
    static constexpr int kKeySize = 32;
    enum class Direction : std::uint32_t { ClientToServer = 1, ServerToClient = 2 };

    // None for a key of the wrong size.
    static std::optional<VoiceCipher> create(const QByteArray &key, Direction sending);
    static QByteArray randomKey();

    // The datagram of a plain packet, sealed (empty when it cannot be written).
    QByteArray seal(VoicePacket packet);
    // The plain packet of a sealed datagram from the other side; none when it
    // is not sealed, does not authenticate or was seen before.
    std::optional<VoicePacket> open(const QByteArray &datagram);

private:
    VoiceCipher(const QByteArray &key, Direction sending);
    bool acceptCounter(std::uint64_t counter);

    QByteArray m_key;
    Direction m_sending;
    Direction m_receiving;
    std::uint64_t m_sendCounter = 0;
    // Counters taken: the highest and a window of the 64 below it.
    std::uint64_t m_highest = 0;
    std::uint64_t m_window = 0;
};

} // namespace voice
