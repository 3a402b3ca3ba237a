/*
 * Turns the argument list into a MixOptions in two passes: the first looks only for a help or
 * version request, the second sorts the words into options and input names. Numbers and keywords
 * go through small parsers that check the whole text, write their result only on success and
 * otherwise leave a message quoting the rejected text. The first error ends parsing, and the
 * checks for two inputs and an output come last, once everything has been read. The help text
 * takes its list of exit codes from ExitCodeMeaning, so the two stay in step.
 */
#include "MixOptions.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Locale-independent, and the whole text must be the number.
bool ParseNumber(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* const end = text.data() + text.size();
    // std::from_chars takes a leading minus but no plus, so the plus is skipped here to let "+1.5"
    // parse as 1.5.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    // Empty text or a lone "+" holds no number.
    if (begin == end) {
        return false;
    }
    const std::from_chars_result result = std::from_chars(begin, end, value);
    // Both tests are needed: "0.5x" parses as 0.5 but stops before the end, while "1e999" is
    // consumed whole and reports a value out of range.
    return result.ec == std::errc() && result.ptr == end;
}

// Both limits are accepted, so a gain of 0 mutes the input and 1 leaves its level alone; "1.01" is
// refused. On failure `gain` keeps the value it had.
bool ParseGain(const std::string& option, const std::string& text, double& gain,
               std::string& message)
{
    double value = 0.0;
    // The comparison is written so that NaN fails it.
    if (!ParseNumber(text, value) || !(value >= 0.0 && value <= 1.0)) {
        message = option + " must be a number from 0 to 1, got '" + text + "'";
        return false;
    }
    gain = value;
    return true;
}

bool ParseOffset(const std::string& option, const std::string& text, double& seconds,
                 std::string& message)
{
    double value = 0.0;
    // std::from_chars also accepts "inf" and "nan", which mean nothing as a shift in time, so they
    // are refused here. Negative numbers pass, since they ask for a skip.
    if (!ParseNumber(text, value) || !std::isfinite(value)) {
        message = option + " must be a number of seconds, got '" + text + "'";
        return false;
    }
    seconds = value;
    return true;
}

bool ParseDuration(const std::string& text, DurationMode& duration, std::string& message)
{
    const struct {
        const char* name;
        DurationMode mode;
    } modes[] = {{"first", DurationMode::First},
                 {"longest", DurationMode::Longest},
                 {"shortest", DurationMode::Shortest}};
    // The match is exact and case-sensitive, so "First" is refused.
    for (const auto& known : modes) {
        if (text == known.name) {
            duration = known.mode;
            return true;
        }
    }
    message = "--duration must be first, longest or shortest, got '" + text + "'";
    return false;
}

// A whole number from 1 to `most`, digits only.
bool ParseCount(const std::string& option, const std::string& text, std::uint32_t most,
                const char* unit, std::uint32_t& count, std::string& message)
{
    std::uint64_t value = 0;
    // Ten digits can hold any 32-bit limit and cannot overflow the 64-bit value. Longer text is
    // refused by its length alone, so it does no harm that the loop may wrap `value` for it.
    bool digits = !text.empty() && text.size() <= 10;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        // "480" builds 4, 48, 480. A character below '0' adds a huge unsigned term, but `digits`
        // is false by then and `value` is no longer looked at.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!digits || value < 1 || value > most) {
        message = option + " must be a whole number of " + unit + " from 1 to " +
                  std::to_string(most) + ", got '" + text + "'";
        return false;
    }
    // The narrowing loses nothing, because `value` is at most `most`, itself a 32-bit number.
    count = static_cast<std::uint32_t>(value);
    return true;
}

bool ParseDither(const std::string& text, DitherMode& dither, std::string& message)
{
    if (text == "tpdf") {
        dither = DitherMode::Tpdf;
        return true;
    }
    if (text == "none") {
        dither = DitherMode::None;
        return true;
    }
    message = "--dither must be tpdf or none, got '" + text + "'";
    return false;
}

bool IsHelp(const std::string& argument)
{
    return argument == "-h" || argument == "--help";
}

} // namespace

std::vector<std::string> ArgumentList(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty string, since building a std::string from a null pointer
        // is undefined.
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return arguments;
}

