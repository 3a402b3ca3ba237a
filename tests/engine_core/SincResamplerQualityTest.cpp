// The band-limited resampler's quality at the rates and conversions it is made for, measured as
// bench/resample measures it (SINAD of the 16-bit output by the sine fit; images and aliases
// fitted as lines beside the tone), with bounds a little wider than its goals; and the whole-stream
// converter's exact lengths and alignment.
#include "SincResampler.h"
#include "StreamRateConverter.h"

#include "SineFit.h"
#include "ToneLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);
// -1 dBFS, as bench/drift and bench/resample play their tones.
const double kToneAmplitude = 32767.0 * std::pow(10.0, -1.0 / 20);
// Nearly full scale, where ringing cannot clip.
constexpr double kFullScale = 32000.0;
// Output frames fitted, after the first kSkippedFrames.
constexpr size_t kFittedFrames = 8192;
constexpr size_t kSkippedFrames = 2048;

std::vector<int16_t> Tone(double hz, double rate, double amplitude, int32_t frames)
{
    std::vector<int16_t> values(static_cast<size_t>(frames));
    for (int32_t j = 0; j < frames; ++j) {
        values[static_cast<size_t>(j)] =
            static_cast<int16_t>(std::lrint(amplitude * std::cos(2 * kPi * hz / rate * j + 0.3)));
    }
    return values;
}

// Input frames that give the fitted output frames at ratio, with the filter's reach to spare.
int32_t InputFramesFor(double ratio)
{
    return static_cast<int32_t>((kSkippedFrames + kFittedFrames + 64) / ratio) + 1200;
}

// The whole input through one resampler in blocks of 480 frames, as the mixer feeds it.
std::vector<int16_t> Resample(SincResampler& resampler, const std::vector<int16_t>& input,
                              double ratio)
{
    const int32_t channels = resampler.Channels();
    const auto frames = static_cast<int32_t>(input.size()) / channels;
    std::vector<int16_t> output;
    std::vector<int16_t> room(static_cast<size_t>(480 * ratio + 8) * static_cast<size_t>(channels));
    const auto roomFrames = static_cast<int32_t>(room.size()) / channels;
    for (int32_t first = 0; first < frames;) {
        int32_t consumed = 0;
        const int32_t produced =
            resampler.Process(input.data() + static_cast<size_t>(first) * channels,
                              std::min(480, frames - first), ratio, room.data(), roomFrames,
                              &consumed);
        output.insert(output.end(), room.begin(), room.begin() + produced * channels);
        first += consumed;
    }
    return output;
}

struct Conversion {
    double inputRate;
    double outputRate;
};

// Noise of a few steps on the input makes the 16-bit output's rounding a noise too: lines far
// below one step (-100 dB of full scale is a third of one) then stay in the output to be fitted,
// where a bare tone's rounding would either drop them or put lines of its own on them.
constexpr int kDitherSteps = 2;

std::vector<int16_t> Converted(const Conversion& c, double hz, double amplitude,
                               bool dithered = false)
{
    const double ratio = c.outputRate / c.inputRate;
    std::vector<int16_t> input = Tone(hz, c.inputRate, amplitude, InputFramesFor(ratio));
    if (dithered) {
        std::mt19937 random(3);
        std::uniform_int_distribution<int> noise(-kDitherSteps, kDitherSteps);
        for (int16_t& v : input) {
            v = static_cast<int16_t>(v + noise(random));
        }
    }
    SincResampler resampler(1);
    return Resample(resampler, input, ratio);
}

double SinadDb(const Conversion& c, double hz)
{
    const std::vector<int16_t> output = Converted(c, hz, kToneAmplitude);
    return FitSine(output.data(), 1, 0, 2 * kPi * hz / c.outputRate, kSkippedFrames,
                   kFittedFrames)
        .sinadDb;
}

