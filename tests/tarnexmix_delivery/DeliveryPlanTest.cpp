/*
 * Checks the arithmetic that turns a 16-bit PCM format, two file lengths and two offsets in
 * seconds into buffers, silence and timestamps. ChooseBufferShape sizes a buffer from the format
 * alone, and MakeDeliveryPlan joins that size to a delay, a skip and an audio length for each
 * input. FillOf then splits a range of output frames into silence and audio for one input, and
 * TimesOf gives such a range its start and end. Lengths are in frames, one value per channel, and
 * times in units of 100 ns. Tables hold worked cases, while a sweep over rates and a seeded random
 * test cover the rules between them.
 */
#include "DeliveryPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// One format and the buffer expected for it. Values and bytes are not listed because they follow
// from the frames: a frame holds one value per channel, and a value takes two bytes.
struct ShapeCase {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint32_t frames;
    std::int64_t duration;
};

TEST(BufferShapeTest, CommonAndOddRatesGetTheExpectedBuffer)
{
    const ShapeCase cases[] = {
        {2, 44100, 88200, 20000000}, // two seconds
        {2, 48000, 96000, 20000000},
        {1, 44100, 88200, 20000000},
        {1, 22050, 44100, 20000000},
        {1, 8000, 16000, 20000000},
        {2, 11025, 22050, 20000000}, // whole 100 ns units only in
                                     // steps of 441 frames
        {6, 96000, 192000, 20000000},
        {2, 8001, 16002, 20000000}, // whole 100 ns units only in
                                    // whole seconds
        {1, 8001, 16002, 20000000},
        {2, 7999, 15998, 20000000},
        {1, 1, 2, 20000000},
    };
    for (const ShapeCase& c : cases) {
        const BufferShape shape = ChooseBufferShape(MakePcm16Format(c.channels, c.rate));
        EXPECT_EQ(shape.frames, c.frames) << c.channels << " x " << c.rate;
        EXPECT_EQ(shape.values, c.frames * c.channels) << c.rate;
        EXPECT_EQ(shape.bytes, c.frames * c.channels * 2u) << c.rate;
        EXPECT_EQ(shape.duration, c.duration) << c.rate;
    }
}

TEST(BufferShapeTest, EveryRateGetsWholeResamplingFramesWithinTwoSecondsWithExactTimes)
{
    // Three channel counts cover both sides of max(channels, 2). Mono is the strict one, since its
    // frame count must be even: at rate 1 a buffer of one second would hold a single value, so two
    // frames are needed. Rates are tried one by one up to 2000, then in steps of 97.
    for (std::uint16_t channels = 1; channels <= 3; ++channels) {
        for (std::uint32_t rate = 1; rate <= 200000; rate += (rate < 2000 ? 1 : 97)) {
            const BufferShape shape = ChooseBufferShape(MakePcm16Format(channels, rate));
            ASSERT_GT(shape.frames, 0u) << rate;
            // The mixer moves input 1 in frames of max(channels, 2) values.
            ASSERT_EQ(shape.values % std::max<std::uint32_t>(channels, 2), 0u)
                << channels << " x " << rate;
            ASSERT_LE(shape.frames, 2 * rate) << rate;
            // Widened before multiplying: 400000 frames times 10000000 is far past 32 bits. The
            // division by the rate must leave no remainder, or the duration would be rounded and
            // the error would grow from buffer to buffer.
            const std::uint64_t units = std::uint64_t{shape.frames} * 10000000;
            ASSERT_EQ(units % rate, 0u) << rate;
            ASSERT_EQ(shape.duration, static_cast<std::int64_t>(units / rate)) << rate;
        }
    }
}

