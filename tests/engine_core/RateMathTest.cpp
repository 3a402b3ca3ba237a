#include "RateMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RateMath, ChunkIsOneSecondAndOutputItsBytes)
{
    EXPECT_EQ(ChunkValues(176400), 88200);
    EXPECT_EQ(ChunkValues(176400) * 2, 176400);
    EXPECT_EQ(ChunkValues(8001), 4000);
    EXPECT_EQ(ChunkValues(8001) * 2, 8000);
    EXPECT_EQ(ChunkValues(1), 0);
    EXPECT_EQ(ChunkValues(kMaxAvgBytesPerSec), 67108863);
}

TEST(RateMath, RingHoldsThirtyTwoSeconds)
{
    EXPECT_EQ(RingCapacityValues(176400), 2822400);
    EXPECT_EQ(RingCapacityValues(kMaxAvgBytesPerSec), 2147483632);
    EXPECT_EQ(RingCapacityValues(1), 16);
}

TEST(RateMath, RatioOfMeasuredRates)
{
    EXPECT_EQ(RateRatio(960, 100000, 480, 100000), 2.0);
    EXPECT_EQ(RateRatio(480, 100000, 960, 100000), 0.5);
    EXPECT_TRUE(std::isnan(RateRatio(0, 0, 480, 100000)));
    EXPECT_EQ(RateRatio(960, 100000, 480, 0), 0.0);
    EXPECT_TRUE(std::isinf(RateRatio(960, 0, 480, 100000)));
}

TEST(RateMath, DurationOfBytesAtByteRate)
{
    EXPECT_EQ(DurationOfBytes(176400, 176400), 10000000);
    EXPECT_EQ(DurationOfBytes(17640, 176400), 1000000);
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
    EXPECT_EQ(PacingTimeoutMilliseconds(0xFFFFFFFFLL * 10000), 0xFFFFFFFEu);
    EXPECT_EQ(PacingTimeoutMilliseconds(INT64_MAX), 0xFFFFFFFEu);
}

} // namespace
