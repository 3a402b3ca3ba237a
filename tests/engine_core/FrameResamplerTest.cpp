/*
 * Checks FrameResampler, which changes a block's rate by repeating or dropping whole frames, by
 * giving it input whose values name their own source frame. Resample builds a resampler over one
 * block, drains it piece by piece and returns the values with the position to carry into the next
 * block. SourceFrames turns those values back into frame numbers, which the tests compare with the
 * positions expected from stepping 1 / ratio input frames per output frame. The later tests cover
 * the limit on how much output is kept, positions carried in from elsewhere, and ratios at or
 * beyond the usable range.
 */
#include "FrameResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Frame j holds j * frameValues + c in channel c, so every output frame names its source.
std::vector<int16_t> NumberedFrames(int32_t frames, int32_t frameValues, int32_t firstFrame = 0)
{
    // Values must stay within int16_t for the numbering to hold; the largest block here, 1000
    // frames of 2 values, ends at 1999.
    std::vector<int16_t> values;
    for (int32_t j = firstFrame; j < firstFrame + frames; ++j) {
        for (int32_t c = 0; c < frameValues; ++c) {
            values.push_back(static_cast<int16_t>(j * frameValues + c));
        }
    }
    return values;
}

// carriedPosition counts input frames from the end of this block, so it is the start position for
// a block that follows directly.
struct Resampled {
    std::vector<int16_t> values;
    double carriedPosition;
};

// The defaults leave the piece size and the keep limit out of play: a piece holds 65536 values,
// and 2^40 values is more than the tests that use the default produce.
Resampled Resample(const std::vector<int16_t>& input, int32_t frameValues, double ratio,
                   double position, int32_t pieceValues = 1 << 16,
                   int64_t keepValues = int64_t{1} << 40)
{
    FrameResampler resampler(input.data(), static_cast<int32_t>(input.size()), frameValues, ratio,
                             position, keepValues);
    Resampled result;
    std::vector<int16_t> piece(static_cast<size_t>(pieceValues));
    for (;;) {
        // Next returning 0 is the sole end signal, so a resampler that kept producing would hang
        // the test here. CarriedPosition is read after this loop, once the block is used up.
        const int32_t produced = resampler.Next(piece.data(), pieceValues);
        EXPECT_EQ(produced % frameValues, 0) << "a piece ended inside a frame";
        if (produced == 0) {
            break;
        }
        result.values.insert(result.values.end(), piece.begin(), piece.begin() + produced);
    }
    result.carriedPosition = resampler.CarriedPosition();
    return result;
}

// Source frame of each output frame; fails if an output frame mixes two sources' values.
std::vector<int32_t> SourceFrames(const std::vector<int16_t>& values, int32_t frameValues)
{
    std::vector<int32_t> sources;
    EXPECT_EQ(values.size() % static_cast<size_t>(frameValues), 0u);
    for (size_t i = 0; i + static_cast<size_t>(frameValues) <= values.size();
         i += static_cast<size_t>(frameValues)) {
        // Channel 0 holds source * frameValues, so the division is exact. With three values a
        // frame, 21, 22, 23 give source 7, while 21, 22, 26 would fail in the last channel.
        const int32_t source = values[i] / frameValues;
        for (int32_t c = 0; c < frameValues; ++c) {
            EXPECT_EQ(values[i + static_cast<size_t>(c)], source * frameValues + c)
                << "output frame " << i / static_cast<size_t>(frameValues);
        }
        sources.push_back(source);
    }
    return sources;
}

// The argument is a block size in bytes and the result a count of 16-bit values: 6 bytes give 3
// values. Mono's 2 bytes would give 1, but the result has a floor of 2, so a mono frame here is
// two successive samples; 0 meets the same floor.
TEST(FrameResampler, FrameIsTwoValuesOrTheWholeBlock)
{
    EXPECT_EQ(ResampleFrameValues(2), 2);
    EXPECT_EQ(ResampleFrameValues(4), 2);
    EXPECT_EQ(ResampleFrameValues(6), 3);
    EXPECT_EQ(ResampleFrameValues(8), 4);
    EXPECT_EQ(ResampleFrameValues(0), 2);
}

// The step is 0.5, so positions 0, 0.5, 1, 1.5 name frames 0, 0, 1, 1. The 480 output frames end
// exactly at position 240, the block's end, and nothing is carried.
TEST(FrameResampler, DoubleRateRepeatsEveryFrame)
{
    const Resampled out = Resample(NumberedFrames(240, 2), 2, 2.0, 0.0);
    std::vector<int32_t> expected;
    for (int32_t j = 0; j < 240; ++j) {
        expected.insert(expected.end(), {j, j});
    }
    EXPECT_EQ(SourceFrames(out.values, 2), expected);
    EXPECT_EQ(out.values.size(), 960u);
    EXPECT_EQ(out.carriedPosition, 0.0);
}

