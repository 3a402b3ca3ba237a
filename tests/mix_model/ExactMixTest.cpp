/*
 * Checks the exact mixing that serves as the reference for expected output: each value times its
 * gain, summed, truncated toward zero and limited to 16 bits, with the number of clipped values
 * returned. The tests go from single pairs to blocks mixed in place, then to gains that are NaN.
 */
#include "ExactMix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The clipped flag is separate from the expected value because a limit can be reached without
// clipping: 32767 x 0.5 + 32767 x 0.5 is exactly 32767.
struct MixCase {
    std::int16_t a;
    std::int16_t b;
    double gain0;
    double gain1;
    std::int16_t expected;
    bool clipped;
};

TEST(ExactMixTest, TruncatesClipsAndCountsClipping)
{
    // Clipping is judged after truncation: -32768 - 0.9 truncates to -32768 and does not count,
    // while -32768 - 2 lies below the range and does.
    const MixCase cases[] = {
        {32767, 32767, 0.5, 0.5, 32767, false},
        {-32768, -32768, 0.5, 0.5, -32768, false},
        {3, 0, 0.5, 0.5, 1, false},   // 1.5 truncated
        {-3, 0, 0.5, 0.5, -1, false}, // toward zero
        {30000, 10000, 1.0, 1.0, 32767, true},
        {-30000, -10000, 1.0, 1.0, -32768, true},
        {20000, -5000, 1.0, 1.0, 15000, false},
        {32767, 1, 1.0, 1.0, 32767, true},
        {32767, 1, 1.0, 0.9, 32767, false}, // 32767.9 truncates to the limit itself
        {-32768, -1, 1.0, 0.9, -32768, false},
        {-32768, -2, 1.0, 1.0, -32768, true},
        {12345, -12345, 0.0, 0.0, 0, false},
        {1000, 2000, 0.25, 0.75, 1750, false},
    };
    std::vector<std::int16_t> input0;
    std::vector<std::int16_t> input1;
    for (const MixCase& mix : cases) {
        // No case expects this value, so an output left unwritten fails the comparison.
        std::int16_t output = 0x7777;
        const std::size_t clipped = MixExpected(&mix.a, &mix.b, &output, 1, mix.gain0, mix.gain1);
        EXPECT_EQ(output, mix.expected)
            << mix.a << " x " << mix.gain0 << " + " << mix.b << " x " << mix.gain1;
        EXPECT_EQ(clipped, mix.clipped ? 1u : 0u) << mix.a << " + " << mix.b;
    }
}

TEST(ExactMixTest, OverABlockMayWriteIntoAnInput)
{
    std::vector<std::int16_t> a = {30000, 100, -30000, 7};
    const std::vector<std::int16_t> b = {30000, 100, -30000, -7};
    EXPECT_EQ(MixExpected(a.data(), b.data(), a.data(), a.size(), 1.0, 1.0), 2u);
    EXPECT_EQ(a, (std::vector<std::int16_t>{32767, 200, -32768, 0}));
    // The first value is now 32767, and adding 30000 would clip, so a count of 0 also shows that
    // an empty block is not mixed.
    EXPECT_EQ(MixExpected(a.data(), b.data(), a.data(), 0, 1.0, 1.0), 0u);
}

// A gain that is not a number (the control interface never keeps one, the engine still defines
// it) gives 0, as the mixer's kernels do, and is no clipping.
TEST(ExactMixTest, ASumThatIsNotANumberGivesZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ExactMixValue(1000, 2000, nan, 0.5), 0);
    EXPECT_EQ(ExactMixValue(32767, -32768, 1.0, nan), 0);
    std::vector<std::int16_t> a = {30000, -30000};
    const std::vector<std::int16_t> b = {30000, -30000};
    // With both gains at 1.0 the sums would be 60000 and -60000, two clippings.
    EXPECT_EQ(MixExpected(a.data(), b.data(), a.data(), a.size(), nan, 1.0), 0u);
    EXPECT_EQ(a, (std::vector<std::int16_t>{0, 0}));
}

} // namespace
