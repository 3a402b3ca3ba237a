/*
 * Pins the arithmetic that turns byte rates, value counts and durations into buffer sizes, a ratio
 * of two rates and a wait time. Durations count ten million units to the second. The cases
 * concentrate on the edges: odd byte rates, the largest rate whose ring size still fits int32_t,
 * zero durations, and results that must not go negative or overflow.
 */
#include "RateMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RateMath, ChunkIsOneSecondAndOutputItsBytes)
{
    EXPECT_EQ(ChunkValues(176400), 88200);
    EXPECT_EQ(ChunkValues(176400) * 2, 176400);
    // An odd rate loses its half value: 8001 / 2 is 4000, so the chunk's output is 8000 bytes, not
    // 8001.
    EXPECT_EQ(ChunkValues(8001), 4000);
    EXPECT_EQ(ChunkValues(8001) * 2, 8000);
    EXPECT_EQ(ChunkValues(1), 0);
    EXPECT_EQ(ChunkValues(kMaxAvgBytesPerSec), 67108863);
}

TEST(RateMath, RingHoldsThirtyTwoSeconds)
{
    EXPECT_EQ(RingCapacityValues(176400), 2822400);
    // 32 seconds of two-byte values make 16 values per byte of rate. The result is 15 below the
    // int32_t maximum, so a rate one higher would overflow.
    EXPECT_EQ(RingCapacityValues(kMaxAvgBytesPerSec), 2147483632);
    EXPECT_EQ(RingCapacityValues(1), 16);
}

TEST(RateMath, RatioOfMeasuredRates)
{
    EXPECT_EQ(RateRatio(960, 100000, 480, 100000), 2.0);
    EXPECT_EQ(RateRatio(480, 100000, 960, 100000), 0.5);
    EXPECT_TRUE(std::isnan(RateRatio(0, 0, 480, 100000)));
    // A zero duration makes that input's rate infinite: 4.8 thousandths divided by infinity is 0,
    // while an infinite rate on input 0 gives infinity below.
    EXPECT_EQ(RateRatio(960, 100000, 480, 0), 0.0);
    EXPECT_TRUE(std::isinf(RateRatio(960, 0, 480, 100000)));
}

TEST(RateMath, MeasuredRatioIsOneUntilInputZeroHasARateAndWithinTheStampsResolution)
{
    struct Case {
        const char* what;
        double values0, duration0, values1, duration1;
        double ratio; // 0: not usable
    };
    const Case cases[] = {
        {"input 0 has nothing yet", 0, 0, 480, 100000, 1.0},
        {"input 0 without duration", 960, 0, 480, 100000, 1.0},
        {"measured", 960, 100000, 480, 100000, 2.0},
        // Ten seconds each, one stamp unit apart: within 2 / 1e8.
        {"one unit off", 882000, 100000000, 882000, 100000001, 1.0},
        {"two units off", 882000, 100000000, 882000, 99999998, 1.0},
        // Ten parts per million is drift, followed.
        {"real drift", 882000, 100000000, 882000, 100001000, 1.00001},
        {"input 1 without duration", 960, 100000, 480, 0, 0.0},
        {"input 1 without values", 960, 100000, 0, 100000, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double ratio = MeasuredRatio(c.values0, c.duration0, c.values1, c.duration1);
        // Either form marks an unusable ratio: input 1 without duration has an infinite rate and
        // gives 0, without values it has rate 0 and gives infinity.
        if (c.ratio == 0.0) {
            EXPECT_TRUE(ratio == 0.0 || std::isinf(ratio)) << ratio;
        } else {
            EXPECT_NEAR(ratio, c.ratio, 1e-12);
        }
    }
    // Exactly 1, not merely close: frame selection truncates.
    EXPECT_EQ(MeasuredRatio(882000, 100000000, 882000, 100000001), 1.0);
}

TEST(RateMath, DurationOfBytesAtByteRate)
{
    EXPECT_EQ(DurationOfBytes(176400, 176400), 10000000);
    EXPECT_EQ(DurationOfBytes(17640, 176400), 1000000);
    // 3 x 10000000 / 176400 is 170.07, and the fraction is dropped.
    EXPECT_EQ(DurationOfBytes(3, 176400), 170);
    EXPECT_EQ(DurationOfBytes(0x7FFFFFFF, 1), 0x7FFFFFFFLL * 10000000);
    EXPECT_EQ(DurationOfBytes(100, 0), 0);
    EXPECT_EQ(DurationOfBytes(-4, 176400), 0);
}

TEST(RateMath, PacingTimeoutIsTheDurationInMillisecondsNeverNegativeNorForever)
{
    EXPECT_EQ(PacingTimeoutMilliseconds(200000), 20u);
    EXPECT_EQ(PacingTimeoutMilliseconds(9999), 0u);
    EXPECT_EQ(PacingTimeoutMilliseconds(0), 0u);
    EXPECT_EQ(PacingTimeoutMilliseconds(-200000), 0u);
    // 0xFFFFFFFF milliseconds means an endless wait in Win32, so the result stops one below it.
    EXPECT_EQ(PacingTimeoutMilliseconds(0xFFFFFFFFLL * 10000), 0xFFFFFFFEu);
    EXPECT_EQ(PacingTimeoutMilliseconds(INT64_MAX), 0xFFFFFFFEu);
}

} // namespace