// The output's level at the tone over the input's, in dB.
double GainDb(const Conversion& c, double hz)
{
    const std::vector<int16_t> output = Converted(c, hz, kToneAmplitude);
    const SineFit fit =
        FitSine(output.data(), 1, 0, 2 * kPi * hz / c.outputRate, kSkippedFrames, kFittedFrames);
    return 20 * std::log10(std::hypot(fit.cosine, fit.sine) / kToneAmplitude);
}

// The strongest image or alias of a nearly full-scale tone, in dB relative to the tone given.
double WorstImageDb(const Conversion& c, double hz)
{
    const std::vector<int16_t> output = Converted(c, hz, kFullScale, true);
    const double strongest =
        StrongestImage(output.data(), hz, c.inputRate, c.outputRate, kSkippedFrames, kFittedFrames);
    return 20 * std::log10(strongest / kFullScale);
}

// The conversions the resampler is made for, and the drift ratios at both common rates.
std::vector<Conversion> Conversions()
{
    std::vector<Conversion> all = {{44100, 48000}, {48000, 44100}, {96000, 44100},
                                   {96000, 48000}, {192000, 48000}, {22050, 44100},
                                   {8000, 48000}};
    for (const double rate : {44100.0, 48000.0}) {
        for (const double ratio : {0.99, 0.999, 1.001, 1.01, 1.5}) {
            all.push_back({rate, rate * ratio});
        }
    }
    return all;
}

// The highest tone each must keep pure: 20 kHz where both rates are 44.1 kHz or more, else 0.9
// of the lower half rate.
double HighestTone(const Conversion& c)
{
    const double lowerHalf = std::min(c.inputRate, c.outputRate) / 2;
    return lowerHalf > 21000 ? 20000.0 : 0.9 * lowerHalf;
}

} // namespace

// A tone comes out pure from 997 Hz up to 20 kHz (0.9 of the lower half rate below 44.1 kHz):
// at least 92 dB is the goal, against 97 dB of a 16-bit tone at -1 dBFS itself. A passband
// whose edge lay below 20 kHz, or images of 20 kHz let through, show here.
TEST(SincResamplerQuality, TonesUpTo20kHzStayPure)
{
    for (const Conversion& c : Conversions()) {
        for (const double hz : {997.0, 0.5 * HighestTone(c), HighestTone(c)}) {
            SCOPED_TRACE(testing::Message() << c.inputRate << " to " << c.outputRate << " Hz, tone "
                                            << hz << " Hz");
            EXPECT_GE(SinadDb(c, hz), 91.5);
        }
    }
}

// Tones anywhere in the input band leave no image or alias above -100 dB, also those between the
// passband and the half rate, whose images lie just beyond it, and those above the output's half
// rate, which downsampling must remove.
TEST(SincResamplerQuality, ImagesAndAliasesStayBelow100Db)
{
    struct Case {
        Conversion conversion;
        std::vector<double> tonesHz;
    };
    const Case cases[] = {
        {{48000, 48000 * 0.99}, {21000, 22000, 23000, 23900}},
        {{48000, 48000 * 1.5}, {10000, 21000, 23000, 23900}},
        {{44100, 44100 * 1.001}, {20000, 21500, 22000}},
        {{44100, 48000}, {15000, 21000, 21900}},
        {{48000, 44100}, {20000, 22000, 23500}},
        {{96000, 44100}, {20000, 30000, 47000}},
        {{192000, 48000}, {19000, 40000, 90000}},
        {{8000, 48000}, {1000, 3000, 3900}},
        // The lowest ratio filtered.
        {{48000, 6000}, {2000, 10000, 23000}},
    };
    for (const Case& c : cases) {
        for (const double hz : c.tonesHz) {
            SCOPED_TRACE(testing::Message() << c.conversion.inputRate << " to "
                                            << c.conversion.outputRate << " Hz, tone " << hz);
            EXPECT_LE(WorstImageDb(c.conversion, hz), -100.0);
        }
    }
}

