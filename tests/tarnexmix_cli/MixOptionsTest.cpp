/*
 * Checks how ParseArguments turns a command line into a MixOptions, an exit code and a message,
 * and that the help text and exit code numbers agree with it. Most tests pass a list of strings
 * without the program name, which ArgumentList strips, and then read those three results. A
 * successful parse returns ExitCode::Ok with an empty message, while a refusal returns a specific
 * code and a message that names the problem. The help tests search HelpText for fixed fragments
 * and for lines built from ExitCodeMeaning, so a changed option or exit code has to be carried
 * through to the text and to these lists.
 */
#include "MixOptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Arguments = std::vector<std::string>;

TEST(MixOptions, DefaultsWithTheTwoInputsAndTheOutput)
{
    MixOptions options;
    // Starts non-empty to prove that a successful parse clears the message instead of leaving an
    // earlier one in place.
    std::string message = "stale";
    ASSERT_EQ(ParseArguments({"a.wav", "b.wav", "-o", "out.wav"}, options, message), ExitCode::Ok);
    EXPECT_TRUE(message.empty());
    EXPECT_EQ(options.input0Path, "a.wav");
    EXPECT_EQ(options.input1Path, "b.wav");
    EXPECT_EQ(options.outputPath, "out.wav");
    EXPECT_EQ(options.dllPath, "");
    // Exact comparison works here because 0.5 and 0.0 are exact in binary, as are the gains and
    // offsets in the tests below.
    EXPECT_EQ(options.gain0, 0.5);
    EXPECT_EQ(options.gain1, 0.5);
    EXPECT_EQ(options.offset0Seconds, 0.0);
    EXPECT_EQ(options.offset1Seconds, 0.0);
    EXPECT_EQ(options.duration, DurationMode::First);
    EXPECT_FALSE(options.quiet);
    EXPECT_FALSE(options.helpRequested);
}

// Values come both as the next argument and after '=', and the two inputs stand apart among the
// options. Only their order relative to each other decides which is input 0: first.wav comes
// before second.wav.
TEST(MixOptions, EveryOptionInEitherFormAndAnyOrder)
{
    const Arguments arguments = {"--gain0",
                                 "0.25",
                                 "-o",
                                 "C:\\mix\\out.wav",
                                 "--offset0=-1.5",
                                 "first.wav",
                                 "--gain1=1",
                                 "--offset1",
                                 "+2",
                                 "--dll",
                                 "Z:\\build\\tarnexmixer.dll",
                                 "--quiet",
                                 "--duration=longest",
                                 "second.wav"};
    MixOptions options;
    std::string message;
    ASSERT_EQ(ParseArguments(arguments, options, message), ExitCode::Ok) << message;
    EXPECT_EQ(options.input0Path, "first.wav");
    EXPECT_EQ(options.input1Path, "second.wav");
    EXPECT_EQ(options.outputPath, "C:\\mix\\out.wav");
    EXPECT_EQ(options.dllPath, "Z:\\build\\tarnexmixer.dll");
    EXPECT_EQ(options.gain0, 0.25);
    EXPECT_EQ(options.gain1, 1.0);
    EXPECT_EQ(options.offset0Seconds, -1.5);
    // The argument was \"+2\", so an explicit plus sign is accepted.
    EXPECT_EQ(options.offset1Seconds, 2.0);
    EXPECT_EQ(options.duration, DurationMode::Longest);
    EXPECT_TRUE(options.quiet);
}

// The command line first sets shortest and then the mode under test. The first and longest cases
// therefore prove that a later --duration replaces an earlier one, while the shortest case shows
// only that repeating the option is accepted.
TEST(MixOptions, EachDurationModeByItsName)
{
    const struct {
        const char* name;
        DurationMode mode;
    } cases[] = {{"first", DurationMode::First},
                 {"longest", DurationMode::Longest},
                 {"shortest", DurationMode::Shortest}};
    for (const auto& c : cases) {
        MixOptions options;
        std::string message;
        ASSERT_EQ(ParseArguments({"--duration", "shortest", "a.wav", "b.wav", "-o", "o.wav",
                                  "--duration", c.name},
                                 options, message),
                  ExitCode::Ok)
            << message;
        EXPECT_EQ(options.duration, c.mode) << c.name << ": the last one given counts";
    }
}

