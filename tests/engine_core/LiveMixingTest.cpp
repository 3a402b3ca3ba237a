// The engine core while live, driven on a simulated clock: two capture sources deliver 10 ms
// blocks stamped with their capture times, and the mixing passes run with the stream time as it
// stands. Where each block lands, what a quiet input gives, and the output's stamps.
#include "EngineCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kByteRate = 192000; // 48 kHz stereo
constexpr uint32_t kBlockAlign = 4;
constexpr int32_t kChannels = 2;
constexpr int64_t kBlockUnits = 100000;  // 10 ms
constexpr int32_t kBlockFrames = 480;
// The marker values: with both gains 0.5, input 0's alone mixes to 4000, input 1's to 1000, and
// the two in the same frame to 5000.
constexpr int16_t kMarker0 = 8000;
constexpr int16_t kMarker1 = 2000;

struct Delivered {
    PassStamps stamps;
    bool stamped = false;
    std::vector<int16_t> values;
};

class RecordingOutput final : public PassOutput {
public:
    bool Acquire() override
    {
        buffer.assign(48000 * kChannels, 0);
        pendingStamped = false;
        return true;
    }
    void Stamp(const PassStamps& stamps) override
    {
        pending = stamps;
        pendingStamped = true;
    }
    int16_t* Room(int32_t values) override
    {
        return values <= static_cast<int32_t>(buffer.size()) ? buffer.data() : nullptr;
    }
    bool Deliver(int32_t values) override
    {
        buffers.push_back(Delivered{pending, pendingStamped,
                                    std::vector<int16_t>(buffer.begin(), buffer.begin() + values)});
        return true;
    }
    void Release() override {}
    void EndOfStream() override {}
    void BeginFlush() override {}
    void EndFlush() override {}

    std::vector<Delivered> buffers;

private:
    std::vector<int16_t> buffer;
    PassStamps pending;
    bool pendingStamped = false;
};

// One capture source: each 10 ms block stamped at its capture start (plus a chosen error), with
// a marker frame at each marker time it covers.
struct Capture {
    int k = 0;
    bool quiet(int64_t captureStart) const
    {
        return captureStart >= quietFrom && captureStart < quietUntil;
    }
    int64_t quietFrom = INT64_MAX;
    int64_t quietUntil = INT64_MAX;
    // Added to the stamp of block n.
    int64_t (*stampError)(int n) = nullptr;
    // Unstamped: its blocks carry only the estimate of their arrival less their duration.
    bool unstamped = false;
};

class LiveRun {
public:
    explicit LiveRun(int32_t passMilliseconds)
    {
        EXPECT_TRUE(core.Initialize());
        EXPECT_EQ(core.Prepare(kByteRate, kBlockAlign), EngineCore::Preparation::Ready);
        EXPECT_TRUE(core.SetPassSetting(passMilliseconds));
        core.BeginStreams();
        core.StartRunning(true, kBlockUnits);
    }

    // Block n of input k, captured over [n, n + 1) x 10 ms, with markers every 500 ms.
    void Deliver(const Capture& capture, int n)
    {
        const int64_t captureStart = n * kBlockUnits;
        if (capture.quiet(captureStart)) {
            return;
        }
        std::vector<int16_t> values(kBlockFrames * kChannels, 0);
        if (n % 50 == 0) {
            values[0] = values[1] = capture.k == 0 ? kMarker0 : kMarker1;
        }
        int64_t start = captureStart + (capture.stampError ? capture.stampError(n) : 0);
        const EngineCore::Ticket ticket = core.Admit(capture.k);
        ASSERT_EQ(ticket.admission, EngineCore::Admission::Open);
        core.Place(capture.k, ticket, &start, n == 0 && !capture.unstamped, capture.unstamped);
        core.Store(capture.k, ticket, values.data(), static_cast<int32_t>(values.size()),
                   kBlockUnits);
    }

    // Runs the captures for blocks 0 .. blocks - 1, the clock at the end of each block's capture
    // (and a little later, when it is delivered), passes run as they may.
    void Run(const Capture& input0, const Capture& input1, int blocks)
    {
        for (int n = 0; n < blocks; ++n) {
            const int64_t now = (n + 1) * kBlockUnits + 5000;
            Deliver(input0, n);
            Deliver(input1, n);
            while (core.RunPass(output, now)) {
            }
        }
    }

    // The output frame of each marker of input k (alone or with the other's), in order.
    std::vector<int64_t> MarkerFrames(int k) const
    {
        std::vector<int64_t> frames;
        int64_t frame = 0;
        for (const Delivered& buffer : output.buffers) {
            for (size_t i = 0; i < buffer.values.size(); i += kChannels, ++frame) {
                const int16_t value = buffer.values[i];
                if (value == 5000 || value == (k == 0 ? 4000 : 1000)) {
                    frames.push_back(frame);
                }
            }
        }
        return frames;
    }

