/*
 * Feeds device writes of given sizes to a CaptureAccumulator and checks which chunks it flushes
 * and how many frames it still holds. The samples are a running counter, so the flushed data shows
 * lost, repeated or reordered frames as well as wrong chunk sizes. The test calls reset with the
 * channel count and target before the first append.
 */
#include "audio/CaptureAccumulator.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

struct AccumulatorCase
{
    const char *name;
    int channels;
    int targetFrames;
    std::vector<int> deliveries; // frames per device write
    std::vector<int> chunks;     // frames per flushed chunk
    int heldAfter;
};

class CaptureAccumulatorTest : public testing::TestWithParam<AccumulatorCase>
{
};

TEST_P(CaptureAccumulatorTest, FlushesOnceADeliveryReachesTheTarget)
{
    const AccumulatorCase &c = GetParam();
    CaptureAccumulator accumulator;
    accumulator.reset(c.channels, c.targetFrames);
    std::vector<int> chunks;
    std::vector<float> flushed;
    // Numbering runs on across deliveries, so a flushed sample must equal its own index. The
    // largest value here is 16383, which float holds exactly.
    float next = 0;
    for (const int frames : c.deliveries) {
        std::vector<float> delivery(static_cast<size_t>(frames * c.channels));
        std::iota(delivery.begin(), delivery.end(), next);
        next += static_cast<float>(delivery.size());
        accumulator.append(delivery.data(), frames, [&](const float *data, int chunkFrames) {
            chunks.push_back(chunkFrames);
            flushed.insert(flushed.end(), data, data + chunkFrames * c.channels);
        });
    }
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(accumulator.heldFrames(), c.heldAfter);
    for (size_t i = 0; i < flushed.size(); ++i)
        ASSERT_EQ(flushed[i], static_cast<float>(i)) << "frames arrive once and in order";
}

// A flush takes the held frames whole instead of cutting at the target: 512 stays below 960, then
// 1024 goes out. The 10000-frame write leaves as 4096, 4096 and 1808.
INSTANTIATE_TEST_SUITE_P(
    Deliveries, CaptureAccumulatorTest,
    testing::Values(AccumulatorCase{"callbacksOf512Target960", 1, 960, {512, 512, 512, 512}, {1024, 1024}, 0},
                    AccumulatorCase{"callbacksOf4096Target960", 2, 960, {4096, 4096}, {4096, 4096}, 0},
                    AccumulatorCase{"target441", 1, 441, {441, 441, 100}, {441, 441}, 100},
                    AccumulatorCase{"target256", 1, 256, {160, 160}, {320}, 0},
                    AccumulatorCase{"longWriteInPieces", 1, 960, {10000}, {4096, 4096, 1808}, 0},
                    AccumulatorCase{"shortTail", 1, 960, {2047, 1}, {2047}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
