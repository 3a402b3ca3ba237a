// Input 1 brought to input 0's rate by the mixer, with the frame method and with the band-limited
// one. The engine core mixes as the filter drives it: input 0 silent at gain 0, input 1 a 997 Hz
// or 20 kHz sine at -1 dBFS at gain 1, 48 kHz stereo 16-bit, both in blocks of 10 ms, input 1's
// time stamps a little fast or slow. Prints, from the mixed output, each method's SINAD, its
// strongest image or alias, and how far input 1 lags where its time stamps put it; the frames
// the resampling holds back; and the resampler's own speed as a multiple of real time on one
// core. Optionally writes both methods' output spectra for a plot.
// Usage: drift_benchmark [--quick] [--spectra FILE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore.h"
#include "FrameResampler.h"
#include "SincResampler.h"
#include "SineFit.h"
#include "ToneLines.h"

namespace {

constexpr int32_t kChannels = 2;
constexpr double kSampleRate = 48000.0;
constexpr uint32_t kByteRate = 192000;
constexpr uint32_t kBlockAlign = 4;
constexpr int32_t kBlockFrames = 480;
constexpr double kUnitsPerSecond = 1e7;
const double kPi = std::acos(-1.0);
const double kAmplitude = 32767.0 * std::pow(10.0, -1.0 / 20.0);
// The right channel's sine lags the left one's by a quarter period, so swapped channels show.
const double kChannelPhase[kChannels] = {0.3, 0.3 - kPi / 2};

// Goals for the band-limited method.
constexpr double kGoalSinadDb = 92.0;
constexpr double kGoalDelayMs = 2.0;
constexpr double kGoalSpeed = 700.0;
constexpr double kGoalImageDb = -100.0;

struct Settings {
    double skippedSeconds = 1.0;
    double measuredSeconds = 10.0;
    int repetitions = 10;
    // Streamed beyond the measured window, so that the stream's end stays out of it.
    double StreamSeconds() const { return skippedSeconds + measuredSeconds + 1.0; }
};

// toneStep: radians per input frame.
std::vector<int16_t> SineInput(size_t frames, double toneStep)
{
    std::vector<int16_t> values(frames * kChannels);
    for (size_t j = 0; j < frames; ++j) {
        for (int32_t c = 0; c < kChannels; ++c) {
            const double angle = toneStep * static_cast<double>(j) + kChannelPhase[c];
            values[j * kChannels + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lrint(kAmplitude * std::cos(angle)));
        }
    }
    return values;
}

enum class Method { Frame, Sinc };

const char* MethodName(Method method)
{
    return method == Method::Frame ? "frame" : "band-limited";
}

// The whole input through one resampler alone, block by block, at a fixed ratio: what the
// speed figure times, and the SINAD the mixed output is held against.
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

// Every pass's values, one after the other, as a renderer downstream would take them.
class CollectedOutput final : public PassOutput {
public:
    explicit CollectedOutput(size_t expectedValues) { values.reserve(expectedValues); }

    bool Acquire() override { return true; }
    int16_t* Room(int32_t count) override
    {
        values.resize(delivered + static_cast<size_t>(count));
        return values.data() + delivered;
    }
    bool Deliver(int32_t count) override
    {
        delivered += static_cast<size_t>(count);
        return true;
    }
    void Release() override { values.resize(delivered); }
    void EndOfStream() override { ended = true; }
    void BeginFlush() override {}
    void EndFlush() override {}

