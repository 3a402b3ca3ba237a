#include <windows.h>
#include <control.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ComOut.h"
#include "GraphTest.h"
#include "MixGraph.h"
#include "MixerFilter.h"
#include "ParserMixGraph.h"
#include "PcmType.h"
#include "ShiftedStreams.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 44100);
constexpr DWORD kCompletionMs = 30000;
constexpr double kUnitsPerSecond = 1e7;

size_t FramesOf(double seconds)
{
    return static_cast<size_t>(std::llround(seconds * kFormat.nSamplesPerSec));
}

size_t ValuesOf(double seconds)
{
    return FramesOf(seconds) * kFormat.nChannels;
}

// A time on a whole frame, as a seek is given.
REFERENCE_TIME TimeOfFrames(size_t frames)
{
    return static_cast<REFERENCE_TIME>(
        std::llround(static_cast<double>(frames) * kUnitsPerSecond / kFormat.nSamplesPerSec));
}

// One seek as the test made it: its position in values, and how many samples had been
// recorded when it returned (every sample from there on belongs to it or a later one).
struct SeekMark {
    size_t values;
    size_t samplesBefore;
};

// The output recorded across seeks, sample by sample: every sample either goes on from the
// previous one in the whole mix, or begins at the position of a later seek (one whose output
// was cut before its first sample is passed over). Samples before the first seek's part are
// not looked at: they were mixed before the offsets were in place. A seek's part runs until the
// next seek, the last one's to the end of the mix. No value from before a seek may come after
// it, and none within a part is missing.
testing::AssertionResult OutputFollowsTheSeeks(const std::vector<ReceivedSample>& samples,
                                               const std::vector<int16_t>& mix,
                                               const std::vector<SeekMark>& seeks)
{
    const auto valuesOf = [&](const ReceivedSample& sample) {
        return sample.bytes.size() / sizeof(int16_t);
    };
    const auto matches = [&](const ReceivedSample& sample, size_t from) {
        const size_t count = valuesOf(sample);
        if (from + count > mix.size()) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const auto value =
                static_cast<int16_t>(sample.bytes[2 * i] | (sample.bytes[2 * i + 1] << 8));
            if (value != mix[from + i]) {
                return false;
            }
        }
        return true;
    };
    const auto startOf = [&](size_t part) { return std::min(seeks[part].values, mix.size()); };
    size_t part = 0;
    size_t at = startOf(0);
    // The first seek's part begins at the last sample before it returned that begins its
    // position, or else right after it returned.
    size_t n = seeks[0].samplesBefore;
    for (size_t m = std::min(n, samples.size()); m-- > 0;) {
        if (matches(samples[m], at)) {
            n = m;
            break;
        }
    }
    for (; n < samples.size(); ++n) {
        size_t due = part;
        while (due + 1 < seeks.size() && seeks[due + 1].samplesBefore <= n) {
            ++due;
        }
        if (due == part && matches(samples[n], at)) {
            at += valuesOf(samples[n]);
            continue;
        }
        size_t next = std::max(part + 1, due);
        while (next < seeks.size() && !matches(samples[n], startOf(next))) {
            ++next;
        }
        if (next == seeks.size()) {
            return testing::AssertionFailure()
                   << "sample " << n << " of " << samples.size() << " (" << samples[n].bytes.size()
                   << " bytes) neither goes on from value " << at << " (seek " << part
                   << ") nor begins the part of seek " << due << " or a later one";
        }
        part = next;
        at = startOf(part) + valuesOf(samples[n]);
    }
    size_t last = part;
    while (last + 1 < seeks.size() && seeks[last + 1].samplesBefore <= samples.size()) {
        ++last;
    }
    const size_t end = last == part ? at : startOf(last);
    if (end != mix.size()) {
        return testing::AssertionFailure() << "the output of seek " << last << " ends at value "
                                           << end << ", the mix at " << mix.size();
    }
    return testing::AssertionSuccess();
}

enum class When { Paused, Running };

// How long the running graph's renderer holds each one-second sample.
constexpr DWORD kHoldMs = 100;

// Two inputs through platform parsers, with gains and offsets: input 0 delayed, input 1 with
// its start skipped (an offset below zero, taken while paused from what its ring holds).
struct Streams {
    double seconds[2];
    double gains[2];
    double delaySeconds; // input 0
    double skipSeconds;  // input 1
};

