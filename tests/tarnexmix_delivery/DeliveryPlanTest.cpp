#include "DeliveryPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <random>

namespace {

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
        {1, 44100, 88200, 20000000}, // mono: in steps of 882 frames, an even number
        {1, 22050, 44100, 20000000},
        {1, 8000, 16000, 20000000},
        {2, 11025, 22050, 20000000}, // whole 100 ns units only in steps of 441 frames
        {6, 96000, 192000, 20000000},
        {2, 8001, 16002, 20000000}, // whole 100 ns units only in whole seconds
        {1, 8001, 16002, 20000000}, // ... and mono frames in pairs: two seconds exactly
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
    for (std::uint16_t channels = 1; channels <= 3; ++channels) {
        for (std::uint32_t rate = 1; rate <= 200000; rate += (rate < 2000 ? 1 : 97)) {
            const BufferShape shape = ChooseBufferShape(MakePcm16Format(channels, rate));
            ASSERT_GT(shape.frames, 0u) << rate;
            // The mixer moves input 1 in frames of max(channels, 2) values.
            ASSERT_EQ(shape.values % std::max<std::uint32_t>(channels, 2), 0u)
                << channels << " x " << rate;
            ASSERT_LE(shape.frames, 2 * rate) << rate;
            const std::uint64_t units = std::uint64_t{shape.frames} * 10000000;
            ASSERT_EQ(units % rate, 0u) << rate;
            ASSERT_EQ(shape.duration, static_cast<std::int64_t>(units / rate)) << rate;
        }
    }
}

struct PlanCase {
    const char* what;
    double offset0;
    double offset1;
    std::uint64_t frames0;
    std::uint64_t frames1;
    InputPlan expected[2];
};

void ExpectInput(const InputPlan& actual, const InputPlan& expected, const char* what, int k)
{
    EXPECT_EQ(actual.delayFrames, expected.delayFrames) << what << ", input " << k;
    EXPECT_EQ(actual.skipFrames, expected.skipFrames) << what << ", input " << k;
    EXPECT_EQ(actual.prerollBuffers, expected.prerollBuffers) << what << ", input " << k;
    EXPECT_EQ(actual.firstFrame, expected.firstFrame) << what << ", input " << k;
    EXPECT_EQ(actual.silent, expected.silent) << what << ", input " << k;
}

TEST(DeliveryPlanTest, OffsetsBecomeDelaysSkipsAndPrerolls)
{
    // 44100 Hz stereo: buffers of 88200 frames (two seconds).
    const std::uint64_t tenSeconds = 441000;
    const PlanCase cases[] = {
        {"no offsets", 0, 0, tenSeconds, tenSeconds, {{}, {}}},
        {"delay 0", 1.5, 0, tenSeconds, tenSeconds, {{66150, 0, 0, 0, false}, {}}},
        {"delay 1", 0, 0.25, tenSeconds, tenSeconds, {{}, {11025, 0, 0, 0, false}}},
        {"delay rounded to frames",
         1.0 / 88200,
         0,
         tenSeconds,
         tenSeconds,
         {{1, 0, 0, 0, false}, {}}},
        {"delay below half a frame", 0.4 / 44100, 0, tenSeconds, tenSeconds, {{}, {}}},
        {"skip 0 in whole buffers", -4.0, 0, tenSeconds, tenSeconds, {{0, 176400, 2, 0}, {}}},
        {"skip 0 padded to a buffer",
         -0.01,
         0,
         tenSeconds,
         tenSeconds,
         {{0, 441, 1, 441 - 88200}, {}}},
        // Input 0 leads input 1's pre-roll with one buffer of silence.
        {"skip 1", 0, -2.0, tenSeconds, tenSeconds, {{0, 0, 1, -88200}, {0, 88200, 1, 0}}},
        {"skip 1 and delay 0",
         3,
         -2.0,
         tenSeconds,
         tenSeconds,
         {{132300, 0, 1, -88200}, {0, 88200, 1, 0}}},
        {"skip both",
         -0.5,
         -0.75,
         tenSeconds,
         tenSeconds,
         {{0, 22050, 1, 22050 - 88200}, {0, 33075, 1, 33075 - 88200}}},
        {"delay past the output", 0, 10, tenSeconds, tenSeconds, {{}, {0, 0, 0, 0, true}}},
        {"long delay past the output", 0, 45, tenSeconds, tenSeconds, {{}, {0, 0, 0, 0, true}}},
        {"skip past the input", -6, 0, 5 * 44100, tenSeconds, {{0, 0, 0, 0, true}, {}}},
        {"skip past input 1", 0, -6, tenSeconds, 5 * 44100, {{}, {0, 0, 0, 0, true}}},
        {"delay of 30 s", 30, 0, 4 * tenSeconds, tenSeconds, {{30 * 44100, 0, 0, 0}, {}}},
    };
    for (const PlanCase& c : cases) {
        DeliveryPlan plan;
        std::string message;
        ASSERT_TRUE(MakeDeliveryPlan(MakePcm16Format(2, 44100), c.frames0, c.frames1, c.offset0,
                                     c.offset1, plan, message))
            << c.what << ": " << message;
        EXPECT_EQ(plan.outputFrames, c.frames0) << c.what;
        EXPECT_EQ(plan.chunkValues, 88200u) << c.what;
        EXPECT_EQ(plan.buffer.frames, 88200u) << c.what;
        ExpectInput(plan.inputs[0], c.expected[0], c.what, 0);
        ExpectInput(plan.inputs[1], c.expected[1], c.what, 1);
    }
}

