// The band-limited resampler beside the frame method, soxr (HQ and VHQ) and libsamplerate (best),
// each run on the same 16-bit input in blocks and brought to 16 bits the same way (rounded to
// nearest, clipped), and measured the same way: SINAD by the sine fit that bench/drift uses, the
// passband's edges, the strongest image or alias of a full-scale tone anywhere in the input band,
// the delay from input to output, and the speed on one core.
// Usage: resample_benchmark [--quick] [--speed]
//   --quick  short runs (figures only indicative); --speed  the speed table alone
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <samplerate.h>
#include <soxr.h>

#include "FrameResampler.h"
#include "SincResampler.h"
#include "SineFit.h"
#include "ToneLines.h"

namespace {

const double kPi = std::acos(-1.0);
// One decibel below the 16-bit peak, about 29204. The room above it keeps a method's small
// overshoot from being clipped and counted as distortion.
const double kToneAmplitude = 32767.0 * std::pow(10.0, -1.0 / 20);
// With the largest noise step added this reaches 32002, still inside 16 bits. It is also the
// reference WorstImageDb divides by, about 0.2 dB below 32767.
constexpr double kFullScale = 32000.0;
constexpr int kDitherSteps = 2;

// Sizes of the measurements; main lowers them for --quick before any table runs, and afterwards
// they are only read. The two frame counts are output frames: the skipped ones keep a method's
// start-up out of the fit.
struct Settings {
    size_t fittedFrames = 32768;
    size_t skippedFrames = 4096;
    double speedSeconds = 20.0;
    int speedRepetitions = 5;
    int imageTones = 24;
};
Settings settings;

using Values = std::vector<int16_t>;
// Converts interleaved input of channels from inputRate to outputRate in blocks of blockFrames.
using RunFunction = std::function<Values(const Values&, int, double, double, int)>;

struct Method {
    std::string name;
    RunFunction run;
};

// Clips before it rounds, so that the cast cannot overflow: 40000 becomes 32767.0, then 32767.5,
// and is cut to 32767. Halves go away from zero, 2.5 to 3 and -2.5 to -3.
int16_t ToSixteenBits(double value)
{
    const double clipped = std::min(std::max(value, -32768.0), 32767.0);
    return static_cast<int16_t>(clipped >= 0.0 ? clipped + 0.5 : clipped - 0.5);
}

// Feeds one SincResampler block by block with a fixed kernel. Nothing is flushed at the end, so
// the output falls short by what the resampler still holds, and HeldBackMs relies on that.
Values Ours(SincKernel kernel, const Values& input, int channels, double inputRate,
            double outputRate, int blockFrames)
{
    const double ratio = outputRate / inputRate;
    SincResampler resampler(channels);
    resampler.UseKernel(kernel);
    const auto frames = static_cast<int32_t>(input.size() / channels);
    Values output(static_cast<size_t>(frames * ratio + 64) * channels);
    // Output frames offered per call. A block of 480 at ratio 1.001 gives 480 + 4 = 484, so a call
    // is not normally held up by lack of room.
    const auto room = static_cast<int32_t>(blockFrames * ratio) + 4;
    size_t written = 0;
    for (int32_t first = 0; first < frames;) {
        int32_t consumed = 0;
        // The space left in the output also limits the call, since the vector does not grow in the
        // loop.
        const int32_t capacity =
            std::min(room, static_cast<int32_t>((output.size() - written) / channels));
        const int32_t produced = resampler.Process(
            input.data() + static_cast<size_t>(first) * channels, std::min(blockFrames, frames - first),
            ratio, output.data() + written, capacity, &consumed);
        written += static_cast<size_t>(produced) * channels;
        // Advances by what was consumed, not by the block, so input the resampler left over is
        // offered again.
        first += consumed;
        // Without this exit, a call that neither takes nor gives anything would repeat for ever,
        // for instance once the output is full.
        if (consumed == 0 && produced == 0) {
            break;
        }
    }
    output.resize(written);
    return output;
}

// Builds a new FrameResampler for each block; the only state that passes between blocks is the
// position. Like Ours, it has no flush.
Values Frames(const Values& input, int channels, double inputRate, double outputRate,
              int blockFrames)
{
    const double ratio = outputRate / inputRate;
    const auto frames = static_cast<int32_t>(input.size() / channels);
    Values output(static_cast<size_t>(frames * ratio + 64) * channels);
    size_t written = 0;
    double position = 0.0;
    for (int32_t first = 0; first < frames; first += blockFrames) {
        const int32_t count = std::min(blockFrames, frames - first);
        FrameResampler resampler(input.data() + static_cast<size_t>(first) * channels,
                                 count * channels, channels, ratio, position, int64_t{1} << 40);
        // Next counts values rather than frames, so written is not multiplied by the channels. The
        // block is finished when it returns 0 or less.
        for (int32_t values; (values = resampler.Next(output.data() + written,
                                                      static_cast<int32_t>(output.size() - written))) > 0;) {
            written += static_cast<size_t>(values);
        }
        // Handing on the position joins the blocks. Starting each one at 0 would put a timing
        // error at every block boundary.
        position = resampler.CarriedPosition();
    }
    output.resize(written);
    return output;
}

// soxr takes and gives 16-bit values itself (undithered, rounded to nearest), its fastest way.
soxr_t MakeSoxr(unsigned long recipe, int channels, double inputRate, double outputRate)
{
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    // One thread, so that the speed table compares single cores.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io,
                              &quality, &runtime);
    // Returns null after printing the reason; otherwise the caller owns the resampler and must
    // call soxr_delete.
    if (soxr == nullptr || error != nullptr) {
        std::fprintf(stderr, "soxr: %s\n", error != nullptr ? error : "cannot create");
        soxr_delete(soxr);
        return nullptr;
    }
    return soxr;
}

