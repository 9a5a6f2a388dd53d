#include "voice/JitterBuffer.h"

#include <gtest/gtest.h>

#include <string>

using voice::JitterBuffer;
using Outcome = voice::JitterBuffer::Outcome;

namespace {

constexpr int kFrame = 960;

QByteArray payload(std::uint32_t sequence)
{
    return QByteArray::number(sequence);
}

// Pulls n ticks and writes them as "frame 3", "loss", "idle", "end".
std::vector<std::string> pull(JitterBuffer &buffer, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const auto o = buffer.pull();
        switch (o.outcome) {
        case Outcome::Idle: out.push_back("idle"); break;
        case Outcome::Frame: out.push_back("frame " + o.payload.toStdString()); break;
        case Outcome::Loss: out.push_back("loss"); break;
        case Outcome::EndOfStream: out.push_back("end"); break;
        }
    }
    return out;
}

JitterBuffer::Config config(int target, int endAfter = 4, int maxFrames = 50)
{
    JitterBuffer::Config c;
    c.targetDelayFrames = target;
    c.endAfterMissingFrames = endAfter;
    c.maxFrames = maxFrames;
    return c;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(JitterBufferTest, WaitsForTheTargetDelayAndReordersPackets)
{
    JitterBuffer buffer(config(3));
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});
    buffer.push(1, 11, payload(11), kFrame);
    buffer.push(1, 10, payload(10), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});
    buffer.push(1, 12, payload(12), kFrame);
    buffer.push(1, 14, payload(14), kFrame);
    buffer.push(1, 13, payload(13), kFrame);
    EXPECT_EQ(pull(buffer, 5), (Lines{"frame 10", "frame 11", "frame 12", "frame 13", "frame 14"}));
    EXPECT_TRUE(buffer.isTalking());
}

TEST(JitterBufferTest, ReportsGapsAsLossAndDropsLateAndDuplicatePackets)
{
    JitterBuffer buffer(config(2));
    for (std::uint32_t s : {1u, 2u, 4u, 5u})
        buffer.push(1, s, payload(s), kFrame);
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 1", "frame 2"}));
    buffer.push(1, 2, payload(99), kFrame); // already played
    buffer.push(1, 4, payload(98), kFrame); // duplicate
    const auto loss = buffer.pull();
    EXPECT_EQ(loss.outcome, Outcome::Loss);
    EXPECT_EQ(loss.frameSamples, kFrame);
    buffer.push(1, 3, payload(3), kFrame);  // arrived after its tick
    EXPECT_EQ(pull(buffer, 2), (Lines{"frame 4", "frame 5"}));
}

TEST(JitterBufferTest, EndsAStreamAfterSilenceAndStartsAgainWithTheNextPacket)
{
    JitterBuffer buffer(config(1, 3));
    buffer.push(1, 1, payload(1), kFrame);
    EXPECT_EQ(pull(buffer, 5), (Lines{"frame 1", "loss", "loss", "end", "idle"}));
    EXPECT_FALSE(buffer.isTalking());
    buffer.push(1, 50, payload(50), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 50"});
}

TEST(JitterBufferTest, EndsAtTheSendersLastPacketAndIgnoresStragglers)
{
    JitterBuffer buffer(config(3));
    buffer.push(1, 1, payload(1), kFrame);
    buffer.push(1, 2, payload(2), kFrame, true);
    EXPECT_EQ(pull(buffer, 3), (Lines{"frame 1", "frame 2", "end"}));
    buffer.push(1, 3, payload(3), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"idle"});

    // A last packet without audio ends the stream on its own tick.
    buffer.push(2, 1, payload(1), kFrame);
    buffer.push(2, 2, QByteArray(), kFrame, true);
    EXPECT_EQ(pull(buffer, 3), (Lines{"frame 1", "end", "idle"}));
}

TEST(JitterBufferTest, ANewerStreamReplacesOlderOnesAndAShortTalkerIsStillHeard)
{
    JitterBuffer buffer(config(3));
    for (std::uint32_t s : {1u, 2u, 3u, 4u})
        buffer.push(1, s, payload(s), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 1"});
    buffer.push(2, 7, payload(7), kFrame);
    buffer.push(1, 5, payload(5), kFrame); // late packet of the older stream
    EXPECT_EQ(pull(buffer, 4), (Lines{"idle", "idle", "idle", "frame 7"}));
    buffer.push(0xFFFFFFFFu, 1, payload(1), kFrame); // "older" across the wrap is still older
    buffer.push(2, 8, payload(8), kFrame);
    EXPECT_EQ(pull(buffer, 1), Lines{"frame 8"});
}

TEST(JitterBufferTest, BoundsWhatAFloodOfPacketsCanBuffer)
{
    JitterBuffer buffer(config(2, 4, 10));
    for (std::uint32_t s = 0; s < 1000; ++s)
        buffer.push(1, s * 7919u % 100000u, payload(s), kFrame);
    EXPECT_LE(buffer.bufferedFrames(), 10);
    buffer.push(1, 5, QByteArray("x"), 0); // no duration: ignored
    EXPECT_LE(buffer.bufferedFrames(), 10);
}
