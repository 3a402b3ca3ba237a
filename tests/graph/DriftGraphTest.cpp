// Drift compensation in a real graph: input 1 a sine whose time stamps say it runs 1 % fast,
// input 0 silence, only input 1 heard, free-running (no clock), as the platform's graph manager
// runs it.
#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "GraphTest.h"
#include "MixGraph.h"
#include "ParserMixGraph.h"
#include "PcmType.h"
#include "ShiftedStreams.h"
#include "SincResampler.h"
#include "SineFit.h"

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 48000);
constexpr size_t kSecond = 96000; // values in one second
constexpr double kSpeed = 1.01;   // input 1's stamps: 1 % more frames per second than input 0's
const double kPi = std::acos(-1.0);
const double kToneStep = 2 * kPi * 997 / 48000; // radians per input frame
const double kAmplitude = 32767 * std::pow(10.0, -1.0 / 20);
// The right channel a quarter period behind the left, so that swapped channels show.
const double kPhases[2] = {0.3, 0.3 - kPi / 2};

std::vector<int16_t> Sine(double seconds)
{
    const auto frames = static_cast<size_t>(seconds * 48000);
    std::vector<int16_t> values(frames * 2);
    for (size_t j = 0; j < frames; ++j) {
        for (size_t c = 0; c < 2; ++c) {
            values[2 * j + c] = static_cast<int16_t>(
                std::lrint(kAmplitude * std::cos(kToneStep * static_cast<double>(j) + kPhases[c])));
        }
    }
    return values;
}

// Output frame i is input 1's frame i x kSpeed: the sine's value there, exactly.
double Ideal(size_t frame, size_t channel)
{
    return kAmplitude *
           std::cos(kToneStep * kSpeed * static_cast<double>(frame) + kPhases[channel]);
}

struct Fit {
    double sinadDb;
    // How far the output lags the ideal, in input frames, from the fitted phase.
    double lagFrames;
};

// The output's tone fitted over frames [first, first + count) of one channel.
Fit FitTone(const std::vector<int16_t>& output, int32_t channel, size_t first, size_t count)
{
    const SineFit fit = FitSine(output.data(), 2, channel, kToneStep * kSpeed, first, count);
    const double lag = std::remainder(kPhases[channel] - fit.Phase(), 2 * kPi) / kToneStep;
    return {fit.sinadDb, lag};
}

// Input 0 silent in one-second buffers, input 1 the sine in 100 ms buffers stamped 1 % fast,
// gain 0 on input 0 and 1 on input 1, into the test sink; running.
class DriftGraph {
public:
    explicit DriftGraph(double seconds) : graph(kFormat)
    {
        graph.AddSource(0, SourceKind::TestSource,
                        std::vector<int16_t>(static_cast<size_t>(kSecond * (seconds + 2))),
                        static_cast<LONG>(2 * kSecond));
        graph.AddSource(1, SourceKind::TestSource, Sine(seconds * kSpeed + 2),
                        static_cast<LONG>(2 * kSecond / 10),
                        static_cast<DWORD>(kFormat.nAvgBytesPerSec * kSpeed + 0.5));
        graph.AddSink(SinkKind::TestSink);
        EXPECT_EQ(S_OK, graph.ConnectOutput());
        EXPECT_EQ(S_OK, graph.MixerControl()->SetInputGain(0, 0.0));
        EXPECT_EQ(S_OK, graph.MixerControl()->SetInputGain(1, 1.0));
    }

    // Streams so many seconds of output, one at a time; between seconds, between(second) may
    // act. Input 1 always runs a little ahead, so that each second of input 0 makes one pass.
    testing::AssertionResult Stream(int seconds, const std::function<void(int)>& between)
    {
        if (FAILED(graph.Control()->Run())) {
            return testing::AssertionFailure() << "the graph does not run";
        }
        for (int second = 0; second < seconds; ++second) {
            between(second);
            testing::AssertionResult fed = graph.Feed(0, 1);
            const auto ahead = static_cast<size_t>(kSecond * ((second + 1.2) * kSpeed));
            while (fed && graph.ReceivedValues(1) < ahead) {
                fed = graph.Feed(1, 1);
            }
            if (!fed) {
                return fed;
            }
            const testing::AssertionResult mixed =
                graph.WaitForOutput((second + 1) * kFormat.nAvgBytesPerSec);
            if (!mixed) {
                return mixed;
            }
        }
        return testing::AssertionSuccess();
    }

    std::vector<int16_t> Output() const
    {
        const std::vector<BYTE> bytes = graph.Output().AllBytes();
        const auto* values = reinterpret_cast<const int16_t*>(bytes.data());
        return std::vector<int16_t>(values, values + bytes.size() / 2);
    }

    IMixerDrift* Drift() { return graph.Mixer()->Drift(); }
    MixGraph& Graph() { return graph; }

private:
    MixGraph graph;
};

using DriftGraphTest = GraphTest;