class SeekGraph {
public:
    // Paused seeks need nothing more; running ones a renderer that takes its time, so that the
    // output is still going when the test seeks.
    SeekGraph(const Streams& setup, When when)
        : values0(NoiseValues(ValuesOf(setup.seconds[0]), 61)),
          values1(NoiseValues(ValuesOf(setup.seconds[1]), 62)),
          graph(kFormat, values0, values1, GraphClock::None)
    {
        if (!graph.Built()) {
            return;
        }
        if (when == When::Running) {
            graph.HoldOutput(kHoldMs);
        }
        EXPECT_EQ(S_OK, graph.Graph()->QueryInterface(IID_IMediaSeeking, OutPointer(seeking)));
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(S_OK, graph.MixerControl()->SetInputGain(k, setup.gains[k]));
        }
        const size_t delay = ValuesOf(setup.delaySeconds);
        if (delay > 0) {
            EXPECT_EQ(S_OK, graph.Delay(0, delay));
        }
        const size_t skip = ValuesOf(setup.skipSeconds);
        mix = MixOfShiftedStreams({values0, static_cast<int64_t>(delay), setup.gains[0]},
                                  {values1, -static_cast<int64_t>(skip), setup.gains[1]},
                                  MixLength::Longest);
        skipValues = skip;
    }

    // Paused, with input 1's skip taken once its ring holds it, then a seek to the start: from
    // there on the output is the mix with both offsets.
    testing::AssertionResult Pause()
    {
        if (FAILED(graph.Control()->Pause())) {
            return testing::AssertionFailure() << "Pause failed";
        }
        const testing::AssertionResult skipped = Skip();
        if (!skipped) {
            return skipped;
        }
        const HRESULT sought = SeekTo(0);
        if (sought != S_OK) {
            return testing::AssertionFailure()
                   << "the seek to the start gave " << std::hex << sought;
        }
        return testing::AssertionSuccess();
    }

    HRESULT SeekTo(size_t frames)
    {
        LONGLONG position = TimeOfFrames(frames);
        const HRESULT sought = seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning,
                                                     nullptr, AM_SEEKING_NoPositioning);
        seeks.push_back(SeekMark{frames * kFormat.nChannels, graph.Output().Count()});
        return sought;
    }

    testing::AssertionResult OutputFollows() const
    {
        return OutputFollowsTheSeeks(graph.Output().Samples(), mix, seeks);
    }

    void Release()
    {
        seeking.Reset();
        EXPECT_TRUE(SUCCEEDED(graph.Control()->Stop()));
        graph.Release();
        EXPECT_TRUE(graph.AllReturned());
    }

    const std::vector<int16_t> values0;
    const std::vector<int16_t> values1;
    ParserMixGraph graph;
    ComPtr<IMediaSeeking> seeking;
    std::vector<int16_t> mix;
    size_t skipValues = 0;
    std::vector<SeekMark> seeks;

private:
    testing::AssertionResult Skip()
    {
        if (skipValues == 0) {
            return testing::AssertionSuccess();
        }
        // Once the parser has put its whole file in: paused, at most the one pass the renderer
        // holds has taken from it, and none takes from it now.
        const EngineCore& engine = graph.Mixer()->Engine().Core();
        if (!WaitUntil(
                [&] {
                    return engine.InputEnded(1) &&
                           engine.BufferedValues(1) >= static_cast<int32_t>(skipValues);
                },
                10000)) {
            return testing::AssertionFailure() << "input 1's ring never held the skip";
        }
        const double amount =
            -(static_cast<double>(skipValues) + 0.5) / static_cast<double>(kFormat.nAvgBytesPerSec);
        const HRESULT skipped = graph.MixerControl()->AdjustInputOffset(1, amount);
        if (skipped != S_OK) {
            return testing::AssertionFailure() << "the skip gave " << std::hex << skipped;
        }
        return testing::AssertionSuccess();
    }
};

using SeekingGraphTest = GraphTest;