// Both ends of the gain range are allowed, and --output is the long form of -o. After \"--\" an
// argument is an input name even when it spells an option, so the final \"--gain0\" becomes input
// 1 and is not refused for lacking a value.
TEST(MixOptions, GainsAtTheBoundsAndNamesAfterDoubleDash)
{
    MixOptions options;
    std::string message;
    ASSERT_EQ(ParseArguments({"--gain0", "0", "--gain1", "1.0", "--output", "o.wav", "--",
                              "-dash.wav", "--gain0"},
                             options, message),
              ExitCode::Ok)
        << message;
    EXPECT_EQ(options.gain0, 0.0);
    EXPECT_EQ(options.gain1, 1.0);
    EXPECT_EQ(options.input0Path, "-dash.wav");
    EXPECT_EQ(options.input1Path, "--gain0");
    // A value may start with '-': it is taken as the option's value.
    ASSERT_EQ(ParseArguments({"a.wav", "b.wav", "-o", "-out.wav", "--offset1", "-0.25"}, options,
                             message),
              ExitCode::Ok)
        << message;
    // The same options object was filled by the parse above, so its two inputs must not count
    // against the two given in the second command line.
    EXPECT_EQ(options.outputPath, "-out.wav");
    EXPECT_EQ(options.offset1Seconds, -0.25);
}

// A help request has to be found even behind an error. \"--bogus\" alone would be an unknown
// option and a gain of 7 would be out of range, yet both lines succeed with no message. The inputs
// and output may be missing too.
TEST(MixOptions, HelpWinsOverEverythingElse)
{
    for (const Arguments& arguments :
         {Arguments{"-h"}, Arguments{"--help"}, Arguments{"--bogus", "--help"},
          Arguments{"a.wav", "--gain0", "7", "-h"}}) {
        // Fresh for each command line, so a flag set by one case cannot make the next one pass.
        MixOptions options;
        std::string message;
        EXPECT_EQ(ParseArguments(arguments, options, message), ExitCode::Ok);
        EXPECT_TRUE(options.helpRequested);
        EXPECT_TRUE(message.empty());
    }
}

// Version requests also override errors before them, and they work at the end of a complete
// command line.
TEST(MixOptions, VersionIsAnsweredLikeHelp)
{
    for (const Arguments& arguments : {Arguments{"--version"}, Arguments{"--bogus", "--version"},
                                       Arguments{"a.wav", "b.wav", "-o", "o.wav", "--version"}}) {
        MixOptions options;
        std::string message;
        EXPECT_EQ(ParseArguments(arguments, options, message), ExitCode::Ok);
        EXPECT_TRUE(options.versionRequested);
        // The two requests keep separate flags, so the caller can tell which text to print.
        EXPECT_FALSE(options.helpRequested);
        EXPECT_TRUE(message.empty());
    }
    MixOptions options;
    std::string message;
    // Here \"--version\" is a third input after a.wav and b.wav, which makes the command line a
    // usage error.
    EXPECT_EQ(
        ParseArguments({"a.wav", "b.wav", "-o", "o.wav", "--", "--version"}, options, message),
        ExitCode::Usage)
        << "after --, --version is a file name";
    EXPECT_FALSE(options.versionRequested);
    // The indentation and the newline are part of the search, so this pins the whole help line,
    // not just the option's name.
    EXPECT_NE(HelpText().find("  --version          print the version and exit\n"),
              std::string::npos);
}

// One command line that must be refused. messagePart is searched for as a substring, so a case can
// quote only the wording that matters to it.
struct Refusal {
    Arguments arguments;
    ExitCode code;
    const char* messagePart;
};

