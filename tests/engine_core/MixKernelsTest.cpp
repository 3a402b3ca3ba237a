/*
 * Holds the vector kernels that mix two 16-bit inputs with two gains to the scalar definition,
 * value for value. MixKernelTest runs once per vector kernel: SetUp fetches the kernel's function
 * or skips the test, and MatchesScalar then runs it beside MixValuesScalar with guard values
 * around the output. Gains have to be ones the kernel takes, so the helpers choose them by kernel
 * kind, and MixKernelTakes is asked where a table mixes kinds. The MixKernelSelection tests cover
 * the choice itself: which gains each kernel accepts, which kernel is selected for a pair, and
 * that MixValues still matches the scalar result for gains that the vector kernels refuse.
 */
#include "CpuFeatures.h"
#include "MixValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Test names and messages show a kernel by its name.
void PrintTo(MixKernel kernel, std::ostream* out)
{
    *out << MixKernelName(kernel);
}

namespace {

// The output buffer is filled with this before a kernel runs, so a changed value outside the
// output range shows a stray write.
constexpr int16_t kGuardValue = 0x5A5A;
// 16 values are 32 bytes, the width of one AVX2 register, so a whole vector stored just past the
// end still lands in the guard.
constexpr size_t kGuardValues = 16;

std::string Describe(double gain0, double gain1)
{
    std::ostringstream text;
    // 17 significant digits tell any two doubles apart; with the default 6, the gain just below 1
    // would print as 1.
    text.precision(17);
    text << "gains " << gain0 << ", " << gain1;
    return text.str();
}

// Runs kernel and the scalar definition over the same values, with the inputs and the output
// starting offset values into buffers that end exactly where the data ends (so an overread is a
// sanitizer fault natively), and guard values around the output. Returns whether all matched.
bool MatchesScalar(MixFunction kernel, const std::vector<int16_t>& values0,
                   const std::vector<int16_t>& values1, double gain0, double gain1,
                   size_t offset0 = 0, size_t offset1 = 0, size_t outputOffset = 0)
{
    // Both inputs must have this length, as count is taken from values0 alone and is also used to
    // read values1.
    const size_t count = values0.size();
    std::vector<int16_t> input0(offset0 + count);
    std::vector<int16_t> input1(offset1 + count);
    std::copy(values0.begin(), values0.end(), input0.begin() + static_cast<ptrdiff_t>(offset0));
    std::copy(values1.begin(), values1.end(), input1.begin() + static_cast<ptrdiff_t>(offset1));
    std::vector<int16_t> expected(count);
    // The expected values come from the unshifted originals, so the offsets can affect the tested
    // kernel only.
    MixValuesScalar(values0.data(), values1.data(), gain0, gain1, expected.data(),
                    static_cast<int32_t>(count));
    std::vector<int16_t> output(outputOffset + count + kGuardValues, kGuardValue);
    kernel(input0.data() + offset0, input1.data() + offset1, gain0, gain1,
           output.data() + outputOffset, static_cast<int32_t>(count));

    // There is a guard in front only if outputOffset is above 0; with offset 0 the output starts
    // at the buffer's first value and this loop does nothing.
    for (size_t i = 0; i < outputOffset; ++i) {
        if (output[i] != kGuardValue) {
            ADD_FAILURE() << "wrote before the output at " << i;
            return false;
        }
    }
    for (size_t i = 0; i < kGuardValues; ++i) {
        if (output[outputOffset + count + i] != kGuardValue) {
            ADD_FAILURE() << "wrote past count " << count << " at " << i;
            return false;
        }
    }
    // Stops at the first difference, so a kernel that is wrong throughout reports one value and
    // not a whole block. With count 0 the guards are all that is checked.
    for (size_t i = 0; i < count; ++i) {
        if (output[outputOffset + i] != expected[i]) {
            ADD_FAILURE() << "value " << i << " of " << count << ": " << values0[i] << " and "
                          << values1[i] << " with " << Describe(gain0, gain1) << " give "
                          << output[outputOffset + i] << ", expected " << expected[i]
                          << " (offsets " << offset0 << ", " << offset1 << ", " << outputOffset
                          << ")";
            return false;
        }
    }
    return true;
}

// The engine's sequence is fixed by its seed, but the standard leaves the distributions'
// algorithms to the library, so a seed named in a failure gives the same values only with the same
// standard library.
std::vector<int16_t> RandomValues(std::mt19937& random, size_t count)
{
    std::uniform_int_distribution<int> full(-32768, 32767);
    // A quarter of the values lie near the bounds, where clipping decides.
    std::uniform_int_distribution<int> nearBound(0, 600);
    std::uniform_int_distribution<int> pick(0, 7);
    std::vector<int16_t> values(count);
    for (int16_t& value : values) {
        // Kinds 0 and 1 of the eight give values from 32167 to 32767 and from -32768 to -32168;
        // the other six draw from the full range.
        const int kind = pick(random);
        if (kind == 0) {
            value = static_cast<int16_t>(32767 - nearBound(random));
        } else if (kind == 1) {
            value = static_cast<int16_t>(-32768 + nearBound(random));
        } else {
            value = static_cast<int16_t>(full(random));
        }
    }
    return values;
}

// These kernels take a pair of gains only if both are whole multiples of 1/16384 from -1 to 1, so
// tests must pick gains for them separately.
bool IsIntegerKernel(MixKernel kernel)
{
    return kernel == MixKernel::Sse2Integer || kernel == MixKernel::Avx2Integer;
}

class MixKernelTest : public testing::TestWithParam<MixKernel> {
protected:
    void SetUp() override
    {
        // A null function means that the kernel is not built in or the processor lacks its
        // instructions. Skipping in SetUp keeps the test body from running, so the tests call
        // kernel without a check of their own.
        kernel = MixKernelFunction(GetParam());
        if (!kernel) {
            GTEST_SKIP() << MixKernelName(GetParam()) << " cannot run with this build or processor";
        }
    }

