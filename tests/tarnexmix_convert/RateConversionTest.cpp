// The length of a converted stream, which input frames each output frame accounts for, and where
// the resampler starts for any output frame.
#include <gtest/gtest.h>

#include <cmath>

#include "RateConversion.h"
#include "SincResampler.h"

namespace {

struct LengthCase {
    std::uint64_t inputFrames;
    std::uint32_t inputRate;
    std::uint32_t outputRate;
    std::uint64_t expected;
};

TEST(RateConversion, TheLengthIsTheScaledLengthRoundedHalvesUp)
{
    const LengthCase cases[] = {
        {48000, 48000, 44100, 44100},      {1, 48000, 44100, 1},     // 0.91875
        {0, 48000, 44100, 0},              {10, 44100, 48000, 11},   // 10.88
        {160, 44100, 22050, 80},           {3, 44100, 22050, 2},     // 1.5: up
        {5, 44100, 22050, 3},              {1, 8000, 48000, 6},
        {7, 48000, 8000, 1},               {9, 48000, 8000, 2},      // 1.1667, 1.5
        {0xFFFFFFFFull, 8000, 64000, 0xFFFFFFFFull * 8},          // no overflow
        {28800000, 48000, 44100, 26460000}, {12345, 44100, 44100, 12345},
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(ConvertedLength(c.inputFrames, c.inputRate, c.outputRate), c.expected)
            << c.inputFrames << " at " << c.inputRate << " to " << c.outputRate;
        // The largest product, 0xFFFFFFFF x 64000, is past 32 bits but below 2^53, so it is exact
        // even where long double is no wider than double. Adding 0.5 and flooring takes halves up:
        // 1.5 becomes 2.
        const long double exact = static_cast<long double>(c.inputFrames) * c.outputRate / c.inputRate;
        EXPECT_EQ(ConvertedLength(c.inputFrames, c.inputRate, c.outputRate),
                  static_cast<std::uint64_t>(std::floor(exact + 0.5L)));
    }
}

TEST(RateConversion, OutputFramesAccountForEveryInputFrameOnce)
{
    const std::uint32_t rates[][2] = {{48000, 44100}, {44100, 48000}, {8000, 48000}, {96000, 12000},
                                      {44100, 44100}, {7919, 8000}};
    for (const auto& rate : rates) {
        // The first input frame that no earlier output frame has accounted for. It is carried from
        // one j to the next, so a gap or an overlap shows at once.
        std::uint64_t expectedFirst = 0;
        for (std::uint64_t j = 0; j < 5000; ++j) {
            // From 48000 to 44100 Hz, output frame 12 accounts for input frames 12 and 13, at
            // 11.025 and 11.944. From 8000 to 48000 Hz, output frames 1 to 5 account for none, and
            // frames 1 to 6 all return 1.
            const std::uint64_t first = OwnedInputFrame(j, rate[0], rate[1]);
            EXPECT_EQ(first, expectedFirst) << j;
            // Input frame i belongs to ceil(i x out / in); the next output frame starts after.
            std::uint64_t next = first;
            // The positions are multiples of 1 / rate[0], at least 1/96000 apart, so the tolerance
            // of 1e-9 cannot let in a frame that is not yet due.
            while (static_cast<double>(next) * rate[1] / rate[0] <= static_cast<double>(j) + 1e-9) {
                ++next;
            }
            expectedFirst = next;
        }
    }
}

TEST(RateConversion, TheResamplerStartsSoThatTheWantedFrameLiesWhereItShould)
{
    SincResampler resampler(2);
    resampler.Reset();
    // Positions are in input frames. The first output after a reset lies before input frame 0,
    // which is why frames may have to be dropped to reach the wanted one.
    const double firstPosition = resampler.NextOutputPosition();
    ASSERT_LT(firstPosition, 0.0);
    const std::uint32_t rates[][2] = {{48000, 44100}, {44100, 48000}, {8000, 48000}, {96000, 12000},
                                      {44100, 22050}};
    for (const auto& rate : rates) {
        // Input frames per output frame, about 1.088 from 48000 to 44100 Hz. The offset stays
        // below one step.
        const double step = static_cast<double>(rate[0]) / rate[1];
        // The large frame numbers test precision: frame 26460000 from 96000 to 12000 Hz lies at
        // input 211680000, where doubles are about 3e-8 apart, well inside the 1e-6 allowed.
        for (const std::uint64_t wanted : {0ull, 1ull, 7ull, 65536ull, 1234567ull, 26460000ull}) {
            const ResamplerStart start = StartFor(wanted, rate[0], rate[1], firstPosition);
            EXPECT_GE(start.offset, 0.0);
            EXPECT_LT(start.offset, step);
            // The resampler's first frame, plus the dropped ones, is the wanted frame's place.
            const double firstAt = static_cast<double>(start.firstInput) + firstPosition + start.offset;
            const double wantedAt = static_cast<double>(wanted) * rate[0] / rate[1];
            EXPECT_NEAR(firstAt + static_cast<double>(start.dropFrames) * step, wantedAt, 1e-6)
                << wanted << " at " << rate[0] << " to " << rate[1];
            // Nothing the wanted frame reads comes before the first input fed.
            EXPECT_LE(static_cast<double>(start.firstInput), std::max(0.0, wantedAt + firstPosition));
        }
    }
}

TEST(RateConversion, RatesWithinAFactorOfEightConvert)
{
    EXPECT_TRUE(RatesConvertible(48000, 44100));
    // A factor of exactly eight is still accepted, in both directions; one hertz more is refused.
    EXPECT_TRUE(RatesConvertible(8000, 64000));
    EXPECT_TRUE(RatesConvertible(64000, 8000));
    EXPECT_FALSE(RatesConvertible(8000, 64001));
    EXPECT_FALSE(RatesConvertible(64001, 8000));
    EXPECT_FALSE(RatesConvertible(0, 8000));
    // The ratio is almost 1 here, so this is refused for the rate itself: kMostConvertedRate is a
    // limit of its own.
    EXPECT_FALSE(RatesConvertible(kMostConvertedRate + 1, kMostConvertedRate));
}

} // namespace
