// The command line of tarnexmix:
//   tarnexmix [--gain0 G] [--gain1 G] [--offset0 S] [--offset1 S] [--duration MODE]
//             [--rate R] [--channels N] [--dither MODE] [--dll PATH] [--quiet]
//             INPUT0.wav INPUT1.wav -o OUTPUT.wav
#ifndef TARNEXMIX_MIXOPTIONS_H
#define TARNEXMIX_MIXOPTIONS_H

#include "ExitCode.h"

#include <cstdint>
#include <string>
#include <vector>

// How long the output is, as ffmpeg's amix option of that name: INPUT0's length, or the longest
// or the shortest input's, each with its offset.
enum class DurationMode { First, Longest, Shortest };

// How values are brought to 16 bits where bits are removed: with TPDF dither, or only rounded.
enum class DitherMode { Tpdf, None };

// The largest --rate, and the most --channels.
constexpr std::uint32_t kMostOutputRate = 768000;
constexpr std::uint16_t kMostOutputChannels = 64;

struct MixOptions {
    std::string input0Path;
    std::string input1Path;
    std::string outputPath;
    std::string dllPath; // empty: the registered mixer, else tarnexmixer.dll beside the program
    double gain0 = 0.5;
    double gain1 = 0.5;
    double offset0Seconds = 0.0; // positive delays the input, negative skips its start
    double offset1Seconds = 0.0;
    DurationMode duration = DurationMode::First;
    std::uint32_t outputRate = 0;     // 0: INPUT0's
    std::uint16_t outputChannels = 0; // 0: INPUT0's
    DitherMode dither = DitherMode::Tpdf;
    bool quiet = false;         // print errors only
    bool helpRequested = false; // -h or --help: print HelpText() and exit with ExitCode::Ok
    // --version: print the version and exit with ExitCode::Ok.
    bool versionRequested = false;
};

// Parses the arguments that follow the program name. Options take their value as the next
// argument or after '=' (--gain0=0.3); "--" ends the options. Returns ExitCode::Ok with `options`
// filled, or ExitCode::Usage or ExitCode::GainOutOfRange with `message` saying what is wrong.
// -h, --help or --version anywhere before "--" wins over every other argument (the first of them).
ExitCode ParseArguments(const std::vector<std::string>& arguments, MixOptions& options,
                        std::string& message);

// argv[1] .. argv[argc - 1] as a list for ParseArguments.
std::vector<std::string> ArgumentList(int argc, const char* const* argv);

// The --help text: usage, options, the output's length and the exit codes.
std::string HelpText();

#endif
