/*
 * Drives a whole filter graph of two sources, the mixer and a sink through state changes, an
 * output reconnection and a release while streaming, and checks the mixer along the way. Every
 * test builds a MixGraph, feeds its gated sources in measured amounts and waits for output, so the
 * data in play is set by counts and not by timing. After each start input 0 gets one buffer before
 * input 1, because input 1 is placed relative to it. Each test ends with Release and then
 * AllReturned; pointers borrowed from the graph must not be used after that Release.
 */
#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "GraphTest.h"
#include "MixGraph.h"
#include "MixModel.h"
#include "PcmType.h"

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 44100);
// Counted in 16-bit values, not frames or bytes: 44100 frames of 2 channels are 88200 values, or
// 176400 bytes.
constexpr size_t kSecond = 88200;
// A tenth of a second: 17640 bytes are 8820 values, so ten buffers make up kSecond exactly.
constexpr LONG kBufferBytes = 17640;

enum class Step { Run, Pause, Stop };

// Marks the stage before each call, so that a state change that hangs is named in the watchdog's
// report. The result goes back unchecked, since a graph may answer with a success code other than
// S_OK while the change is still under way.
HRESULT Apply(IMediaControl* control, Step step)
{
    switch (step) {
    case Step::Run:
        MarkStage("running the graph");
        return control->Run();
    case Step::Pause:
        MarkStage("pausing the graph");
        return control->Pause();
    case Step::Stop:
        break;
    }
    MarkStage("stopping the graph");
    return control->Stop();
}

// The state the mixer must have reached once the step's call has returned. For Run the caller
// accepts paused as well, so only Pause and Stop are compared with this.
FILTER_STATE StateAfter(Step step)
{
    return step == Step::Run ? State_Running : (step == Step::Pause ? State_Paused : State_Stopped);
}