// The graph's duration is the longer input's with its offset, in IMediaSeeking and in
// IMediaPosition alike; the capabilities are what both parsers offer, without playing
// backwards.
TEST_F(SeekingGraphTest, DurationAndCapabilitiesComeFromBothInputs)
{
    const Streams setup{{3.81, 3.5}, {0.5, 0.5}, 0.62, 0};
    SeekGraph seek(setup, When::Paused);
    ASSERT_TRUE(seek.graph.Built());
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seek.seeking->GetDuration(&duration));
    EXPECT_EQ(TimeOfFrames(FramesOf(3.81) + FramesOf(0.62)), duration);
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(S_OK, seek.graph.Graph()->QueryInterface(IID_IMediaPosition, OutPointer(position)));
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, position->get_Duration(&seconds));
    EXPECT_NEAR(static_cast<double>(duration) / kUnitsPerSecond, seconds, 1e-6);

    ComPtr<IPin> output;
    ASSERT_EQ(S_OK, seek.graph.Mixer()->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf()));
    ComPtr<IMediaSeeking> pinSeeking;
    ASSERT_EQ(S_OK, output.As(&pinSeeking));
    DWORD both = ~DWORD{0};
    for (const wchar_t* name : {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1}) {
        ComPtr<IPin> input;
        ComPtr<IPin> upstream;
        ComPtr<IMediaSeeking> upstreamSeeking;
        DWORD each = 0;
        ASSERT_EQ(S_OK, seek.graph.Mixer()->FindPin(name, input.GetAddressOf()));
        ASSERT_EQ(S_OK, input->ConnectedTo(upstream.GetAddressOf()));
        ASSERT_EQ(S_OK, upstream.As(&upstreamSeeking));
        ASSERT_EQ(S_OK, upstreamSeeking->GetCapabilities(&each));
        both &= each;
    }
    DWORD capabilities = 0;
    ASSERT_EQ(S_OK, pinSeeking->GetCapabilities(&capabilities));
    EXPECT_EQ(both & ~static_cast<DWORD>(AM_SEEKING_CanPlayBackwards), capabilities);
    EXPECT_NE(0u, capabilities & AM_SEEKING_CanSeekAbsolute);
    EXPECT_NE(0u, capabilities & AM_SEEKING_CanGetDuration);
    DWORD graphCapabilities = 0;
    ASSERT_EQ(S_OK, seek.seeking->GetCapabilities(&graphCapabilities));
    EXPECT_NE(0u, graphCapabilities & AM_SEEKING_CanSeekAbsolute);

    EXPECT_EQ(S_OK, pinSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_FALSE, pinSeeking->IsFormatSupported(&TIME_FORMAT_SAMPLE));
    EXPECT_EQ(E_INVALIDARG, pinSeeking->SetTimeFormat(&TIME_FORMAT_SAMPLE));
    pinSeeking.Reset();
    output.Reset();
    position.Reset();
    seek.Release();
}

// Rates other than 1 are refused by the pin, and the graph stays at 1; 1 is taken.
TEST_F(SeekingGraphTest, RatesOtherThanOneAreRefused)
{
    const Streams setup{{2.0, 2.0}, {0.5, 0.5}, 0, 0};
    SeekGraph seek(setup, When::Paused);
    ASSERT_TRUE(seek.graph.Built());
    ComPtr<IPin> output;
    ASSERT_EQ(S_OK, seek.graph.Mixer()->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf()));
    ComPtr<IMediaSeeking> pinSeeking;
    ASSERT_EQ(S_OK, output.As(&pinSeeking));
    for (const double rate : {2.0, 0.5, -1.0, 0.0}) {
        EXPECT_EQ(E_INVALIDARG, pinSeeking->SetRate(rate)) << rate;
        // The platform's graph manager answers for itself, but the rate must not be taken.
        seek.seeking->SetRate(rate);
        double graphRate = 0;
        ASSERT_EQ(S_OK, seek.seeking->GetRate(&graphRate));
        EXPECT_EQ(1.0, graphRate) << rate;
    }
    EXPECT_EQ(S_OK, pinSeeking->SetRate(1.0));
    EXPECT_EQ(S_OK, seek.seeking->SetRate(1.0));
    double rate = 0;
    ASSERT_EQ(S_OK, pinSeeking->GetRate(&rate));
    EXPECT_EQ(1.0, rate);
    pinSeeking.Reset();
    output.Reset();
    seek.Release();
}

struct SeekCase {
    const char* name;
    double target;
    When when;
};

void PrintTo(const SeekCase& c, std::ostream* out)
{
    *out << c.name;
}

// Input 0 3.81 s delayed 0.62 s (to 4.43 s), input 1 2.9 s with 0.4 s skipped (to 2.5 s).
const Streams kOffsets{{3.81, 2.9}, {0.8, 0.3}, 0.62, 0.4};

class SeekTest : public GraphTest, public testing::WithParamInterface<SeekCase> {};

