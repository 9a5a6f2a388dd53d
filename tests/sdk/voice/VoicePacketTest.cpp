/*
 * Pins the voice datagram's byte layout and the rules for accepting one. Valid packets are written
 * with serialize, read back with parse and compared whole. The malformed cases start from the
 * bytes of one valid packet and damage them, so a refusal can be put down to that damage. The
 * writer is held to the reader's limits and returns an empty array for a packet that breaks them.
 */
#include "voice/VoicePacket.h"

#include <gtest/gtest.h>

#include <functional>

using voice::VoicePacket;

namespace {

VoicePacket sample()
{
    VoicePacket p;
    p.sessionToken = *VoicePacket::tokenFromHex(QStringLiteral("00112233445566778899aabbccddeeff"));
    p.senderUserId = 7;
    p.channelId = 3;
    p.streamId = 2;
    // Close to the top of the 32-bit range, so a reader that treated it as signed or narrowed it
    // would not give it back.
    p.sequence = 0xFFFFFFF0u;
    p.sampleRate = 48000;
    p.channels = 2;
    // 40 ms at 48 kHz: 1920 / 48000 s.
    p.frameSamples = 1920;
    p.payload = QByteArray("\x78\x01\x02\x03", 4);
    return p;
}

} // namespace

TEST(VoicePacketTest, RoundTripsVoiceEndOfStreamAndKeepalive)
{
    VoicePacket last = sample();
    last.endOfStream = true;
    // An empty payload is allowed here because the packet ends its stream; the table below has the
    // same without the end mark, which is refused.
    last.payload.clear();
    for (const VoicePacket &p : {sample(), last, VoicePacket::makeKeepalive(sample().sessionToken)}) {
        const QByteArray bytes = p.serialize();
        ASSERT_EQ(bytes.size(), VoicePacket::kHeaderSize + p.payload.size());
        const auto parsed = VoicePacket::parse(bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, p);
    }
}

TEST(VoicePacketTest, WritesTheDocumentedLayout)
{
    const QByteArray bytes = sample().serialize();
    // The length is given because the text ends in a zero byte, which would otherwise be taken for
    // the terminator.
    EXPECT_EQ(bytes.left(4), QByteArray("QV\x01\x00", 4));
    EXPECT_EQ(bytes.mid(4, 16), QByteArray::fromHex("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(bytes.mid(32, 4), QByteArray::fromHex("FFFFFFF0")); // sequence, big-endian
    // 1920 is 0x0780 and the four payload bytes are 0x0004, two bytes each.
    EXPECT_EQ(bytes.mid(41, 4), QByteArray::fromHex("07800004"));  // frame samples, payload size
}

struct MalformedCase
{
    const char *name;
    // Changes the serialized bytes in place, and may change their number too.
    std::function<void(QByteArray &)> damage;
};

class MalformedVoicePacketTest : public testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedVoicePacketTest, IsDropped)
{
    QByteArray bytes = sample().serialize();
    GetParam().damage(bytes);
    EXPECT_FALSE(VoicePacket::parse(bytes).has_value());
}

namespace {
void setByte(QByteArray &b, int at, char v) { b[at] = v; }
// Writes the highest byte first, as the format does: 44100, or 0xAC44, becomes 00 00 AC 44.
void set32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}
} // namespace

// Offsets follow the header: sender at 20, channel at 24, stream at 28, rate at 36, channel count
// at 40, frame samples at 41 and payload size at 43. At 48 kHz, 100 samples last about 2 ms, which
// is no Opus frame length, and 0x1E00 is 7680 samples or 160 ms. A payload size of 5 claims one
// byte more than the sample carries.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedVoicePacketTest,
    testing::Values(
        MalformedCase{"empty", [](QByteArray &b) { b.clear(); }},
        MalformedCase{"shortHeader", [](QByteArray &b) { b.truncate(VoicePacket::kHeaderSize - 1); }},
        MalformedCase{"truncatedPayload", [](QByteArray &b) { b.chop(1); }},
        MalformedCase{"trailingByte", [](QByteArray &b) { b.append('\0'); }},
        MalformedCase{"wrongMagic", [](QByteArray &b) { setByte(b, 0, 'X'); }},
        MalformedCase{"wrongVersion", [](QByteArray &b) { setByte(b, 2, 2); }},
        MalformedCase{"unknownFlag", [](QByteArray &b) { setByte(b, 3, 0x04); }},
        MalformedCase{"keepaliveWithAudio", [](QByteArray &b) { setByte(b, 3, 0x02); }},
        MalformedCase{"negativeSender", [](QByteArray &b) { set32(b, 20, 0x80000000u); }},
        MalformedCase{"noChannel", [](QByteArray &b) { set32(b, 24, 0); }},
        MalformedCase{"noStream", [](QByteArray &b) { set32(b, 28, 0); }},
        MalformedCase{"rateOpusDoesNotCode", [](QByteArray &b) { set32(b, 36, 44100); }},
        MalformedCase{"hugeRate", [](QByteArray &b) { set32(b, 36, 0xFFFFFFFFu); }},
        MalformedCase{"noChannels", [](QByteArray &b) { setByte(b, 40, 0); }},
        MalformedCase{"threeChannels", [](QByteArray &b) { setByte(b, 40, 3); }},
        MalformedCase{"oddFrameDuration", [](QByteArray &b) { setByte(b, 41, 0); setByte(b, 42, 100); }},
        MalformedCase{"frameOver120ms", [](QByteArray &b) { setByte(b, 41, char(0x1E)); setByte(b, 42, 0); }},
        MalformedCase{"payloadSizeBeyondData", [](QByteArray &b) { setByte(b, 44, 5); }},
        MalformedCase{"payloadSizeOverLimit",
                      [](QByteArray &b) {
                          // The data grows to match the size written below, 0x0FA1 = 4001, so the
                          // two agree and the limit itself has to refuse the packet.
                          b.resize(VoicePacket::kHeaderSize + 4001, 'x');
                          setByte(b, 43, char(0x0F));
                          setByte(b, 44, char(0xA1));
                      }},
        MalformedCase{"emptyPayloadWithoutEnd", [](QByteArray &b) {
                          // Size and data agree on zero bytes, leaving the absent end mark as the
                          // reason to refuse.
                          b.truncate(VoicePacket::kHeaderSize);
                          setByte(b, 44, 0);
                      }}),
    [](const testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

TEST(VoicePacketTest, ReadsTheWelcomesTokenOnlyAsExactly32HexDigits)
{
    EXPECT_EQ(VoicePacket::tokenFromHex(QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01"))->back(), 1);
    // In turn: empty, 31 digits, 33 digits, 32 characters with a "g", and 32 characters whose "0x"
    // prefix is not hex.
    for (const char *bad : {"", "00112233445566778899aabbccddeef", "00112233445566778899aabbccddeeff0",
                            "00112233445566778899aabbccddeefg", "0x112233445566778899aabbccddeeff"})
        EXPECT_FALSE(VoicePacket::tokenFromHex(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(VoicePacketTest, RefusesToWriteWhatItWouldNotRead)
{
    VoicePacket p = sample();
    // 1000 samples at 48 kHz are about 20.8 ms, not an Opus frame length.
    p.frameSamples = 1000;
    EXPECT_TRUE(p.serialize().isEmpty());
    // Starts over from a valid packet, so that the oversized payload is the one thing wrong.
    p = sample();
    p.payload = QByteArray(VoicePacket::kMaxPayloadSize + 1, 'x');
    EXPECT_TRUE(p.serialize().isEmpty());
}
