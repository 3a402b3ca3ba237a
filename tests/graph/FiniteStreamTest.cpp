#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "GraphTest.h"
#include "MixGraph.h"
#include "MixerFilter.h"
#include "ParserMixGraph.h"
#include "PcmType.h"
#include "ShiftedStreams.h"

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 44100);
constexpr DWORD kCompletionMs = 30000;

// Values in so many seconds of whole frames.
size_t ValuesOf(double seconds, const WAVEFORMATEX& format = kFormat)
{
    return static_cast<size_t>(seconds * format.nSamplesPerSec) * format.nChannels;
}

struct StreamCase {
    const char* name;
    double seconds[2];
    double gains[2];
    double delaySeconds[2];
    GraphClock clock;
    WORD channels = kFormat.nChannels;
    DWORD rate = kFormat.nSamplesPerSec;
};

WAVEFORMATEX FormatOf(const StreamCase& c)
{
    return PcmFormat(c.channels, c.rate);
}

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// Where a run's output first differs from the model, for the failure message.
testing::AssertionResult SameValues(const std::vector<int16_t>& actual,
                                    const std::vector<int16_t>& expected)
{
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure()
               << actual.size() << " values out, the mix has " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return testing::AssertionFailure()
                   << "value " << i << " is " << actual[i] << ", the mix has " << expected[i];
        }
    }
    return testing::AssertionSuccess();
}

// One run of the case through a new graph: its output once the graph has completed.
std::vector<int16_t> MixThroughGraph(const StreamCase& c, const std::vector<int16_t>& values0,
                                     const std::vector<int16_t>& values1, bool* completed)
{
    *completed = false;
    ParserMixGraph graph(FormatOf(c), values0, values1, c.clock);
    if (!graph.Built()) {
        return {};
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(S_OK, graph.MixerControl()->SetInputGain(k, c.gains[k]));
        if (c.delaySeconds[k] > 0) {
            EXPECT_EQ(S_OK, graph.Delay(k, ValuesOf(c.delaySeconds[k], FormatOf(c))));
        }
    }
    const testing::AssertionResult ran = graph.RunToCompletion(kCompletionMs);
    EXPECT_TRUE(ran);
    *completed = ran;
    std::vector<int16_t> output = graph.OutputValues();
    EXPECT_EQ(S_OK, graph.Control()->Stop());
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
    return output;
}

class FiniteStreamTest : public GraphTest, public testing::WithParamInterface<StreamCase> {
protected:
    std::vector<int16_t> Values(int k, uint32_t seed) const
    {
        return NoiseValues(ValuesOf(GetParam().seconds[k], FormatOf(GetParam())), seed);
    }
};

