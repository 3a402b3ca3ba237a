/*
 * Runs a table of shifts through the three length modes and compares whole output vectors, so that
 * both the place of each value and the point where the mix ends are checked.
 */
#include "ShiftedStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Values = std::vector<std::int16_t>;

// Input 0 = {1000, 2000, 3000} at gain 1 and input 1 = {10, 20} at gain 0.5, so that each output
// value shows which frames of which input met there.
TEST(ShiftedStreamsTest, EachInputLiesWhereItsShiftPutsItAndTheLengthFollowsTheMode)
{
    const Values values0 = {1000, 2000, 3000};
    const Values values1 = {10, 20};
    // A positive shift puts silence before an input, a negative one drops its first values. The
    // mix ends with input 0 (first), with the later end (longest) or with the earlier one
    // (shortest).
    struct Case {
        const char* what;
        std::int64_t shift0, shift1;
        Values first, longest, shortest;
    };
    // With input 0 delayed by 2, it fills places 2 to 4 and input 1 places 0 and 1, giving 5 and
    // 10 there; shortest stops at 2. An input skipped past its end counts as ending at 0, so
    // shortest is then empty.
    const Case cases[] = {
        {"no shifts", 0, 0, {1005, 2010, 3000}, {1005, 2010, 3000}, {1005, 2010}},
        {"input 0 delayed", 2, 0, {5, 10, 1000, 2000, 3000}, {5, 10, 1000, 2000, 3000}, {5, 10}},
        {"input 0 skipped", -1, 0, {2005, 3010}, {2005, 3010}, {2005, 3010}},
        {"input 1 skipped past its end", 0, -5, {1000, 2000, 3000}, {1000, 2000, 3000}, {}},
        {"input 1 delayed past input 0",
         0,
         4,
         {1000, 2000, 3000},
         {1000, 2000, 3000, 0, 5, 10},
         {1000, 2000, 3000}},
        {"input 0 skipped away, input 1 delayed", -4, 1, {}, {0, 5, 10}, {}},
    };
    for (const Case& c : cases) {
        const ShiftedStream input0{values0, c.shift0, 1.0};
        const ShiftedStream input1{values1, c.shift1, 0.5};
        EXPECT_EQ(MixOfShiftedStreams(input0, input1, MixLength::First), c.first) << c.what;
        EXPECT_EQ(MixOfShiftedStreams(input0, input1, MixLength::Longest), c.longest) << c.what;
        EXPECT_EQ(MixOfShiftedStreams(input0, input1, MixLength::Shortest), c.shortest) << c.what;
    }
}

} // namespace
