/*
 * Seals voice packets on one end and opens them on the other, checking what gets through and what
 * is refused. Each Pair holds a client and a server cipher made from one random key but with
 * opposite directions, so what one seals the other opens. The opening side also remembers what it
 * has taken, so the order of open calls within a test matters.
 */
#include "voice/VoiceCipher.h"

#include <gtest/gtest.h>

#include <functional>

using voice::VoiceCipher;
using voice::VoicePacket;

namespace {

using Direction = VoiceCipher::Direction;

// The sequence number goes into the payload too, so packets with different numbers also differ in
// their audio.
VoicePacket talk(std::uint32_t sequence)
{
    VoicePacket p;
    p.sessionToken = *VoicePacket::tokenFromHex(QStringLiteral("00112233445566778899aabbccddeeff"));
    p.channelId = 3;
    p.streamId = 1;
    p.sequence = sequence;
    p.sampleRate = 48000;
    p.channels = 1;
    p.frameSamples = 960;
    p.payload = QByteArray("opus frame ") + QByteArray::number(sequence);
    return p;
}

struct Pair
{
    // Members are initialised in the order they are declared, so the key has to stand before the
    // two ciphers built from it.
    QByteArray key = VoiceCipher::randomKey();
    VoiceCipher client = *VoiceCipher::create(key, Direction::ClientToServer);
    VoiceCipher server = *VoiceCipher::create(key, Direction::ServerToClient);
};

} // namespace

TEST(VoiceCipherTest, SealedPacketsOpenOnTheOtherSideOnlyAndHideTheAudio)
{
    Pair pair;
    for (const VoicePacket &plain : {talk(7), VoicePacket::makeKeepalive(talk(0).sessionToken)}) {
        const QByteArray sealed = pair.client.seal(plain);
        ASSERT_EQ(sealed.size(), VoicePacket::kHeaderSize + plain.payload.size() + VoicePacket::kSealOverhead);
        // A keepalive has no payload, and an empty array counts as contained in any other, so the
        // check would fail for it.
        if (!plain.payload.isEmpty()) {
            EXPECT_FALSE(sealed.contains(plain.payload));
        }
        const auto parsed = VoicePacket::parse(sealed);
        ASSERT_TRUE(parsed && parsed->sealed) << "a sealed datagram still reads as one";
        // Its own side, or a plain reader, gets nothing out of it.
        EXPECT_FALSE(pair.client.open(sealed));
        const auto opened = pair.server.open(sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
    }
    EXPECT_FALSE(pair.server.open(talk(8).serialize())) << "unsealed";
    EXPECT_FALSE(VoiceCipher::create(QByteArray(16, 'k'), Direction::ClientToServer)) << "short key";
}

TEST(VoiceCipherTest, AnythingChangedOrReplayedIsRefused)
{
    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
    };
    // Each case flips the lowest bit of one byte in a different part of the datagram. Channel 3,
    // for example, becomes 2, still a usable number, so the refusal does not hang on the channel
    // being out of range.
    const Case cases[] = {
        {"token in the header", [](QByteArray &d) { d[5] = char(d[5] ^ 1); }},
        {"channel in the header", [](QByteArray &d) { d[27] = char(d[27] ^ 1); }},
        {"counter", [](QByteArray &d) { d[VoicePacket::kHeaderSize + 7] = char(d[VoicePacket::kHeaderSize + 7] ^ 1); }},
        {"audio", [](QByteArray &d) { d[VoicePacket::kHeaderSize + 9] = char(d[VoicePacket::kHeaderSize + 9] ^ 1); }},
        {"tag", [](QByteArray &d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new pair per case keeps one case's counters and replay record from deciding the next.
        Pair pair;
        QByteArray sealed = pair.client.seal(talk(1));
        c.damage(sealed);
        EXPECT_FALSE(pair.server.open(sealed));
    }
    Pair pair;
    Pair stranger;
    EXPECT_FALSE(pair.server.open(stranger.client.seal(talk(1)))) << "another key";

    // Late packets are taken once, within a window; replays and the very old are not.
    std::vector<QByteArray> sent;
    for (std::uint32_t i = 0; i < 100; ++i)
        sent.push_back(pair.client.seal(talk(i)));
    // Opening the newest packet first moves the window forward. Packet 50 is then 49 behind and
    // still accepted, once; packet 10 is 89 behind and refused.
    ASSERT_TRUE(pair.server.open(sent[99]));
    EXPECT_FALSE(pair.server.open(sent[99]));
    EXPECT_TRUE(pair.server.open(sent[50]));
    EXPECT_FALSE(pair.server.open(sent[50]));
    EXPECT_FALSE(pair.server.open(sent[10])) << "older than the window";
}
