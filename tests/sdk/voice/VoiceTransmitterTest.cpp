/*
 * Checks voice sending from captured PCM to datagrams, and once all the way to mixed playback.
 * sendTone feeds a sine to a transmitter in capture-sized blocks and then finishes the stream;
 * parseAll turns the datagrams back into packets that the tests inspect or disturb. The second
 * test reorders and drops packets as a network would, then runs a jitter buffer, decoder and mixer
 * once per frame.
 */
#include "voice/JitterBuffer.h"
#include "voice/OpusVoiceDecoder.h"
#include "ToneAnalysis.h"
#include "voice/VoiceMixer.h"
#include "voice/VoiceTransmitter.h"

#include <gtest/gtest.h>

using voice::VoicePacket;
using voice::VoiceTransmitter;

namespace {

const VoicePacket::SessionToken kToken = *VoicePacket::tokenFromHex(QStringLiteral("0123456789abcdef0123456789abcdef"));

std::vector<VoicePacket> parseAll(const std::vector<QByteArray> &datagrams)
{
    std::vector<VoicePacket> packets;
    for (const QByteArray &d : datagrams) {
        auto p = VoicePacket::parse(d);
        EXPECT_TRUE(p.has_value());
        if (p)
            packets.push_back(*p);
    }
    return packets;
}

// What a capture device delivers: 44.1 kHz stereo in 441-frame blocks.
std::vector<QByteArray> sendTone(VoiceTransmitter &transmitter, double seconds)
{
    const auto input = tone::sine(440, 44100, int(seconds * 44100), 2);
    std::vector<QByteArray> datagrams;
    // Samples are interleaved, so a block of 441 frames is 882 values and one second is 100
    // blocks. The min shortens the last block when the length is no multiple of that.
    for (std::size_t at = 0; at < input.size(); at += 441 * 2) {
        const auto block = std::span(input).subspan(at, std::min<std::size_t>(441 * 2, input.size() - at));
        for (QByteArray &d : transmitter.insert(block, 44100, 2))
            datagrams.push_back(std::move(d));
    }
    // finish sends the padded rest as the stream's last frame and moves the transmitter on to the
    // next stream id, so the same one can be passed in again.
    for (QByteArray &d : transmitter.finish())
        datagrams.push_back(std::move(d));
    return datagrams;
}

} // namespace

TEST(VoiceTransmitterTest, NumbersFramesOfOneStreamAndFlagsOnlyTheLast)
{
    voice::OpusVoiceSettings settings; // 48 kHz mono, 40 ms
    auto transmitter = VoiceTransmitter::create(settings, kToken, 3, 5);
    ASSERT_NE(transmitter, nullptr);
    const auto packets = parseAll(sendTone(*transmitter, 1.0));
    ASSERT_EQ(packets.size(), 25u); // 24 whole frames and the padded rest
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].sequence, i);
        EXPECT_EQ(packets[i].streamId, 5u);
        EXPECT_EQ(packets[i].channelId, 3);
        EXPECT_EQ(packets[i].sessionToken, kToken);
        EXPECT_EQ(packets[i].senderUserId, 0);
        EXPECT_EQ(packets[i].frameSamples, 1920);
        EXPECT_EQ(packets[i].endOfStream, i + 1 == packets.size());
    }
    EXPECT_EQ(transmitter->streamId(), 6u);
    EXPECT_TRUE(transmitter->finish().empty()); // a second null block sends nothing

    const auto next = parseAll(sendTone(*transmitter, 0.08));
    ASSERT_EQ(next.size(), 2u); // 3528 frames at 48 kHz: one frame and a last one
    EXPECT_EQ(next.front().streamId, 6u);
    EXPECT_EQ(next.front().sequence, 0u);
}

TEST(VoiceTransmitterTest, ToneSurvivesTheWholePathThroughReorderingAndALoss)
{
    voice::OpusVoiceSettings settings;
    settings.sampleRate = 24000;
    settings.channels = 2;
    settings.frameSizeMSec = 20;
    auto transmitter = VoiceTransmitter::create(settings, kToken, 3, 1);
    ASSERT_NE(transmitter, nullptr);
    auto packets = parseAll(sendTone(*transmitter, 1.0));
    ASSERT_GT(packets.size(), 40u);
    // Swaps 10 with 11, 17 with 18, 24 with 25, 31 with 32 and so on. Index 30 is in none of these
    // pairs, so erasing it loses sequence 30 and nothing else.
    for (std::size_t i = 10; i + 1 < packets.size(); i += 7)
        std::swap(packets[i], packets[i + 1]);
    packets.erase(packets.begin() + 30);

    voice::JitterBuffer buffer;
    auto decoder = voice::OpusVoiceDecoder::create(24000, 2);
    voice::VoiceMixer mixer(2);
    std::vector<std::int16_t> heard;
    int losses = 0;
    std::size_t next = 0;
    for (int tick = 0; tick < 200; ++tick) {
        if (next < packets.size()) {
            const VoicePacket &p = packets[next++];
            buffer.push(p.streamId, p.sequence, p.payload, p.frameSamples, p.endOfStream);
        }
        // A tick takes in at most one packet and lets one frame's time pass, so arrival and
        // playback keep the same pace.
        buffer.elapse(packets.front().frameSamples);
        const auto out = buffer.pull();
        if (out.outcome == voice::JitterBuffer::Outcome::EndOfStream)
            break;
        if (out.outcome == voice::JitterBuffer::Outcome::Idle)
            continue;
        losses += out.outcome == voice::JitterBuffer::Outcome::Loss;
        // A loss goes through the decoder too, so that concealment fills its 20 ms and the tone
        // keeps its length.
        const auto frame = decoder->decode(out.payload, out.frameSamples);
        const voice::VoiceMixer::UserFrame user{9, frame.samples, 2};
        const auto mixed = mixer.mix(out.frameSamples, std::span(&user, 1));
        heard.insert(heard.end(), mixed.playback.begin(), mixed.playback.end());
    }
    EXPECT_EQ(losses, 1);
    // Half the interleaved values are frames; the tolerance of 480 is one 20 ms frame at 24 kHz.
    EXPECT_NEAR(double(heard.size()) / 2, 24000.0, 480.0);
    const auto left = tone::channel(heard, 2, 0, 2400);
    EXPECT_NEAR(tone::zeroCrossingFrequency(left, 24000), 440.0, 5.0);
    EXPECT_GT(tone::powerShareAt(left, 440, 24000), 0.9);
}

TEST(VoiceTransmitterTest, RefusesSettingsItCannotSendWith)
{
    QString error;
    voice::OpusVoiceSettings settings;
    EXPECT_EQ(VoiceTransmitter::create(settings, kToken, 0, 1, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("channel id")));
    // The channel id is valid this time, which leaves the rate as the reason: Opus takes 8, 12,
    // 16, 24 or 48 kHz.
    settings.sampleRate = 44100;
    EXPECT_EQ(VoiceTransmitter::create(settings, kToken, 3, 1, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("44100")));
}
