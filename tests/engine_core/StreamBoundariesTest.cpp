// The engine core's stream boundaries, driven step by step: what downstream hears of flushes and
// seeks in any order and state, and where a restarted input's first stamped block is placed,
// its stamp and segment start at the ends of their range included.
#include "EngineCore.h"
#include "InputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kByteRate = 192000; // 48 kHz stereo
constexpr uint32_t kBlockAlign = 4;

// Notes what goes downstream: 'B' and 'F' a flush's begin and end, 'E' end of stream.
class NotingOutput final : public PassOutput {
public:
    bool Acquire() override { return false; }
    int16_t* Room(int32_t) override { return nullptr; }
    bool Deliver(int32_t) override { return false; }
    void Release() override {}
    void EndOfStream() override { heard += 'E'; }
    void BeginFlush() override { heard += 'B'; }
    void EndFlush() override { heard += 'F'; }

    std::string heard;
};

// Runs the steps of a FlushCase.
void Apply(EngineCore& core, NotingOutput& output, const std::string& steps)
{
    for (const char step : steps) {
        switch (step) {
        case 'a': core.BeginFlush(0, output); break;
        case 'A': core.EndFlush(0, output); break;
        case 'b': core.BeginFlush(1, output); break;
        case 'B': core.EndFlush(1, output); break;
        case 's': core.BeginSeek(output); break;
        case 'S': core.EndSeek(0, kNoStop, output); break;
        case 'r': core.BeginStreams(); break;
        case 't': core.EndStreams(); break;
        default: FAIL() << "unknown step " << step;
        }
    }
}

struct FlushCase {
    // a/A: input 0's flush begins/ends, b/B: input 1's, s/S: a seek begins/ends, r: the filter
    // leaves the stopped state, t: it stops. The core starts stopped.
    const char* steps;
    const char* downstream;
};

class DownstreamFlushes : public testing::TestWithParam<FlushCase> {};

TEST_P(DownstreamFlushes, ComeInPairs)
{
    EngineCore core;
    ASSERT_TRUE(core.Initialize());
    ASSERT_EQ(core.Prepare(kByteRate, kBlockAlign), EngineCore::Preparation::Ready);
    NotingOutput output;
    Apply(core, output, GetParam().steps);
    EXPECT_EQ(output.heard, GetParam().downstream);
    // Whatever came before, the next flush is heard as one pair.
    output.heard.clear();
    Apply(core, output, "aA");
    EXPECT_EQ(output.heard, "BF");
}

INSTANTIATE_TEST_SUITE_P(
    AnyOrder, DownstreamFlushes,
    testing::Values(
        // Streaming: the inputs' flushes and a seek share one flush downstream.
        FlushCase{"raA", "BF"}, FlushCase{"rabAB", "BF"}, FlushCase{"rabBA", "BF"},
        FlushCase{"rsS", "BF"}, FlushCase{"rsaSA", "BF"}, FlushCase{"rsaAS", "BF"},
        FlushCase{"rasAS", "BF"}, FlushCase{"rasSA", "BF"},
        // Stopped: a seek alone flushes nothing downstream, an input's flush does.
        FlushCase{"sS", ""}, FlushCase{"aA", "BF"},
        // A flush begun before a stopped seek and ended within it, and the reverse.
        FlushCase{"bsBS", "BF"}, FlushCase{"sbSB", "BF"}, FlushCase{"sbBS", "BF"},
        // State changes within a seek or a flush.
        FlushCase{"rstS", "BF"}, FlushCase{"srS", ""}, FlushCase{"ratA", "BF"},
        FlushCase{"srbSB", "BF"}, FlushCase{"rsbtSB", "BF"}),
    [](const testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.steps); });

// A restarted input (here by a loaded skip of one second) whose segment start and first stamp
// together lie beyond the 64-bit range: the block is taken as unstamped, whole, never as a
// wrapped place far before the expected start.
TEST(RestartAlignment, SegmentAndStampBeyondTheRangeAreTakenAsUnstamped)
{
    EngineCore core;
    ASSERT_TRUE(core.Initialize());
    ASSERT_EQ(core.Prepare(kByteRate, kBlockAlign), EngineCore::Preparation::Ready);
    MixerSettings settings;
    settings.offsetSeconds[0] = -1.0;
    core.LoadSettings(settings);
    core.ApplyWaitingSettings();
    core.BeginStreams();
    core.NewSegment(0, std::numeric_limits<int64_t>::max() - 10000000);
    const std::vector<int16_t> block(960, 7);
    const int64_t start = 20000000;
    const EngineCore::Ticket ticket = core.Admit(0);
    const int32_t skip = core.AlignRestart(0, ticket, &start, static_cast<int32_t>(block.size()));
    EXPECT_EQ(skip, 0);
    core.Store(0, ticket, block.data(), static_cast<int32_t>(block.size()), 50000, skip);
    EXPECT_EQ(core.CopyBuffered(0), block);
}

// Counts what a pass delivers: its buffers' values and the ends of stream.
class CountingOutput final : public PassOutput {
public:
    bool Acquire() override { return true; }
    int16_t* Room(int32_t values) override
    {
        buffer.resize(static_cast<size_t>(values));
        return buffer.data();
    }
    bool Deliver(int32_t values) override
    {
        delivered += values;
        return true;
    }
    void Release() override {}
    void EndOfStream() override { ++ends; }
    void BeginFlush() override {}
    void EndFlush() override {}