// Runs each command line in the table on fresh options and compares the code and part of the
// message. Mistakes in the shape of the command line give Usage: missing, surplus or empty names,
// unknown options, absent values.
TEST(MixOptions, RefusesBadCommandLinesWithTheirCodeAndAClearMessage)
{
    // A bad offset and a bad gain get different codes: \"soon\" for --offset0 is Usage, but
    // \"half\" for --gain0 is GainOutOfRange, the same as 1.5. A gain option with nothing after it
    // is still Usage. Numbers must fill the whole argument, so \"1s\", \" 0.5\" and \"0,5\" fail,
    // and 1e400, too large for a double, is refused like inf. Duration names are case-sensitive,
    // and the '=' form does not work with the short -o.
    const Refusal cases[] = {
        {{}, ExitCode::Usage, "no input files"},
        {{"a.wav", "-o", "o.wav"}, ExitCode::Usage, "only one input file"},
        {{"a.wav", "b.wav"}, ExitCode::Usage, "no output file: give -o OUTPUT.wav"},
        {{"a.wav", "b.wav", "c.wav", "-o", "o.wav"},
         ExitCode::Usage,
         "too many input files: 'c.wav'"},
        {{"a.wav", "b.wav", "-o"}, ExitCode::Usage, "-o needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0"}, ExitCode::Usage, "--gain0 needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain1"}, ExitCode::Usage, "--gain1 needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--offset0"},
         ExitCode::Usage,
         "--offset0 needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--offset1"},
         ExitCode::Usage,
         "--offset1 needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--duration"},
         ExitCode::Usage,
         "--duration needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--duration", "all"},
         ExitCode::Usage,
         "--duration must be first, longest or shortest, got 'all'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--duration=First"}, ExitCode::Usage, "got 'First'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--duration="}, ExitCode::Usage, "got ''"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--dll"}, ExitCode::Usage, "--dll needs a value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--dll="}, ExitCode::Usage, "--dll needs a file name"},
        {{"a.wav", "b.wav", "-o", ""}, ExitCode::Usage, "-o needs a file name"},
        {{"a.wav", "", "-o", "o.wav"}, ExitCode::Usage, "file name is empty"},
        {{"a.wav", "-", "-o", "o.wav"}, ExitCode::Usage, "standard input"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--volume", "1"},
         ExitCode::Usage,
         "unknown option '--volume'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "-x"}, ExitCode::Usage, "unknown option '-x'"},
        {{"a.wav", "b.wav", "-o=o.wav"}, ExitCode::Usage, "unknown option '-o=o.wav'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--quiet=yes"},
         ExitCode::Usage,
         "--quiet takes no value"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--offset0", "soon"},
         ExitCode::Usage,
         "--offset0 must be a number of seconds, got 'soon'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--offset1", "inf"},
         ExitCode::Usage,
         "--offset1 must be a number of seconds"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--offset1", "nan"},
         ExitCode::Usage,
         "--offset1 must be a number of seconds"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--offset0", "1s"},
         ExitCode::Usage,
         "--offset0 must be a number"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0", "1.5"},
         ExitCode::GainOutOfRange,
         "--gain0 must be a number from 0 to 1, got '1.5'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain1", "-0.1"},
         ExitCode::GainOutOfRange,
         "--gain1 must be a number from 0 to 1, got '-0.1'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0", "nan"},
         ExitCode::GainOutOfRange,
         "from 0 to 1, got 'nan'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0", "NaN"},
         ExitCode::GainOutOfRange,
         "from 0 to 1"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain1", "inf"},
         ExitCode::GainOutOfRange,
         "from 0 to 1"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain1", "1e400"},
         ExitCode::GainOutOfRange,
         "from 0 to 1"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0=half"}, ExitCode::GainOutOfRange, "got 'half'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0", ""}, ExitCode::GainOutOfRange, "got ''"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0", " 0.5"},
         ExitCode::GainOutOfRange,
         "got ' 0.5'"},
        {{"a.wav", "b.wav", "-o", "o.wav", "--gain0", "0,5"},
         ExitCode::GainOutOfRange,
         "got '0,5'"},
    };
    for (const Refusal& refusal : cases) {
        // Adds the arguments to a failure report, since the cases share the same assertion lines.
        SCOPED_TRACE(testing::PrintToString(refusal.arguments));
        MixOptions options;
        std::string message;
        EXPECT_EQ(ParseArguments(refusal.arguments, options, message), refusal.code);
        EXPECT_NE(message.find(refusal.messagePart), std::string::npos) << message;
        EXPECT_FALSE(options.helpRequested);
    }
}