    std::vector<int16_t> values;
    size_t delivered = 0;
    bool ended = false;
};

// The time stamp of an input's frame, in 100 ns units rounded as a source would round them.
int64_t Stamp(int64_t frame, double framesPerSecond)
{
    return std::llround(static_cast<double>(frame) * kUnitsPerSecond / framesPerSecond);
}

struct MixedRun {
    std::vector<int16_t> output;
    // The ratio input 1's last block was resampled with (output frames per input frame).
    double ratio = 0.0;
    // Input 1's frames that had gone in at the end but not come out to its ring, in output
    // frames: what the resampling holds back for its look-ahead.
    double heldBackFrames = 0.0;
    bool complete = false;
};

// Streams both inputs into a fresh engine, block by block in the order of their time stamps
// (input 0 first on a tie, so that its rate is known before input 1's first block), running the
// mixing passes as the mixing thread would after each block; then ends both streams and mixes
// what is left. Input 1 has speed times input 0's frames per second by its time stamps.
MixedRun MixThroughEngine(Method method, const std::vector<int16_t>& sine, double speed,
                          double streamSeconds)
{
    MixedRun run;
    EngineCore core;
    if (!core.Initialize() ||
        core.Prepare(kByteRate, kBlockAlign) != EngineCore::Preparation::Ready) {
        return run;
    }
    core.SetResampleMethod(method == Method::Frame ? ResampleMethod::Frames
                                                   : ResampleMethod::BandLimited);
    core.BeginStreams();
    core.SetGain(0, 0.0);
    core.SetGain(1, 1.0);

    const std::vector<int16_t> silence(static_cast<size_t>(kBlockFrames) * kChannels);
    const double framesPerSecond[2] = {kSampleRate, kSampleRate * speed};
    const int64_t end = std::llround(streamSeconds * kUnitsPerSecond);
    int64_t fedFrames[2] = {0, 0};
    CollectedOutput output(static_cast<size_t>((streamSeconds + 1) * kSampleRate) * kChannels);
    for (;;) {
        const int64_t starts[2] = {Stamp(fedFrames[0], framesPerSecond[0]),
                                   Stamp(fedFrames[1], framesPerSecond[1])};
        if (starts[0] >= end && starts[1] >= end) {
            break;
        }
        const int k = starts[1] >= end || (starts[0] < end && starts[0] <= starts[1]) ? 0 : 1;
        const size_t first = static_cast<size_t>(fedFrames[k]) * kChannels;
        if (k == 1 && first + silence.size() > sine.size()) {
            return run;
        }
        const int16_t* const block = k == 0 ? silence.data() : sine.data() + first;
        const int64_t duration = Stamp(fedFrames[k] + kBlockFrames, framesPerSecond[k]) - starts[k];
        const EngineCore::Ticket ticket = core.Admit(k);
        if (ticket.admission != EngineCore::Admission::Open) {
            return run;
        }
        core.Store(k, ticket, block, kBlockFrames * kChannels, duration);
        fedFrames[k] += kBlockFrames;
        while (core.RunPass(output)) {
        }
    }
    run.ratio = core.CurrentRatio();
    // Every pass so far took a whole chunk from ring 1, which held one.
    run.heldBackFrames =
        static_cast<double>(fedFrames[1]) * run.ratio -
        static_cast<double>(output.delivered + static_cast<size_t>(core.BufferedValues(1))) /
            kChannels;
    core.EndStream(1);
    core.EndStream(0);
    while (core.RunPass(output)) {
    }
    run.complete = output.ended;
    output.values.resize(output.delivered);
    run.output = std::move(output.values);
    return run;
}

struct Fit {
    double sinadDb;
    // How far input 1 lags where its time stamps put it, in its own frames.
    double lagFrames;
};

// The first output frame of the left channel that the tone reaches half its amplitude in: the
// ideal reaches it at once (its first value is cos(0.3) of the amplitude).
double OnsetFrame(const std::vector<int16_t>& output)
{
    for (size_t i = 0; i < output.size() / kChannels; ++i) {
        if (std::fabs(output[i * kChannels]) > kAmplitude / 2) {
            return static_cast<double>(i);
        }
    }
    return 0.0;
}

// The tone fitted over the chosen output frames of one channel; what the fit leaves is noise
// and distortion. Output frame i stands for input 1's frame i x speed: the fitted phase gives
// the lag within one period of the tone, roughLag (from the onset) the whole periods.
Fit FitTone(const std::vector<int16_t>& output, int32_t channel, double toneStep, double speed,
            size_t firstFrame, size_t frameCount, double roughLag)
{
    const SineFit fit =
        FitSine(output.data(), kChannels, channel, toneStep * speed, firstFrame, frameCount);
    const double period = 2 * kPi / toneStep;
    const double lag = std::remainder(kChannelPhase[channel] - fit.Phase(), 2 * kPi) / toneStep;
    return {fit.sinadDb, lag + period * std::round((roughLag - lag) / period)};
}

// The worse channel's SINAD and lag (channels out of place would lag a quarter period apart).
Fit FitWorse(const std::vector<int16_t>& output, double toneStep, double speed, size_t firstFrame,
             size_t frameCount)
{
    const double roughLag = OnsetFrame(output) * speed;
    Fit worse{1e9, 0.0};
    for (int32_t c = 0; c < kChannels; ++c) {
        const Fit fit = FitTone(output, c, toneStep, speed, firstFrame, frameCount, roughLag);
        worse.sinadDb = std::min(worse.sinadDb, fit.sinadDb);
        if (std::fabs(fit.lagFrames) > std::fabs(worse.lagFrames)) {
            worse.lagFrames = fit.lagFrames;
        }
    }
    return worse;
}

// The strongest image or alias of the tone in the left channel, in dB of the tone given: its
// images about input 1's rate folded into the output's band, fitted together with the tone;
// not a number when all of them fall on the tone (at equal rates). toneStep: radians per input
// frame; input 1 runs at speed times the output's rate, by its time stamps.
double WorstImageDb(const std::vector<int16_t>& output, double toneStep, double speed,
                    size_t firstFrame, size_t frameCount)
{
    const double inputRate = kSampleRate * speed;
    const double toneHz = toneStep / (2 * kPi) * inputRate;
    const double spacingHz = 3 * kSampleRate / static_cast<double>(frameCount);
    const std::vector<double> images = ImageFrequencies(toneHz, inputRate, kSampleRate, spacingHz);
    std::vector<double> omegas;
    for (const double line : images) {
        omegas.push_back(2 * kPi * line / kSampleRate);
    }
    omegas.push_back(2 * kPi * toneHz / kSampleRate);
    if (images.empty()) {
        return std::nan("");
    }
    const std::vector<double> amplitudes =
        FitToneLines(output.data(), kChannels, 0, omegas, firstFrame, frameCount);
    double worst = 1e-9;
    for (size_t i = 0; i < images.size(); ++i) {
        worst = std::max(worst, amplitudes[i]);
    }
    return 20 * std::log10(worst / kAmplitude);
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
    double toneHz;
    // Input 1's frames per second by its time stamps, as a multiple of input 0's.
    double speed;
    const char* label;
};

// The band-limited method's worst figures at the rows off equal speed, against the goals.
struct GoalFigures {
    double sinadDb = 1e9;
    double delayMs = 0.0;
    double speed = 1e9;
    double imageDb = -1e9;

