#include "SincResampler.h"

#include "FrameResampler.h"
#include "SineFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int16_t kUntouched = 0x5a5a;
const double kPi = std::acos(-1.0);

std::vector<int16_t> Noise(int32_t frames, int32_t channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> values(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int16_t& v : values) {
        v = static_cast<int16_t>(value(random));
    }
    return values;
}

// Channel c holds a sine of frequencyHz at the given amplitude, its phase c radians on.
std::vector<int16_t> Sine(int32_t frames, int32_t channels, double frequencyHz, double amplitude)
{
    std::vector<int16_t> values;
    for (int32_t j = 0; j < frames; ++j) {
        for (int32_t c = 0; c < channels; ++c) {
            values.push_back(static_cast<int16_t>(
                std::lrint(amplitude * std::cos(2 * kPi * frequencyHz * j / 48000.0 + c))));
        }
    }
    return values;
}

// Without a room size given, each call has room for all its input can yield.
constexpr int32_t kRoomForAll = 0;

// Feeds input in blocks whose sizes are taken from blockFrames in turn, each block again and
// again until it is consumed, with room for roomFrames output frames per call. Checks that no
// call writes past its room and that every call makes progress.
std::vector<int16_t> Stream(SincResampler& resampler, const std::vector<int16_t>& input,
                            double ratio, const std::vector<int32_t>& blockFrames = {1 << 20},
                            int32_t roomFrames = kRoomForAll)
{
    const int32_t channels = resampler.Channels();
    const auto inputFrames = static_cast<int32_t>(input.size() / static_cast<size_t>(channels));
    std::vector<int16_t> output;
    std::vector<int16_t> room;
    // Calls room for frames more than it holds, so that writes past it show.
    const auto call = [&](const int16_t* values, int32_t frames, int32_t* consumed) {
        const int32_t frameRoom =
            roomFrames != kRoomForAll ? roomFrames : static_cast<int32_t>(frames * ratio) + 4;
        room.assign(static_cast<size_t>(frameRoom + 4) * static_cast<size_t>(channels), kUntouched);
        const int32_t produced =
            resampler.Process(values, frames, ratio, room.data(), frameRoom, consumed);
        EXPECT_GE(produced, 0);
        EXPECT_LE(produced, frameRoom);
        const auto end = room.begin() + static_cast<std::ptrdiff_t>(produced) * channels;
        EXPECT_TRUE(std::all_of(end, room.end(), [](int16_t v) { return v == kUntouched; }))
            << "written past " << produced << " frames";
        output.insert(output.end(), room.begin(), end);
        return produced;
    };
    size_t turn = 0;
    for (int32_t first = 0; first < inputFrames;) {
        const int32_t block =
            std::min(blockFrames[turn++ % blockFrames.size()], inputFrames - first);
        for (int32_t left = block; left > 0;) {
            int32_t consumed = -1;
            const size_t offset =
                static_cast<size_t>(first + block - left) * static_cast<size_t>(channels);
            const int32_t produced = call(input.data() + offset, left, &consumed);
            EXPECT_GE(consumed, 0);
            EXPECT_LE(consumed, left);
            if (produced == 0 && consumed <= 0) {
                ADD_FAILURE() << "no progress with " << left << " frames left";
                return output;
            }
            left -= consumed;
        }
        first += block;
    }
    // What is still due when the room ran short comes without further input.
    while (call(nullptr, 0, nullptr) > 0) {
    }
    return output;
}

struct ToneFit {
    double sinadDb;
    // Lag behind the input, in input frames, from the fitted phase.
    double delayFrames;
};

// The sine of the known frequency fitted to one channel's output from firstFrame on; what it
// leaves is noise and distortion.
ToneFit FitTone(const std::vector<int16_t>& output, int32_t channels, int32_t channel,
                double frequencyHz, double ratio, size_t firstFrame)
{
    const size_t frames = output.size() / static_cast<size_t>(channels);
    const SineFit fit =
        FitSine(output.data(), channels, channel, 2 * kPi * frequencyHz / (48000.0 * ratio),
                firstFrame, frames - firstFrame);
    const double inputOmega = 2 * kPi * frequencyHz / 48000.0;
    double delay = (channel - fit.Phase()) / inputOmega;
    const double period = 2 * kPi / inputOmega;
    delay -= period * std::floor(delay / period);
    return {fit.sinadDb, delay};
}