// Streams the input through soxr and then drains it. Here written, used and produced all count
// frames, and are multiplied by the channels only where the vectors are addressed or resized. An
// empty result means that soxr could not be created.
Values Soxr(unsigned long recipe, const Values& input, int channels, double inputRate,
            double outputRate, int blockFrames)
{
    soxr_t soxr = MakeSoxr(recipe, channels, inputRate, outputRate);
    if (soxr == nullptr) {
        return {};
    }
    const size_t frames = input.size() / channels;
    // The 4096 spare frames leave room for the drained tail and for rounding in the frame count.
    Values output(static_cast<size_t>(frames * outputRate / inputRate + 4096) * channels);
    // From 48000 to 44100 Hz a block of 480 gives 441 frames, and 64 more make 505.
    const size_t blockRoom = static_cast<size_t>(blockFrames * outputRate / inputRate) + 64;
    size_t written = 0;
    // Evaluated at each call, because written changes; it keeps soxr from writing past the end of
    // the output.
    const auto room = [&] { return std::min(blockRoom, output.size() / channels - written); };
    for (size_t first = 0; first < frames;) {
        const size_t count = std::min<size_t>(blockFrames, frames - first);
        size_t offset = 0;
        // soxr may take only part of a block, so the remainder is offered again from offset until
        // the block is used up or a call makes no progress.
        while (offset < count) {
            size_t used = 0;
            size_t produced = 0;
            soxr_process(soxr, input.data() + (first + offset) * channels, count - offset, &used,
                         output.data() + written * channels, room(), &produced);
            written += produced;
            offset += used;
            if (used == 0 && produced == 0) {
                break;
            }
        }
        first += count;
    }
    // What it holds back comes out on a flush.
    for (;;) {
        // A null input tells soxr that the stream has ended. One call may not empty it, so calls
        // go on until one gives nothing, which also happens when no room is left.
        size_t produced = 0;
        soxr_process(soxr, nullptr, 0, nullptr, output.data() + written * channels, room(),
                     &produced);
        if (produced == 0) {
            break;
        }
        written += produced;
    }
    soxr_delete(soxr);
    output.resize(written * channels);
    return output;
}

