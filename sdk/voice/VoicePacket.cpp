/*
 * Converts voice packets to and from their byte layout, a big-endian header followed by the
 * payload. serialize() and parse() both rely on isWellFormed(), so the same rules hold for what is
 * written and what is accepted. Writer and Reader handle the fields one after another with no
 * marks between them, so the order and widths in the two methods must change together.
 */
#include "voice/VoicePacket.h"

#include "voice/OpusVoiceSettings.h"

#include <algorithm>

namespace voice {

namespace {

constexpr std::uint8_t kMagic0 = 'Q';
constexpr std::uint8_t kMagic1 = 'V';
constexpr std::uint8_t kFlagEndOfStream = 0x01;
constexpr std::uint8_t kFlagKeepalive = 0x02;
constexpr std::uint8_t kFlagSealed = 0x04;
// parse() refuses a datagram with a bit outside this set, so a new flag has to be added here too.
constexpr std::uint8_t kKnownFlags = kFlagEndOfStream | kFlagKeepalive | kFlagSealed;

class Writer
{
public:
    explicit Writer(QByteArray &out) : m_out(out) {}
    void u8(std::uint8_t v) { m_out.append(char(v)); }
    void u16(std::uint16_t v) { u8(v >> 8); u8(v & 0xFF); }
    void u32(std::uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); }

private:
    QByteArray &m_out;
};

// Reads big-endian fields; the caller checked the header length first.
class Reader
{
public:
    explicit Reader(const char *data) : m_data(reinterpret_cast<const unsigned char *>(data)) {}
    std::uint8_t u8() { return m_data[m_pos++]; }
    // The high byte is read in a statement of its own, because C++ does not fix which of two u8()
    // calls in one expression runs first.
    std::uint16_t u16() { const std::uint16_t hi = u8(); return std::uint16_t(hi << 8 | u8()); }
    std::uint32_t u32() { const std::uint32_t hi = u16(); return hi << 16 | u16(); }
    qsizetype position() const { return m_pos; }

private:
    const unsigned char *m_data;
    qsizetype m_pos = 0;
};

} // namespace

VoicePacket VoicePacket::makeKeepalive(const SessionToken &sessionToken)
{
    VoicePacket packet;
    packet.keepalive = true;
    packet.sessionToken = sessionToken;
    return packet;
}

std::optional<VoicePacket::SessionToken> VoicePacket::tokenFromHex(const QString &hex)
{
    if (hex.size() != 32)
        return std::nullopt;
    for (QChar c : hex)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    SessionToken token{};
    std::copy(bytes.begin(), bytes.end(), token.begin());
    return token;
}

bool VoicePacket::isWellFormed() const
{
    const qsizetype overhead = sealed ? kSealOverhead : 0;
    // The limits apply to the audio without the seal: a sealed keepalive has 24 payload bytes and
    // counts as 0 here.
    const qsizetype audio = payload.size() - overhead;
    if (senderUserId < 0 || channelId < 0 || audio < 0 || audio > kMaxPayloadSize)
        return false;
    if (keepalive) {
        return !endOfStream && senderUserId == 0 && channelId == 0 && streamId == 0 && sequence == 0
            && sampleRate == 0 && channels == 0 && frameSamples == 0 && audio == 0;
    }
    if (channelId == 0 || streamId == 0 || (channels != 1 && channels != 2))
        return false;
    // The rate is capped at 2^30 before the cast, since a value beyond the int range would turn
    // negative.
    if (!OpusVoiceSettings::isValidFrame(int(std::min<std::uint32_t>(sampleRate, 1 << 30)), frameSamples))
        return false;
    // Only the last packet of a stream may come without audio.
    return endOfStream || audio > 0;
}

QByteArray VoicePacket::serialize() const
{
    QByteArray out;
    if (!isWellFormed())
        return out;
    out.reserve(kHeaderSize + payload.size());
    Writer w(out);
    w.u8(kMagic0);
    w.u8(kMagic1);
    w.u8(kVersion);
    w.u8((endOfStream ? kFlagEndOfStream : 0) | (keepalive ? kFlagKeepalive : 0) | (sealed ? kFlagSealed : 0));
    for (std::uint8_t b : sessionToken)
        w.u8(b);
    w.u32(std::uint32_t(senderUserId));
    w.u32(std::uint32_t(channelId));
    w.u32(streamId);
    w.u32(sequence);
    w.u32(sampleRate);
    w.u8(channels);
    w.u16(frameSamples);
    // The cast loses nothing, as isWellFormed() limits the payload to 4024 bytes even when sealed.
    w.u16(std::uint16_t(payload.size()));
    out.append(payload);
    return out;
}

std::optional<VoicePacket> VoicePacket::parse(const char *data, qsizetype size)
{
    // Reader does not check bounds, so the size is settled before the first read: 45 to 4069
    // bytes.
    if (!data || size < kHeaderSize || size > kHeaderSize + kMaxPayloadSize + kSealOverhead)
        return std::nullopt;
    Reader r(data);
    if (r.u8() != kMagic0 || r.u8() != kMagic1 || r.u8() != kVersion)
        return std::nullopt;
    const std::uint8_t flags = r.u8();
    if (flags & ~kKnownFlags)
        return std::nullopt;
    VoicePacket packet;
    packet.endOfStream = flags & kFlagEndOfStream;
    packet.keepalive = flags & kFlagKeepalive;
    packet.sealed = flags & kFlagSealed;
    for (std::uint8_t &b : packet.sessionToken)
        b = r.u8();
    // A value with the top bit set becomes negative here and is then refused by isWellFormed().
    packet.senderUserId = std::int32_t(r.u32());
    packet.channelId = std::int32_t(r.u32());
    packet.streamId = r.u32();
    packet.sequence = r.u32();
    packet.sampleRate = r.u32();
    packet.channels = r.u8();
    packet.frameSamples = r.u16();
    const std::uint16_t payloadSize = r.u16();
    // The fields read add up to 4 + 16 + 20 + 5 = 45 bytes, which the first check ties to
    // kHeaderSize. The second demands the exact payload size, so a cut or padded datagram is
    // refused.
    if (r.position() != kHeaderSize || size - kHeaderSize != payloadSize)
        return std::nullopt;
    packet.payload = QByteArray(data + kHeaderSize, payloadSize);
    if (!packet.isWellFormed())
        return std::nullopt;
    return packet;
}

} // namespace voice
