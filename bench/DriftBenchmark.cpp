// Input 1 brought to input 0's rate by the frame method and by the band-limited one: a 997 Hz
// sine at -1 dBFS, 48 kHz stereo, resampled in blocks of 10 ms at ratios a little off 1. Prints
// each method's SINAD, its delay (as given and as measured from the sine's phase) and its speed
// as a multiple of real time on one core; optionally writes both output spectra for a plot.
// Usage: drift_benchmark [--quick] [--spectra FILE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FrameResampler.h"
#include "SincResampler.h"
#include "SineFit.h"

namespace {

constexpr int32_t kChannels = 2;
constexpr double kSampleRate = 48000.0;
constexpr double kToneHz = 997.0;
constexpr int32_t kBlockFrames = 480;
const double kPi = std::acos(-1.0);
// The right channel's sine lags the left one's by a quarter period, so swapped channels show.
const double kChannelPhase[kChannels] = {0.3, 0.3 - kPi / 2};

struct Settings {
    double inputSeconds = 11.0;
    double skippedSeconds = 1.0;
    int repetitions = 5;
};

std::vector<int16_t> SineInput(double seconds)
{
    const double amplitude = 32767.0 * std::pow(10.0, -1.0 / 20.0);
    const auto frames = static_cast<size_t>(seconds * kSampleRate);
    std::vector<int16_t> values(frames * kChannels);
    for (size_t j = 0; j < frames; ++j) {
        for (int32_t c = 0; c < kChannels; ++c) {
            const double angle =
                2 * kPi * kToneHz * static_cast<double>(j) / kSampleRate + kChannelPhase[c];
            values[j * kChannels + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lrint(amplitude * std::cos(angle)));
        }
    }
    return values;
}

enum class Method { Frame, Sinc };

const char* MethodName(Method method)
{
    return method == Method::Frame ? "frame" : "band-limited";
}

// The whole input through one method, block by block, as input 1's receive path would do it.
std::vector<int16_t> Resample(Method method, const std::vector<int16_t>& input, double ratio)
{
    const auto inputFrames = static_cast<int32_t>(input.size() / kChannels);
    std::vector<int16_t> output(static_cast<size_t>(inputFrames * ratio + 64) * kChannels);
    const int32_t blockRoom = static_cast<int32_t>(kBlockFrames * ratio) + 4;
    size_t written = 0;
    if (method == Method::Frame) {
        double position = 0.0;
        for (int32_t first = 0; first < inputFrames; first += kBlockFrames) {
            const int32_t frames = std::min(kBlockFrames, inputFrames - first);
            FrameResampler resampler(input.data() + static_cast<size_t>(first) * kChannels,
                                     frames * kChannels, kChannels, ratio, position,
                                     int64_t{1} << 40);
            int32_t values = 0;
            while ((values = resampler.Next(output.data() + written,
                                            static_cast<int32_t>(output.size() - written))) > 0) {
                written += static_cast<size_t>(values);
            }
            position = resampler.CarriedPosition();
        }
    } else {
        SincResampler resampler(kChannels);
        for (int32_t first = 0; first < inputFrames;) {
            const int32_t frames = std::min(kBlockFrames, inputFrames - first);
            const int32_t room =
                std::min(blockRoom, static_cast<int32_t>((output.size() - written) / kChannels));
            int32_t consumed = 0;
            const int32_t produced =
                resampler.Process(input.data() + static_cast<size_t>(first) * kChannels, frames,
                                  ratio, output.data() + written, room, &consumed);
            written += static_cast<size_t>(produced) * kChannels;
            first += consumed;
            if (consumed == 0 && produced == 0) {
                break;
            }
        }
    }
    output.resize(written);
    return output;
}

struct Fit {
    double sinadDb;
    // Lag of the output behind the input, in input frames, from the fitted phase.
    double delayFrames;
};

// The sine fitted over the chosen output frames of one channel; what the fit leaves is noise
// and distortion.
Fit FitSineAt(const std::vector<int16_t>& output, int32_t channel, double ratio, size_t firstFrame,
              size_t frameCount)
{
    const SineFit fit = FitSine(output.data(), kChannels, channel,
                                2 * kPi * kToneHz / (kSampleRate * ratio), firstFrame, frameCount);
    // Output frame k stands for input frame k / ratio - delay: the phase gives the delay.
    const double inputOmega = 2 * kPi * kToneHz / kSampleRate;
    const double period = 2 * kPi / inputOmega;
    double delay = (kChannelPhase[channel] - fit.Phase()) / inputOmega;
    delay -= period * std::floor((delay + 2.0) / period);
    return {fit.sinadDb, delay};
}

double SecondsOfRun(Method method, const std::vector<int16_t>& input, double ratio)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<int16_t> output = Resample(method, input, ratio);
    const auto end = std::chrono::steady_clock::now();
    // Keeps the work from being dropped.
    volatile int16_t sink = output.empty() ? 0 : output.back();
    (void)sink;
    return std::chrono::duration<double>(end - start).count();
}

// In-place radix-2 FFT; values.size() is a power of two.
void Fft(std::vector<std::complex<double>>& values)
{
    const size_t n = values.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> unit = std::polar(1.0, -2 * kPi / static_cast<double>(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1.0;
            for (size_t j = 0; j < length / 2; ++j) {
                const std::complex<double> a = values[i + j];
                const std::complex<double> b = values[i + j + length / 2] * w;
                values[i + j] = a + b;
                values[i + j + length / 2] = a - b;
                w *= unit;
            }
        }
    }
}

