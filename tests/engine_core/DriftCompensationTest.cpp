// Input 1's resampling as the engine core does it: the choice of method, the frame method's
// counts, and switches between the methods while input 1 streams.
#include "EngineCore.h"
#include "FrameResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

// Input 0's one block: 480 frames in 1000 units each, so that input 1's blocks of u units a
// frame are resampled with the ratio u / 1000 exactly.
constexpr int64_t kUnitsPerFrame0 = 1000;
const double kPi = std::acos(-1.0);
// 997 Hz at 48 kHz, in radians per input frame, at -1 dBFS.
const double kToneStep = 2 * kPi * 997 / 48000;
const double kToneAmplitude = 32767 * std::pow(10.0, -1.0 / 20);

// Downstream of the flushes and seeks below: nothing is mixed.
class NoOutput final : public PassOutput {
public:
    bool Acquire() override { return false; }
    int16_t* Room(int32_t) override { return nullptr; }
    bool Deliver(int32_t) override { return false; }
    void Release() override {}
    void EndOfStream() override {}
    void BeginFlush() override {}
    void EndFlush() override {}
};

// Frame j of a sine, channel c c radians on (so that swapped channels show).
std::vector<int16_t> Sine(int32_t firstFrame, int32_t frames, int32_t channels)
{
    std::vector<int16_t> values;
    for (int32_t j = firstFrame; j < firstFrame + frames; ++j) {
        for (int32_t c = 0; c < channels; ++c) {
            values.push_back(
                static_cast<int16_t>(std::lrint(kToneAmplitude * std::cos(kToneStep * j + c))));
        }
    }
    return values;
}

// A streaming engine for 48 kHz 16-bit audio of so many channels, nothing mixed: ring 1 keeps
// what input 1's resampling gives (up to 16 seconds). Input 0 has had its one block.
class Input1Resampling : public testing::Test {
protected:
    void Start(int32_t channels)
    {
        frameSize = channels;
        ASSERT_TRUE(core.Initialize());
        ASSERT_EQ(core.Prepare(static_cast<uint32_t>(96000 * channels),
                               static_cast<uint32_t>(2 * channels)),
                  EngineCore::Preparation::Ready);
        core.BeginStreams();
        Store(0, std::vector<int16_t>(static_cast<size_t>(480 * channels)), 480 * kUnitsPerFrame0);
    }

    void Store(int k, const std::vector<int16_t>& values, int64_t duration)
    {
        const EngineCore::Ticket ticket = core.Admit(k);
        ASSERT_EQ(ticket.admission, EngineCore::Admission::Open);
        core.Store(k, ticket, values.data(), static_cast<int32_t>(values.size()), duration);
    }

    // Input 1's block of these values, resampled with ratio (in thousandths).
    void StoreAtRatio(const std::vector<int16_t>& values, double ratio)
    {
        const int64_t frames = static_cast<int64_t>(values.size()) / frameSize;
        Store(1, values, frames * std::llround(ratio * kUnitsPerFrame0));
    }

    EngineCore core;
    int32_t frameSize = 2;
};

TEST_F(Input1Resampling, MethodIsOneOfTwoAndHoldsUntilChanged)
{
    Start(2);
    EXPECT_EQ(core.ResampleMethodInUse(), ResampleMethod::Frames);
    EXPECT_TRUE(core.SetResampleMethod(ResampleMethod::BandLimited));
    for (const int32_t unknown : {2, -1, 0x7fffffff}) {
        EXPECT_FALSE(core.SetResampleMethod(static_cast<ResampleMethod>(unknown))) << unknown;
        EXPECT_EQ(core.ResampleMethodInUse(), ResampleMethod::BandLimited) << unknown;
    }
    NoOutput output;
    core.EndStreams();
    ASSERT_EQ(core.Prepare(192000, 4), EngineCore::Preparation::Ready);
    core.BeginStreams();
    core.BeginFlush(1, output);
    core.EndFlush(1, output);
    core.BeginSeek(output);
    core.PrepareRestart(1, 0, 0);
    core.EndSeek(0, kNoStop, output);
    core.EndStreams();
    EXPECT_EQ(core.ResampleMethodInUse(), ResampleMethod::BandLimited);
    EXPECT_TRUE(core.SetResampleMethod(ResampleMethod::Frames));
    EXPECT_EQ(core.ResampleMethodInUse(), ResampleMethod::Frames);
}