TEST(DeliveryPlanTest, ADelayTheRingCannotHoldIsRefusedWithTheOption)
{
    const double refused[][2] = {{30.1, 0}, {0, 31}, {0, 30.0001}};
    for (const auto& offsets : refused) {
        DeliveryPlan plan;
        std::string message;
        EXPECT_FALSE(MakeDeliveryPlan(MakePcm16Format(2, 44100), 3000000000, 3000000000, offsets[0],
                                      offsets[1], plan, message));
        const std::string option = offsets[0] != 0 ? "--offset0" : "--offset1";
        EXPECT_NE(message.find(option), std::string::npos) << message;
        EXPECT_NE(message.find("at most 30 seconds"), std::string::npos) << message;
    }
}

TEST(DeliveryPlanTest, ALongSkipIsAccepted)
{
    DeliveryPlan plan;
    std::string message;
    ASSERT_TRUE(MakeDeliveryPlan(MakePcm16Format(1, 8000), 8000 * 600, 8000 * 600, -500, -123.5,
                                 plan, message));
    EXPECT_EQ(plan.inputs[0].skipFrames, 4000000u);
    EXPECT_EQ(plan.inputs[0].prerollBuffers, 250u);
    EXPECT_EQ(plan.inputs[1].skipFrames, 988000u);
    EXPECT_EQ(plan.inputs[1].prerollBuffers, 62u);
}

// The mixer moves an input by trunc(|amount| x avgBytesPerSec) values.
TEST(OffsetAmountTest, TheMixerTurnsTheAmountBackIntoExactlyTheValues)
{
    std::mt19937_64 random(7);
    const std::uint32_t rates[] = {2, 8000, 8001, 44100, 176400, 192000 * 16, 134217726};
    for (const std::uint32_t avgBytesPerSec : rates) {
        const std::uint64_t capacity = 16ull * avgBytesPerSec;
        for (int i = 0; i < 20000; ++i) {
            const std::uint64_t values = i < 100 ? i : random() % (capacity + 1);
            const double amount = OffsetAmountForValues(values, avgBytesPerSec);
            const double delay = std::trunc(static_cast<double>(avgBytesPerSec) * amount);
            const double skip = std::trunc(-(static_cast<double>(avgBytesPerSec) * -amount));
            ASSERT_EQ(delay, static_cast<double>(values)) << avgBytesPerSec;
            ASSERT_EQ(skip, static_cast<double>(values)) << avgBytesPerSec;
        }
    }
}

} // namespace