// Two WAV files through the platform's parsers, free-running: the graph completes, and the
// output is exactly as long as the longer input with its delay and equals the mix value by value.
TEST_P(FiniteStreamTest, OutputIsTheWholeExactMixAndTheGraphCompletes)
{
    const StreamCase& c = GetParam();
    const std::vector<int16_t> values0 = Values(0, 11);
    const std::vector<int16_t> values1 = Values(1, 12);
    const auto delay = [&c](int k) {
        return static_cast<int64_t>(ValuesOf(c.delaySeconds[k], FormatOf(c)));
    };
    const std::vector<int16_t> expected = MixOfShiftedStreams(
        {values0, delay(0), c.gains[0]}, {values1, delay(1), c.gains[1]}, MixLength::Longest);
    bool completed = false;
    const std::vector<int16_t> output = MixThroughGraph(c, values0, values1, &completed);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(SameValues(output, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FiniteStreamTest,
    testing::Values(
        StreamCase{"HalfGains", {5.37, 3.81}, {0.5, 0.5}, {0, 0}, GraphClock::None},
        StreamCase{"OtherGainsInputOneDelayedPastInputZero",
                   {5.37, 3.81},
                   {0.8, 0.3},
                   {0, 1.75},
                   GraphClock::None},
        StreamCase{"InputZeroDelayed", {3.81, 5.37}, {0.8, 0.3}, {0.62, 0}, GraphClock::None},
        StreamCase{"DefaultClock", {5.37, 3.81}, {0.8, 0.3}, {0, 1.75}, GraphClock::Default},
        StreamCase{"InputOneEndsLongBefore", {20, 2}, {0.5, 0.5}, {0, 0}, GraphClock::None},
        StreamCase{"InputZeroEndsLongBefore", {2, 20}, {0.5, 0.5}, {0, 0}, GraphClock::None},
        // Odd value counts: input 1's last value has no pair to be resampled with.
        StreamCase{
            "MonoOddLengths", {5.37, 3.81}, {0.8, 0.3}, {0.31, 0}, GraphClock::None, 1, 11025}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

using FiniteStreamGraphTest = GraphTest;

const StreamCase kRepeated = {"Repeated", {5.37, 3.81}, {0.8, 0.3}, {0, 1.75}, GraphClock::None};

// The same two files, twenty times, each through a new graph: every run gives the same bytes,
// whichever parser happens to deliver first.
TEST_F(FiniteStreamGraphTest, EveryRunGivesTheSameBytes)
{
    const std::vector<int16_t> values0 = NoiseValues(ValuesOf(kRepeated.seconds[0]), 21);
    const std::vector<int16_t> values1 = NoiseValues(ValuesOf(kRepeated.seconds[1]), 22);
    const auto delay1 = static_cast<int64_t>(ValuesOf(kRepeated.delaySeconds[1]));
    const std::vector<int16_t> expected =
        MixOfShiftedStreams({values0, 0, kRepeated.gains[0]}, {values1, delay1, kRepeated.gains[1]},
                            MixLength::Longest);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        bool completed = false;
        const std::vector<int16_t> output =
            MixThroughGraph(kRepeated, values0, values1, &completed);
        ASSERT_TRUE(completed);
        ASSERT_TRUE(SameValues(output, expected));
    }
}

// Paused, the parsers fill the rings while the renderer holds the first buffer; then the graph
// stops, both parsers are sent back to their start, and it runs again: the output is the whole
// mix from the start, with nothing of what the rings held before.
TEST_F(FiniteStreamGraphTest, RewindWhileStoppedMixesFromTheStart)
{
    const std::vector<int16_t> values0 = NoiseValues(ValuesOf(5.37), 31);
    const std::vector<int16_t> values1 = NoiseValues(ValuesOf(3.81), 32);
    ParserMixGraph graph(kFormat, values0, values1, GraphClock::None);
    ASSERT_TRUE(graph.Built());
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Pause()));
    const EngineCore& engine = graph.Mixer()->Engine().Core();
    ASSERT_TRUE(WaitUntil([&] { return engine.InputEnded(0) && engine.InputEnded(1); }, 20000));
    EXPECT_GT(engine.BufferedValues(0), 0);
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Stop()));
    ASSERT_EQ(S_OK, graph.RewindParsers());
    graph.ClearOutput();
    ASSERT_TRUE(graph.RunToCompletion(kCompletionMs));
    const std::vector<int16_t> expected =
        MixOfShiftedStreams({values0, 0, 0.5}, {values1, 0, 0.5}, MixLength::Longest);
    EXPECT_TRUE(SameValues(graph.OutputValues(), expected));
    EXPECT_FALSE(graph.CompletesAgain(300));
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Stop()));
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

class RewindWhileRunningTest : public GraphTest, public testing::WithParamInterface<SinkKind> {};