    void Take(double rowSinadDb, double rowDelayMs, double rowSpeed, double rowImageDb)
    {
        sinadDb = std::min(sinadDb, rowSinadDb);
        delayMs = std::max(delayMs, rowDelayMs);
        speed = std::min(speed, rowSpeed);
        imageDb = std::max(imageDb, rowImageDb);
    }
};

const char* Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

bool WriteSpectra(const std::string& path, const std::vector<std::vector<double>>& spectra,
                  const std::vector<std::string>& labels)
{
    // Columns: Hz, then frame and band-limited in turn for each row off equal speed. The bins
    // are kept as the peak of each four, so that narrow spurs stay visible.
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::fprintf(file, "# Hz");
    for (const std::string& label : labels) {
        std::fprintf(file, " frame@%s band-limited@%s", label.c_str(), label.c_str());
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
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    std::string spectraPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings.skippedSeconds = 0.5;
            settings.measuredSeconds = 1.0;
            settings.repetitions = 1;
        } else if (std::strcmp(argv[i], "--spectra") == 0 && i + 1 < argc) {
            spectraPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--spectra FILE]\n", argv[0]);
            return 2;
        }
    }
    std::vector<Row> rows;
    for (const double toneHz : {997.0, 20000.0}) {
        for (const Row row : {Row{toneHz, 1.0, "equal"}, Row{toneHz, 1.001, "0.1 % fast"},
                              Row{toneHz, 1 / 1.001, "0.1 % slow"}, Row{toneHz, 1.01, "1 % fast"},
                              Row{toneHz, 1 / 1.01, "1 % slow"}}) {
            rows.push_back(row);
        }
    }
    const double streamSeconds = settings.StreamSeconds();
    std::printf("Through the mixer: input 0 silent at gain 0; input 1 a 997 Hz or 20 kHz sine at -1 "
                "dBFS at gain 1, its time stamps fast or slow against input 0's; 48 kHz stereo "
                "16-bit, %g s in blocks of 10 ms.\n"
                "SINAD: of the mixed output over %g s after the first %g s, worse channel "
                "(alone: the resampler alone on the same input, at the exact ratio).\n"
                "Image: the strongest image or alias of the tone in the mixed output (left), dB of "
                "the tone.\n"
                "Lag: input 1 in the output behind where its time stamps put it. Held back: "
                "input 1's frames in but not yet out, the resampling's look-ahead.\n"
                "Speed: the resampler alone, as a multiple of real time on one core (best of "
                "%d).\n\n",
                streamSeconds, settings.measuredSeconds, settings.skippedSeconds,
                settings.repetitions);
    std::printf("%-40s %-15s %-8s %-15s %-15s\n", "", "   SINAD dB", " image", "      lag",
                "   held back");
    std::printf("%-6s %-11s %-13s %8s %7s %7s %8s %8s %6s %8s %6s %8s\n", "tone", "input 1",
                "method", "ratio", "mixed", "alone", "dB", "frames", "ms", "frames", "ms",
                "speed x");
    bool sane = true;
    GoalFigures goals;
    std::vector<std::vector<double>> spectra;
    std::vector<std::string> spectraLabels;
    for (const Row& row : rows) {
        const auto inputFrames =
            static_cast<size_t>(std::ceil(streamSeconds * kSampleRate * row.speed)) +
            2 * kBlockFrames;
        const double toneStep = 2 * kPi * row.toneHz / kSampleRate;
        const std::vector<int16_t> input = SineInput(inputFrames, toneStep);
        char toneLabel[16];
        std::snprintf(toneLabel, sizeof toneLabel, "%g", row.toneHz);
        const auto firstFrame = static_cast<size_t>(settings.skippedSeconds * kSampleRate);
        const auto frameCount = static_cast<size_t>(settings.measuredSeconds * kSampleRate);
        for (const Method method : {Method::Frame, Method::Sinc}) {
            const MixedRun run = MixThroughEngine(method, input, row.speed, streamSeconds);
            if (!run.complete || (firstFrame + frameCount) * kChannels > run.output.size()) {
                std::printf("%-6s %-11s %-13s the mixed output is incomplete: %zu frames\n",
                            toneLabel, row.label, MethodName(method),
                            run.output.size() / kChannels);
                sane = false;
                continue;
            }
            const Fit mixed = FitWorse(run.output, toneStep, row.speed, firstFrame, frameCount);
            const double imageDb =
                WorstImageDb(run.output, toneStep, row.speed, firstFrame, frameCount);
            const std::vector<int16_t> alone = Resample(method, input, 1 / row.speed);
            const double aloneSinadDb =
                (firstFrame + frameCount) * kChannels <= alone.size()
                    ? FitWorse(alone, toneStep, row.speed, firstFrame, frameCount).sinadDb
                    : std::nan("");
            double resamplerSeconds = 1e9;
            for (int r = 0; r < settings.repetitions; ++r) {
                resamplerSeconds =
                    std::min(resamplerSeconds, SecondsOfRun(method, input, 1 / row.speed));
            }
            const double lagMs = mixed.lagFrames / (kSampleRate * row.speed) * 1e3;
            const double heldBackMs = run.heldBackFrames / kSampleRate * 1e3;
            const double speed = static_cast<double>(inputFrames) / kSampleRate / resamplerSeconds;
            std::printf("%-6s %-11s %-13s %8.6f %7.2f %7.2f %8.1f %8.2f %6.3f %8.2f %6.3f %8.0f\n",
                        toneLabel, row.label, MethodName(method), run.ratio, mixed.sinadDb,
                        aloneSinadDb, imageDb, mixed.lagFrames, lagMs, run.heldBackFrames,
                        heldBackMs, speed);
            sane = sane && std::isfinite(mixed.sinadDb) && std::isfinite(speed);
            if (row.speed != 1.0 && method == Method::Sinc) {
                // The resampler's own SINAD: through the mixer the ratio it is given also moves
                // as the rates are measured.
                goals.Take(aloneSinadDb, std::max(std::fabs(lagMs), heldBackMs), speed, imageDb);
            }
            if (row.speed != 1.0 && !spectraPath.empty()) {
                size_t size = size_t{1} << 18;
                while (size > run.output.size() / kChannels - firstFrame) {
                    size /= 2;
                }
                spectra.push_back(SpectrumDb(run.output, firstFrame, size));
            }
        }
        if (row.speed != 1.0) {
            spectraLabels.push_back(std::string(toneLabel) + "Hz," + row.label);
        }
    }
    std::printf("\nband-limited, against its goals (997 Hz and 20 kHz; 0.1 %% and 1 %%, fast and "
                "slow):\n"
                "  SINAD (alone) >= %.0f dB: worst %.2f dB, %s\n"
                "  images and aliases <= %.0f dB: worst %.1f dB, %s\n"
                "  added delay <= %.0f ms: worst %.3f ms (lag or held back), %s\n"
                "  >= %.0fx real time per core: slowest %.0fx, %s\n",
                kGoalSinadDb, goals.sinadDb, Verdict(goals.sinadDb >= kGoalSinadDb), kGoalImageDb,
                goals.imageDb, Verdict(goals.imageDb <= kGoalImageDb), kGoalDelayMs,
                goals.delayMs, Verdict(goals.delayMs <= kGoalDelayMs), kGoalSpeed, goals.speed,
                Verdict(goals.speed >= kGoalSpeed));
    if (!spectraPath.empty() && sane && !WriteSpectra(spectraPath, spectra, spectraLabels)) {
        return 1;
    }
    return sane ? 0 : 1;
}