// One seek through the graph's IMediaSeeking, while paused or while running: from there on the
// output is exactly the whole mix from the seek's position, then the graph completes once.
TEST_P(SeekTest, OutputFromTheSeekIsTheMixThere)
{
    const SeekCase& c = GetParam();
    SeekGraph seek(kOffsets, c.when);
    ASSERT_TRUE(seek.graph.Built());
    ASSERT_TRUE(seek.Pause());
    if (c.when == When::Running) {
        ASSERT_TRUE(SUCCEEDED(seek.graph.Control()->Run()));
        ASSERT_TRUE(seek.graph.Output().WaitForBytes(kFormat.nAvgBytesPerSec / 2, 10000));
        ASSERT_FALSE(seek.graph.CompletesAgain(0)) << "the output ended before the seek";
    }
    ASSERT_EQ(S_OK, seek.SeekTo(FramesOf(c.target)));
    LONGLONG current = -1;
    if (c.when == When::Paused) {
        ASSERT_EQ(S_OK, seek.seeking->GetCurrentPosition(&current));
        EXPECT_EQ(TimeOfFrames(FramesOf(c.target)), current);
        ASSERT_TRUE(SUCCEEDED(seek.graph.Control()->Run()));
    }
    EXPECT_TRUE(seek.graph.CompletesAgain(kCompletionMs)) << "no completion";
    EXPECT_FALSE(seek.graph.CompletesAgain(300)) << "a second completion";
    EXPECT_TRUE(seek.OutputFollows());
    seek.Release();
}

INSTANTIATE_TEST_SUITE_P(
    Seeks, SeekTest,
    testing::Values(SeekCase{"ToTheStartPaused", 0, When::Paused},
                    SeekCase{"ToTheStartRunning", 0, When::Running},
                    SeekCase{"IntoTheDelayPaused", 0.3, When::Paused},
                    SeekCase{"ToTheMiddlePaused", 1.7, When::Paused},
                    SeekCase{"ToTheMiddleRunning", 1.7, When::Running},
                    SeekCase{"IntoTheShortersSilencePaused", 3.2, When::Paused},
                    SeekCase{"IntoTheShortersSilenceRunning", 3.2, When::Running},
                    SeekCase{"PastBothEndsPaused", 6.0, When::Paused},
                    SeekCase{"PastBothEndsRunning", 6.0, When::Running}),
    [](const testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// A stop position: the output runs from the start position to exactly the stop, then the graph
// completes.
TEST_F(SeekingGraphTest, StopPositionEndsTheOutputThere)
{
    SeekGraph seek(kOffsets, When::Paused);
    ASSERT_TRUE(seek.graph.Built());
    ASSERT_TRUE(seek.Pause());
    const size_t startFrames = FramesOf(1.1);
    const size_t stopFrames = FramesOf(2.7);
    LONGLONG start = TimeOfFrames(startFrames);
    LONGLONG stop = TimeOfFrames(stopFrames);
    ASSERT_EQ(S_OK, seek.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                               AM_SEEKING_AbsolutePositioning));
    seek.seeks.push_back(SeekMark{startFrames * kFormat.nChannels, seek.graph.Output().Count()});
    ASSERT_TRUE(SUCCEEDED(seek.graph.Control()->Run()));
    EXPECT_TRUE(seek.graph.CompletesAgain(kCompletionMs)) << "no completion";
    // The mix up to the stop, and not a value more.
    seek.mix.resize(stopFrames * kFormat.nChannels);
    EXPECT_TRUE(seek.OutputFollows());
    seek.Release();
}

// Fifty seeks at random points while running: none hangs, the output never holds a value from
// before a seek after it, the graph completes after the last, and nothing is left held.
TEST_F(SeekingGraphTest, FiftyRandomSeeksWhileRunning)
{
    SeekGraph seek(kOffsets, When::Running);
    ASSERT_TRUE(seek.graph.Built());
    ASSERT_TRUE(seek.Pause());
    ASSERT_TRUE(SUCCEEDED(seek.graph.Control()->Run()));
    std::mt19937 random(71);
    std::uniform_real_distribution<double> where(0.0, 4.6);
    std::uniform_int_distribution<int> pause(0, 120);
    for (int n = 0; n < 50; ++n) {
        Sleep(static_cast<DWORD>(pause(random)));
        ASSERT_EQ(S_OK, seek.SeekTo(FramesOf(where(random)))) << "seek " << n;
    }
    // Completions of the parts before the last seek.
    while (seek.graph.CompletesAgain(0)) {
    }
    EXPECT_TRUE(seek.graph.CompletesAgain(kCompletionMs)) << "no completion after the last seek";
    EXPECT_TRUE(seek.OutputFollows());
    seek.Release();
}

} // namespace