// Byte rates from 2^31 on, which the reader takes (it refuses only those past 2^32 - 1), and a
// format past even that: the buffer is counted in 64 bits, its size never wraps.
TEST(BufferShapeTest, HighRatesGetTheirWholeBufferSize)
{
    // The expected sizes are 64-bit as well, so a result cut to 32 bits cannot match by accident.
    // For 8 channels at 268435455, two seconds are 536870910 frames, 4294967280 values and
    // 8589934560 bytes: the values still fit in 32 bits, the bytes do not.
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint64_t frames, values, bytes;
    };
    const Case cases[] = {
        {2, 1u << 29, 1u << 30, 1u << 31, std::uint64_t{1} << 32}, // byte rate 2^31
        {1, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFE, 0x1FFFFFFFC},      // 2^32 - 2, mono
        {8, 0x0FFFFFFF, 0x1FFFFFFE, 0xFFFFFFF0, 0x1FFFFFFE0},      // 2^32 - 16, 8 channels
        {6, 2000000000, 4000000000, 24000000000, 48000000000},     // past the reader's limit
    };
    for (const Case& c : cases) {
        const BufferShape shape = ChooseBufferShape(MakePcm16Format(c.channels, c.rate));
        EXPECT_EQ(shape.frames, c.frames) << c.channels << " x " << c.rate;
        EXPECT_EQ(shape.values, c.values) << c.channels << " x " << c.rate;
        EXPECT_EQ(shape.bytes, c.bytes) << c.channels << " x " << c.rate;
        EXPECT_EQ(shape.duration, 20000000) << c.channels << " x " << c.rate;
    }
}

// The expected frame counts in the tests that use this format are worked out at 44100 frames a
// second.
const WavFormat kStereo = MakePcm16Format(2, 44100);

// Packs the values for both inputs into the arrays MakeDeliveryPlan takes, index 0 for input 0, so
// that a case reads as one line.
DeliveryPlan Plan(const WavFormat& format, std::uint64_t frames0, std::uint64_t frames1,
                  double offset0, double offset1, DurationMode duration = DurationMode::First)
{
    const std::uint64_t frames[2] = {frames0, frames1};
    const double offsets[2] = {offset0, offset1};
    return MakeDeliveryPlan(format, frames, offsets, duration);
}

TEST(DeliveryPlanTest, OffsetsBecomeDelaysAndSkipsOfWholeFrames)
{
    struct Case {
        const char* what;
        double offset;
        std::uint64_t frames;
        InputPlan expected;
    };
    const std::uint64_t tenSeconds = 441000;
    // A positive offset becomes a delay and leaves the audio whole; a negative one becomes a skip,
    // taken off the audio. 1.0 / 88200 s is exactly half a frame and rounds up to 1. A skip stops
    // at the file's length, so -60 s, or 2646000 frames, skips just the 441000 there are. A delay
    // has no such limit and is cut off only at 4000000000000000000.
    const Case cases[] = {
        {"none", 0, tenSeconds, {0, 0, tenSeconds}},
        {"a delay", 1.5, tenSeconds, {66150, 0, tenSeconds}},
        {"a delay rounded to frames", 1.0 / 88200, tenSeconds, {1, 0, tenSeconds}},
        {"below half a frame", 0.4 / 44100, tenSeconds, {0, 0, tenSeconds}},
        {"a skip", -4.0, tenSeconds, {0, 176400, tenSeconds - 176400}},
        {"a skip of the whole input", -10, tenSeconds, {0, tenSeconds, 0}},
        {"a skip past the input", -60, tenSeconds, {0, tenSeconds, 0}},
        {"a delay far past the ring", 600, tenSeconds, {600 * 44100, 0, tenSeconds}},
        {"a delay of an empty input", 2, 0, {88200, 0, 0}},
        {"a delay that saturates", 1e300, 5, {4000000000000000000, 0, 5}},
        {"a skip that saturates", -1e300, 5, {0, 5, 0}},
    };
    for (const Case& c : cases) {
        // Each case is tried on either input, with the other given 7 frames and no offset, so a
        // plan that mixes up the two inputs or lets one offset move both fails.
        for (int k = 0; k < 2; ++k) {
            const DeliveryPlan plan = k == 0 ? Plan(kStereo, c.frames, 7, c.offset, 0)
                                             : Plan(kStereo, 7, c.frames, 0, c.offset);
            const InputPlan& input = plan.inputs[k];
            EXPECT_EQ(input.delayFrames, c.expected.delayFrames) << c.what << ", input " << k;
            EXPECT_EQ(input.skipFrames, c.expected.skipFrames) << c.what << ", input " << k;
            EXPECT_EQ(input.audioFrames, c.expected.audioFrames) << c.what << ", input " << k;
            const InputPlan& other = plan.inputs[1 - k];
            EXPECT_EQ(other.EffectiveFrames(), 7u) << c.what << ": the other input is unmoved";
        }
    }
}