// Over a minute of audio the band-limited output stays where the ideally resampled sine is
// (it adds no delay: within a frame), and clean far beyond what repeated frames allow, second
// after second. (Over longer windows the fit sees the measured ratio itself move: the stamps'
// 100 ns steps leave it off by up to one unit in the summed durations.)
TEST_F(DriftGraphTest, BandLimitedStaysAlignedAndCleanOverAMinute)
{
    DriftGraph drift(61);
    ASSERT_EQ(S_OK, drift.Drift()->SetResampling(TARNEX_RESAMPLE_BANDLIMITED));
    ASSERT_TRUE(drift.Stream(61, [](int) {}));
    double ratio = 0.0;
    ASSERT_EQ(S_OK, drift.Drift()->GetRatio(&ratio));
    EXPECT_NEAR(1 / kSpeed, ratio, 1e-7);
    const std::vector<int16_t> output = drift.Output();
    double worstSinad = 1000.0;
    double worstLag = 0.0;
    for (size_t second = 1; second < 61; ++second) {
        for (size_t channel = 0; channel < 2; ++channel) {
            const Fit fit = FitTone(output, static_cast<int32_t>(channel), second * 48000, 48000);
            worstSinad = std::min(worstSinad, fit.sinadDb);
            worstLag = std::max(worstLag, std::fabs(fit.lagFrames));
        }
    }
    EXPECT_GT(worstSinad, 80.0);
    EXPECT_LT(worstLag, 1.0);
    std::printf("band-limited over a minute at 1 %% drift: SINAD at least %.1f dB, lag at most "
                "%.4f frames\n",
                worstSinad, worstLag);
    drift.Graph().Release();
    EXPECT_TRUE(drift.Graph().AllReturned());
}

// Switching methods while the graph runs: each switch takes effect with input 1's next buffer,
// on its streaming thread. Nothing is lost or repeated (every output frame stays within the
// frame method's own error of the ideal, one input frame's step of the sine), so no switch
// clicks; what the frame method does itself (a frame dropped now and then) is well below a
// click.
TEST_F(DriftGraphTest, SwitchingWhileRunningNeitherClicksNorLosesAFrame)
{
    constexpr int kSeconds = 20;
    DriftGraph drift(kSeconds);
    int switches = 0;
    ASSERT_TRUE(drift.Stream(kSeconds, [&](int second) {
        if (second % 2 == 1) {
            LONG method = -1;
            ASSERT_EQ(S_OK, drift.Drift()->GetResampling(&method));
            ASSERT_EQ(S_OK, drift.Drift()->SetResampling(method == TARNEX_RESAMPLE_FRAMES
                                                             ? TARNEX_RESAMPLE_BANDLIMITED
                                                             : TARNEX_RESAMPLE_FRAMES));
            ++switches;
        }
    }));
    const std::vector<int16_t> output = drift.Output();
    const size_t frames = output.size() / 2;
    const double largestStep = kAmplitude * kToneStep * kSpeed;
    int clicks = 0;
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < 2; ++c) {
            const double value = output[2 * i + c];
            ASSERT_LE(std::fabs(value - Ideal(i, c)), 1.05 * kAmplitude * kToneStep + 2)
                << "output frame " << i << ", channel " << c;
            clicks += i > 0 && std::fabs(value - output[2 * (i - 1) + c]) > 3 * largestStep;
        }
    }
    EXPECT_LE(clicks, switches);
    // What input 1 gave: its output so far and what its ring still holds, against its frames
    // times the ratio; the band-limited method holds back up to half its taps.
    const EngineCore& core = drift.Graph().Mixer()->Engine().Core();
    const double resampled = static_cast<double>(output.size() + core.BufferedValues(1)) / 2;
    const double expected = core.ReceivedValues(1) / 2 / kSpeed;
    EXPECT_NEAR(expected, resampled, SincResampler::kSincTaps / 2 + switches + 1);
    LONGLONG repeated = -1;
    LONGLONG dropped = -1;
    ASSERT_EQ(S_OK, drift.Drift()->GetFrameCounts(&repeated, &dropped));
    EXPECT_EQ(0, repeated);
    // The frame method ran half the time and dropped one frame in a hundred.
    EXPECT_NEAR(kSeconds / 2 * 48000 * (kSpeed - 1), static_cast<double>(dropped), 48000 * 0.01);
    drift.Graph().Release();
    EXPECT_TRUE(drift.Graph().AllReturned());
}

// Two WAV files through the platform's parsers, at equal rates, band-limited: the output is the
// exact mix as with the frame method, each input whole to its end (what the resampler holds back
// at the end of input 1's stream comes out too), and the graph completes.
TEST_F(DriftGraphTest, BandLimitedMixesFiniteStreamsExactlyAtEqualRates)
{
    const WAVEFORMATEX format = PcmFormat(2, 44100);
    const std::vector<int16_t> values0 = NoiseValues(static_cast<size_t>(3.37 * 44100) * 2, 21);
    const std::vector<int16_t> values1 = NoiseValues(static_cast<size_t>(4.81 * 44100) * 2, 22);
    const std::vector<int16_t> expected =
        MixOfShiftedStreams({values0, 0, 0.5}, {values1, 0, 0.5}, MixLength::Longest);
    ParserMixGraph graph(format, values0, values1, GraphClock::None);
    ASSERT_TRUE(graph.Built());
    ASSERT_EQ(S_OK, graph.Mixer()->Drift()->SetResampling(TARNEX_RESAMPLE_BANDLIMITED));
    ASSERT_TRUE(graph.RunToCompletion(30000));
    EXPECT_TRUE(graph.OutputValues() == expected)
        << graph.OutputValues().size() << " values out, " << expected.size() << " in the mix";
    EXPECT_EQ(S_OK, graph.Control()->Stop());
    graph.Release();
    EXPECT_TRUE(graph.AllReturned());
}

} // namespace