    // Gains of the kind this kernel takes, from three families in turn.
    double RandomGain(std::mt19937& random, int round) const
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_real_distribution<double> wide(-3.0, 3.0);
        std::uniform_int_distribution<int> steps(0, 16384);
        std::uniform_int_distribution<int> signedSteps(-16384, 16384);
        if (IsIntegerKernel(GetParam())) {
            // What SetInputGain lets through, or negative ones as well.
            return (round % 2 == 0 ? steps(random) : signedSteps(random)) / 16384.0;
        }
        // Both gains of a round are drawn with the same round number and so come from the same
        // family.
        switch (round % 3) {
        case 0: // what SetInputGain lets through
            return unit(random);
        case 1: // exact binary fractions, whose sums land on halves and quarters
            return steps(random) / 16384.0;
        default: // beyond [0, 1]: negative gains and clipping on most values
            return wide(random);
        }
    }

    // Plain gains for tests about lengths and pointers, of a kind the kernel takes.
    std::pair<double, double> UsualGains() const
    {
        // 0.5 and 0.75 are 8192 and 12288 steps of 1/16384. 0.7 and 0.45 fall between steps, so
        // the double-precision kernels get products that need rounding.
        return IsIntegerKernel(GetParam()) ? std::make_pair(0.5, 0.75) : std::make_pair(0.7, 0.45);
    }

    MixFunction kernel = nullptr;
};