TEST(DeliveryPlanTest, TheOutputIsInputZerosLengthOrTheLongestOrShortestWithOffsets)
{
    struct Case {
        const char* what;
        std::uint64_t frames0, frames1;
        double offset0, offset1;
        std::uint64_t first, longest, shortest;
    };
    // An input reaches to its delay plus the audio left after its skip, and the mode picks among
    // the two. At 44100, 0.02 s is 882 frames, so input 1 ends at 882 + 700 = 1582. A delay counts
    // even with no audio behind it, which is why an empty input 0 delayed by one second still
    // gives 44100 frames.
    const Case cases[] = {
        {"no offsets", 1000, 700, 0, 0, 1000, 1000, 700},
        {"input 1 longer", 700, 1000, 0, 0, 700, 1000, 700},
        {"input 0 delayed", 1000, 700, 0.01, 0, 1441, 1441, 700},
        {"input 1 delayed past input 0", 1000, 700, 0, 0.02, 1000, 1582, 1000},
        {"input 0 skipped", 1000, 700, -0.01, 0, 559, 700, 559},
        {"input 1 skipped away", 1000, 700, 0, -1, 1000, 1000, 0},
        {"input 0 empty", 0, 700, 0, 0, 0, 700, 0},
        {"input 0 empty but delayed", 0, 700, 1, 0, 44100, 44100, 700},
        {"both empty", 0, 0, 0, 0, 0, 0, 0},
        {"a long delay", 1000, 700, 0, 600, 1000, 600 * 44100 + 700, 1000},
    };
    for (const Case& c : cases) {
        // Kept in the same order as the modes below, because one index walks both arrays.
        const std::uint64_t expected[] = {c.first, c.longest, c.shortest};
        const DurationMode modes[] = {DurationMode::First, DurationMode::Longest,
                                      DurationMode::Shortest};
        for (int m = 0; m < 3; ++m) {
            const DeliveryPlan plan =
                Plan(kStereo, c.frames0, c.frames1, c.offset0, c.offset1, modes[m]);
            EXPECT_EQ(plan.outputFrames, expected[m]) << c.what << ", mode " << m;
            // Neither offsets nor mode may change the buffer, which depends on the format alone.
            EXPECT_EQ(plan.buffer.frames, 88200u);
        }
    }
}