    std::vector<int16_t> buffer;
    int64_t delivered = 0;
    int ends = 0;
};

// Once the end of the stream has gone downstream at a stop, a stop moved later takes nothing up
// again: downstream hears nothing after its end of stream until a new stream begins.
TEST(OutputEnd, NothingFollowsTheEndOfStreamUntilANewStream)
{
    EngineCore core;
    ASSERT_TRUE(core.Initialize());
    ASSERT_EQ(core.Prepare(kByteRate, kBlockAlign), EngineCore::Preparation::Ready);
    core.BeginStreams();
    const std::vector<int16_t> second(96000 * 2, 3);
    for (int k = 0; k < 2; ++k) {
        const EngineCore::Ticket ticket = core.Admit(k);
        core.Store(k, ticket, second.data(), static_cast<int32_t>(second.size()), 20000000);
    }
    core.SetStop(1000);
    CountingOutput output;
    while (core.RunPass(output)) {
    }
    EXPECT_EQ(output.delivered, 1000);
    EXPECT_EQ(output.ends, 1);
    core.SetStop(kNoStop);
    EXPECT_FALSE(core.PlanPass().Runs());
    EXPECT_FALSE(core.RunPass(output));
    EXPECT_EQ(output.delivered, 1000);
    EXPECT_EQ(output.ends, 1);
}

// A format whose byte rate is no whole number of frames (the type rule takes it): the rings
// still hold whole frames, so a shift held to their capacity never splits a frame.
TEST(RingCapacity, HoldsWholeFramesSoAShiftHeldToItNeverSplitsOne)
{
    EngineCore core;
    ASSERT_TRUE(core.Initialize());
    ASSERT_EQ(core.Prepare(256, 6), EngineCore::Preparation::Ready);
    EXPECT_EQ(core.RingCapacity(0) % 3, 0);
    ASSERT_EQ(core.AdjustOffset(0, 1000.0), EngineCore::Offset::Moved);
    EXPECT_EQ(core.NetOffset(0) % 3, 0);
    EXPECT_EQ(core.NetOffset(0), core.RingCapacity(0));
}

struct AlignmentCase {
    const char* name;
    int64_t segmentStart;
    int64_t start;
    int64_t expectedStart;
    double framesPerUnit;
    int32_t count;
    bool representable;
    RestartAlignment alignment;
};

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int32_t kCapacity = 1000000;
// 48 kHz: 0.0048 frames per 100 ns; 10 MHz (40,000,000 B/s stereo): one frame per unit.
constexpr double k48k = 0.0048;
constexpr double k10M = 1.0;

class FirstBlockPlaces : public testing::TestWithParam<AlignmentCase> {};

TEST_P(FirstBlockPlaces, AreExactOrRefusedNeverWrapped)
{
    const AlignmentCase& c = GetParam();
    RestartAlignment alignment;
    ASSERT_EQ(AlignFirstBlock(c.segmentStart, c.start, c.expectedStart, c.framesPerUnit, 2,
                              c.count, kCapacity, &alignment),
              c.representable);
    if (c.representable) {
        EXPECT_EQ(alignment.wholeBlockEarly, c.alignment.wholeBlockEarly);
        EXPECT_EQ(alignment.skipValues, c.alignment.skipValues);
        EXPECT_EQ(alignment.silenceValues, c.alignment.silenceValues);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstBlockPlaces,
    testing::Values(
        AlignmentCase{"OnTime", 0, 10000000, 10000000, k48k, 960, true, {false, 0, 0}},
        // 100 frames early of a 480-frame block: its first 100 frames go.
        AlignmentCase{"PartlyEarly", 0, 10000000 - 20833, 10000000, k48k, 960, true,
                      {false, 200, 0}},
        AlignmentCase{"WhollyEarly", 0, 0, 10000000, k48k, 960, true, {true, 0, 0}},
        AlignmentCase{"Late", 0, 10000000 + 20833, 10000000, k48k, 960, true, {false, 0, 200}},
        AlignmentCase{"SegmentCounts", 5000000, 5000000, 10000000, k48k, 960, true,
                      {false, 0, 0}},
        AlignmentCase{"SumOverflows", kMax - 10000000, 20000000, 10000000, k48k, 960, false, {}},
        AlignmentCase{"SumUnderflows", kMin + 10000000, -20000000, 10000000, k48k, 960, false,
                      {}},
        // Far late at a high rate: the silence is the capacity, not a product that wrapped.
        AlignmentCase{"FarLateAtHighRate", 0, 5000000000000000000, 10000000, k10M, 960, true,
                      {false, 0, kCapacity}},
        AlignmentCase{"FarEarlyAtHighRate", kMin / 2, kMin / 2, kMax, k10M, 960, false, {}},
        // Scaled beyond 64 bits: refused.
        AlignmentCase{"ScaledBeyondTheRange", 0, kMax, 0, 6.7, 960, false, {}},
        AlignmentCase{"ExpectedBeyondTheRange", 0, 0, kMin, 6.7, 960, false, {}}),
    [](const testing::TestParamInfo<AlignmentCase>& info) { return info.param.name; });

} // namespace