// Frame j of input 1 holds j in its first channel: each output frame names the frame it took.
// The counts are what the output itself shows, whatever the blocks' sizes; they start again with
// each negotiation, and the band-limited method adds nothing to them.
TEST_F(Input1Resampling, FrameMethodCountsTheFramesItRepeatsAndDrops)
{
    struct Case {
        double ratio;
        bool repeats;
        bool drops;
    };
    const Case cases[] = {{1.0, false, false}, {1.01, true, false}, {0.99, false, true},
                          {2.0, true, false},  {0.5, false, true},  {1.37, true, false}};
    const int32_t blockFrames[] = {480, 37, 1000, 1, 2, 333};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
        Start(2);
        int32_t frames = 0;
        for (int block = 0; block < 60; ++block) {
            std::vector<int16_t> values;
            for (int32_t j = 0; j < blockFrames[block % 6]; ++j, ++frames) {
                values.insert(values.end(), {static_cast<int16_t>(frames), 0});
            }
            StoreAtRatio(values, c.ratio);
        }
        const std::vector<int16_t> output = core.CopyBuffered(1);
        std::set<int> taken;
        int64_t repeated = 0;
        for (size_t i = 0; i < output.size(); i += 2) {
            repeated += i > 0 && output[i] == output[i - 2];
            taken.insert(output[i]);
        }
        EXPECT_EQ(core.RepeatedFrames(), repeated);
        EXPECT_EQ(core.DroppedFrames(), frames - static_cast<int64_t>(taken.size()));
        EXPECT_EQ(core.RepeatedFrames() > 0, c.repeats);
        EXPECT_EQ(core.DroppedFrames() > 0, c.drops);

        // The first block after the switch hands over through the frame method; then nothing
        // more is counted.
        ASSERT_TRUE(core.SetResampleMethod(ResampleMethod::BandLimited));
        StoreAtRatio(Sine(0, 480, 2), c.ratio);
        const int64_t repeatedThen = core.RepeatedFrames();
        const int64_t droppedThen = core.DroppedFrames();
        StoreAtRatio(Sine(480, 4800, 2), c.ratio);
        EXPECT_EQ(core.RepeatedFrames(), repeatedThen);
        EXPECT_EQ(core.DroppedFrames(), droppedThen);
        ASSERT_TRUE(core.SetResampleMethod(ResampleMethod::Frames));
        core.EndStreams();
        ASSERT_EQ(core.Prepare(192000, 4), EngineCore::Preparation::Ready);
        EXPECT_EQ(core.RepeatedFrames(), 0);
        EXPECT_EQ(core.DroppedFrames(), 0);
    }
}

// What ring 1 holds after input 1's stream against the sine resampled exactly: every output
// frame within the frame method's own error (the sine's step over one of its frames, two mono
// frames), away from the stream's ends, where the band-limited output sees the silence around
// it; and as many frames as the input times the ratio, to within one per switch.
void ExpectTheSineResampled(const std::vector<int16_t>& output, int32_t channels, double ratio,
                            int32_t inputFrames, int switches)
{
    const auto outputFrames = static_cast<int64_t>(output.size()) / channels;
    EXPECT_LE(std::llabs(outputFrames - std::llround(inputFrames * ratio)), switches + 1)
        << outputFrames << " frames out of " << inputFrames;
    const double bound =
        kToneAmplitude * kToneStep * ResampleFrameValues(2 * channels) / channels + 2;
    const int64_t edge = 2 * SincResampler::kSincTaps;
    for (int64_t i = edge; i < outputFrames - edge; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            const double ideal = kToneAmplitude * std::cos(kToneStep * (i / ratio) + c);
            const double value = output[static_cast<size_t>(i * channels + c)];
            ASSERT_LE(std::fabs(value - ideal), bound) << "output frame " << i << ", channel " << c;
        }
    }
}