// Converts to float for libsamplerate and brings the result back through ToSixteenBits. The last
// block is marked as the end of input, so the tail the filter holds is part of the output.
Values Libsamplerate(const Values& input, int channels, double inputRate, double outputRate,
                     int blockFrames)
{
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, channels, &error);
    if (state == nullptr) {
        std::fprintf(stderr, "libsamplerate: %s\n", src_strerror(error));
        return {};
    }
    const double ratio = outputRate / inputRate;
    const size_t frames = input.size() / channels;
    std::vector<float> in(static_cast<size_t>(blockFrames) * channels);
    std::vector<float> out(static_cast<size_t>(blockFrames * ratio + 64) * channels);
    Values output;
    output.reserve(static_cast<size_t>(frames * ratio + 64) * channels);
    for (size_t first = 0;;) {
        const size_t count = std::min<size_t>(blockFrames, frames - first);
        for (size_t i = 0; i < count * channels; ++i) {
            // Dividing by 32768 maps 16-bit values to -1.0 up to just under 1.0; the output is
            // multiplied by the same number, so the scaling leaves the gain alone.
            in[i] = static_cast<float>(input[(first) * channels + i] / 32768.0);
        }
        // True for the block that reaches the end, and at once for empty input. Leaving the outer
        // loop on it also keeps frames - first from wrapping below zero.
        const bool last = first + count >= frames;
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = static_cast<long>(count);
        data.src_ratio = ratio;
        data.end_of_input = last ? 1 : 0;
        size_t offset = 0;
        for (;;) {
            // Input and output are set afresh for each call, since a call may use only part of the
            // block; offset counts the frames already taken.
            data.data_in = in.data() + offset * channels;
            data.input_frames = static_cast<long>(count - offset);
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size() / channels);
            if (src_process(state, &data) != 0) {
                break;
            }
            for (long i = 0; i < data.output_frames_gen * channels; ++i) {
                output.push_back(ToSixteenBits(out[static_cast<size_t>(i)] * 32768.0));
            }
            offset += static_cast<size_t>(data.input_frames_used);
            // An ordinary block is done once its input is used. The last one goes on with no input
            // left until a call gives nothing, because the tail may need several calls.
            if (offset >= count && (!last || data.output_frames_gen == 0)) {
                break;
            }
            if (data.input_frames_used == 0 && data.output_frames_gen == 0) {
                break;
            }
        }
        first += count;
        if (last) {
            break;
        }
    }
    src_delete(state);
    return output;
}

// The names are keys as well as column headings. PassbandTable looks for "frame", SpeedTable for
// "ours" and "soxr HQ", and HeldBackMs chooses its branch by name, so a renamed or added method
// must be followed there.
std::vector<Method> Methods()
{
    return {
        {"ours", [](const Values& v, int c, double i, double o, int b) {
             return Ours(SelectedSincKernel(), v, c, i, o, b);
         }},
        {"frame", Frames},
        {"soxr HQ", [](const Values& v, int c, double i, double o, int b) {
             return Soxr(SOXR_HQ, v, c, i, o, b);
         }},
        {"soxr VHQ", [](const Values& v, int c, double i, double o, int b) {
             return Soxr(SOXR_VHQ, v, c, i, o, b);
         }},
        {"lsr best", Libsamplerate},
    };
}

// A mono cosine rounded to whole steps. The fixed seed gives every method the same noise, so
// differences between columns come from the methods. When dithered, each value moves by -2 to 2
// steps, and the amplitude must leave that much room.
Values Tone(double hz, double rate, double amplitude, size_t frames, bool dithered)
{
    Values values(frames);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-kDitherSteps, kDitherSteps);
    for (size_t j = 0; j < frames; ++j) {
        const double value = amplitude * std::cos(2 * kPi * hz / rate * static_cast<double>(j) + 0.3);
        values[j] = static_cast<int16_t>(std::lrint(value) + (dithered ? noise(random) : 0));
    }
    return values;
}

struct Conversion {
    double inputRate;
    double outputRate;
};

// Input needed for the skipped and the fitted output frames. From 48000 to 44100 Hz with the
// default settings, 36928 output frames need 40193 input frames, and 4000 more make 44193. The
// spare covers output that a method holds back without a flush.
size_t InputFrames(const Conversion& c)
{
    return static_cast<size_t>((settings.skippedFrames + settings.fittedFrames + 64) * c.inputRate /
                               c.outputRate) +
           4000;
}

// Common path of the tone measurements: one channel in blocks of 480 frames, which is 10 ms at 48
// kHz.
Values ToneThrough(const Method& method, const Conversion& c, double hz, double amplitude,
                   bool dithered)
{
    return method.run(Tone(hz, c.inputRate, amplitude, InputFrames(c), dithered), 1, c.inputRate,
                      c.outputRate, 480);
}