// Flat within 0.1 dB up to 0.9 of the lower half rate, stretched filter included.
TEST(SincResamplerQuality, PassbandIsFlatTo90PercentOfTheLowerHalfRate)
{
    for (const Conversion& c : {Conversion{44100, 44100 * 1.001}, Conversion{48000, 48000 * 1.001},
                                Conversion{48000, 48000 / 1.001}, Conversion{48000, 44100},
                                Conversion{96000, 44100}, Conversion{8000, 48000}}) {
        SCOPED_TRACE(testing::Message() << c.inputRate << " to " << c.outputRate << " Hz");
        const double edge = 0.9 * std::min(c.inputRate, c.outputRate) / 2;
        const double reference = GainDb(c, 997);
        EXPECT_NEAR(reference, 0.0, 0.01);
        for (const double hz : {0.5 * edge, 0.8 * edge, edge}) {
            EXPECT_NEAR(GainDb(c, hz), reference, 0.1) << hz << " Hz";
        }
    }
}

// An impulse comes out DelayFrames() late at every ratio, the filter's stretch below
// kFullBandRatio included; at the drift ratios the delay and the input held back stay within
// 2 ms at 44.1 kHz.
TEST(SincResamplerQuality, ImpulseComesOutDelayFramesLate)
{
    for (const double ratio : {0.99, 0.999, 1.0007, 1.01, 0.9, 0.3, 2.5}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        SincResampler resampler(1);
        std::vector<int16_t> input(4000, 0);
        constexpr int32_t kAt = 1500;
        input[kAt] = 30000;
        const std::vector<int16_t> output = Resample(resampler, input, ratio);
        const auto peak = static_cast<size_t>(
            std::max_element(output.begin(), output.end(),
                             [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }) -
            output.begin());
        // Output frame k lies at input frame k / ratio - DelayFrames(): the peak lies on the
        // frame nearest the impulse.
        const double lies = static_cast<double>(peak) / ratio - resampler.DelayFrames();
        EXPECT_LE(std::fabs(lies - kAt), 0.5 / ratio + 1e-9) << "peak at output frame " << peak;
        if (ratio >= kFullBandRatio) {
            EXPECT_LE(resampler.DelayFrames() / 44100.0, 0.002);
            EXPECT_LE(resampler.LookAheadFrames(ratio) / 44100.0, 0.002);
        }
    }
}

// The vector kernels give the scalar kernel's output, but for a value one off where the exact
// sum lies on a half: any channel count, any ratio, stretched filter included.
TEST(SincResamplerQuality, VectorKernelsAgreeWithTheScalarOne)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (const int32_t channels : {1, 2, 3, 6}) {
        std::vector<int16_t> input(static_cast<size_t>(3000 * channels));
        for (int16_t& v : input) {
            v = static_cast<int16_t>(value(random));
        }
        for (const double ratio : {1.001, 0.995, 0.7, 2.5, 0.2}) {
            SincResampler scalar(channels);
            ASSERT_TRUE(scalar.UseKernel(SincKernel::Scalar));
            const std::vector<int16_t> expected = Resample(scalar, input, ratio);
            for (const SincKernel kernel : {SincKernel::Sse2, SincKernel::Avx2}) {
                SincResampler vector(channels);
                if (!vector.UseKernel(kernel)) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << SincKernelName(kernel) << ", " << channels
                                                << " channels, ratio " << ratio);
                const std::vector<int16_t> output = Resample(vector, input, ratio);
                ASSERT_EQ(output.size(), expected.size());
                size_t differing = 0;
                for (size_t i = 0; i < output.size(); ++i) {
                    ASSERT_LE(std::abs(output[i] - expected[i]), 1) << "value " << i;
                    differing += output[i] != expected[i];
                }
                EXPECT_LE(differing, output.size() / 100 + 1);
            }
        }
    }
}