// The left channel's power spectrum in dB relative to a full-scale sine, through a Kaiser window
// (beta 20) that keeps the tone's leakage below the 16-bit noise floor.
std::vector<double> SpectrumDb(const std::vector<int16_t>& output, size_t firstFrame, size_t size)
{
    std::vector<std::complex<double>> values(size);
    double windowSum = 0.0;
    const double beta = 20.0;
    const double norm = std::cyl_bessel_i(0.0, beta);
    for (size_t k = 0; k < size; ++k) {
        const double x = 2.0 * static_cast<double>(k) / static_cast<double>(size - 1) - 1.0;
        const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - x * x)) / norm;
        windowSum += window;
        values[k] = window * output[(firstFrame + k) * kChannels] / 32768.0;
    }
    Fft(values);
    std::vector<double> db(size / 2 + 1);
    for (size_t i = 0; i < db.size(); ++i) {
        const double amplitude = 2.0 * std::abs(values[i]) / windowSum;
        db[i] = 20 * std::log10(std::max(amplitude, 1e-12));
    }
    return db;
}

struct Row {
    double ratio;
    const char* label;
};

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    std::string spectraPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings = {2.0, 0.5, 1};
        } else if (std::strcmp(argv[i], "--spectra") == 0 && i + 1 < argc) {
            spectraPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--spectra FILE]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<int16_t> input = SineInput(settings.inputSeconds);
    const Row rows[] = {
        {1.0, "1"}, {1.001, "1.001"}, {1 / 1.001, "1/1.001"}, {1.01, "1.01"}, {1 / 1.01, "1/1.01"}};
    const double measuredSeconds = settings.inputSeconds - settings.skippedSeconds;
    std::printf("997 Hz sine at -1 dBFS, 48 kHz stereo, %.0f s in blocks of 10 ms; SINAD over "
                "%.0f s after the first %.1f s (worse channel); speed as a multiple of real time "
                "on one core (best of %d)\n\n",
                settings.inputSeconds, measuredSeconds, settings.skippedSeconds,
                settings.repetitions);
    std::printf("%-8s %-13s %9s %14s %14s %12s\n", "ratio", "method", "SINAD dB", "delay frames",
                "measured", "speed x");
    bool sane = true;
    std::vector<std::vector<double>> spectra;
    for (const Row& row : rows) {
        for (const Method method : {Method::Frame, Method::Sinc}) {
            const std::vector<int16_t> output = Resample(method, input, row.ratio);
            const auto firstFrame =
                static_cast<size_t>(std::ceil(settings.skippedSeconds * kSampleRate * row.ratio));
            const auto frameCount =
                static_cast<size_t>(measuredSeconds * kSampleRate * row.ratio) - 1;
            if ((firstFrame + frameCount) * kChannels > output.size()) {
                std::printf("%-8s %-13s output too short: %zu frames\n", row.label,
                            MethodName(method), output.size() / kChannels);
                sane = false;
                continue;
            }
            Fit worst{1e9, 0.0};
            for (int32_t c = 0; c < kChannels; ++c) {
                const Fit fit = FitSineAt(output, c, row.ratio, firstFrame, frameCount);
                if (fit.sinadDb < worst.sinadDb) {
                    worst = fit;
                }
            }
            double best = 1e9;
            for (int r = 0; r < settings.repetitions; ++r) {
                best = std::min(best, SecondsOfRun(method, input, row.ratio));
            }
            const double delay =
                method == Method::Frame ? 0.0 : SincResampler(kChannels).DelayFrames();
            std::printf("%-8s %-13s %9.2f %7.2f (%.2f ms) %7.2f frames %11.0f\n", row.label,
                        MethodName(method), worst.sinadDb, delay, delay / kSampleRate * 1e3,
                        worst.delayFrames, settings.inputSeconds / best);
            sane = sane && std::isfinite(worst.sinadDb) && std::isfinite(best);
            if (!spectraPath.empty() && row.ratio != 1.0) {
                size_t size = size_t{1} << 18;
                while (size > output.size() / kChannels - firstFrame) {
                    size /= 2;
                }
                spectra.push_back(SpectrumDb(output, firstFrame, size));
            }
        }
    }
    if (!spectraPath.empty()) {
        // Columns: Hz, then frame and band-limited in turn for each ratio off 1. The bins are
        // kept as the peak of each four, so that narrow spurs stay visible.
        std::FILE* file = std::fopen(spectraPath.c_str(), "w");
        if (file == nullptr) {
            std::perror(spectraPath.c_str());
            return 1;
        }
        std::fprintf(file, "# Hz");
        for (const Row& row : rows) {
            if (row.ratio != 1.0) {
                std::fprintf(file, " frame@%s band-limited@%s", row.label, row.label);
            }
        }
        std::fprintf(file, "\n");
        size_t bins = spectra.front().size();
        for (const std::vector<double>& spectrum : spectra) {
            bins = std::min(bins, spectrum.size());
        }
        for (size_t i = 0; i + 4 <= bins; i += 4) {
            std::fprintf(file, "%.2f", static_cast<double>(i) * kSampleRate / double(bins * 2 - 2));
            for (const std::vector<double>& spectrum : spectra) {
                std::fprintf(file, " %.2f",
                             *std::max_element(spectrum.begin() + i, spectrum.begin() + i + 4));
            }
            std::fprintf(file, "\n");
        }
        std::fclose(file);
    }
    return sane ? 0 : 1;
}