// Switching back and forth while input 1 streams, in blocks of all sizes (some shorter than the
// handover; whole frames of the frame method, which leaves out a last odd mono value), loses
// and repeats nothing, and leaves no jump in the sine.
TEST_F(Input1Resampling, SwitchesHandOverWithoutAGapARepeatOrAJump)
{
    struct Case {
        int32_t channels;
        double ratio;
    };
    const int32_t blockFrames[] = {480, 7, 960, 23, 300, 1, 4410};
    // 0.8, 0.55 and 0.7 widen the band-limited filter (below kFullBandRatio): its handover is
    // longer. (Mono pairs of values lag by more than the bound below at such ratios.)
    for (const Case& c : {Case{2, 0.99}, Case{2, 1.01}, Case{1, 1.01}, Case{3, 0.999}, Case{2, 0.8},
                          Case{2, 0.55}, Case{3, 0.7}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, ratio " << c.ratio);
        Start(c.channels);
        int32_t frames = 0;
        int switches = 0;
        for (int block = 0; block < 120; ++block) {
            if (block % 9 == 4) {
                const bool bandLimited = core.ResampleMethodInUse() == ResampleMethod::Frames;
                ASSERT_TRUE(core.SetResampleMethod(bandLimited ? ResampleMethod::BandLimited
                                                               : ResampleMethod::Frames));
                ++switches;
            }
            const int32_t length = blockFrames[block % 7] * (c.channels == 1 ? 2 : 1);
            StoreAtRatio(Sine(frames, length, c.channels), c.ratio);
            frames += length;
        }
        ASSERT_TRUE(core.EndStream(1));
        ExpectTheSineResampled(core.CopyBuffered(1), c.channels, c.ratio, frames, switches);
        ASSERT_TRUE(core.SetResampleMethod(ResampleMethod::Frames));
    }
}

// A host switches on its own thread while input 1's producer stores: each block is resampled by
// one method or the other, and the handovers stay whole.
TEST_F(Input1Resampling, SwitchesFromAnotherThreadLoseNothing)
{
    Start(2);
    constexpr double kRatio = 0.99;
    constexpr int32_t kBlocks = 600;
    std::atomic<bool> storing{true};
    std::atomic<int> switches{0};
    std::thread host([&] {
        while (storing.load()) {
            const bool bandLimited = core.ResampleMethodInUse() == ResampleMethod::Frames;
            core.SetResampleMethod(bandLimited ? ResampleMethod::BandLimited
                                               : ResampleMethod::Frames);
            switches.fetch_add(1);
            std::this_thread::yield();
        }
    });
    for (int32_t block = 0; block < kBlocks; ++block) {
        StoreAtRatio(Sine(block * 480, 480, 2), kRatio);
    }
    storing.store(false);
    host.join();
    ASSERT_TRUE(core.EndStream(1));
    ExpectTheSineResampled(core.CopyBuffered(1), 2, kRatio, kBlocks * 480,
                           std::min(switches.load(), kBlocks));
}

// At equal rates the band-limited output is its input, exactly and whole (its end included).
// A stream cut off by a flush, a stop or a negotiation leaves nothing in the resampler: the next
// stream comes out exactly as well.
TEST_F(Input1Resampling, BandLimitedAtEqualRatesIsTheInputAndEachStreamStartsAfresh)
{
    Start(2);
    ASSERT_TRUE(core.SetResampleMethod(ResampleMethod::BandLimited));
    NoOutput output;
    const std::function<void()> cuts[] = {
        [&] {
            core.BeginFlush(1, output);
            core.EndFlush(1, output);
        },
        [&] {
            core.EndStreams();
            core.BeginStreams();
        },
        [&] {
            core.EndStreams();
            ASSERT_EQ(core.Prepare(192000, 4), EngineCore::Preparation::Ready);
            core.BeginStreams();
        },
    };
    const int32_t blockFrames[] = {480, 5, 1000, 23};
    uint32_t seed = 1;
    const auto stream = [&](int32_t blocks) {
        std::vector<int16_t> values;
        for (int32_t block = 0; block < blocks; ++block) {
            std::vector<int16_t> noise(static_cast<size_t>(2 * blockFrames[block % 4]));
            for (int16_t& v : noise) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<int16_t>(seed >> 16);
            }
            StoreAtRatio(noise, 1.0);
            values.insert(values.end(), noise.begin(), noise.end());
        }
        return values;
    };
    for (const auto& cut : cuts) {
        stream(7);
        cut();
        const std::vector<int16_t> next = stream(9);
        ASSERT_TRUE(core.EndStream(1));
        EXPECT_EQ(core.CopyBuffered(1), next);
        EXPECT_EQ(core.CurrentRatio(), 1.0);
        cut();
    }
}