// The exact length of a converted stream, in integers.
TEST(StreamRateConverter, OutputFramesAreTheInputsDurationRoundedUp)
{
    struct Case {
        int64_t inputFrames;
        int32_t inputRate;
        int32_t outputRate;
        int64_t outputFrames;
    };
    for (const Case& c : {Case{44100, 44100, 48000, 48000}, Case{1, 48000, 44100, 1},
                          Case{96001, 96000, 44100, 44101}, Case{12345, 8000, 48000, 74070},
                          Case{0, 22050, 44100, 0}, Case{1000, 48000, 48000, 1000},
                          Case{int64_t{1} << 40, 192000, 48000, int64_t{1} << 38},
                          Case{10, 0, 48000, -1}, Case{10, 48000, -5, -1}}) {
        EXPECT_EQ(StreamRateConverter::OutputFrames(c.inputFrames, c.inputRate, c.outputRate),
                  c.outputFrames)
            << c.inputFrames << " frames, " << c.inputRate << " to " << c.outputRate;
    }
}

// However a stream is cut into blocks and rooms, it converts to exactly OutputFrames frames, the
// first output frame on the first input frame (no delay), the same each time; at equal rates the
// output is the input.
TEST(StreamRateConverter, StreamsConvertExactlyAndInPlace)
{
    struct Case {
        int32_t channels;
        int32_t inputRate;
        int32_t outputRate;
        int32_t frames;
    };
    for (const Case& c : {Case{2, 44100, 48000, 30011}, Case{1, 96000, 44100, 40000},
                          Case{2, 8000, 48000, 5000}, Case{3, 48000, 48000, 7000},
                          Case{1, 192000, 48000, 50001}, Case{2, 22050, 44100, 1}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.inputRate << " to "
                                        << c.outputRate << ", " << c.frames << " frames");
        std::vector<int16_t> input;
        for (int32_t j = 0; j < c.frames; ++j) {
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                input.push_back(static_cast<int16_t>(
                    std::lrint(kToneAmplitude * std::cos(2 * kPi * 997.0 / c.inputRate * j + ch))));
            }
        }
        StreamRateConverter converter(c.channels, c.inputRate, c.outputRate);
        ASSERT_TRUE(converter.Valid());
        std::mt19937 random(5);
        std::vector<int16_t> firstRun;
        for (int run = 0; run < 2; ++run) {
            converter.Restart();
            std::vector<int16_t> output;
            std::vector<int16_t> room(static_cast<size_t>(4096 * c.channels));
            for (int32_t first = 0; first < c.frames;) {
                const int32_t block = std::min(
                    std::uniform_int_distribution<int32_t>(1, 3000)(random), c.frames - first);
                const int32_t roomFrames = std::uniform_int_distribution<int32_t>(1, 4096)(random);
                int32_t taken = 0;
                const int32_t written =
                    converter.Convert(input.data() + static_cast<size_t>(first) * c.channels,
                                      block, room.data(), roomFrames, &taken);
                ASSERT_LE(written, roomFrames);
                output.insert(output.end(), room.begin(), room.begin() + written * c.channels);
                first += taken;
            }
            for (int32_t written; (written = converter.Finish(room.data(), 333)) > 0;) {
                output.insert(output.end(), room.begin(), room.begin() + written * c.channels);
            }
            EXPECT_EQ(converter.Finish(room.data(), 333), 0);
            const int64_t expected =
                StreamRateConverter::OutputFrames(c.frames, c.inputRate, c.outputRate);
            ASSERT_EQ(static_cast<int64_t>(output.size()) / c.channels, expected);
            if (run == 0) {
                firstRun = output;
            } else {
                EXPECT_EQ(output, firstRun) << "after Restart";
            }
            if (c.inputRate == c.outputRate) {
                EXPECT_EQ(output, input);
            } else if (expected > 6000) {
                // The tone in place: its fitted phase is the input's.
                const double omega = 2 * kPi * 997.0 / c.outputRate;
                for (int32_t ch = 0; ch < c.channels; ++ch) {
                    const SineFit fit = FitSine(output.data(), c.channels, ch, omega, 1000,
                                                static_cast<size_t>(expected) - 2000);
                    const double lag = std::remainder(ch - fit.Phase(), 2 * kPi) /
                                       (2 * kPi * 997.0 / c.inputRate);
                    EXPECT_NEAR(lag, 0.0, 0.01) << "input frames, channel " << ch;
                    EXPECT_GE(fit.sinadDb, 90.0);
                }
            }
        }
    }
}