    int64_t OutputFrames() const
    {
        int64_t frames = 0;
        for (const Delivered& buffer : output.buffers) {
            frames += static_cast<int64_t>(buffer.values.size()) / kChannels;
        }
        return frames;
    }

    EngineCore core;
    RecordingOutput output;
};

// Both inputs on time: every buffer is one pass long, stamped where it lies on the stream time,
// the first a discontinuity; markers captured together land on the same output frame; nothing
// is a gap or late.
TEST(LiveMixing, InputsOnTimeAreStampedContinuousAndAligned)
{
    LiveRun run(20);
    run.Run(Capture{0}, Capture{1}, 200);
    ASSERT_GE(run.output.buffers.size(), 95u);
    int64_t expectedStart = 0;
    for (size_t i = 0; i < run.output.buffers.size(); ++i) {
        const Delivered& buffer = run.output.buffers[i];
        ASSERT_TRUE(buffer.stamped) << i;
        EXPECT_EQ(buffer.values.size(), 960u * kChannels) << i;
        EXPECT_EQ(buffer.stamps.start, expectedStart) << i;
        EXPECT_EQ(buffer.stamps.stop, expectedStart + 200000) << i;
        EXPECT_EQ(buffer.stamps.discontinuity, i == 0) << i;
        expectedStart = buffer.stamps.stop;
    }
    const std::vector<int64_t> markers = run.MarkerFrames(0);
    EXPECT_EQ(markers, run.MarkerFrames(1));
    EXPECT_EQ(markers.size(), 4u);
    for (size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(markers[i], static_cast<int64_t>(i) * 24000);
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(run.core.GapFrames(k), 0);
        EXPECT_EQ(run.core.LateFrames(k), 0);
    }
}

// Input 1 quiet for three seconds, without end of stream: the output goes on at the clock's pace
// (its buffers run at their deadlines), the hole is silence counted as gap frames, and once input
// 1 is back its markers land with input 0's again.
TEST(LiveMixing, AQuietInputLeavesSilenceAndStaysAligned)
{
    LiveRun run(20);
    Capture quiet{1};
    quiet.quietFrom = 3 * 10000000;
    quiet.quietUntil = 6 * 10000000;
    run.Run(Capture{0}, quiet, 900);
    // All of input 0's 18 markers came out, each with input 1's but those in the hole.
    const std::vector<int64_t> markers0 = run.MarkerFrames(0);
    ASSERT_EQ(markers0.size(), 18u);
    for (size_t i = 0; i < markers0.size(); ++i) {
        EXPECT_EQ(markers0[i], static_cast<int64_t>(i) * 24000) << i;
    }
    std::vector<int64_t> expected1;
    for (int64_t marker : markers0) {
        if (marker < 3 * 48000 || marker >= 6 * 48000) {
            expected1.push_back(marker);
        }
    }
    EXPECT_EQ(run.MarkerFrames(1), expected1);
    EXPECT_EQ(run.core.GapFrames(1), 3 * 48000);
    EXPECT_EQ(run.core.GapFrames(0), 0);
    EXPECT_EQ(run.core.LateFrames(0), 0);
    EXPECT_EQ(run.core.LateFrames(1), 0);
    // The output never stopped: it covers the stream up to the last deadline.
    EXPECT_GE(run.OutputFrames(), 9 * 48000 - 2 * 960);
}

// The same through the band-limited method, which holds back the last frames of each block: what
// it held when input 1 went quiet goes where it belongs, before the hole (mixed by then, so
// late: half the resampler's taps at most), and input 1 is aligned after it.
TEST(LiveMixing, BandLimitedInputStaysAlignedAfterAQuietSpell)
{
    LiveRun run(20);
    ASSERT_TRUE(run.core.SetResampleMethod(ResampleMethod::BandLimited));
    Capture quiet{1};
    quiet.quietFrom = 1 * 10000000;
    quiet.quietUntil = 2 * 10000000;
    run.Run(Capture{0}, quiet, 300);
    const std::vector<int64_t> markers0 = run.MarkerFrames(0);
    ASSERT_EQ(markers0.size(), 6u);
    std::vector<int64_t> expected1;
    for (int64_t marker : markers0) {
        if (marker < 48000 || marker >= 2 * 48000) {
            expected1.push_back(marker);
        }
    }
    EXPECT_EQ(run.MarkerFrames(1), expected1);
    EXPECT_LE(run.core.LateFrames(1), SincResampler::kSincTaps / 2);
}

