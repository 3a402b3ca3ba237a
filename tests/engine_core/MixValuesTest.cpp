/*
 * Checks that MixValues gives value0 x gain0 + value1 x gain1 at each position, clipped to the
 * int16_t range and truncated toward zero. Tables of cases go through ExpectMixes, which splits
 * them into two input arrays, mixes them in a single call and compares each output with its case.
 * The zero and negative counts call MixValues directly, since a table has no negative size.
 */
#include "MixValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct MixCase {
    int16_t value0;
    int16_t value1;
    int16_t expected;
};

// Mixes a whole table in one call, so each position is also shown to stand alone.
void ExpectMixes(double gain0, double gain1, const std::vector<MixCase>& cases)
{
    std::vector<int16_t> values0;
    std::vector<int16_t> values1;
    for (const MixCase& mixCase : cases) {
        values0.push_back(mixCase.value0);
        values1.push_back(mixCase.value1);
    }
    // The extra last element keeps 12345 unless the mix runs past count.
    std::vector<int16_t> output(cases.size() + 1, 12345);
    MixValues(values0.data(), values1.data(), gain0, gain1, output.data(),
              static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(output[i], cases[i].expected)
            << cases[i].value0 << " x " << gain0 << " + " << cases[i].value1 << " x " << gain1;
    }
    EXPECT_EQ(output.back(), 12345) << "wrote past count";
}

TEST(MixValues, HalfGainsNeverClip)
{
    // Gains adding up to 1 keep the sum in range. 100 x 0.5 - 101 x 0.5 is -0.5, which gives 0
    // where rounding down would give -1.
    ExpectMixes(0.5, 0.5,
                {{32767, 32767, 32767},
                 {-32768, -32768, -32768},
                 {3, 0, 1},
                 {-3, 0, -1},
                 {0, 3, 1},
                 {100, -101, 0},
                 {-32768, 32767, 0}});
}

TEST(MixValues, FullGainsClipAtBothBounds)
{
    ExpectMixes(1.0, 1.0,
                {{30000, 10000, 32767},
                 {-30000, -10000, -32768},
                 {20000, -5000, 15000},
                 {32767, 0, 32767},
                 {-32768, 0, -32768},
                 {32767, 1, 32767},
                 {-32768, -1, -32768}});
}

TEST(MixValues, TruncatesTowardZero)
{
    ExpectMixes(1.9, 0.0, {{1, 5, 1}, {-1, 5, -1}, {2, 0, 3}, {-2, 0, -3}});
    ExpectMixes(0.0, 0.99, {{7, 1, 0}, {7, -1, 0}, {7, 100, 99}, {7, -100, -99}});
}

TEST(MixValues, SumThatIsNotANumberGivesZero)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // 0 x NaN is still NaN, so a zero value does not hide the bad gain. Converting NaN to an
    // integer is undefined in C++, hence the fixed result 0.
    ExpectMixes(notANumber, 0.5, {{100, 100, 0}, {0, 32767, 0}, {-32768, -32768, 0}});
    ExpectMixes(0.5, notANumber, {{100, 100, 0}});
}

TEST(MixValues, NoIterationForEmptyOrNegativeCount)
{
    const int16_t values[1] = {1000};
    int16_t output[1] = {77};
    MixValues(values, values, 1.0, 1.0, output, 0);
    MixValues(values, values, 1.0, 1.0, output, -5);
    EXPECT_EQ(output[0], 77);
}

} // namespace