TEST(DeliveryPlanTest, ABufferHoldsSilenceTheFileAndSilenceWhereTheInputLies)
{
    // Audio on the output's frames [100, 150).
    const InputPlan input{100, 20, 50};
    struct Case {
        std::uint64_t first, frames;
        BufferFill expected;
    };
    // The skip of 20 moves nothing here, as it only says where reading the file begins. For 60+60
    // the range ends at 120: 40 frames of silence up to 100, then 20 of audio. For 140+40 the
    // audio stops at 150, leaving 10 of audio and 30 of silence. An empty range gives three zeros,
    // even past the audio.
    const Case cases[] = {
        {0, 40, {40, 0, 0}},   {0, 100, {100, 0, 0}},    {60, 60, {40, 20, 0}},
        {100, 50, {0, 50, 0}}, {110, 10, {0, 10, 0}},    {140, 40, {0, 10, 30}},
        {150, 40, {0, 0, 40}}, {0, 400, {100, 50, 250}}, {500, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const BufferFill fill = FillOf(input, c.first, c.frames);
        EXPECT_EQ(fill.leadingSilence, c.expected.leadingSilence) << c.first << "+" << c.frames;
        EXPECT_EQ(fill.audio, c.expected.audio) << c.first << "+" << c.frames;
        EXPECT_EQ(fill.trailingSilence, c.expected.trailingSilence) << c.first << "+" << c.frames;
    }
}

// The buffers of a whole stream, laid end to end, place every frame of the file where the offset
// puts it, and every other frame is silence.
TEST(DeliveryPlanTest, TheBuffersOfAStreamPutEachFrameOfTheFileInItsPlace)
{
    // The fixed seed repeats the same rounds on every run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937_64 random(11);
    // Three frames a second make a buffer of 6 frames, so files of up to 39 frames span several
    // buffers and their edges fall at many places inside one.
    const WavFormat mono = MakePcm16Format(1, 3);
    for (int round = 0; round < 300; ++round) {
        const std::uint64_t frames0 = random() % 40;
        const std::uint64_t frames1 = random() % 40;
        // In frames these are 0, 3, -3, 16.5 (rounded to 17), -12, 60, -60 and 1.2 (rounded to 1).
        // The 60s exceed any file length here, so they cover a skip of the whole file and a delay
        // longer than it.
        const double offsets[] = {0, 1, -1, 5.5, -4, 20, -20, 0.4};
        const double offset0 = offsets[random() % 8];
        const double offset1 = offsets[random() % 8];
        const auto mode = static_cast<DurationMode>(random() % 3);
        const DeliveryPlan plan = Plan(mono, frames0, frames1, offset0, offset1, mode);
        ASSERT_EQ(plan.buffer.frames, 6u);
        const std::uint64_t frames[2] = {frames0, frames1};
        const double offset[2] = {offset0, offset1};
        for (int k = 0; k < 2; ++k) {
            // The model: output frame t holds file frame t - shift, where that is in the file.
            const long long shift = std::llround(offset[k] * 3);
            std::vector<long long> expected;
            for (std::uint64_t t = 0; t < plan.outputFrames; ++t) {
                // Signed, because frames before a delay map to negative file positions: with a
                // shift of 17, output frame 16 gives -1 and counts as silence.
                const long long source = static_cast<long long>(t) - shift;
                expected.push_back(
                    source >= 0 && source < static_cast<long long>(frames[k]) ? source : -1);
            }
            std::vector<long long> delivered;
            // Starts after the skipped frames and moves on only with audio, never with silence,
            // just as a file read from front to back would. It carries over from buffer to buffer,
            // so a frame lost or repeated at a boundary shifts all that follow.
            long long nextFileFrame = static_cast<long long>(plan.inputs[k].skipFrames);
            for (std::uint64_t first = 0; first < plan.outputFrames; first += 6) {
                // The last buffer may be short: an output of 20 frames goes out as 6, 6, 6 and 2.
                const std::uint64_t count = std::min<std::uint64_t>(6, plan.outputFrames - first);
                const BufferFill fill = FillOf(plan.inputs[k], first, count);
                ASSERT_EQ(fill.leadingSilence + fill.audio + fill.trailingSilence, count);
                delivered.insert(delivered.end(), fill.leadingSilence, -1);
                for (std::uint64_t i = 0; i < fill.audio; ++i) {
                    delivered.push_back(nextFileFrame++);
                }
                delivered.insert(delivered.end(), fill.trailingSilence, -1);
            }
            ASSERT_EQ(delivered, expected) << "round " << round << ", input " << k;
        }
    }
}

TEST(DeliveryPlanTest, BuffersAreStampedWithTheirFramesTimesSoThatTheyAbut)
{
    struct Case {
        std::uint32_t rate;
        std::uint64_t first, frames;
        std::int64_t start, end;
    };
    // Both ends are rounded from the stream's start, not added up from rounded lengths. At rate 3
    // one frame is 3333333.33 units and two are 6666666.67, so the second case ends at 26666667,
    // where adding 3333333 twice would give 26666666.
    const Case cases[] = {
        {44100, 0, 88200, 0, 20000000},
        {44100, 88200, 88200, 20000000, 40000000},
        {44100, 176400, 1, 40000000, 40000227}, // 226.76 units, to the nearest
        {44100, 176400, 2, 40000000, 40000454}, // 453.51
        {8001, 16002, 7, 20000000, 20008749},   // 8748.9
        {3, 6, 1, 20000000, 23333333},
        {3, 6, 2, 20000000, 26666667},
        {44100, 4000000000, 88200, 907029478458, 907049478458}, // past 2^31 frames
    };
    for (const Case& c : cases) {
        const BufferTimes times = TimesOf(c.rate, c.first, c.frames);
        EXPECT_EQ(times.start, c.start) << c.rate << " " << c.first;
        EXPECT_EQ(times.end, c.end) << c.rate << " " << c.first << "+" << c.frames;
        // The next buffer's start must equal this one's end exactly, since even one unit of
        // difference would be a gap or an overlap in the stream.
        EXPECT_EQ(TimesOf(c.rate, c.first + c.frames, 1).start, times.end) << "the next starts";
    }
}

} // namespace