// Must hold before the output is fitted or searched, because those functions get a bare pointer
// and would read past the end of a shorter result.
bool Fits(const Values& output)
{
    return output.size() >= settings.skippedFrames + settings.fittedFrames;
}

// The tone keeps its frequency in Hz but not per frame, so the fit is told the angle per output
// frame: 997 Hz at 48000 Hz is about 0.1305 radians.
double SinadDb(const Method& method, const Conversion& c, double hz)
{
    const Values output = ToneThrough(method, c, hz, kToneAmplitude, false);
    if (!Fits(output)) {
        return std::nan("");
    }
    return FitSine(output.data(), 1, 0, 2 * kPi * hz / c.outputRate, settings.skippedFrames,
                   settings.fittedFrames)
        .sinadDb;
}

// The fit splits the tone into a cosine and a sine part, and the hypotenuse of the two is its
// amplitude whatever the method's delay did to the phase. Half the input amplitude gives about
// -6.02 dB.
double GainDb(const Method& method, const Conversion& c, double hz)
{
    const Values output = ToneThrough(method, c, hz, kToneAmplitude, false);
    if (!Fits(output)) {
        return std::nan("");
    }
    const SineFit fit = FitSine(output.data(), 1, 0, 2 * kPi * hz / c.outputRate,
                                settings.skippedFrames, settings.fittedFrames);
    return 20 * std::log10(std::hypot(fit.cosine, fit.sine) / kToneAmplitude);
}

// The strongest image or alias of a nearly full-scale tone at hz, in dB of the tone given (dBFS
// for a full-scale one). The input carries a few steps of noise, so that lines far below one step
// of the 16-bit output survive its rounding.
double WorstImageDb(const Method& method, const Conversion& c, double hz)
{
    const Values output = ToneThrough(method, c, hz, kFullScale, true);
    if (!Fits(output)) {
        return std::nan("");
    }
    const double strongest = StrongestImage(output.data(), hz, c.inputRate, c.outputRate,
                                            settings.skippedFrames, settings.fittedFrames);
    // A line of 3.2 steps against the tone's 32000 gives -80 dB.
    return 20 * std::log10(strongest / kFullScale);
}

// Highest tone for the SINAD rows, inside the lower of the two bands. From 48000 to 44100 Hz the
// lower half rate is 22050, which allows 20000 Hz; from 8000 to 48000 Hz it is 4000, which gives
// 3600 Hz.
double HighestTone(const Conversion& c)
{
    const double lowerHalf = std::min(c.inputRate, c.outputRate) / 2;
    return lowerHalf > 21000 ? 20000.0 : 0.9 * lowerHalf;
}

// In kHz without trailing zeros: 44100 gives 44.1 and 48000 gives 48.
std::string RateName(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate / 1000);
    return text;
}

// SinadTable's heading spells these ratios out by hand, so both must change together. The smallest
// stands first, which SinadTable's choice of tones depends on.
const std::vector<double> kNearOne = {0.99, 0.995, 0.999, 1.001, 1.005, 1.01};

// The width must equal that of the row labels printed by the calling table, or the columns shift.
void PrintHeader(const std::vector<Method>& methods, const char* first, int width)
{
    std::printf("%-*s", width, first);
    for (const Method& m : methods) {
        std::printf(" %10s", m.name.c_str());
    }
    std::printf("\n");
}

// The format goes to printf as it stands, so it must take exactly one double and be 10 wide to
// stay under the header.
void PrintFigure(double value, const char* format = " %10.1f")
{
    if (std::isnan(value)) {
        std::printf(" %10s", "-");
    } else {
        std::printf(format, value);
    }
}