// Sources that stamp nothing: the first block's arrival begins the output's timeline, and
// everything follows on from there however late it arrives: stamped, continuous and aligned.
TEST(LiveMixing, UnstampedSourcesFollowOnFromTheirFirstArrival)
{
    LiveRun run(20);
    Capture unstamped0{0};
    unstamped0.unstamped = true;
    unstamped0.stampError = [](int n) -> int64_t { return (n * 31 % 17) * 5000; };
    Capture unstamped1{1};
    unstamped1.unstamped = true;
    unstamped1.stampError = [](int n) -> int64_t { return (n * 13 % 7) * 12000; };
    run.Run(unstamped0, unstamped1, 200);
    ASSERT_GE(run.output.buffers.size(), 95u);
    for (size_t i = 1; i < run.output.buffers.size(); ++i) {
        ASSERT_TRUE(run.output.buffers[i].stamped) << i;
        EXPECT_EQ(run.output.buffers[i].stamps.start, run.output.buffers[i - 1].stamps.stop) << i;
    }
    EXPECT_EQ(run.MarkerFrames(0), run.MarkerFrames(1));
    EXPECT_EQ(run.core.LateFrames(0) + run.core.LateFrames(1), 0);
}

// Stamps that jitter by up to 5 ms either way after the first never move the audio: each block
// follows on where the one before ended.
TEST(LiveMixing, JitteredStampsFollowOn)
{
    LiveRun steady(20);
    steady.Run(Capture{0}, Capture{1}, 200);
    LiveRun jittered(20);
    Capture shaky{1};
    shaky.stampError = [](int n) -> int64_t { return n == 0 ? 0 : (n * 7919 % 11 - 5) * 10000; };
    jittered.Run(Capture{0}, shaky, 200);
    ASSERT_EQ(jittered.output.buffers.size(), steady.output.buffers.size());
    for (size_t i = 0; i < steady.output.buffers.size(); ++i) {
        EXPECT_EQ(jittered.output.buffers[i].values, steady.output.buffers[i].values) << i;
    }
    EXPECT_EQ(jittered.core.LateFrames(1), 0);
    EXPECT_EQ(jittered.core.GapFrames(1), 0);
}

// Stamps that jump back beyond the threshold and go on from there: the blocks go where their
// stamps say, 200 ms back, where the output has been mixed already, so they are dropped and
// counted as late, and the output goes on with input 1 silent, counted as gap frames.
TEST(LiveMixing, ABackwardJumpIsDroppedAndCounted)
{
    LiveRun run(20);
    Capture jumping{1};
    jumping.stampError = [](int n) -> int64_t { return n >= 100 ? -2000000 : 0; };
    run.Run(Capture{0}, jumping, 200);
    EXPECT_EQ(run.core.LateFrames(1), 100 * kBlockFrames);
    EXPECT_EQ(run.core.LateFrames(0), 0);
    EXPECT_EQ(run.MarkerFrames(1), (std::vector<int64_t>{0, 24000}));
    EXPECT_EQ(run.MarkerFrames(0), (std::vector<int64_t>{0, 24000, 48000, 72000}));
    EXPECT_EQ(run.core.GapFrames(1), run.OutputFrames() - 100 * kBlockFrames);
}

// Not live, the pass duration still sets the buffers' length: at 100 ms the same values come out
// as at one second, in ten unstamped buffers.
TEST(PassDuration, NotLiveSplitsTheSameMixIntoShorterBuffers)
{
    std::vector<int16_t> input0(48000 * kChannels);
    std::vector<int16_t> input1(48000 * kChannels);
    for (size_t i = 0; i < input0.size(); ++i) {
        input0[i] = static_cast<int16_t>(i * 7 % 20001 - 10000);
        input1[i] = static_cast<int16_t>(i * 13 % 30001 - 15000);
    }
    std::vector<std::vector<Delivered>> runs;
    for (const int32_t milliseconds : {1000, 100}) {
        EngineCore core;
        ASSERT_TRUE(core.Initialize());
        ASSERT_EQ(core.Prepare(kByteRate, kBlockAlign), EngineCore::Preparation::Ready);
        ASSERT_TRUE(core.SetPassSetting(milliseconds));
        core.BeginStreams();
        for (int k = 0; k < 2; ++k) {
            const std::vector<int16_t>& values = k == 0 ? input0 : input1;
            const EngineCore::Ticket ticket = core.Admit(k);
            core.Store(k, ticket, values.data(), static_cast<int32_t>(values.size()), 10000000);
        }
        RecordingOutput output;
        while (core.RunPass(output)) {
        }
        EXPECT_FALSE(core.Live());
        runs.push_back(output.buffers);
    }
    ASSERT_EQ(runs[0].size(), 1u);
    ASSERT_EQ(runs[1].size(), 10u);
    std::vector<int16_t> joined;
    for (const Delivered& buffer : runs[1]) {
        EXPECT_FALSE(buffer.stamped);
        EXPECT_EQ(buffer.values.size(), 4800u * kChannels);
        joined.insert(joined.end(), buffer.values.begin(), buffer.values.end());
    }
    EXPECT_FALSE(runs[0][0].stamped);
    EXPECT_EQ(joined, runs[0][0].values);
}

} // namespace