TEST_P(MixKernelTest, RandomValuesAndGainsMatchScalar)
{
    for (const unsigned seed : {1u, 2u, 3u, 20240u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> extra(0, 40);
        for (int round = 0; round < 60; ++round) {
            const double gain0 = RandomGain(random, round);
            const double gain1 = RandomGain(random, round);
            // Checked first because a kernel promises the scalar result only for gains it takes; a
            // failure here points at the gains or MixKernelTakes and not at the mixing.
            ASSERT_TRUE(MixKernelTakes(GetParam(), gain0, gain1)) << Describe(gain0, gain1);
            // Lengths from 1000 to 1040 cover every possible remainder for vectors of 8, 16 or 32
            // values.
            const size_t count = 1000 + static_cast<size_t>(extra(random));
            const std::vector<int16_t> values0 = RandomValues(random, count);
            const std::vector<int16_t> values1 = RandomValues(random, count);
            ASSERT_TRUE(MatchesScalar(kernel, values0, values1, gain0, gain1)) << "seed " << seed;
        }
    }
}

// The expected value is written by hand. As the kernel must match both it and MixValuesScalar, the
// scalar definition is held to these numbers too.
struct BoundCase {
    int16_t value0;
    int16_t value1;
    double gain0;
    double gain1;
    int16_t expected;
};

TEST_P(MixKernelTest, ClipBoundsAndTiesMatchTheDefinition)
{
    // The neighbours of 1 are 1 - 2^-53 and 1 + 2^-52. 32767 times the lower one rounds to the
    // double just below 32767, which truncates to 32766; a kernel computing in single precision
    // would lose that difference.
    const double belowOne = std::nextafter(1.0, 0.0);
    const double aboveOne = std::nextafter(1.0, 2.0);
    // 2^1000 leaves headroom: 32768 times it is 2^1015, and two such products add up to 2^1016,
    // still below the double limit near 2^1024. No sum becomes infinite or not a number.
    const double largest = 0x1p1000;
    const double step = 1.0 / 16384.0;
    const std::vector<BoundCase> cases = {
        {32767, 0, 1.0, 1.0, 32767},                // exactly on the upper bound
        {16384, 16383, 1.0, 1.0, 32767},            // summed onto it
        {16384, 16384, 1.0, 1.0, 32767},            // 32768: just beyond
        {32767, 32767, 1.0, 1.0, 32767},            // far beyond
        {32767, 1, 1.0, 0.5, 32767},                // 32767.5
        {32767, 0, aboveOne, 0.0, 32767},           // a hair above
        {32767, 0, belowOne, 0.0, 32766},           // a hair below truncates down
        {-32768, 0, 1.0, 1.0, -32768},              // exactly on the lower bound
        {-16384, -16384, 1.0, 1.0, -32768},         // summed onto it
        {-16384, -16385, 1.0, 1.0, -32768},         // -32769: just beyond
        {-32768, -32768, 1.0, 1.0, -32768},         // far beyond
        {-32768, -1, 1.0, 0.5, -32768},             // -32768.5
        {-32767, -1, 1.0, 0.5, -32767},             // -32767.5 truncates toward zero
        {-32768, 0, belowOne, 0.0, -32767},         // a hair inside
        {-32768, 0, aboveOne, 0.0, -32768},         // a hair beyond
        {-32768, 0, -1.0, 0.0, 32767},              // negative gains: 32768
        {-32768, -32768, -1.0, -1.0, 32767},        //
        {32767, 32767, -1.0, -1.0, -32768},         //
        {3, 0, 0.5, 0.5, 1},                        // 1.5
        {-3, 0, 0.5, 0.5, -1},                      // -1.5
        {3, 0, -0.5, 0.0, -1},                      // -1.5
        {-3, 0, -0.5, 0.0, 1},                      // 1.5
        {1, 1, 0.5, 0.5, 1},                        // exactly 1
        {-1, -1, 0.5, 0.5, -1},                     // exactly -1
        {1, 0, belowOne, 0.0, 0},                   // just below 1
        {-1, 0, belowOne, 0.0, 0},                  // just above -1
        {16384, 0, step, 0.0, 1},                   // exactly 1 in the smallest step
        {16383, 0, step, 0.0, 0},                   // one step below it
        {-16383, 0, step, 0.0, 0},                  // one step above -1
        {-16384, 0, step, 0.0, -1},                 // exactly -1
        {-16385, 0, step, 0.0, -1},                 // one step beyond it
        {-1, -32767, step, step, -2},               // -32768 steps
        {1000, -1000, 0.3, 0.3, 0},                 // exact cancellation
        {-1000, 1000, 0.3, 0.3, 0},                 //
        {1000, -1000, 0.25, 0.25, 0},               //
        {0, 0, -0.0, -0.0, 0},                      // negative zero products
        {-5, 5, 0.0, -0.0, 0},                      //
        {32767, 32767, 0.5, 0.5, 32767},            // the default gains never clip
        {-32768, -32768, 0.5, 0.5, -32768},         //
        {30000, 10000, 1.0, 1.0, 32767},            //
        {-30000, -10000, 1.0, 1.0, -32768},         //
        {20000, -5000, 1.0, 1.0, 15000},            //
        {1, 0, 4.0e9, 0.0, 32767},                  // beyond 32-bit integers
        {-1, 0, 4.0e9, 0.0, -32768},                //
        {32767, 32767, largest, largest, 32767},    // the largest gains the double kernels take
        {-32768, -32768, largest, largest, -32768}, //
        {-32768, 32767, largest, largest, -32768},  // -2^1000
        {1, 0, 5e-324, 0.0, 0},                     // subnormal products
        {-32768, 0, 5e-324, 0.0, 0},                //
    };
    // Each case fills a whole block, so that it is met in every lane of a vector and in the
    // scalar remainder.
    int taken = 0;
    for (const BoundCase& bound : cases) {
        // The table serves all four kernels, so cases with gains outside a kernel's range are
        // passed over, such as 4.0e9 for the integer kernels.
        if (!MixKernelTakes(GetParam(), bound.gain0, bound.gain1)) {
            continue;
        }
        ++taken;
        // 37 leaves five values over after whole vectors of 8, 16 or 32.
        const std::vector<int16_t> values0(37, bound.value0);
        const std::vector<int16_t> values1(37, bound.value1);
        std::vector<int16_t> output(37, kGuardValue);
        kernel(values0.data(), values1.data(), bound.gain0, bound.gain1, output.data(), 37);
        for (size_t i = 0; i < output.size(); ++i) {
            ASSERT_EQ(output[i], bound.expected)
                << bound.value0 << " and " << bound.value1 << " with "
                << Describe(bound.gain0, bound.gain1) << " at " << i;
        }
        ASSERT_TRUE(MatchesScalar(kernel, values0, values1, bound.gain0, bound.gain1));
    }
    // Keeps the test from passing with nearly all cases skipped. The integer kernels have the
    // fewest: 34 of the 49 cases use gains that are multiples of 1/16384 from -1 to 1.
    EXPECT_GE(taken, 30);
}

TEST_P(MixKernelTest, EveryShortLengthAndAlignment)
{
    const auto gains = UsualGains();
    std::mt19937 random(7);
    // 67 is two vectors of 32 values and three more, so the lengths run from none, through
    // remainder alone, to several vectors with a remainder.
    for (int32_t count = 0; count <= 67; ++count) {
        const std::vector<int16_t> values0 = RandomValues(random, static_cast<size_t>(count));
        const std::vector<int16_t> values1 = RandomValues(random, static_cast<size_t>(count));
        // Offsets count values of 2 bytes, so the pointers move by 0, 2, 4 or 6 bytes
        // independently, giving 64 combinations for each length.
        for (size_t offset0 = 0; offset0 < 4; ++offset0) {
            for (size_t offset1 = 0; offset1 < 4; ++offset1) {
                for (size_t outputOffset = 0; outputOffset < 4; ++outputOffset) {
                    ASSERT_TRUE(MatchesScalar(kernel, values0, values1, gains.first, gains.second,
                                              offset0, offset1, outputOffset));
                }
            }
        }
    }
}

TEST_P(MixKernelTest, LongBlocksAtOddOffsets)
{
    const auto gains = UsualGains();
    std::mt19937 random(11);
    // One second of 44.1 kHz stereo, a length no vector width divides, and one beyond 2^20.
    for (const size_t count : {size_t{88200}, size_t{100003}, size_t{(1u << 20) + 5}}) {
        const std::vector<int16_t> values0 = RandomValues(random, count);
        const std::vector<int16_t> values1 = RandomValues(random, count);
        // Gains of 0.5 are taken by all four kernels, so each of them runs the long blocks with
        // this pair as well as with its own.
        ASSERT_TRUE(MatchesScalar(kernel, values0, values1, 0.5, 0.5));
        // The three pointers are shifted by 2, 6 and 10 bytes, so a kernel cannot count on them
        // being aligned alike.
        ASSERT_TRUE(MatchesScalar(kernel, values0, values1, gains.first, gains.second, 1, 3, 5));
    }
}

// The arrays hold a single value, so a vector step taken by mistake would leave them, and a single
// scalar step would replace 77 with 2000.
TEST_P(MixKernelTest, NoIterationForEmptyOrNegativeCount)
{
    const int16_t values[1] = {1000};
    int16_t output[1] = {77};
    kernel(values, values, 1.0, 1.0, output, 0);
    kernel(values, values, 1.0, 1.0, output, -5);
    // The lowest int32_t catches loop bounds of the form count - width, which would overflow here
    // and could turn into a large positive number.
    kernel(values, values, 1.0, 1.0, output, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(output[0], 77);
}

// Scalar is not among the parameters because it is the reference the others are compared with.
INSTANTIATE_TEST_SUITE_P(Vector, MixKernelTest,
                         testing::Values(MixKernel::Sse2, MixKernel::Avx2, MixKernel::Sse2Integer,
                                         MixKernel::Avx2Integer),
                         [](const testing::TestParamInfo<MixKernel>& info) {
                             std::string name = MixKernelName(info.param);
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter's name, so hyphens are taken out.
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(MixKernelSelection, FastestKernelTheProcessorRunsForTheGains)
{
    const bool avx2 = CpuHasAvx2();
    // The expectation is built up from the slowest choice: scalar, then SSE2 if the build has it,
    // then AVX2 if the processor reports it, each replacing the one before.
    MixKernel floating = MixKernel::Scalar;
    MixKernel integer = MixKernel::Scalar;
#if TARNEX_SSE2
    floating = MixKernel::Sse2;
    integer = MixKernel::Sse2Integer;
#endif
    if (avx2) {
        floating = MixKernel::Avx2;
        integer = MixKernel::Avx2Integer;
    }
    struct Selection {
        double gain0;
        double gain1;
        MixKernel expected;
    };
    // One gain off the 1/16384 grid or outside -1 to 1 is enough to move the pair to the floating
    // kernel, as 0.3 and 2.0 show. One gain that is not finite moves it to the scalar code.
    const Selection selections[] = {
        {0.5, 0.5, integer},
        {1.0, 0.0, integer},
        {0.25, -1.0, integer},
        {0.7, 0.3, floating},
        {0.5, 0.3, floating},
        {2.0, 0.5, floating},
        {std::numeric_limits<double>::quiet_NaN(), 0.5, MixKernel::Scalar},
        {0.5, std::numeric_limits<double>::infinity(), MixKernel::Scalar},
    };
    for (const Selection& selection : selections) {
        const MixKernel selected = SelectedMixKernel(selection.gain0, selection.gain1);
        EXPECT_EQ(selected, selection.expected)
            << Describe(selection.gain0, selection.gain1) << ": " << MixKernelName(selected);
        // Selection must never name a kernel that cannot run, since a null function would then be
        // called.
        EXPECT_NE(MixKernelFunction(selected), nullptr);
    }
    EXPECT_NE(MixKernelFunction(MixKernel::Scalar), nullptr);
#if TARNEX_X86
    EXPECT_NE(MixKernelFunction(MixKernel::Sse2), nullptr) << "SSE2 is the x86 baseline";
    EXPECT_NE(MixKernelFunction(MixKernel::Sse2Integer), nullptr);
#endif
    // Compared with the processor's answer in both directions: the AVX2 functions must be there
    // with AVX2 and must be null without it.
    EXPECT_EQ(MixKernelFunction(MixKernel::Avx2) != nullptr, avx2);
    EXPECT_EQ(MixKernelFunction(MixKernel::Avx2Integer) != nullptr, avx2);
}

TEST(MixKernelSelection, KernelsTakeOnlyGainsTheyAreExactFor)
{
    const double largest = 0x1p1000;
    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double step = 1.0 / 16384.0;
    // Unfit gains appear in either position, so a check that looked at one gain alone would fail a
    // row.
    struct GainCase {
        double gain0;
        double gain1;
        bool doubles;  // taken by the double-precision kernels
        bool integers; // taken by the integer kernels
    };
    const GainCase cases[] = {
        {0.5, 0.5, true, true},
        {0.0, 1.0, true, true},
        {-1.0, -0.0, true, true},
        {step, 1.0 - step, true, true},
        {step / 2, 0.5, true, false},
        {0.7, 0.5, true, false},
        {0.5, 0.3, true, false},
        {1.0 + step, 0.0, true, false},
        {0.0, -1.0 - step, true, false},
        {2.0, 0.0, true, false},
        {-3.0, 7.5, true, false},
        {largest, -largest, true, false},
        {std::nextafter(largest, infinity), 0.0, false, false},
        {0.0, -std::nextafter(largest, infinity), false, false},
        {infinity, 0.5, false, false},
        {0.5, -infinity, false, false},
        {notANumber, 0.5, false, false},
        {0.5, notANumber, false, false},
        {std::numeric_limits<double>::max(), 0.0, false, false},
    };
    for (const GainCase& gains : cases) {
        const std::string gainText = Describe(gains.gain0, gains.gain1);
        // The scalar code has no limits on its gains, infinities and NaN included, which is what
        // makes it the fallback for pairs the others refuse.
        EXPECT_TRUE(MixKernelTakes(MixKernel::Scalar, gains.gain0, gains.gain1)) << gainText;
        for (const MixKernel kernel : {MixKernel::Sse2, MixKernel::Avx2}) {
            EXPECT_EQ(MixKernelTakes(kernel, gains.gain0, gains.gain1), gains.doubles) << gainText;
        }
        for (const MixKernel kernel : {MixKernel::Sse2Integer, MixKernel::Avx2Integer}) {
            EXPECT_EQ(MixKernelTakes(kernel, gains.gain0, gains.gain1), gains.integers) << gainText;
        }
    }
}

TEST(MixKernelSelection, GainsBeyondTheVectorKernelsMixAsDefined)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // The largest double overflows to infinity when multiplied by a sample of 2 or more in size,
    // so huge with -huge can give infinity minus infinity. 2^1001 stays finite in every sum but is
    // past the limit of the vector kernels.
    const double huge = std::numeric_limits<double>::max();
    const double gainPairs[][2] = {
        {notANumber, 0.5}, {0.5, notANumber},    {infinity, 0.5},
        {0.5, -infinity},  {infinity, infinity}, {infinity, -infinity},
        {huge, huge},      {huge, -huge},        {0x1p1001, 0x1p1001},
    };
    std::mt19937 random(5);
    std::vector<int16_t> values0 = RandomValues(random, 203);
    const std::vector<int16_t> values1 = RandomValues(random, 203);
    // Zeros meet the infinite gains too (0 x infinity is not a number).
    values0[3] = 0;
    values0[100] = 0;
    for (const auto& gains : gainPairs) {
        // MixValues goes in as the kernel here, so the comparison covers its own choice of kernel
        // along with the result.
        EXPECT_TRUE(MatchesScalar(MixValues, values0, values1, gains[0], gains[1]));
    }
    // Comparing with the scalar code shows agreement, not the value. This part fixes it: NaN
    // becomes 0, and the nonzero fill means that an output left unwritten fails.
    std::vector<int16_t> output(values0.size(), kGuardValue);
    MixValues(values0.data(), values1.data(), notANumber, 0.5, output.data(),
              static_cast<int32_t>(output.size()));
    EXPECT_EQ(output, std::vector<int16_t>(values0.size(), 0)) << "a sum that is not a number";
}

TEST(MixKernelSelection, DispatchedMixMatchesScalarForUsualGains)
{
    std::mt19937 random(13);
    const std::vector<int16_t> values0 = RandomValues(random, 4099);
    const std::vector<int16_t> values1 = RandomValues(random, 4099);
    // Gains 0, 0.25, 0.5 and 1 and their complements are multiples of 1/16384, while 0.7 and 0.1
    // are not, so both kinds of kernel are reached through the dispatch. The length 4099 leaves
    // three values after whole vectors.
    for (const double gain : {0.0, 0.25, 0.5, 0.7, 1.0, 0.1}) {
        EXPECT_TRUE(MatchesScalar(MixValues, values0, values1, gain, 1.0 - gain, 1, 2, 3));
    }
}

} // namespace