// Collects the rows first and then measures each tone with each method. A row may stand for
// several conversions, and its figure is then the lowest SINAD among them.
void SinadTable(const std::vector<Method>& methods)
{
    std::printf("SINAD, dB (16-bit output, tone at -1 dBFS, sine fit over %zu output frames; near "
                "1: worst of ratios 0.99, 0.995, 0.999, 1.001, 1.005, 1.01):\n",
                settings.fittedFrames);
    PrintHeader(methods, "kHz, ratio / conversion, tone", 34);
    struct Row {
        std::string label;
        std::vector<Conversion> conversions;
    };
    std::vector<Row> rows;
    for (const double rate : {44100.0, 48000.0}) {
        rows.push_back({RateName(rate) + " at 1", {{rate, rate}}});
        Row near{RateName(rate) + " near 1", {}};
        for (const double ratio : kNearOne) {
            near.conversions.push_back({rate, rate * ratio});
        }
        rows.push_back(near);
        rows.push_back({RateName(rate) + " at 1.5", {{rate, rate * 1.5}}});
    }
    for (const Conversion c : std::vector<Conversion>{{44100, 48000},
                                                      {48000, 44100},
                                                      {96000, 44100},
                                                      {96000, 48000},
                                                      {192000, 48000},
                                                      {22050, 44100},
                                                      {8000, 48000}}) {
        rows.push_back({RateName(c.inputRate) + " -> " + RateName(c.outputRate), {c}});
    }
    for (const Row& row : rows) {
        // The first conversion sets the tones for the whole row. In the rows near 1 it has ratio
        // 0.99 and so the lowest output rate, which means that tones fitting it fit the others
        // too.
        const Conversion& c = row.conversions.front();
        std::vector<double> tones;
        for (const double hz : {997.0, 10000.0, 19000.0, 20000.0}) {
            if (hz <= HighestTone(c)) {
                tones.push_back(hz);
            }
        }
        // HighestTone gives either 20000 or at most 18900, so this picks out the narrow
        // conversions. From 8000 to 48000 Hz the tones are 997 and 3600 Hz, and the row still
        // shows a figure near its band's edge.
        if (HighestTone(c) < 19000) {
            tones.push_back(HighestTone(c));
        }
        for (const double hz : tones) {
            char label[64];
            std::snprintf(label, sizeof label, "%s, %g Hz", row.label.c_str(), hz);
            std::printf("%-34s", label);
            for (const Method& m : methods) {
                double worst = 1e9;
                for (const Conversion& each : row.conversions) {
                    worst = std::min(worst, SinadDb(m, each, hz));
                }
                PrintFigure(worst, " %10.2f");
            }
            std::printf("\n");
            // Each row takes many conversions; flushing shows it as soon as it is done, even when
            // the output goes to a file or a pipe.
            std::fflush(stdout);
        }
    }
}

// The lowest tone whose gain lies below thresholdDb (relative to 997 Hz), by bisection.
double EdgeHz(const Method& method, const Conversion& c, double thresholdDb)
{
    const double reference = GainDb(method, c, 997);
    double low = 10000.0;
    // Just short of the lower half rate. Exactly there a sine can vanish at every frame, which
    // leaves the fit without a definite amplitude.
    double high = std::min(c.inputRate, c.outputRate) / 2 * 0.999;
    // If the gain holds right up to the top, there is no crossing to look for, and the top itself
    // is the answer.
    if (GainDb(method, c, high) - reference > thresholdDb) {
        return high;
    }
    // Each pass halves the interval, keeping low above the threshold and high at or below it. At
    // 44.1 kHz the span of about 12028 Hz shrinks to 0.73 Hz after 14 passes, so the middle is
    // within about 0.4 Hz.
    for (int i = 0; i < 14; ++i) {
        const double middle = (low + high) / 2;
        (GainDb(method, c, middle) - reference > thresholdDb ? low : high) = middle;
    }
    return (low + high) / 2;
}

