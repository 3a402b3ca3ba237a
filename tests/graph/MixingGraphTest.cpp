#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "GraphTest.h"
#include "MixGraph.h"
#include "MixModel.h"
#include "PcmType.h"

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 44100);
constexpr size_t kSecond = 88200;    // values in one second
constexpr LONG kBufferBytes = 17640; // a tenth of a second: exact time stamps

struct Wiring {
    const char* name;
    SourceKind source0;
    SourceKind source1;
    SinkKind sink;
};

std::string WiringName(const testing::TestParamInfo<Wiring>& info)
{
    return info.param.name;
}

void PrintTo(const Wiring& wiring, std::ostream* out)
{
    *out << wiring.name;
}

class MixingGraphTest : public GraphTest, public testing::WithParamInterface<Wiring> {};

// Feeds a source buffer by buffer until the model holds at least `values` of it, and hands the
// model what the mixer took in.
class Feeder {
public:
    Feeder(MixGraph& graph, MixModel& model) : graph(graph), model(model) {}

    testing::AssertionResult Buffers(int k, int count)
    {
        for (int i = 0; i < count; ++i) {
            const testing::AssertionResult fed = graph.Feed(k, 1);
            if (!fed) {
                return fed;
            }
        }
        Take(k);
        return testing::AssertionSuccess();
    }

    testing::AssertionResult UntilBuffered(int k, size_t values)
    {
        while (model.Buffered(k) < values) {
            const testing::AssertionResult fed = graph.Feed(k, 1);
            if (!fed) {
                return fed;
            }
            Take(k);
        }
        return testing::AssertionSuccess();
    }

private:
    void Take(int k)
    {
        const size_t received = graph.ReceivedValues(k);
        model.Append(k, graph.SourceValues(k), taken[k], received - taken[k]);
        taken[k] = received;
    }

    MixGraph& graph;
    MixModel& model;
    size_t taken[2] = {0, 0};
};

// One-second buffers without time stamps whose every value is the model's.
void ExpectOutputIs(const SampleLog& log, const std::vector<int16_t>& expected)
{
    const std::vector<ReceivedSample> samples = log.Samples();
    ASSERT_EQ(expected.size() * sizeof(int16_t), log.TotalBytes());
    size_t position = 0;
    for (size_t s = 0; s < samples.size(); ++s) {
        const std::string where = "output buffer " + std::to_string(s);
        EXPECT_EQ(kFormat.nAvgBytesPerSec, samples[s].bytes.size()) << where;
        EXPECT_FALSE(samples[s].HasTimes()) << where;
        EXPECT_NE(S_OK, samples[s].timeResult) << where;
        const auto* values = reinterpret_cast<const int16_t*>(samples[s].bytes.data());
        const size_t count = samples[s].bytes.size() / sizeof(int16_t);
        for (size_t i = 0; i < count; ++i, ++position) {
            if (values[i] != expected[position]) {
                FAIL() << "value " << position << " is " << values[i] << ", not "
                       << expected[position] << where;
            }
        }
    }
}

// Identical formats with exact time stamps: the output is the model's, value for value, while
// the gains change and input 1 is shifted back and forth through IMixerControl.
TEST_P(MixingGraphTest, OutputIsExactAndFollowsGainsAndOffsets)
{
    MixGraph graph(kFormat);
    graph.AddSource(0, GetParam().source0, NoiseValues(kSecond * 8, 1), kBufferBytes);
    graph.AddSource(1, GetParam().source1, NoiseValues(kSecond * 8, 2), kBufferBytes);
    graph.AddSink(GetParam().sink);
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));
    IMixerControl* const control = graph.MixerControl();
    MixModel model(kFormat.nAvgBytesPerSec);
    Feeder feed(graph, model);

    // Input 0 first: input 1 is measured against it.
    ASSERT_TRUE(feed.Buffers(0, 1));
    ASSERT_TRUE(feed.UntilBuffered(1, kSecond * 3 / 2));
    ASSERT_TRUE(feed.UntilBuffered(0, kSecond));
    model.Mix();
    ASSERT_TRUE(graph.WaitForOutput(model.OutputBytes()));

    struct Round {
        double gain0;
        double gain1;
        double offset1; // 0: none
        HRESULT offsetResult;
    };
    // Clipping both ways (1.0 + 0.9), input 1 dropping a quarter second, delayed by half a
    // second of silence, and asked to drop more than it holds.
    const Round rounds[] = {{1.0, 0.25, 0.0, S_OK},
                            {1.0, 0.9, -0.125, S_OK},
                            {0.3, 0.7, 0.25, S_OK},
                            {0.5, 0.5, -10.0, TARNEX_S_OFFSET_TOO_LARGE}};
    for (const Round& round : rounds) {
        ASSERT_EQ(S_OK, control->SetInputGain(0, round.gain0));
        ASSERT_EQ(S_OK, control->SetInputGain(1, round.gain1));
        model.SetGain(0, round.gain0);
        model.SetGain(1, round.gain1);
        if (round.offset1 != 0.0) {
            EXPECT_EQ(round.offsetResult, model.Offset(1, round.offset1));
            EXPECT_EQ(round.offsetResult, control->AdjustInputOffset(1, round.offset1));
        }
        // Input 1 keeps half a second in hand for the next round's shift.
        ASSERT_TRUE(feed.UntilBuffered(1, kSecond * 3 / 2));
        ASSERT_TRUE(feed.UntilBuffered(0, kSecond));
        model.Mix();
        ASSERT_TRUE(graph.WaitForOutput(model.OutputBytes()));
    }
    EXPECT_EQ(5 * kSecond, model.Output().size());
    // Nothing more comes than the model says.
    Sleep(300);
    ExpectOutputIs(graph.Output(), model.Output());

    ASSERT_TRUE(SUCCEEDED(graph.Control()->Stop()));
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, MixingGraphTest,
    testing::Values(Wiring{"TestSourcesToTestSink", SourceKind::TestSource, SourceKind::TestSource,
                           SinkKind::TestSink},
                    Wiring{"TestSourcesToSampleGrabber", SourceKind::TestSource,
                           SourceKind::TestSource, SinkKind::SampleGrabber},
                    Wiring{"WaveParsersToTestSink", SourceKind::WaveParser, SourceKind::WaveParser,
                           SinkKind::TestSink},
                    Wiring{"WaveParsersToSampleGrabber", SourceKind::WaveParser,
                           SourceKind::WaveParser, SinkKind::SampleGrabber},
                    Wiring{"ParserAndTestSourceToSampleGrabber", SourceKind::WaveParser,
                           SourceKind::TestSource, SinkKind::SampleGrabber}),
    WiringName);