ExitCode ParseArguments(const std::vector<std::string>& arguments, MixOptions& options,
                        std::string& message)
{
    // Starting from the defaults keeps values of an earlier call from surviving in `options`.
    options = MixOptions();
    message.clear();
    // This pass runs before any checking, so that help is shown even when the rest of the line is
    // wrong: "--gain0 9 --help" gives the help, not a gain error. It ignores the position of a
    // word, so a --help standing where an option's value belongs counts too.
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (IsHelp(argument)) {
            options.helpRequested = true;
            return ExitCode::Ok;
        }
        if (argument == "--version") {
            options.versionRequested = true;
            return ExitCode::Ok;
        }
    }

    std::vector<std::string> inputs;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Words shorter than two characters come here as well, so that an empty argument and a
        // lone "-" get their own messages below. After "--", a name such as "-a.wav" is taken as a
        // file.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            if (argument.empty()) {
                message = "an input file name is empty";
                return ExitCode::Usage;
            }
            if (argument == "-") {
                message = "reading from standard input is not supported: name a WAV file";
                return ExitCode::Usage;
            }
            if (inputs.size() == 2) {
                message = "too many input files: '" + argument + "' (two files are mixed)";
                return ExitCode::Usage;
            }
            inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }

        std::string name = argument;
        std::string value;
        bool hasInlineValue = false;
        // Only the first '=' splits, so "--output=a=b.wav" names the file "a=b.wav". Short options
        // have no such form: "-o=x.wav" keeps its whole text as the name and is reported as
        // unknown.
        const std::size_t equals = argument.find('=');
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasInlineValue = true;
        }
        if (name == "--quiet") {
            if (hasInlineValue) {
                message = "--quiet takes no value";
                return ExitCode::Usage;
            }
            options.quiet = true;
            continue;
        }
        // The name is checked before a value is fetched, so an unknown option at the end of the
        // line is reported as unknown and not as lacking a value. A new option with a value must
        // be added both here and to the chain below, whose last branch takes whatever is left as a
        // file name.
        const bool takesValue = name == "--gain0" || name == "--gain1" || name == "--offset0" ||
                                name == "--offset1" || name == "--duration" || name == "--dll" ||
                                name == "--rate" || name == "--channels" || name == "--dither" ||
                                name == "-o" || name == "--output";
        if (!takesValue) {
            message = "unknown option '" + argument + "' (see --help)";
            return ExitCode::Usage;
        }
        if (!hasInlineValue) {
            if (i + 1 == arguments.size()) {
                message = name + " needs a value (see --help)";
                return ExitCode::Usage;
            }
            // The next word is taken whatever it looks like, which lets "--offset0 -2.5" carry a
            // negative number. Advancing `i` keeps the loop from reading it again as an option or
            // input.
            value = arguments[++i];
        }
        if (name == "--gain0" || name == "--gain1") {
            double& gain = name == "--gain0" ? options.gain0 : options.gain1;
            // Text that is no number at all, or an empty value as in "--gain0=", also ends with
            // GainOutOfRange; a gain option with no value after it is a Usage error.
            if (!ParseGain(name, value, gain, message)) {
                return ExitCode::GainOutOfRange;
            }
        } else if (name == "--offset0" || name == "--offset1") {
            double& seconds = name == "--offset0" ? options.offset0Seconds : options.offset1Seconds;
            if (!ParseOffset(name, value, seconds, message)) {
                return ExitCode::Usage;
            }
        } else if (name == "--duration") {
            if (!ParseDuration(value, options.duration, message)) {
                return ExitCode::Usage;
            }
        } else if (name == "--rate") {
            if (!ParseCount(name, value, kMostOutputRate, "Hz", options.outputRate, message)) {
                return ExitCode::Usage;
            }
        } else if (name == "--channels") {
            // ParseCount writes 32 bits, so the count goes through a wider variable; the limit
            // kMostOutputChannels keeps the cast to 16 bits below lossless.
            std::uint32_t channels = 0;
            if (!ParseCount(name, value, kMostOutputChannels, "channels", channels, message)) {
                return ExitCode::Usage;
            }
            options.outputChannels = static_cast<std::uint16_t>(channels);
        } else if (name == "--dither") {
            if (!ParseDither(value, options.dither, message)) {
                return ExitCode::Usage;
            }
        } else {
            // Only --dll, -o and --output get this far. An empty name must be refused here because
            // an empty path in `options` stands for an option that was not given.
            if (value.empty()) {
                message = name + " needs a file name";
                return ExitCode::Usage;
            }
            (name == "--dll" ? options.dllPath : options.outputPath) = value;
        }
    }

    if (inputs.size() < 2) {
        message = inputs.empty() ? "no input files: give INPUT0.wav and INPUT1.wav (see --help)"
                                 : "only one input file: give INPUT0.wav and INPUT1.wav";
        return ExitCode::Usage;
    }
    if (options.outputPath.empty()) {
        message = "no output file: give -o OUTPUT.wav";
        return ExitCode::Usage;
    }
    // The order on the command line decides the roles: the first name becomes INPUT0, whose rate,
    // channel count and length are the output's defaults.
    options.input0Path = inputs[0];
    options.input1Path = inputs[1];
    return ExitCode::Ok;
}