// Running, part-way through both files, both parsers are sent back to their start. Their
// deliveries pass gates that the test opens only once both seeks are done (a seek itself goes
// through, while the input flushes), so nothing new meets anything old: the output after the
// seek is the whole mix from the start, then one end of stream.
TEST_P(RewindWhileRunningTest, OutputAfterTheSeekIsTheMixFromTheStart)
{
    const std::vector<int16_t> values0 = NoiseValues(ValuesOf(5.37), 41);
    const std::vector<int16_t> values1 = NoiseValues(ValuesOf(3.81), 42);
    MixGraph graph(kFormat);
    graph.AddSource(0, SourceKind::WaveParser, values0, 0);
    graph.AddSource(1, SourceKind::WaveParser, values1, 0);
    graph.AddSink(GetParam());
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    for (int k = 0; k < 2; ++k) {
        MixerInputPin* const pin = graph.Mixer()->InputPin(k);
        graph.Gate(k).PassWhile([pin] { return pin->IsFlushing(); });
    }
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));
    ASSERT_TRUE(graph.FeedValues(0, ValuesOf(2.2)));
    ASSERT_TRUE(graph.FeedValues(1, ValuesOf(2.2)));
    ASSERT_TRUE(graph.WaitForOutput(2 * kFormat.nAvgBytesPerSec));
    ASSERT_EQ(S_OK, graph.RewindParsers());
    graph.ClearOutput();
    graph.OpenGates();
    const std::vector<int16_t> expected =
        MixOfShiftedStreams({values0, 0, 0.5}, {values1, 0, 0.5}, MixLength::Longest);
    ASSERT_TRUE(graph.WaitForOutput(expected.size() * sizeof(int16_t)));
    if (GetParam() == SinkKind::TestSink) {
        EXPECT_TRUE(graph.WaitForEndOfStream(5000));
    }
    Sleep(300);
    const std::vector<BYTE> bytes = graph.Output().AllBytes();
    std::vector<int16_t> output(bytes.size() / sizeof(int16_t));
    std::memcpy(output.data(), bytes.data(), output.size() * sizeof(int16_t));
    EXPECT_TRUE(SameValues(output, expected));
    if (GetParam() == SinkKind::TestSink) {
        EXPECT_EQ(1, graph.EndOfStreamCount());
    }
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Stop()));
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(Sinks, RewindWhileRunningTest,
                         testing::Values(SinkKind::TestSink, SinkKind::SampleGrabber),
                         [](const testing::TestParamInfo<SinkKind>& info) {
                             return std::string(SinkName(info.param));
                         });

enum class Step { Run, Pause, Stop, Rewind };

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Sequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class StateAroundTheEndTest : public GraphTest, public testing::WithParamInterface<Sequence> {};

// State changes in any order around the end of the stream: none hangs, the graph completes
// after a run from stopped, and never completes a second time without a new run.
TEST_P(StateAroundTheEndTest, NoHangAndNoSecondCompletionWithoutANewRun)
{
    const std::vector<int16_t> values0 = NoiseValues(ValuesOf(2.37), 51);
    const std::vector<int16_t> values1 = NoiseValues(ValuesOf(1.81), 52);
    ParserMixGraph graph(kFormat, values0, values1, GraphClock::None);
    ASSERT_TRUE(graph.Built());
    IMediaControl* const control = graph.Control();
    bool stopped = true;
    for (const Step step : GetParam().steps) {
        switch (step) {
        case Step::Run: {
            ASSERT_TRUE(SUCCEEDED(control->Run()));
            if (stopped) {
                EXPECT_TRUE(graph.CompletesAgain(kCompletionMs)) << "no completion";
            } else {
                // From paused, the platform's renderer says again that its stream is complete
                // (at once; two seconds are a generous bound).
                graph.CompletesAgain(2000);
            }
            stopped = false;
            break;
        }
        case Step::Pause:
            ASSERT_TRUE(SUCCEEDED(control->Pause()));
            break;
        case Step::Stop:
            ASSERT_TRUE(SUCCEEDED(control->Stop()));
            stopped = true;
            break;
        case Step::Rewind:
            ASSERT_EQ(S_OK, graph.RewindParsers());
            break;
        }
        EXPECT_FALSE(graph.CompletesAgain(300)) << "a second completion";
    }
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StateAroundTheEndTest,
    testing::Values(Sequence{"RunPauseRun", {Step::Run, Step::Pause, Step::Run}},
                    Sequence{"RunStopRun", {Step::Run, Step::Stop, Step::Run}},
                    Sequence{"RunStopPauseStopRun",
                             {Step::Run, Step::Stop, Step::Pause, Step::Stop, Step::Run}},
                    Sequence{"PauseRunStopRewindRun",
                             {Step::Pause, Step::Run, Step::Stop, Step::Rewind, Step::Run}},
                    Sequence{"PauseStopRun", {Step::Pause, Step::Stop, Step::Run}},
                    Sequence{"RunRewindWhileRunningStopRun",
                             {Step::Run, Step::Rewind, Step::Stop, Step::Run}}),
    [](const testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

} // namespace
