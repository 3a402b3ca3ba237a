// Channel maps by their coefficients, and the layouts that cannot be mapped, with their reasons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ChannelMap.h"

namespace {

// About 0.7071, a gain of -3 dB, at which the downmixes below fold in the centre and the
// surrounds.
const double k = std::sqrt(0.5);

struct MapCase {
    const char* name;
    ChannelLayout input;
    ChannelLayout output;
    // Output-major rows of input coefficients.
    std::vector<std::vector<double>> expected;
};

// A mask of 0 here means no mask at all, so the channel count picks the default layout. A mask
// that is present but zero needs a direct call to LayoutOf.
ChannelLayout Layout(std::uint16_t channels, std::uint32_t mask = 0)
{
    return LayoutOf(channels, mask != 0, mask);
}

// Builds the map for each pair of layouts and compares the full matrix, zeros included, so a
// channel leaking into the wrong output fails as well.
TEST(ChannelMap, EachKnownLayoutMapsWithTheStandardCoefficients)
{
    // Each inner list is one output channel, its entries in input channel order. For 5.1 that is
    // front left, front right, centre, LFE, back left, back right, so the fourth entry is the
    // dropped LFE. The mono row is the mean of the two stereo rows: front left (1 + 0) / 2 = 0.5,
    // centre (k + k) / 2 = k, back left (k + 0) / 2 = 0.5 * k.
    const MapCase cases[] = {
        {"mono to stereo: copied", Layout(1), Layout(2), {{1}, {1}}},
        {"stereo to mono: averaged", Layout(2), Layout(1), {{0.5, 0.5}}},
        {"5.1 to stereo: ITU-R BS.775, LFE dropped",
         Layout(6),
         Layout(2),
         {{1, 0, k, 0, k, 0}, {0, 1, k, 0, 0, k}}},
        {"5.1 with side surrounds to stereo",
         Layout(6, 0x60F),
         Layout(2),
         {{1, 0, k, 0, k, 0}, {0, 1, k, 0, 0, k}}},
        {"5.1 to mono: the stereo downmix averaged",
         Layout(6),
         Layout(1),
         {{0.5, 0.5, k, 0, 0.5 * k, 0.5 * k}}},
        {"7.1 to stereo: back and side pairs both folded",
         Layout(8),
         Layout(2),
         {{1, 0, k, 0, k, 0, k, 0}, {0, 1, k, 0, 0, k, 0, k}}},
        {"7.1 to 5.1: the sides join the backs",
         Layout(8),
         Layout(6),
         {{1, 0, 0, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 1, 0, 0, 0, 0},
          {0, 0, 0, 0, 1, 0, 1, 0},
          {0, 0, 0, 0, 0, 1, 0, 1}}},
        {"6.1 to stereo: the back centre at half to each",
         Layout(7),
         Layout(2),
         {{1, 0, k, 0, k, 0, 0.5}, {0, 1, k, 0, 0, k, 0.5}}},
        {"quad to stereo", Layout(4), Layout(2), {{1, 0, k, 0}, {0, 1, 0, k}}},
        {"stereo to 5.1: the front pair", Layout(2), Layout(6),
         {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"mono to 5.1: the centre", Layout(1), Layout(6), {{0}, {0}, {1}, {0}, {0}, {0}}},
        {"front pair of centre to stereo",
         Layout(4, 0xC3),
         Layout(2),
         {{1, 0, 1, 0}, {0, 1, 0, 1}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMap map;
        std::string why;
        ASSERT_TRUE(ChannelMap::Make(c.input, c.output, "INPUT1", map, why)) << why;
        // Both counts must match before the loops use them to index expected.
        ASSERT_EQ(map.OutputChannels(), c.expected.size());
        ASSERT_EQ(map.InputChannels(), c.input.Channels());
        for (std::uint16_t o = 0; o < map.OutputChannels(); ++o) {
            for (std::uint16_t i = 0; i < map.InputChannels(); ++i) {
                EXPECT_DOUBLE_EQ(map.Coefficient(o, i), c.expected[o][i]) << o << " from " << i;
            }
        }
    }
}

// Masks 0x33 (front and back pairs) and 0x0F (front pair, centre, LFE) name different speakers,
// yet equal counts give the identity. Mono to stereo is an exact copy without being the identity,
// because each output takes one input unchanged; averaging stereo to mono is neither.
TEST(ChannelMap, EqualCountsGoChannelByChannelWhateverTheMasks)
{
    ChannelMap map;
    std::string why;
    ASSERT_TRUE(ChannelMap::Make(Layout(4, 0x33), Layout(4, 0x0F), "INPUT1", map, why));
    EXPECT_TRUE(map.IsIdentity());
    EXPECT_TRUE(map.IsExactCopy());
    ASSERT_TRUE(ChannelMap::Make(Layout(1), Layout(2), "INPUT1", map, why));
    EXPECT_FALSE(map.IsIdentity());
    EXPECT_TRUE(map.IsExactCopy());
    ASSERT_TRUE(ChannelMap::Make(Layout(2), Layout(1), "INPUT1", map, why));
    EXPECT_FALSE(map.IsExactCopy());
}

TEST(ChannelMap, AppliesItsCoefficientsInOrder)
{
    ChannelMap map;
    std::string why;
    ASSERT_TRUE(ChannelMap::Make(Layout(6), Layout(2), "INPUT1", map, why));
    // Two interleaved frames of six channels. The LFE of the first frame is 32767, so it would
    // show plainly in the sums if it were not dropped.
    const double in[12] = {1000, -2000, 3000, 32767, 500, -700,
                           -32768, 32767, 32767, 0, 32767, 32767};
    // The sums stay in double because they can leave the 16-bit range: out[3] comes to roughly
    // 79100.
    double out[4] = {};
    map.Apply(in, 2, out);
    EXPECT_DOUBLE_EQ(out[0], 1000 + k * 3000 + k * 500);
    EXPECT_DOUBLE_EQ(out[1], -2000 + k * 3000 + k * -700);
    EXPECT_DOUBLE_EQ(out[2], -32768 + k * 32767 + k * 32767);
    EXPECT_DOUBLE_EQ(out[3], 32767 + k * 32767 + k * 32767); // beyond full scale: clipped later
}

// A pair of layouts for which Make must fail. Every entry of reasonParts has to occur in the
// reason, in whatever order.
struct Unmappable {
    const char* name;
    ChannelLayout input;
    ChannelLayout output;
    std::vector<std::string> reasonParts;
};

TEST(ChannelMap, ALayoutWithoutAPlaceInTheOutputSaysWhichChannelAndWhy)
{
    // A layout with a centre but no front pair, so the front left channel of a three-channel input
    // has nowhere to go.
    ChannelLayout centreAndLfe;
    centreAndLfe.speakers = {Speaker::kFrontCenter, Speaker::kLowFrequency};
    // Channel numbers in the reasons count from 1. Mask 0x1003 has bits 0, 1 and 12 set, so the
    // top speaker is channel 3. Mask 0x3 places only two of four channels, which makes channel 3
    // the first without a position.
    const Unmappable cases[] = {
        {"a top speaker into stereo",
         Layout(3, 0x1003),
         Layout(2),
         {"INPUT1 (front left, front right, top front left)", "stereo",
          "channel 3 (top front left) has no place"}},
        {"channels past the mask's bits", Layout(4, 0x3), Layout(2),
         {"channel 3 has no speaker position"}},
        {"nine channels without a mask", Layout(9), Layout(2),
         {"channel 1 has no speaker position"}},
        {"3.0 into a layout without a front pair",
         Layout(3),
         centreAndLfe,
         {"channel 1 (front left) has no place"}},
        {"mono into a layout without centre or front pair",
         Layout(1),
         Layout(2, 0x30),
         {"neither a front centre nor a front pair"}},
        {"stereo into nine positionless channels", Layout(2), Layout(9),
         {"channel 1 (front left) has no place"}},
    };
    for (const Unmappable& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelMap map;
        std::string why;
        EXPECT_FALSE(ChannelMap::Make(c.input, c.output, "INPUT1", map, why));
        for (const std::string& part : c.reasonParts) {
            EXPECT_NE(why.find(part), std::string::npos) << part << " not in: " << why;
        }
    }
}

TEST(ChannelLayout, MasksPlaceChannelsInBitOrderAndCountsHaveDefaults)
{
    EXPECT_EQ(LayoutOf(6, false, 0).Describe(), "5.1");
    // A mask that is present but zero falls back to the default for the channel count.
    EXPECT_EQ(LayoutOf(8, true, 0).Describe(), "7.1");
    EXPECT_EQ(LayoutOf(2, true, 0x3).Describe(), "stereo");
    EXPECT_EQ(LayoutOf(1, true, 0x1).Describe(), "mono"); // one channel is mono
    EXPECT_EQ(LayoutOf(2, true, 0x30).Describe(), "back left, back right");
    // More channels than mask bits: the surplus channel has no position.
    EXPECT_EQ(LayoutOf(3, true, 0x3).Describe(), "front left, front right, no position");
    // More mask bits than channels: the lowest bits are used and the rest are ignored.
    EXPECT_EQ(LayoutOf(2, true, 0x3F).speakers,
              (std::vector<std::uint32_t>{Speaker::kFrontLeft, Speaker::kFrontRight}));
    // Counts of 1 to 8 have a default mask; from 9, as checked below, the result 0 means there is
    // none.
    for (std::uint16_t channels = 1; channels <= 8; ++channels) {
        EXPECT_NE(DefaultChannelMask(channels), 0u) << channels;
    }
    EXPECT_EQ(DefaultChannelMask(9), 0u);
}

} // namespace