std::string HelpText()
{
    // The defaults and ranges quoted here are plain text, not taken from MixOptions or its
    // constants, so a change there has to be repeated here.
    std::string text = "Usage: tarnexmix [options] INPUT0.wav INPUT1.wav -o OUTPUT.wav\n"
                       "\n"
                       "Mixes two WAV files through the TARNEX mixer filter (tarnexmixer.dll) and\n"
                       "writes the mix as a WAV file: each output value is\n"
                       "INPUT0 x gain0 + INPUT1 x gain1, clipped to 16 bits. The output is\n"
                       "16-bit PCM at INPUT0's rate and channel count (or --rate, --channels);\n"
                       "either input is converted to it: PCM of 8 to 32 bits, float of 32 and 64\n"
                       "bits, A-law and mu-law, plain or WAVE_FORMAT_EXTENSIBLE, any rate within\n"
                       "a factor of 8, channels mapped by their layout.\n"
                       "\n"
                       "Options:\n"
                       "  -o, --output FILE  the WAV file to write; an existing file is replaced\n"
                       "                     only when the mix is complete\n"
                       "  --gain0 G          gain of INPUT0, a number from 0 to 1 (default 0.5)\n"
                       "  --gain1 G          gain of INPUT1, a number from 0 to 1 (default 0.5)\n"
                       "  --offset0 S        shift INPUT0 by S seconds (default 0): a positive S\n"
                       "                     delays it by S seconds of silence, a negative S\n"
                       "                     skips its first -S seconds; any length, rounded to\n"
                       "                     whole frames\n"
                       "  --offset1 S        the same for INPUT1\n"
                       "  --duration MODE    the output's length: first (INPUT0's, the default),\n"
                       "                     longest or shortest (of both inputs), each input\n"
                       "                     with its offset\n"
                       "  --rate R           the output's sample rate in Hz (default: INPUT0's)\n"
                       "  --channels N       the output's channel count (default: INPUT0's)\n"
                       "  --dither MODE      where conversion removes bits: tpdf (the default,\n"
                       "                     the same on every run) or none (rounded to the\n"
                       "                     nearest, halves to even)\n"
                       "  --dll PATH         the mixer DLL to load (default: the registered\n"
                       "                     mixer, else tarnexmixer.dll beside tarnexmix.exe\n"
                       "                     or on PATH)\n"
                       "  --quiet            print errors only\n"
                       "  -h, --help         print this help and exit\n"
                       "  --version          print the version and exit\n"
                       "A value may also follow '=' (--gain0=0.8); '--' ends the options.\n"
                       "\n"
                       "Every frame of the output is mixed: an input goes on in silence past its\n"
                       "end and before its delay, and is cut at the output's end. An input's\n"
                       "length is its delay plus what is left of it after its skip, as ffmpeg's\n"
                       "amix counts it; --duration first gives INPUT0's length so counted.\n"
                       "\n"
                       "Exit codes:\n";
    // The loop walks the codes by number, so they must stay contiguous from Ok to GraphFailure. A
    // code added after GraphFailure is listed only if this bound moves with it.
    for (int code = static_cast<int>(ExitCode::Ok);
         code <= static_cast<int>(ExitCode::GraphFailure); ++code) {
        const std::string number = std::to_string(code);
        // Right-aligns the number in four columns: three spaces before "7", two before "10". The
        // subtraction is unsigned, so it relies on a code having at most four digits.
        text += std::string(4 - number.size(), ' ') + number + "  " +
                ExitCodeMeaning(static_cast<ExitCode>(code)) + "\n";
    }
    return text;
}
