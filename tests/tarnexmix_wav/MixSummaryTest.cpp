/*
 * Checks the running level figures of a mix: peak, full-scale count and number of values. One test
 * follows hand-computed figures as blocks are added; the other compares long blocks against a
 * simple loop.
 */
#include "MixSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

TEST(MixSummary, PeakInValueAndDbfsAndFullScaleCountOverBlocks)
{
    MixSummary summary;
    EXPECT_EQ(summary.PeakValue(), 0u);
    // The peak of nothing, or of pure silence, is minus infinity in decibels, the logarithm of 0.
    EXPECT_TRUE(std::isinf(summary.PeakDbfs()) && summary.PeakDbfs() < 0);
    const std::int16_t silence[] = {0, 0, 0};
    summary.Add(silence, 3);
    EXPECT_TRUE(std::isinf(summary.PeakDbfs()));
    const std::int16_t half[] = {100, -16384, 16000};
    summary.Add(half, 3);
    EXPECT_EQ(summary.PeakValue(), 16384u);
    // 20 x log10(16384 / 32768) is about -6.0206, so 0 dBFS corresponds to the magnitude 32768.
    EXPECT_NEAR(summary.PeakDbfs(), -6.0206, 1e-4);
    EXPECT_EQ(summary.FullScaleCount(), 0u);
    const std::int16_t loud[] = {32767, -32768, 5, 32767};
    summary.Add(loud, 4);
    EXPECT_EQ(summary.PeakValue(), 32768u);
    EXPECT_DOUBLE_EQ(summary.PeakDbfs(), 0.0);
    // Both limits count, 32767 and -32768, although only the latter reaches 0 dBFS.
    EXPECT_EQ(summary.FullScaleCount(), 3u);
    EXPECT_EQ(summary.ValueCount(), 10u);
}

// Long blocks are taken many values at a time: the peak and the count must not depend on where
// in a block a value lies, on a block's length, or on how many values sit at a limit.
TEST(MixSummary, LongBlocksGiveTheValueByValueFigures)
{
    // The fixed seed makes each run use the same values.
    std::mt19937 random(8);
    std::uniform_int_distribution<int> anyValue(-32768, 32767);
    const struct {
        std::size_t count;
        int everyNthAtLimit; // 0: none placed
        std::int16_t fill;   // 0: random values
    } cases[] = {{7, 2, 0},          {8, 3, 0},       {9, 4, 0},
                 {1000, 7, 0},       {100003, 13, 0}, {600000, 0, -32768},
                 {600001, 0, 32767}, {65544, 0, 1},   {4099, 0, -1}};
    for (const auto& c : cases) {
        std::vector<std::int16_t> values(c.count, c.fill);
        for (std::size_t i = 0; i < c.count; ++i) {
            if (c.fill == 0) {
                // Division by 4 keeps random values within -8192 .. 8191, so only the values
                // placed below can reach a limit.
                values[i] = static_cast<std::int16_t>(anyValue(random) / 4);
            }
            if (c.everyNthAtLimit > 0 && i % static_cast<std::size_t>(c.everyNthAtLimit) == 0) {
                // Alternates the two limits: with every second value, indexes 0 and 4 get 32767
                // and index 2 gets -32768.
                values[i] = (i / c.everyNthAtLimit) % 2 == 0 ? 32767 : -32768;
            }
        }
        std::uint32_t peak = 0;
        std::uint64_t atLimit = 0;
        for (const std::int16_t value : values) {
            // The value is widened to int before std::abs, so -32768 gives 32768 instead of
            // overflowing.
            peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(value)));
            atLimit += value == 32767 || value == -32768 ? 1 : 0;
        }
        MixSummary summary;
        // Starts one value, or 2 bytes, into the array; the skipped first value follows as its own
        // block, so the totals still cover everything.
        summary.Add(values.data() + 1, values.size() - 1); // not on a 16-byte boundary
        summary.Add(values.data(), 1);
        EXPECT_EQ(summary.PeakValue(), peak) << c.count << " values";
        EXPECT_EQ(summary.FullScaleCount(), atLimit) << c.count << " values";
        EXPECT_EQ(summary.ValueCount(), c.count);
    }
}

} // namespace