// Frame j of input 1: its left value counts frames, its right one mirrors it.
constexpr int kFrameCycle = 30000;
std::vector<int16_t> CountedFrames(size_t frames)
{
    std::vector<int16_t> values(frames * 2);
    for (size_t j = 0; j < frames; ++j) {
        const int count = static_cast<int>(j % kFrameCycle);
        values[2 * j] = static_cast<int16_t>(count);
        values[2 * j + 1] = static_cast<int16_t>(-count - 1);
    }
    return values;
}

struct RateCase {
    const char* name;
    double speed; // input 1's time stamps say it runs this much faster
};

void PrintTo(const RateCase& rate, std::ostream* out)
{
    *out << rate.name;
}

class RateGraphTest : public GraphTest, public testing::WithParamInterface<RateCase> {};

// Input 1 whose stamps say it runs 1% fast or slow is brought to input 0's measured rate: each
// output frame is a whole frame of input 1 (channels in place) from the same moment as input
// 0's frame at that position.
TEST_P(RateGraphTest, InputOneFollowsInputZerosMeasuredRate)
{
    const double speed = GetParam().speed;
    MixGraph graph(kFormat);
    graph.AddSource(0, SourceKind::TestSource, NoiseValues(kSecond * 6, 3), kBufferBytes);
    graph.AddSource(1, SourceKind::TestSource, CountedFrames(44100 * 6), kBufferBytes,
                    static_cast<DWORD>(kFormat.nAvgBytesPerSec * speed + 0.5));
    graph.AddSink(SinkKind::TestSink);
    ASSERT_EQ(S_OK, graph.ConnectOutput());
    // Only input 1 is heard.
    ASSERT_EQ(S_OK, graph.MixerControl()->SetInputGain(0, 0.0));
    ASSERT_EQ(S_OK, graph.MixerControl()->SetInputGain(1, 1.0));
    ASSERT_TRUE(SUCCEEDED(graph.Control()->Run()));

    ASSERT_TRUE(graph.Feed(0, 1));
    // 4.6 seconds by input 1's stamps are more than 4.5 of input 0's either way.
    while (graph.ReceivedValues(1) < kSecond * 46 / 10) {
        ASSERT_TRUE(graph.Feed(1, 1));
    }
    while (graph.ReceivedValues(0) < kSecond * 4) {
        ASSERT_TRUE(graph.Feed(0, 1));
    }
    ASSERT_TRUE(graph.WaitForOutput(4 * kFormat.nAvgBytesPerSec));
    Sleep(200);
    const std::vector<BYTE> bytes = graph.Output().AllBytes();
    ASSERT_EQ(4 * kFormat.nAvgBytesPerSec, bytes.size());
    const auto* values = reinterpret_cast<const int16_t*>(bytes.data());
    const size_t frames = bytes.size() / 4;
    long long source = 0; // input 1's frame behind output frame i
    int previous = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int left = values[2 * i];
        const int right = values[2 * i + 1];
        ASSERT_EQ(-left - 1, right) << "channels swapped or split at output frame " << i;
        ASSERT_TRUE(left >= 0 && left < kFrameCycle) << i;
        const int step = (left - previous + kFrameCycle) % kFrameCycle;
        ASSERT_LE(step, 2) << "input 1 jumped at output frame " << i;
        source += i == 0 ? left : step;
        previous = left;
        ASSERT_LE(std::llabs(source - static_cast<long long>(i * speed)), 2)
            << "input 1 drifted from input 0 at output frame " << i;
    }
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

INSTANTIATE_TEST_SUITE_P(Rates, RateGraphTest,
                         testing::Values(RateCase{"OnePercentFaster", 1.01},
                                         RateCase{"OnePercentSlower", 0.99}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