// Mono values go through the frame method in pairs: a block of odd length lends its last value
// to the next block's first pair, and the stream's last one is mixed at its end. At equal rates
// input 1 comes out whole, whichever method each block meets.
TEST_F(Input1Resampling, MonoBlocksOfOddLengthLoseNoValue)
{
    const std::vector<ResampleMethod> frames = {ResampleMethod::Frames};
    const std::vector<ResampleMethod> bandLimited = {ResampleMethod::BandLimited};
    const std::vector<ResampleMethod> switching = {ResampleMethod::Frames,
                                                   ResampleMethod::BandLimited};
    for (const auto& methods : {frames, bandLimited, switching}) {
        Start(1);
        std::vector<int16_t> stream;
        const int32_t blockValues[] = {481, 5, 1001, 23, 7, 1, 64, 3};
        int16_t next = 1;
        for (size_t block = 0; block < std::size(blockValues); ++block) {
            ASSERT_TRUE(core.SetResampleMethod(methods[block % methods.size()]));
            std::vector<int16_t> values(static_cast<size_t>(blockValues[block]));
            for (int16_t& v : values) {
                v = next++;
            }
            StoreAtRatio(values, 1.0);
            stream.insert(stream.end(), values.begin(), values.end());
        }
        ASSERT_TRUE(core.EndStream(1));
        EXPECT_EQ(core.CopyBuffered(1), stream) << static_cast<int>(methods.back());
        core.EndStreams();
    }
}

TEST_F(Input1Resampling, FiguresComeFromTheAccountingAndTheLatestBlock)
{
    Start(2);
    EXPECT_EQ(core.MeasuredFrameRate(0), 1e7 / kUnitsPerFrame0);
    EXPECT_EQ(core.MeasuredFrameRate(1), 0.0);
    EXPECT_EQ(core.CurrentRatio(), 1.0);
    StoreAtRatio(Sine(0, 480, 2), 1.01);
    EXPECT_NEAR(core.MeasuredFrameRate(1), 1e7 / 1010, 1e-9);
    EXPECT_NEAR(core.CurrentRatio(), 1.01, 1e-12);
    for (const int outside : {-1, 2}) {
        EXPECT_EQ(core.MeasuredFrameRate(outside), 0.0);
    }
    ASSERT_EQ(core.Prepare(192000, 4), EngineCore::Preparation::Ready);
    EXPECT_EQ(core.MeasuredFrameRate(0), 0.0);
    EXPECT_EQ(core.CurrentRatio(), 1.0);
}

} // namespace
