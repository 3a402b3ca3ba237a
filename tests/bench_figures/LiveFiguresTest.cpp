#include "LiveFigures.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 10000;

// Markers of indices 0 .. count - 1 sent every 500 ms (each 10 ms after its capture).
std::vector<SentMarker> SentEvery500Ms(int first, int count)
{
    std::vector<SentMarker> sent;
    for (int index = first; index < first + count; ++index) {
        sent.push_back({index, (index * 500 + 10) * kMs});
    }
    return sent;
}

TEST(LiveFiguresTest, LatencyPairsFoundMarkersWithSentOnesInOrder)
{
    const std::vector<SentMarker> sent = SentEvery500Ms(0, 4);
    // Out after 990, 490 and 2990 ms; the fourth not out by the end at 2000 ms.
    const std::vector<LandedMarker> landed = {
        {0, 1000 * kMs}, {24000, 1000 * kMs}, {48000, 4000 * kMs}};
    const MarkerLatency latency = MeasureLatency(sent, landed, 2000 * kMs);
    EXPECT_EQ(4u, latency.sent);
    EXPECT_EQ(3u, latency.delivered);
    EXPECT_DOUBLE_EQ(990, latency.medianMs);
    EXPECT_DOUBLE_EQ(2990, latency.maxMs);
    EXPECT_EQ(1u, latency.waiting);
    EXPECT_DOUBLE_EQ(2000 - 1510, latency.longestWaitMs);

    // A marker found with none sent for it counts for nothing.
    const std::vector<LandedMarker> extra = {{0, 1000 * kMs}, {1, 1000 * kMs}};
    const MarkerLatency one = MeasureLatency(SentEvery500Ms(0, 1), extra, 2000 * kMs);
    EXPECT_EQ(1u, one.delivered);
    EXPECT_EQ(0u, one.waiting);
    EXPECT_DOUBLE_EQ(990, one.maxMs);
}

TEST(LiveFiguresTest, OffsetComparesMarkersOfOneCaptureTimeFromTheChosenIndexOn)
{
    // Input 0: indices 0 .. 13, all out, 24000 frames apart. Input 1: 0 .. 5, then 12 and 13
    // after a hole, landing 3 s (144000 frames) early, and one frame late for index 13.
    const std::vector<SentMarker> sent0 = SentEvery500Ms(0, 14);
    std::vector<LandedMarker> landed0;
    for (int index = 0; index < 14; ++index) {
        landed0.push_back({index * 24000, 0});
    }
    std::vector<SentMarker> sent1 = SentEvery500Ms(0, 6);
    std::vector<LandedMarker> landed1 = {{0, 0},     {24000, 0}, {48000, 0},
                                         {72000, 0}, {96000, 0}, {120000, 0}};
    for (const SentMarker& marker : SentEvery500Ms(12, 2)) {
        sent1.push_back(marker);
    }
    landed1.push_back({12 * 24000 - 144000, 0});
    landed1.push_back({13 * 24000 - 144000 + 1, 0});

    const MarkerOffset offset = MeasureOffset(sent0, landed0, sent1, landed1, 12, 24000);
    EXPECT_EQ(2u, offset.pairs);
    EXPECT_EQ(0u, offset.extrapolated);
    EXPECT_EQ(-144000, offset.minFrames);
    EXPECT_EQ(-143999, offset.maxFrames);

    // Input 0's markers from index 12 on not out yet: carried on from its last one.
    landed0.resize(10);
    const MarkerOffset carried = MeasureOffset(sent0, landed0, sent1, landed1, 12, 24000);
    EXPECT_EQ(2u, carried.pairs);
    EXPECT_EQ(2u, carried.extrapolated);
    EXPECT_EQ(-144000, carried.minFrames);
    EXPECT_EQ(-143999, carried.maxFrames);

    // Nothing of input 1 from the chosen index on: no pair.
    EXPECT_EQ(0u, MeasureOffset(sent0, landed0, sent1, landed1, 14, 24000).pairs);
}

TEST(LiveFiguresTest, LargestGapAndMedian)
{
    EXPECT_EQ(0, LargestGap({}));
    EXPECT_EQ(0, LargestGap({5}));
    EXPECT_EQ(40000000, LargestGap({10000000, 20000000, 30000000, 70000000, 80000000}));
    EXPECT_DOUBLE_EQ(0, Median({}));
    EXPECT_DOUBLE_EQ(2, Median({3, 1, 2}));
    EXPECT_DOUBLE_EQ(2.5, Median({4, 1, 3, 2}));
}

} // namespace