void PassbandTable(const std::vector<Method>& methods)
{
    std::printf("\nPassband edges at ratio 1.001, Hz (and %% of the half rate): gain relative to "
                "997 Hz falls below -0.1 dB / -3 dB:\n");
    PrintHeader(methods, "", 24);
    for (const double rate : {44100.0, 48000.0}) {
        for (const double threshold : {-0.1, -3.0}) {
            char label[64];
            std::snprintf(label, sizeof label, "%s kHz, %g dB", RateName(rate).c_str(), threshold);
            std::printf("%-24s", label);
            for (const Method& m : methods) {
                // The frame method gets a dash and no search for an edge.
                if (m.name == "frame") {
                    std::printf(" %10s", "-");
                    continue;
                }
                const double hz = EdgeHz(m, {rate, rate * 1.001}, threshold);
                char figure[32];
                // At ratio 1.001 the input rate is the lower one, so the percentage is of its
                // half: 20000 Hz at 44.1 kHz prints as 20000 (90.7).
                std::snprintf(figure, sizeof figure, "%.0f (%.1f)", hz, 100 * hz / (rate / 2));
                std::printf(" %10s", figure);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}

// For each conversion and method, tries all the tones and keeps the loudest unwanted line together
// with the tone that caused it.
void ImageTable(const std::vector<Method>& methods)
{
    std::printf("\nStrongest image or alias, dB of a full-scale tone (dBFS), over %d tones from "
                "2%% to 99.5%% of the input's half rate (and 997 Hz); the tone where it lies in "
                "kHz:\n",
                settings.imageTones);
    PrintHeader(methods, "", 20);
    for (const Conversion c : std::vector<Conversion>{{48000, 48000 * 0.99},
                                                      {48000, 48000 * 1.001},
                                                      {48000, 48000 * 1.5},
                                                      {44100, 44100 * 0.99},
                                                      {44100, 44100 * 1.001},
                                                      {44100, 48000},
                                                      {48000, 44100},
                                                      {96000, 44100},
                                                      {192000, 48000},
                                                      {22050, 44100},
                                                      {8000, 48000}}) {
        char label[64];
        std::snprintf(label, sizeof label, "%s -> %s", RateName(c.inputRate).c_str(),
                      RateName(c.outputRate).c_str());
        std::printf("%-20s", label);
        std::vector<double> tones = {997.0};
        for (int i = 0; i < settings.imageTones; ++i) {
            // Spaces the tones evenly with both ends included: at 48 kHz the first is 480 Hz and
            // the last 23880 Hz. There must be at least two, as the divisor is their number less
            // one. From 96 to 44.1 kHz many lie above the output's half rate of 22050 Hz, and so
            // test how well aliases are held down.
            const double fraction = 0.02 + (0.995 - 0.02) * i / (settings.imageTones - 1);
            tones.push_back(fraction * c.inputRate / 2);
        }
        for (const Method& m : methods) {
            // Starts far below any real level, so the first measured tone replaces it.
            double worst = -1e9;
            double where = 0;
            for (const double hz : tones) {
                const double db = WorstImageDb(m, c, hz);
                if (db > worst) {
                    worst = db;
                    where = hz;
                }
            }
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.1f@%.1f", worst, where / 1000);
            std::printf(" %10s", figure);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

// Input to output, streamed in blocks of 10 ms: where an impulse comes out against where it
// belongs, plus what the resampler still holds back after the last block, in ms.
double DelayMs(const Method& method, const Conversion& c)
{
    // Half a second of silence with a single impulse in the middle, so that the filter's response
    // has silence on both sides. At 48 kHz that is 24000 frames with the impulse at 12000, in
    // blocks of 480.
    const auto frames = static_cast<size_t>(c.inputRate * 0.5);
    Values input(frames, 0);
    const size_t at = frames / 2;
    input[at] = 30000;
    const int block = static_cast<int>(c.inputRate / 100);
    // Without the flush: count what came out of the full blocks.
    Values output = method.run(input, 1, c.inputRate, c.outputRate, block);
    if (output.empty()) {
        return std::nan("");
    }
    // The largest magnitude is sought rather than the largest value, so a peak of either sign is
    // found.
    const size_t peak = static_cast<size_t>(
        std::max_element(output.begin(), output.end(),
                         [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }) -
        output.begin());
    // Parabolic interpolation around the peak.
    double offset = 0.0;
    // Refines the peak to a fraction of a frame, which needs a neighbour on each side. Values
    // 10000, 20000 and 14000 give 0.5 * -4000 / -16000 = 0.125, a shift towards the larger
    // neighbour. Three values in a straight line make the denominator 0 and leave the peak where
    // it is.
    if (peak > 0 && peak + 1 < output.size()) {
        const double a = output[peak - 1];
        const double b = output[peak];
        const double d = output[peak + 1];
        const double denominator = a - 2 * b + d;
        offset = denominator != 0.0 ? 0.5 * (a - d) / denominator : 0.0;
    }
    // Both positions become seconds before they are subtracted, since their rates differ. From
    // 48000 to 44100 Hz the impulse at frame 12000 belongs at output frame 11025; a peak at 11030
    // is 5 frames late, about 0.11 ms.
    const double lagSeconds = (static_cast<double>(peak) + offset) / c.outputRate -
                              static_cast<double>(at) / c.inputRate;
    return lagSeconds * 1000;
}

// The output frames a method gives for a stream without flushing it: what it holds back.
double HeldBackMs(const Conversion& c, const std::string& name)
{
    const auto frames = static_cast<size_t>(c.inputRate * 0.5);
    const Values input(frames, 0);
    // Half a second must be a whole number of blocks, or the loops below would read past the
    // input. That holds for input rates that are multiples of 100: 22050 frames at 44.1 kHz are 50
    // blocks of 441.
    const int block = static_cast<int>(c.inputRate / 100);
    size_t produced = 0;
    if (name == "ours") {
        produced = Ours(SelectedSincKernel(), input, 1, c.inputRate, c.outputRate, block).size();
    } else if (name == "frame") {
        produced = Frames(input, 1, c.inputRate, c.outputRate, block).size();
    } else if (name.rfind("soxr", 0) == 0) {
        soxr_t soxr = MakeSoxr(name == "soxr HQ" ? SOXR_HQ : SOXR_VHQ, 1, c.inputRate, c.outputRate);
        // Room for eight times the block and a little more, so that conversions up to a ratio of 8
        // can give all their output in one call.
        Values out(static_cast<size_t>(block * 8 + 64));
        for (size_t first = 0; soxr != nullptr && first < frames; first += static_cast<size_t>(block)) {
            size_t used = 0;
            size_t done = 0;
            soxr_process(soxr, input.data() + first, static_cast<size_t>(block), &used, out.data(),
                         out.size(), &done);
            produced += done;
        }
        soxr_delete(soxr);
    } else {
        int error = 0;
        SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, 1, &error);
        std::vector<float> in(static_cast<size_t>(block), 0.0f);
        std::vector<float> out(static_cast<size_t>(block * 8 + 64));
        for (size_t first = 0; first < frames; first += static_cast<size_t>(block)) {
            // Zero initialisation leaves end_of_input at 0, so libsamplerate keeps its tail, which
            // is what is being measured.
            SRC_DATA data{};
            data.data_in = in.data();
            data.input_frames = block;
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size());
            data.src_ratio = c.outputRate / c.inputRate;
            src_process(state, &data);
            produced += static_cast<size_t>(data.output_frames_gen);
        }
        src_delete(state);
    }
    // For 48000 to 48048 Hz, 24000 input frames last 500 ms and would fill 24024 output frames. If
    // 24000 came out, 24 are missing, about 0.5 ms.
    return (static_cast<double>(frames) / c.inputRate - static_cast<double>(produced) / c.outputRate) *
           1000;
}

void DelayTable(const std::vector<Method>& methods)
{
    std::printf("\nDelay from input to output, ms, streamed in blocks of 10 ms: where an impulse "
                "comes out against its place + what is held back after the last block:\n");
    PrintHeader(methods, "", 20);
    for (const Conversion c : std::vector<Conversion>{{48000, 48000 * 1.001},
                                                      {48000, 48000 * 0.99},
                                                      {44100, 44100 * 1.001},
                                                      {44100, 44100 * 0.99},
                                                      {48000, 44100},
                                                      {96000, 48000}}) {
        char label[64];
        std::snprintf(label, sizeof label, "%s -> %s", RateName(c.inputRate).c_str(),
                      RateName(c.outputRate).c_str());
        std::printf("%-20s", label);
        for (const Method& m : methods) {
            const double lag = DelayMs(m, c);
            const double held = HeldBackMs(c, m.name);
            char figure[32];
            // The two parts stay separate: 1.30+1.31 means that the impulse came 1.30 ms late and
            // that 1.31 ms of output was still held back.
            std::snprintf(figure, sizeof figure, "%.2f+%.2f", lag, held);
            std::printf(" %10s", figure);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

// Keeps the shortest time, since other work on the machine can only lengthen a run. Creating the
// resampler and allocating the output are inside the measured span for every method. The input
// must be interleaved stereo.
double SecondsOf(const Method& method, const Values& input, double ratio)
{
    double best = 1e9;
    for (int r = 0; r < settings.speedRepetitions; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const Values output = method.run(input, 2, 48000, 48000 * ratio, 4800);
        const auto end = std::chrono::steady_clock::now();
        // Reading a result into a volatile gives the conversion a visible use, so that the
        // compiler cannot drop it.
        volatile int16_t sink = output.empty() ? 0 : output.back();
        (void)sink;
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

// Replaces the single "ours" entry with one for each kernel available here and times all methods
// on the same noise.
void SpeedTable(std::vector<Method> methods)
{
    std::printf("\nSpeed, x real time on one core: 48 kHz stereo, %g s of noise in blocks of 100 ms, "
                "best of %d; worst and best of ratios 0.99, 0.999, 1.001, 1.01:\n",
                settings.speedSeconds, settings.speedRepetitions);
    std::vector<Method> timed;
    for (const SincKernel kernel : {SincKernel::Scalar, SincKernel::Sse2, SincKernel::Avx2}) {
        // A kernel without a function is not available, so it gets no row.
        if (SincKernelFunction(kernel) == nullptr) {
            continue;
        }
        timed.push_back({std::string("ours ") + SincKernelName(kernel),
                         [kernel](const Values& v, int c, double i, double o, int b) {
                             return Ours(kernel, v, c, i, o, b);
                         }});
    }
    for (Method& m : methods) {
        if (m.name != "ours") {
            timed.push_back(m);
        }
    }
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-16000, 16000);
    // Two values per frame: 20 s at 48 kHz make 1920000.
    Values input(static_cast<size_t>(settings.speedSeconds * 48000) * 2);
    for (int16_t& v : input) {
        v = static_cast<int16_t>(noise(random));
    }
    double soxrWorst = 0.0;
    double ourWorst = 0.0;
    // Must be put together exactly like the names in timed, as the comparison at the end finds its
    // row by this text.
    const std::string ours = std::string("ours ") + SincKernelName(SelectedSincKernel());
    for (const Method& m : timed) {
        double worst = 1e18;
        double best = 0.0;
        for (const double ratio : {0.99, 0.999, 1.001, 1.01}) {
            // Seconds of audio per second of work: 20 s converted in 0.1 s is 200 times real time.
            // The worst speed is therefore the smallest number.
            const double speed = settings.speedSeconds / SecondsOf(m, input, ratio);
            worst = std::min(worst, speed);
            best = std::max(best, speed);
        }
        std::printf("  %-12s %8.0f .. %8.0f\n", m.name.c_str(), worst, best);
        std::fflush(stdout);
        if (m.name == "soxr HQ") {
            soxrWorst = worst;
        }
        if (m.name == ours) {
            ourWorst = worst;
        }
    }
    // Stays 0 when no row was named soxr HQ, and the division is then left out. A printed 1.50
    // means that the selected kernel's slowest ratio ran half as fast again as soxr's slowest.
    if (soxrWorst > 0) {
        std::printf("  %s against soxr HQ, worst against worst: %.2f\n", ours.c_str(),
                    ourWorst / soxrWorst);
    }
}

} // namespace

// Reads the options first, because the tables take their sizes from settings as they run. Both
// options may be given together, and an unknown one ends the program with 2. The figures
// themselves do not affect the exit code.
int main(int argc, char** argv)
{
    bool speedOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--speed") == 0) {
            speedOnly = true;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            settings.fittedFrames = 4096;
            settings.skippedFrames = 2048;
            settings.speedSeconds = 1.0;
            settings.speedRepetitions = 1;
            settings.imageTones = 4;
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--speed]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<Method> methods = Methods();
    // Names the selected kernel and both library versions, so that a saved table shows what it was
    // measured with.
    std::printf("Band-limited resampler (\"ours\", %s kernel) beside the frame method, soxr %s and "
                "libsamplerate %s; all in blocks of 10 ms, 16-bit in and out.\n\n",
                SincKernelName(SelectedSincKernel()), soxr_version(), src_get_version());
    if (!speedOnly) {
        SinadTable(methods);
        PassbandTable(methods);
        ImageTable(methods);
        DelayTable(methods);
    }
    SpeedTable(methods);
    return 0;
}