TEST(FrameResampler, HalfRateTakesEverySecondFrame)
{
    const Resampled out = Resample(NumberedFrames(480, 2), 2, 0.5, 0.0);
    std::vector<int32_t> expected;
    for (int32_t j = 0; j < 480; j += 2) {
        expected.push_back(j);
    }
    EXPECT_EQ(SourceFrames(out.values, 2), expected);
    EXPECT_EQ(out.values.size(), 480u);
    EXPECT_EQ(out.carriedPosition, 0.0);
}

TEST(FrameResampler, FractionalRatioHandsOnWholeFramesOnly)
{
    // The step is 2/3: positions 0, 0.67, 1.33, 2 and 2.67 truncate to 0, 0, 1, 2, 2. The sixth,
    // 3.33, lies past the three frames, so 0.33 is carried instead of a part of a frame being
    // produced.
    const Resampled out = Resample(NumberedFrames(3, 2), 2, 1.5, 0.0);
    EXPECT_EQ(SourceFrames(out.values, 2), (std::vector<int32_t>{0, 0, 1, 2, 2}));
    EXPECT_EQ(out.values.size(), 10u);
    EXPECT_NEAR(out.carriedPosition, 5 / 1.5 - 3, 1e-12);
}

TEST(FrameResampler, TrailingPartialFrameIsNotUsed)
{
    std::vector<int16_t> input = NumberedFrames(3, 2);
    // The seventh value begins a fourth frame that has no second channel; taking it would mean
    // reading past the input.
    input.push_back(999);
    const Resampled out = Resample(input, 2, 1.0, 0.0);
    EXPECT_EQ(SourceFrames(out.values, 2), (std::vector<int32_t>{0, 1, 2}));
}

// Block by block with carried positions, the output is that of one long block: positions run
// on across blocks. The ratios' steps are exact binary fractions, so the match is exact.
TEST(FrameResampler, PositionsRunOnAcrossBlocks)
{
    struct Case {
        double ratio;
        int32_t frameValues;
        int32_t blockFrames;
    };
    // With ratio 0.8 the step is 1.25: the first block of 3 gives positions 0, 1.25, 2.5 and
    // carries 0.75. The second block then takes its frames 0 and 2, which are frames 3 and 5 of
    // the long block.
    for (const Case& c :
         {Case{0.8, 2, 3}, Case{1.6, 2, 5}, Case{2.0, 3, 7}, Case{0.5, 4, 3}, Case{0.25, 2, 5}}) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", blocks of " << c.blockFrames);
        const int32_t blocks = 20;
        const Resampled whole = Resample(NumberedFrames(blocks * c.blockFrames, c.frameValues),
                                         c.frameValues, c.ratio, 0.0);
        std::vector<int32_t> joined;
        double position = 0.0;
        for (int32_t b = 0; b < blocks; ++b) {
            const Resampled part = Resample(NumberedFrames(c.blockFrames, c.frameValues),
                                            c.frameValues, c.ratio, position);
            for (int32_t source : SourceFrames(part.values, c.frameValues)) {
                // Numbering starts again at 0 in each part, so the frames of the blocks before it
                // are added back.
                joined.push_back(source + b * c.blockFrames);
            }
            position = part.carriedPosition;
        }
        EXPECT_EQ(joined, SourceFrames(whole.values, c.frameValues));
        EXPECT_EQ(position, whole.carriedPosition);
    }
}

TEST(FrameResampler, SmallPiecesGiveTheSameFrames)
{
    const std::vector<int16_t> input = NumberedFrames(101, 3);
    const Resampled whole = Resample(input, 3, 1.37, 0.25);
    // A piece of 4 has room for one frame of 3 values and one spare, and 299 for 99 frames and two
    // spare; the spare room must stay unused. The carried position is compared exactly, so
    // splitting the output must not change its rounding.
    for (int32_t pieceValues : {3, 4, 8, 299}) {
        const Resampled pieces = Resample(input, 3, 1.37, 0.25, pieceValues);
        EXPECT_EQ(pieces.values, whole.values) << "pieces of " << pieceValues;
        EXPECT_EQ(pieces.carriedPosition, whole.carriedPosition);
    }
}

// Consecutive frames are copied in runs; every output frame must still be the one the
// frame-by-frame rule picks, whatever the ratio, the carried position or the piece size.
TEST(FrameResampler, RunsMatchTheFrameByFrameRule)
{
    for (int32_t frameValues : {2, 3}) {
        const int32_t inputFrames = 997;
        const std::vector<int16_t> input = NumberedFrames(inputFrames, frameValues);
        for (double ratio : {1.0, 1.0000001, 0.9999, 1.001, 0.5, 1.5, 3.0}) {
            // The last two positions test rounding. At ratio 1, the double just below 1 names
            // frame 0, but adding 1 to it rounds to 2.0, so frame 1 is skipped. 1e-300 vanishes in
            // any sum with a whole step.
            for (double position : {0.0, 0.25, 0.9999999999999999, 1e-300}) {
                const double step = 1.0 / ratio;
                // A start position more than one step ahead is pulled back to one step, as
                // CarriedPositionNeverExceedsOneStep also expects.
                const double first = position > step ? step : position;
                std::vector<int32_t> expected;
                for (int64_t k = 0;; ++k) {
                    // Multiplying k by the step, not adding the step again and again, keeps
                    // rounding errors from piling up. The resampler has to round the same way,
                    // since near a whole number a last-bit difference picks another frame.
                    const double at = first + static_cast<double>(k) * step;
                    if (!(at < inputFrames)) {
                        break;
                    }
                    expected.push_back(static_cast<int32_t>(at));
                }
                for (int32_t pieceValues : {frameValues, 5 * frameValues + 1, 1 << 16}) {
                    const Resampled out =
                        Resample(input, frameValues, ratio, position, pieceValues);
                    EXPECT_EQ(SourceFrames(out.values, frameValues), expected)
                        << "ratio " << ratio << ", position " << position << ", pieces of "
                        << pieceValues << ", frames of " << frameValues;
                }
            }
        }
    }
}

