// tarnextone: writes a test tone as a 16-bit PCM WAV file, a different frequency on each side,
// so that a mix of two such files can be heard and checked without other tools.
//   tarnextone [--rate HZ] [--level L] SECONDS LEFT_HZ RIGHT_HZ OUTPUT.wav
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "WavWriter.h"

namespace {

const char* const usage = "usage: tarnextone [--rate HZ] [--level L] SECONDS LEFT_HZ RIGHT_HZ "
                          "OUTPUT.wav\n"
                          "  a stereo sine tone, LEFT_HZ on the left and RIGHT_HZ on the right,\n"
                          "  at --level (0 to 1 of full scale, default 0.5) and --rate (default\n"
                          "  44100), with 10 ms fades at both ends\n";

// Accepts the text only if all of it is a number: "10s" stops before the end and is refused, as is
// an empty string. from_chars also reads "inf" and "nan", which isfinite rejects.
bool ParseNumber(const char* text, double& value)
{
    const char* const end = text + std::strlen(text);
    const std::from_chars_result result = std::from_chars(text, end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// Returns 2, the exit code for wrong arguments; errors from the writer end with 7.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "tarnextone: %s\n%s", message.c_str(), usage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    double rate = 44100.0;
    double level = 0.5;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--rate" || argument == "--level") && i + 1 < argc) {
            double& target = argument == "--rate" ? rate : level;
            // ++i consumes the value, so it is not taken for a positional argument.
            if (!ParseNumber(argv[++i], target)) {
                return Fail(argument + " needs a number");
            }
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else {
            positional.push_back(argv[i]);
        }
    }
    double seconds = 0.0;
    double frequencies[2] = {0.0, 0.0};
    // The count is tested first, so the indexing that follows stays within the vector.
    if (positional.size() != 4 || !ParseNumber(positional[0], seconds) ||
        !ParseNumber(positional[1], frequencies[0]) ||
        !ParseNumber(positional[2], frequencies[1])) {
        return Fail("give SECONDS LEFT_HZ RIGHT_HZ OUTPUT.wav");
    }
    // The header stores the rate as an integer, so fractions are refused. These ranges still allow
    // 3600 s at 768000 Hz, about 11 GB; WriteFrames stops such a file at the format's limit.
    if (!(rate >= 1.0 && rate <= 768000.0 && rate == std::floor(rate)) || !(seconds >= 0.0) ||
        seconds > 3600.0 || !(level >= 0.0 && level <= 1.0)) {
        return Fail("rate, length or level out of range");
    }

    const WavFormat format = MakePcm16Format(2, static_cast<std::uint32_t>(rate));
    // 0.5 s at 44100 Hz gives 22050 frames. Zero seconds skips the loop and leaves a file with
    // only a header.
    const auto frames = static_cast<std::uint64_t>(std::llround(seconds * rate));
    // 441 frames at 44100 Hz. Below 100 Hz it is 0, and then the division by it further down is
    // never reached.
    const auto fadeFrames = static_cast<std::uint64_t>(rate / 100.0);
    // Any return before Finish destroys the writer, which removes the temporary file.
    WavWriter writer;
    if (!writer.Open(positional[3], format)) {
        std::fprintf(stderr, "tarnextone: %s\n", writer.ErrorMessage().c_str());
        return 7;
    }
    const double pi = std::acos(-1.0);
    std::vector<std::int16_t> block;
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        // Distance to the nearer end: the first and last frames get 0 and are silent, and frame
        // 441 is the first at full level at 44100 Hz. In a tone shorter than both fades the ramps
        // meet below full level.
        const std::uint64_t edge = std::min(frame, frames - 1 - frame);
        const double fade =
            edge < fadeFrames ? static_cast<double>(edge) / static_cast<double>(fadeFrames) : 1.0;
        // Computed from the frame number rather than summed up, so rounding errors do not build up
        // over a long tone.
        const double time = static_cast<double>(frame) / rate;
        for (const double frequency : frequencies) {
            // With level and fade at most 1 the result stays within ±32767 and fits 16 bits.
            const double value = std::sin(2.0 * pi * frequency * time) * level * fade * 32767.0;
            block.push_back(static_cast<std::int16_t>(std::lround(value)));
        }
        // 8192 values are 4096 stereo frames; the second condition writes the shorter rest. 44100
        // frames make ten full blocks and one of 3140.
        if (block.size() >= 8192 || frame + 1 == frames) {
            if (!writer.WriteFrames(block.data(), block.size() / 2)) {
                std::fprintf(stderr, "tarnextone: %s\n", writer.ErrorMessage().c_str());
                return 7;
            }
            block.clear();
        }
    }
    if (!writer.Finish()) {
        std::fprintf(stderr, "tarnextone: %s\n", writer.ErrorMessage().c_str());
        return 7;
    }
    return 0;
}