// The count of 5 leaves out the terminating null pointer. A count of 1 means that only the program
// name is present and gives an empty list.
TEST(MixOptions, ArgumentListSkipsTheProgramName)
{
    const char* const argv[] = {"tarnexmix.exe", "a.wav", "b.wav", "-o", "o.wav", nullptr};
    EXPECT_EQ(ArgumentList(5, argv), (Arguments{"a.wav", "b.wav", "-o", "o.wav"}));
    EXPECT_TRUE(ArgumentList(1, argv).empty());
}

TEST(MixOptions, HelpListsTheOptionsTheDurationModesAndEveryExitCode)
{
    const std::string help = HelpText();
    for (const char* part :
         {"Usage: tarnexmix [options] INPUT0.wav INPUT1.wav -o OUTPUT.wav", "--gain0 G",
          "--gain1 G", "--offset0 S", "--offset1 S", "--duration MODE", "--dll PATH", "--quiet",
          "-h, --help", "from 0 to 1 (default 0.5)", "first (INPUT0's, the default)",
          "longest or shortest", "any length"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Codes are right-aligned in four columns, so 7 is looked up as \"   7  \" and 10 as \"  10
    // \", each followed by its meaning and a newline. The bound is the highest exit code and has
    // to grow when one is added.
    for (int code = 0; code <= 10; ++code) {
        const std::string line = (code < 10 ? "   " : "  ") + std::to_string(code) + "  " +
                                 ExitCodeMeaning(static_cast<ExitCode>(code)) + "\n";
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    // Fits an 80-column console.
    std::size_t lineStart = 0;
    while (lineStart < help.size()) {
        const std::size_t lineEnd = help.find('\n', lineStart);
        // The last line must end in a newline as well. Without this stop, npos + 1 would wrap to 0
        // and the loop would start again from the top.
        ASSERT_NE(lineEnd, std::string::npos);
        // A limit of 79 leaves the last column of the console free.
        EXPECT_LE(lineEnd - lineStart, 79u) << help.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
    }
}

// Callers of the program see these numbers as its exit status, so inserting or reordering
// enumerators must not shift them. The help test also relies on them running from 0 to 10 without
// gaps.
TEST(MixOptions, ExitCodesHaveTheirNumbers)
{
    EXPECT_EQ(static_cast<int>(ExitCode::Ok), 0);
    EXPECT_EQ(static_cast<int>(ExitCode::InternalError), 1);
    EXPECT_EQ(static_cast<int>(ExitCode::Usage), 2);
    EXPECT_EQ(static_cast<int>(ExitCode::InputUnreadable), 3);
    EXPECT_EQ(static_cast<int>(ExitCode::NotWav), 4);
    EXPECT_EQ(static_cast<int>(ExitCode::UnreadableEncoding), 5);
    EXPECT_EQ(static_cast<int>(ExitCode::CannotConvert), 6);
    EXPECT_EQ(static_cast<int>(ExitCode::OutputUnwritable), 7);
    EXPECT_EQ(static_cast<int>(ExitCode::GainOutOfRange), 8);
    EXPECT_EQ(static_cast<int>(ExitCode::MixerUnavailable), 9);
    EXPECT_EQ(static_cast<int>(ExitCode::GraphFailure), 10);
}

} // namespace