// However the input is cut into blocks and however little room each call has, the output is
// that of one block with room for all of it.
TEST(SincResampler, BlockSizesAndRoomDoNotChangeTheOutput)
{
    struct Case {
        int32_t channels;
        double ratio;
        int32_t inputFrames;
        std::vector<int32_t> blockFrames;
        int32_t roomFrames;
    };
    const Case cases[] = {
        {2, 1.0, 5000, {480}, kRoomForAll},    {2, 1.001, 20000, {1, 7, 480, 13}, kRoomForAll},
        {1, 1 / 1.01, 20000, {3000, 1, 2}, 5}, {3, 1.01, 5000, {480}, 1},
        {2, 0.37, 20000, {100, 1}, 3},         {5, 3.3, 5000, {64, 1000}, 7},
        {2, 1024.0, 300, {1, 2}, 999},         {1, 1.0 / 4096, 100000, {5000, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, ratio " << c.ratio);
        const std::vector<int16_t> input = Noise(c.inputFrames, c.channels, 1);
        SincResampler whole(c.channels);
        const std::vector<int16_t> expected = Stream(whole, input, c.ratio);
        SincResampler cut(c.channels);
        EXPECT_EQ(Stream(cut, input, c.ratio, c.blockFrames, c.roomFrames), expected);
    }
}

// At ratio 1 every output frame lies on an input frame: the filter passes it unchanged, late by
// the delay it reports.
TEST(SincResampler, RatioOneIsTheInputDelayed)
{
    SincResampler resampler(2);
    const auto delay = static_cast<size_t>(resampler.DelayFrames());
    ASSERT_EQ(resampler.DelayFrames(), static_cast<double>(delay));
    const std::vector<int16_t> input = Noise(1000, 2, 2);
    const std::vector<int16_t> output = Stream(resampler, input, 1.0, {480});
    ASSERT_EQ(output.size(), input.size());
    std::vector<int16_t> expected(delay * 2, 0);
    expected.insert(expected.end(), input.begin(), input.end() - delay * 2);
    EXPECT_EQ(output, expected);
}

// A constant channel stays exactly its value at any position, so each channel must come out in
// its own place, rounded to nearest.
TEST(SincResampler, ChannelsKeepTheirPlaces)
{
    for (const int32_t channels : {1, 2, 3, 8}) {
        for (const double ratio : {1.001, 1 / 1.01, 0.5, 2.7}) {
            std::vector<int16_t> input;
            for (int32_t j = 0; j < 3000; ++j) {
                for (int32_t c = 0; c < channels; ++c) {
                    input.push_back(static_cast<int16_t>(4567 * c - 17001));
                }
            }
            SincResampler resampler(channels);
            const std::vector<int16_t> output = Stream(resampler, input, ratio, {480});
            // From the first frame whose taps all lie on the input: below kFullBandRatio the
            // filter reaches further than its delay.
            const size_t settled = static_cast<size_t>(
                (resampler.DelayFrames() + resampler.LookAheadFrames(ratio)) * ratio) + 1;
            for (size_t k = settled; k < output.size() / static_cast<size_t>(channels); ++k) {
                for (int32_t c = 0; c < channels; ++c) {
                    ASSERT_EQ(output[k * static_cast<size_t>(channels) + static_cast<size_t>(c)],
                              4567 * c - 17001)
                        << "frame " << k << " channel " << c << " of " << channels << ", ratio "
                        << ratio;
                }
            }
        }
    }
}

// Output frames over a long stream are sum(frames * ratio), within a frame, whatever the block
// sizes; the frame method gives as many.
TEST(SincResampler, NoDriftOverALongRun)
{
    struct Case {
        double ratio;
        // Each call's ratio differs from ratio by up to this, as the measurement goes on.
        double wobble;
    };
    for (const Case& c :
         {Case{1.001, 0.0}, Case{1 / 1.001, 0.0}, Case{1.01, 0.0}, Case{1 / 1.01, 0.0},
          Case{1.0, 1e-4}, Case{1.003, 1e-3}, Case{0.25, 0.0}, Case{4.5, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", wobble " << c.wobble);
        SincResampler resampler(2);
        std::mt19937 random(7);
        std::uniform_int_distribution<int32_t> blockFrames(1, 960);
        std::uniform_real_distribution<double> wobble(-c.wobble, c.wobble);
        const std::vector<int16_t> block = Noise(960, 2, 3);
        std::vector<int16_t> output(static_cast<size_t>(960 * 5) * 2);
        double expected = 0.0;
        int64_t produced = 0;
        int64_t frameProduced = 0;
        double framePosition = 0.0;
        for (int i = 0; i < 1000; ++i) {
            const int32_t frames = blockFrames(random);
            const double ratio = c.ratio + wobble(random);
            int32_t consumed = 0;
            produced +=
                resampler.Process(block.data(), frames, ratio, output.data(), 960 * 5, &consumed);
            ASSERT_EQ(consumed, frames);
            expected += frames * ratio;
            FrameResampler frame(block.data(), frames * 2, 2, ratio, framePosition, 1 << 30);
            for (int32_t values; (values = frame.Next(output.data(), 960 * 5 * 2)) > 0;) {
                frameProduced += values / 2;
            }
            framePosition = frame.CarriedPosition();
        }
        // Below kFullBandRatio the filter holds back more than its delay.
        const double heldBack =
            (resampler.LookAheadFrames(c.ratio) - resampler.DelayFrames()) * c.ratio;
        EXPECT_NEAR(static_cast<double>(produced), expected - heldBack, 1.0);
        EXPECT_NEAR(static_cast<double>(produced), frameProduced - heldBack, 1.0);
    }
}

// A sine comes out as a sine, late by the reported delay; a broken filter, a wrong phase
// table or a wrong delay shows here.
TEST(SincResampler, SineKeepsItsPurityAndDelay)
{
    struct Case {
        double frequencyHz;
        double ratio;
    };
    for (const Case& c : {Case{997, 1.001}, Case{997, 1 / 1.001}, Case{997, 1.01},
                          Case{997, 1 / 1.01}, Case{6000, 1.0007}, Case{15000, 1 / 1.003}}) {
        SCOPED_TRACE(testing::Message() << c.frequencyHz << " Hz, ratio " << c.ratio);
        SincResampler resampler(2);
        const std::vector<int16_t> output =
            Stream(resampler, Sine(48000, 2, c.frequencyHz, 29204.0), c.ratio, {480});
        for (int32_t channel = 0; channel < 2; ++channel) {
            const ToneFit fit = FitTone(output, 2, channel, c.frequencyHz, c.ratio, 4800);
            EXPECT_GT(fit.sinadDb, 80.0) << "channel " << channel;
            const double period = 48000.0 / c.frequencyHz;
            const double delay = std::fmod(resampler.DelayFrames(), period);
            EXPECT_NEAR(fit.delayFrames, delay, 0.01) << "channel " << channel;
        }
    }
}

// Ringing past full scale is clipped, never wrapped round: a full-scale square wave keeps its
// sign on every plateau and reaches both limits.
TEST(SincResampler, FullScaleClipsAtTheLimits)
{
    constexpr int32_t kHalfPeriod = 50;
    std::vector<int16_t> input;
    for (int32_t j = 0; j < 4000; ++j) {
        input.push_back((j / kHalfPeriod) % 2 == 0 ? 32767 : -32768);
    }
    for (const double ratio : {1.0, 1.001, 1 / 1.01}) {
        SincResampler resampler(1);
        const std::vector<int16_t> output = Stream(resampler, input, ratio, {480});
        EXPECT_EQ(*std::max_element(output.begin(), output.end()), 32767);
        EXPECT_EQ(*std::min_element(output.begin(), output.end()), -32768);
        for (size_t k = 0; k < output.size(); ++k) {
            // Output frame k stands for input time k / ratio - delay.
            const double at = static_cast<double>(k) / ratio - resampler.DelayFrames();
            const double intoHalf = std::fmod(at, kHalfPeriod);
            if (at < 0 || intoHalf < 2 || intoHalf > kHalfPeriod - 2) {
                continue;
            }
            const bool high = static_cast<int64_t>(at / kHalfPeriod) % 2 == 0;
            EXPECT_EQ(output[k] > 0, high) << "frame " << k << " is " << output[k];
        }
    }
}

// After Reset the resampler is as new, wherever in a stream it was.
TEST(SincResampler, ResetStartsANewStream)
{
    const std::vector<int16_t> first = Noise(777, 3, 4);
    const std::vector<int16_t> second = Noise(2000, 3, 5);
    SincResampler fresh(3);
    const std::vector<int16_t> expected = Stream(fresh, second, 1.0123, {480});
    SincResampler reused(3);
    // Left with output still due (room for one frame) and with a position between frames.
    Stream(reused, first, 0.71, {100}, 1);
    reused.Reset();
    EXPECT_EQ(Stream(reused, second, 1.0123, {480}), expected);
}

// Reset's offset moves every output frame by as much; the next output frame's position follows
// the frames taken and given.
TEST(SincResampler, ResetOffsetMovesTheOutputAndThePositionFollowsIt)
{
    for (const double ratio : {1.0, 1 / 1.01, 1.001}) {
        for (const double offset : {0.0, 0.25, 0.5, 0.99}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", offset " << offset);
            SincResampler resampler(2);
            resampler.Reset(offset);
            EXPECT_NEAR(resampler.NextOutputPosition(), offset - resampler.DelayFrames(), 1e-12);
            const std::vector<int16_t> input = Sine(48000, 2, 997, 20000);
            const std::vector<int16_t> output = Stream(resampler, input, ratio, {480, 7});
            const double given = static_cast<double>(output.size() / 2);
            EXPECT_NEAR(resampler.NextOutputPosition(),
                        offset - resampler.DelayFrames() + given / ratio - 48000, 1e-6);
            const double period = 48000.0 / 997;
            EXPECT_NEAR(FitTone(output, 2, 0, 997, ratio, 4800).delayFrames,
                        std::fmod(resampler.DelayFrames() - offset, period), 0.01);
        }
    }
}

// A ratio without a usable rate consumes its block and yields nothing; the stream goes on as if
// that block had not been there.
TEST(SincResampler, UnusableRatiosConsumeAndYieldNothing)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<int16_t> before = Noise(500, 2, 6);
    const std::vector<int16_t> after = Noise(500, 2, 7);
    SincResampler plain(2);
    std::vector<int16_t> expected = Stream(plain, before, 1.002);
    const std::vector<int16_t> rest = Stream(plain, after, 1.002);
    expected.insert(expected.end(), rest.begin(), rest.end());
    for (const double ratio :
         {0.0, -0.0, -1.0, infinity, -infinity, std::numeric_limits<double>::quiet_NaN(), 1e-300,
          1e300, kMinResampleRatio / 2, kMaxResampleRatio * 2}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        SincResampler resampler(2);
        std::vector<int16_t> output = Stream(resampler, before, 1.002);
        std::vector<int16_t> room(100, kUntouched);
        int32_t consumed = -1;
        EXPECT_EQ(resampler.Process(after.data(), 500, ratio, room.data(), 50, &consumed), 0);
        EXPECT_EQ(consumed, 500);
        EXPECT_TRUE(
            std::all_of(room.begin(), room.end(), [](int16_t v) { return v == kUntouched; }));
        const std::vector<int16_t> rest = Stream(resampler, after, 1.002);
        output.insert(output.end(), rest.begin(), rest.end());
        EXPECT_EQ(output, expected);
    }
}

// Null or negative buffers and counts neither crash nor write; a null consumed is allowed.
TEST(SincResampler, ArgumentsOutOfRangeAreSafe)
{
    SincResampler resampler(2);
    const std::vector<int16_t> input = Noise(100, 2, 8);
    std::vector<int16_t> room(64, kUntouched);
    int32_t consumed = -1;
    EXPECT_EQ(resampler.Process(nullptr, 100, 1.0, room.data(), 16, &consumed), 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(resampler.Process(input.data(), -5, 1.0, room.data(), 16, &consumed), 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_TRUE(std::all_of(room.begin(), room.end(), [](int16_t v) { return v == kUntouched; }));
    // Without room no input is needed.
    EXPECT_EQ(resampler.Process(input.data(), 100, 1.0, nullptr, 16, &consumed), 0);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(resampler.Process(input.data(), 100, 1.0, room.data(), -3, &consumed), 0);
    EXPECT_EQ(consumed, 0);
    // Input goes only as far as the output frames that fit.
    EXPECT_EQ(resampler.Process(input.data(), 100, 1.0, room.data(), 10, &consumed), 10);
    EXPECT_EQ(consumed, 10);
    EXPECT_EQ(resampler.Process(input.data(), 100, 2.0, room.data(), 11, &consumed), 11);
    EXPECT_EQ(consumed, 6);
    EXPECT_EQ(resampler.Process(nullptr, 0, 2.0, room.data(), 16, &consumed), 1);
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(resampler.Process(input.data(), 100, 1.0, room.data(), 16, nullptr), 16);
    EXPECT_TRUE(
        std::all_of(room.begin() + 32, room.end(), [](int16_t v) { return v == kUntouched; }));
}

// Channel counts below 1 count as 1; beyond the most it takes, the input is consumed unused.
TEST(SincResampler, ChannelCounts)
{
    EXPECT_EQ(SincResampler(0).Channels(), 1);
    EXPECT_EQ(SincResampler(-7).Channels(), 1);
    const int32_t most = SincResampler::kMostChannels;
    // Enough input for the last output frame's taps to lie on it, each output frame at
    // k / 1.25 - DelayFrames() and due once the input reaches kSincTaps / 2 past it.
    constexpr int32_t kFrames = 30 + SincResampler::kSincTaps;
    const auto due = static_cast<int32_t>(std::ceil(kFrames * 1.25));
    for (const int32_t channels : {most, most + 1}) {
        // Filtering ratios down to 1 only, so that the history of so many channels stays small.
        SincResampler resampler(channels, 1.0);
        EXPECT_EQ(resampler.Channels(), channels);
        const std::vector<int16_t> input(static_cast<size_t>(channels) * kFrames, 1234);
        std::vector<int16_t> room(static_cast<size_t>(channels) * (due + 2), kUntouched);
        int32_t consumed = -1;
        const int32_t produced =
            resampler.Process(input.data(), kFrames, 1.25, room.data(), due + 2, &consumed);
        EXPECT_EQ(consumed, kFrames);
        if (channels == most) {
            // All channels alike; the first frame lies within the silence before the stream.
            ASSERT_EQ(produced, due);
            EXPECT_EQ(room[static_cast<size_t>(channels) - 1], 0);
            const auto last = static_cast<size_t>(due - 1) * static_cast<size_t>(channels);
            EXPECT_EQ(room[last], room[last + static_cast<size_t>(channels) - 1]);
            EXPECT_EQ(room[last], 1234);
        } else {
            EXPECT_EQ(produced, 0);
        }
    }
}

// The extreme usable ratios: output as many frames as due, and a position left far ahead by a
// tiny ratio is brought back to one step once the ratio recovers.
TEST(SincResampler, ExtremeRatiosStayBounded)
{
    const std::vector<int16_t> input(2000, 1000);
    SincResampler fast(1);
    std::vector<int16_t> room(5000, kUntouched);
    int32_t consumed = 0;
    EXPECT_EQ(fast.Process(input.data(), 2, kMaxResampleRatio, room.data(), 4000, &consumed), 4000);
    EXPECT_EQ(room[4000], kUntouched);

    SincResampler slow(1);
    EXPECT_EQ(slow.Process(input.data(), 2000, kMinResampleRatio, room.data(), 4000, &consumed), 1);
    EXPECT_EQ(consumed, 2000);
    // The next output frame would lie about a million frames on; at ratio 1 it is one frame on,
    // its taps on the last input frames.
    const int32_t produced = slow.Process(input.data(), 2000, 1.0, room.data(), 4000, &consumed);
    EXPECT_EQ(produced, 1999);
    EXPECT_TRUE(
        std::all_of(room.begin(), room.begin() + produced, [](int16_t v) { return v == 1000; }));
}

// A ratio that changes from call to call moves the positions on smoothly: the output of a sine
// never steps by more than the sine's own slope allows.
TEST(SincResampler, RatioChangesKeepTheWaveContinuous)
{
    const double amplitude = 20000.0;
    const std::vector<int16_t> input = Sine(48000, 1, 997, amplitude);
    SincResampler resampler(1);
    std::vector<int16_t> output;
    std::vector<int16_t> room(600);
    for (int32_t first = 0, call = 0; first < 48000; first += 480, ++call) {
        const double ratio = call % 2 == 0 ? 1.01 : 1 / 1.01;
        int32_t consumed = 0;
        const int32_t produced =
            resampler.Process(input.data() + first, 480, ratio, room.data(), 600, &consumed);
        ASSERT_EQ(consumed, 480);
        output.insert(output.end(), room.begin(), room.begin() + produced);
    }
    const double mostStep = amplitude * 2 * kPi * 997 / 48000.0 * 1.02 + 2;
    // After the onset of the sine at the stream's start, which rings.
    for (size_t k = static_cast<size_t>(2 * resampler.DelayFrames()); k + 1 < output.size(); ++k) {
        ASSERT_LE(std::abs(output[k + 1] - output[k]), mostStep) << "frame " << k;
    }
}

} // namespace