struct Sequence {
    // Becomes part of the test's name, so it has to be unique within its suite and made of letters
    // and digits only.
    const char* name;
    SourceKind source;
    SinkKind sink;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Sequence. Without it a failure would show the parameter as raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class StateSequenceTest : public GraphTest, public testing::WithParamInterface<Sequence> {};

// Whatever the order of state changes, each reaches the mixer, data flows in every active
// state, and once running again the mixer still mixes.
TEST_P(StateSequenceTest, MixerKeepsMixingThroughStateChanges)
{
    MixGraph graph(kFormat);
    // Four seconds for each input, from different seeds so that the two streams differ. The buffer
    // size matters to test sources only; a parser chooses its own.
    graph.AddSource(0, GetParam().source, NoiseValues(kSecond * 4, 5), kBufferBytes);
    graph.AddSource(1, GetParam().source, NoiseValues(kSecond * 4, 6), kBufferBytes);
    graph.AddSink(GetParam().sink);
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    // Borrowed from the graph, without a reference of its own: valid only until graph.Release().
    IMediaControl* const control = graph.Control();
    for (const Step step : GetParam().steps) {
        const HRESULT changed = Apply(control, step);
        ASSERT_TRUE(SUCCEEDED(changed)) << std::hex << changed;
        // A graph whose renderer has not had a sample yet runs its filters once it has one:
        // until then they may still be paused.
        const FILTER_STATE reached = graph.Mixer()->State();
        if (step == Step::Run) {
            EXPECT_TRUE(reached == State_Running || reached == State_Paused) << reached;
        } else {
            EXPECT_EQ(StateAfter(step), reached);
        }
        // A stopped graph takes no buffers, so feeding it would only run into the feed timeout.
        if (step != Step::Stop) {
            // Input 0 first, so that input 1 is measured against it after each start.
            ASSERT_TRUE(graph.Feed(0, 1));
            // Whole buffers are fed until the amount is reached: for 22050 values a test source
            // delivers three buffers, 26460 values.
            ASSERT_TRUE(graph.FeedValues(1, kSecond / 4));
        }
    }
    // The sequences already end in Run, so this also checks that running a running graph succeeds.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The sink's log keeps growing over all the steps, so the wait below has to count from here.
    // Otherwise output from an earlier step could satisfy it.
    const size_t before = graph.Output().TotalBytes();
    ASSERT_TRUE(graph.Feed(0, 1));
    // 1.2 seconds on each input, 105840 values or twelve test buffers, which is more than the one
    // second of output waited for.
    ASSERT_TRUE(graph.FeedValues(1, kSecond * 6 / 5));
    ASSERT_TRUE(graph.FeedValues(0, kSecond * 6 / 5));
    EXPECT_TRUE(graph.WaitForOutput(before + kFormat.nAvgBytesPerSec));
    OAFilterState graphState = State_Stopped;
    // Waits up to ten seconds for a pending change to finish. It comes after the output has
    // arrived, when the renderer has had its sample and the mixer can no longer be merely paused.
    EXPECT_EQ(S_OK, control->GetState(10000, &graphState));
    EXPECT_EQ(State_Running, graphState);
    EXPECT_EQ(State_Running, graph.Mixer()->State());
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    EXPECT_EQ(State_Stopped, graph.Mixer()->State());
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(Sequences, StateSequenceTest,
                         testing::Values(Sequence{"RunStopRun",
                                                  SourceKind::TestSource,
                                                  SinkKind::TestSink,
                                                  {Step::Run, Step::Stop, Step::Run}},
                                         Sequence{"PauseRunPauseStopPauseRun",
                                                  SourceKind::TestSource,
                                                  SinkKind::SampleGrabber,
                                                  {Step::Pause, Step::Run, Step::Pause, Step::Stop,
                                                   Step::Pause, Step::Run}},
                                         Sequence{"EachStateTwice",
                                                  SourceKind::TestSource,
                                                  SinkKind::TestSink,
                                                  {Step::Run, Step::Run, Step::Pause, Step::Pause,
                                                   Step::Stop, Step::Stop, Step::Pause, Step::Run}},
                                         Sequence{"StopFromEveryStateWithParsers",
                                                  SourceKind::WaveParser,
                                                  SinkKind::SampleGrabber,
                                                  {Step::Pause, Step::Stop, Step::Run, Step::Stop,
                                                   Step::Pause, Step::Run, Step::Stop, Step::Run}},
                                         Sequence{"RunPauseRunWithParsers",
                                                  SourceKind::WaveParser,
                                                  SinkKind::TestSink,
                                                  {Step::Run, Step::Pause, Step::Run, Step::Pause,
                                                   Step::Stop, Step::Run}}),
                         [](const testing::TestParamInfo<Sequence>& info) {
                             return std::string(info.param.name);
                         });

class OutputReconnectionTest : public GraphTest, public testing::WithParamInterface<SinkKind> {};

// Disconnecting and reconnecting the output: the new negotiation drops what the rings held (here
// the silence of an offset set while stopped), so the first second after it is exactly the first
// second the sources send again.
TEST_P(OutputReconnectionTest, ReconnectedOutputMixesOnlyNewAudio)
{
    MixGraph graph(kFormat);
    const std::vector<int16_t> values0 = NoiseValues(kSecond * 4, 7);
    const std::vector<int16_t> values1 = NoiseValues(kSecond * 4, 8);
    graph.AddSource(0, SourceKind::TestSource, values0, kBufferBytes);
    graph.AddSource(1, SourceKind::TestSource, values1, kBufferBytes);
    graph.AddSink(GetParam());
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    IMediaControl* const control = graph.Control();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(graph.Feed(0, 1));
    // Input 1 gets 132300 values and input 0 gets 97020 (one buffer, then ten), both more than the
    // 88200 waited for. The stop below therefore has a surplus on each input to drop.
    ASSERT_TRUE(graph.FeedValues(1, kSecond * 3 / 2));
    ASSERT_TRUE(graph.FeedValues(0, kSecond));
    ASSERT_TRUE(graph.WaitForOutput(kFormat.nAvgBytesPerSec));
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    // A stopped filter holds no data; what an offset puts in afterwards is held until the next
    // run, or until a new negotiation.
    EXPECT_EQ(0, graph.Mixer()->Engine().Core().BufferedValues(0));
    EXPECT_EQ(0, graph.Mixer()->Engine().Core().BufferedValues(1));
    ASSERT_EQ(S_OK, graph.MixerControl()->AdjustInputOffset(1, 0.25));
    // The offset is visible at once as 44100 values in input 1's ring, although nothing runs. This
    // gives the reconnection something to discard; without it the zero checks further down would
    // prove nothing.
    EXPECT_EQ(static_cast<int32_t>(kSecond / 2), graph.Mixer()->Engine().Core().BufferedValues(1));

    ASSERT_EQ(S_OK, graph.DisconnectOutput());
    EXPECT_FALSE(graph.Mixer()->OutputPin()->IsConnected());
    // Uses the same sink again, whose log still holds the second from the first run.
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    EXPECT_EQ(0, graph.Mixer()->Engine().Core().BufferedValues(0));
    EXPECT_EQ(0, graph.Mixer()->Engine().Core().BufferedValues(1));

    // The sources start again from their beginning.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(graph.Feed(0, 1));
    // Exactly one second for input 1, while input 0 has one buffer more, so the run can complete
    // one second of mix and no further one.
    ASSERT_TRUE(graph.FeedValues(1, kSecond));
    ASSERT_TRUE(graph.FeedValues(0, kSecond));
    // The total over both runs: one second from before the reconnection and one from after it.
    ASSERT_TRUE(graph.WaitForOutput(2 * kFormat.nAvgBytesPerSec));
    MixModel model(kFormat.nAvgBytesPerSec);
    // Both inputs are modelled from their first value with no offset. Had the 44100 values of
    // silence survived the reconnection, input 1 would come half a second late and the comparison
    // below would fail.
    model.Append(0, values0, 0, kSecond);
    model.Append(1, values1, 0, kSecond);
    model.Mix();
    const std::vector<ReceivedSample> samples = graph.Output().Samples();
    // One sample from each run, each a full second; index 1 is the one mixed after the
    // reconnection.
    ASSERT_EQ(2u, samples.size());
    ASSERT_EQ(kFormat.nAvgBytesPerSec, samples[1].bytes.size());
    const auto* mixed = reinterpret_cast<const int16_t*>(samples[1].bytes.data());
    for (size_t i = 0; i < kSecond; ++i) {
        ASSERT_EQ(model.Output()[i], mixed[i]) << "value " << i;
    }
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(Sinks, OutputReconnectionTest,
                         testing::Values(SinkKind::TestSink, SinkKind::SampleGrabber),
                         [](const testing::TestParamInfo<SinkKind>& info) {
                             return std::string(SinkName(info.param));
                         });

struct Abandonment {
    const char* name;
    SourceKind source;
    SinkKind sink;
    // Only Step::Pause is acted on, by pausing before the release; with Step::Run the graph is
    // left running.
    Step state;
};

void PrintTo(const Abandonment& abandonment, std::ostream* out)
{
    *out << abandonment.name;
}

class GraphReleaseTest : public GraphTest, public testing::WithParamInterface<Abandonment> {};

// The host lets go of a graph that still streams: everything goes, promptly, nothing stays.
TEST_P(GraphReleaseTest, GraphReleasedWhileActiveLeavesNothing)
{
    MixGraph graph(kFormat);
    graph.AddSource(0, GetParam().source, NoiseValues(kSecond * 4, 9), kBufferBytes);
    graph.AddSource(1, GetParam().source, NoiseValues(kSecond * 4, 10), kBufferBytes);
    graph.AddSink(GetParam().sink);
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));
    ASSERT_TRUE(graph.Feed(0, 1));
    ASSERT_TRUE(graph.FeedValues(1, kSecond * 3 / 2));
    ASSERT_TRUE(graph.FeedValues(0, kSecond));
    ASSERT_TRUE(graph.WaitForOutput(kFormat.nAvgBytesPerSec));
    // Input 1 is fed another second while paused and input 0 nothing, so the mixer is released
    // with data it has no partner for.
    if (GetParam().state == Step::Pause) {
        ASSERT_TRUE(SUCCEEDED(graph.Control()->Pause()));
        ASSERT_TRUE(graph.FeedValues(1, kSecond));
    }
    // Let the sources run free while the graph goes.
    graph.OpenGates();
    // There is deliberately no Stop before this: the release itself has to end the streaming. The
    // time limit is well below the watchdog's, so a slow release fails this test alone and does
    // not end the process.
    const ULONGLONG start = GetTickCount64();
    graph.Release();
    EXPECT_LT(GetTickCount64() - start, 10000u);
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(
    Abandonments, GraphReleaseTest,
    testing::Values(
        Abandonment{"RunningTestFilters", SourceKind::TestSource, SinkKind::TestSink, Step::Run},
        Abandonment{"PausedTestFilters", SourceKind::TestSource, SinkKind::TestSink, Step::Pause},
        Abandonment{"RunningPlatformFilters", SourceKind::WaveParser, SinkKind::SampleGrabber,
                    Step::Run},
        Abandonment{"PausedPlatformFilters", SourceKind::WaveParser, SinkKind::SampleGrabber,
                    Step::Pause}),
    [](const testing::TestParamInfo<Abandonment>& info) { return std::string(info.param.name); });

} // namespace