TEST(FrameResampler, LargeRatioComputesOnlyWhatTheRingKeeps)
{
    const std::vector<int16_t> input = NumberedFrames(1000, 2);
    const int64_t keepValues = 4000;
    const Resampled all = Resample(input, 2, 1000.0, 0.0);
    const Resampled kept = Resample(input, 2, 1000.0, 0.0, 1 << 16, keepValues);
    // 1000 frames at ratio 1000 make 1,000,000 output frames of 2 values. The limited run may
    // exceed its 4000 values by at most three frames, which leaves room for rounding to whole
    // frames.
    ASSERT_EQ(all.values.size(), 2000000u);
    ASSERT_GE(kept.values.size(), static_cast<size_t>(keepValues));
    ASSERT_LE(kept.values.size(), static_cast<size_t>(keepValues) + 3 * 2);
    // The newest keepValues values are those of the full output.
    EXPECT_TRUE(std::equal(kept.values.end() - keepValues, kept.values.end(),
                           all.values.end() - keepValues));
    // Output that is left out still moves the position on, so the next block starts where it would
    // have without the limit.
    EXPECT_EQ(kept.carriedPosition, all.carriedPosition);
}

TEST(FrameResampler, CarriedPositionNeverExceedsOneStep)
{
    // A position carried from a much lower ratio lies far ahead; at ratio 1 the next frame is
    // at most one frame away.
    const Resampled out = Resample(NumberedFrames(4, 2), 2, 1.0, 1e6);
    EXPECT_EQ(SourceFrames(out.values, 2), (std::vector<int32_t>{1, 2, 3}));
    const Resampled negative = Resample(NumberedFrames(2, 2), 2, 1.0, -5.0);
    EXPECT_EQ(SourceFrames(negative.values, 2), (std::vector<int32_t>{0, 1}));
}

TEST(FrameResampler, UsableRatios)
{
    EXPECT_TRUE(IsUsableRatio(1.0));
    // Both limits are themselves usable; twice the upper and half the lower are not.
    EXPECT_TRUE(IsUsableRatio(kMinResampleRatio));
    EXPECT_TRUE(IsUsableRatio(kMaxResampleRatio));
    EXPECT_FALSE(IsUsableRatio(kMaxResampleRatio * 2));
    EXPECT_FALSE(IsUsableRatio(kMinResampleRatio / 2));
    EXPECT_FALSE(IsUsableRatio(0.0));
    EXPECT_FALSE(IsUsableRatio(-1.0));
    EXPECT_FALSE(IsUsableRatio(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(IsUsableRatio(std::numeric_limits<double>::infinity()));
}

TEST(FrameResampler, ExtremeUsableRatiosStayBounded)
{
    const std::vector<int16_t> input = NumberedFrames(1000, 2);
    const Resampled fast = Resample(input, 2, kMaxResampleRatio, 0.0, 1 << 16, 1000);
    // The 1000 values to keep plus three frames of 2 values give 1006. What is kept is the newest
    // output, so it must end with the last input frame, 999.
    EXPECT_LE(fast.values.size(), 1006u);
    EXPECT_EQ(SourceFrames(fast.values, 2).back(), 999);
    const Resampled slow = Resample(input, 2, kMinResampleRatio, 0.0);
    // One step at the lowest ratio is longer than the 1000 input frames, so position 0 alone falls
    // inside the block.
    EXPECT_EQ(SourceFrames(slow.values, 2), (std::vector<int32_t>{0}));
}

// A ratio without a usable rate (an input whose summed duration is 0, a negative or an
// overflowing measurement) yields nothing and hands the position on; before, an infinite or
// huge ratio overflowed the frame arithmetic and a negative one read before the input.
TEST(FrameResampler, UnusableRatioYieldsNothingAndKeepsThePosition)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<int16_t> input = NumberedFrames(10, 2);
    // The list mixes values that are not finite with finite ones beyond either limit, because a
    // test for infinity alone would let 1e300 and 1e-300 through.
    for (double ratio : {infinity, -infinity, 1e300, -1.0, -0.1, 0.0, 1e-300,
                         std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const Resampled out = Resample(input, 2, ratio, 0.25, 1 << 16, 100);
        EXPECT_TRUE(out.values.empty());
        EXPECT_EQ(out.carriedPosition, 0.25);
    }
}

} // namespace
