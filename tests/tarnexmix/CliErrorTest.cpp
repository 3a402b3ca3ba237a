// tarnexmix.exe's failures: each with its exit code and a message that says what is wrong, and
// none leaves an output behind or touches an existing one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MixFiles.h"
#include "MixRun.h"

namespace {

// Clears the read-only attribute again, so that the test's folder can be removed.
class ReadOnlyMark {
public:
    // Holds one path only: a second call would leave the first file read-only.
    void Set(const std::string& utf8Path)
    {
        path = Wide(utf8Path);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // Windows refuses to delete a read-only file. An empty path means that Set was never called,
    // and nothing is done.
    ~ReadOnlyMark()
    {
        if (!path.empty()) {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }

private:
    std::wstring path;
};

// Paths of the files that the cases choose from, made anew for each case. The mark is a member so
// that the attribute lasts exactly as long as the paths are in use.
struct Files {
    std::string good0;
    std::string good1;
    // This file is at 8000 Hz. Together with rate96000 it makes a ratio of 12, beyond the 8 that
    // can be converted.
    std::string rate48000;
    std::string text;
    std::string adpcm;
    std::string extensibleMp3;
    std::string topSpeaker;
    std::string nineChannels;
    std::string rate96000;
    std::string noData;
    std::string output; // exists, holds "old"
    // The cases append names straight to this path, so it has to end in a separator.
    std::string folder;
    std::string hardLink0; // another name of good0.wav
    std::string readOnly;  // exists, holds "old", read-only
    ReadOnlyMark readOnlyMark;
};

// Fills the caller's object in place. A copy of Files destroyed early would clear the read-only
// attribute while the case still needs it.
void MakeFiles(const MixRun& run, Files& files)
{
    files.good0 = run.Write("good0.wav", NoiseSignal(2, 44100, 30000, 1));
    files.good1 = run.Write("good1.wav", NoiseSignal(2, 44100, 20000, 2));
    files.rate48000 = run.Write("rate48000.wav", NoiseSignal(2, 8000, 20000, 4));
    files.rate96000 = run.Write("rate96000.wav", NoiseSignal(2, 96000, 20000, 4));
    // Six bytes of text, with no RIFF header to find.
    files.text = run.Folder().WriteFile("text.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // The chunks are well formed and only the tag 0x11 is unreadable, so the case reaches exit
    // code 5 and not 4.
    files.adpcm = run.Folder().WriteFile(
        "adpcm.wav", RiffFile({{"fmt ", PcmFormatBody(1, 8000, 4, 0x11)}, {"data", Bytes(100)}}));
    // Here the outer tag is the extensible one and 0x55 is in the sub-format, so the message has
    // to name both.
    Bytes mp3 = ExtensibleFormatBody(2, 44100, 16, 0x55);
    files.extensibleMp3 =
        run.Folder().WriteFile("mp3.wav", RiffFile({{"fmt ", mp3}, {"data", Bytes(800)}}));
    Bytes top = ExtensibleFormatBody(3, 44100);
    // Offset 20 of an extensible format body is the channel mask, after 16 bytes of basic format,
    // the extension's size and the valid bits. 0x1003 is 0x1 and 0x2 for the front pair plus
    // 0x1000 for top front left.
    Put32At(top, 20, 0x1003); // front pair and top front left
    files.topSpeaker =
        run.Folder().WriteFile("top.wav", RiffFile({{"fmt ", top}, {"data", Bytes(600)}}));
    // The plain format carries no channel mask, so these nine channels have no speaker positions.
    files.nineChannels = run.Folder().WriteFile(
        "nine.wav", RiffFile({{"fmt ", PcmFormatBody(9, 44100)}, {"data", Bytes(1800)}}));
    files.noData =
        run.Folder().WriteFile("nodata.wav", RiffFile({{"fmt ", PcmFormatBody(2, 44100)}}));
    files.output = run.Folder().WriteFile("out.wav", Bytes{'o', 'l', 'd'});
    files.folder = run.PathOf("");
    // A folder named without a trailing separator, unlike files.folder.
    std::filesystem::create_directory(run.Folder().Folder() / "sub");
    files.hardLink0 = run.PathOf("hard0.wav");
    // The link can only be made once good0.wav exists. Both names lead to the same file, so
    // comparing paths cannot reveal it; only the file's identity can.
    CreateHardLinkW(Wide(files.hardLink0).c_str(), Wide(files.good0).c_str(), nullptr);
    files.readOnly = run.Folder().WriteFile("readonly.wav", Bytes{'o', 'l', 'd'});
    // Marked last, since a read-only file could no longer be written.
    files.readOnlyMark.Set(files.readOnly);
}

// The arguments come from a function because the paths are known only after MakeFiles has run for
// that case. Each message part must occur in standard error, in any order; with an empty list only
// the prefix common to all messages is checked.
struct ErrorCase {
    const char* what;
    std::function<std::vector<std::string>(const Files&)> arguments;
    DWORD exitCode;
    std::vector<std::string> messageParts;
};

// Puts the options in front of INPUT0, INPUT1 and -o OUTPUT. The list is taken by value, so it can
// be extended and returned.
std::vector<std::string> Mix(const std::string& in0, const std::string& in1, const std::string& out,
                             std::vector<std::string> options = {})
{
    options.insert(options.end(), {in0, in1, "-o", out});
    return options;
}

TEST(CliErrorTest, EachFailureHasItsExitCodeAndSaysWhatIsWrong)
{
    const std::string dll = Utf8(BesideDllPath());
    // Exit codes as the cases expect them: 2 for the command line, 3 for an input that cannot be
    // opened, 4 for a broken WAV file, 5 for its encoding, 6 for channels or rate, 7 for the
    // output, 8 for a gain and 9 for the mixer DLL.
    const ErrorCase cases[] = {
        {"missing input 0",
         [](const Files& f) { return Mix(f.folder + "absent.wav", f.good1, f.output); },
         3,
         {"cannot open", "absent.wav"}},
        {"missing input 1",
         [](const Files& f) { return Mix(f.good0, f.folder + "absent1.wav", f.output); },
         3,
         {"cannot open", "absent1.wav"}},
        {"a folder as input",
         [](const Files& f) { return Mix(f.folder, f.good1, f.output); },
         3,
         {"is a folder"}},
        {"a folder as input 1",
         [](const Files& f) { return Mix(f.good0, f.folder + "sub", f.output); },
         3,
         {"cannot open", "sub", "is a folder"}},
        {"not a WAV file",
         [](const Files& f) { return Mix(f.text, f.good1, f.output); },
         4,
         {"is not a RIFF/WAVE file", "text.wav"}},
        {"no data chunk",
         [](const Files& f) { return Mix(f.good0, f.noData, f.output); },
         4,
         {"nodata.wav"}},
        {"IMA ADPCM",
         [](const Files& f) { return Mix(f.adpcm, f.good1, f.output); },
         5,
         {"adpcm.wav", "cannot read: IMA ADPCM (0x0011)"}},
        {"MP3 as WAVE_FORMAT_EXTENSIBLE",
         [](const Files& f) { return Mix(f.good0, f.extensibleMp3, f.output); },
         5,
         {"mp3.wav", "WAVE_FORMAT_EXTENSIBLE with MPEG layer 3 (0x0055)"}},
        {"a top speaker into stereo",
         [](const Files& f) { return Mix(f.good0, f.topSpeaker, f.output); },
         6,
         {"INPUT1 (front left, front right, top front left) cannot be mapped to stereo",
          "channel 3 (top front left) has no place"}},
        {"nine channels without positions",
         [](const Files& f) { return Mix(f.good0, f.nineChannels, f.output); },
         6,
         {"INPUT1", "channel 1 has no speaker position"}},
        {"rates more than 8 times apart",
         [](const Files& f) { return Mix(f.rate96000, f.rate48000, f.output); },
         6,
         {"INPUT1's rate of 8000 Hz cannot be converted to 96000 Hz"}},
        {"an output rate out of range",
         [](const Files& f) { return Mix(f.good0, f.good1, f.output, {"--rate", "0"}); },
         2,
         {"--rate must be a whole number of Hz from 1 to 768000, got '0'"}},
        {"dither unknown",
         [](const Files& f) { return Mix(f.good0, f.good1, f.output, {"--dither", "rpdf"}); },
         2,
         {"--dither must be tpdf or none, got 'rpdf'"}},
        {"output folder missing",
         [](const Files& f) { return Mix(f.good0, f.good1, f.folder + "no/such/out.wav"); },
         7,
         {"cannot create", "out.wav"}},
        {"output is a folder",
         [](const Files& f) { return Mix(f.good0, f.good1, f.folder); },
         7,
         {}},
        {"output is input 0",
         [](const Files& f) { return Mix(f.good0, f.good1, f.good0); },
         7,
         {"good0.wav", "INPUT0"}},
        {"output is input 1, spelt another way",
         [](const Files& f) { return Mix(f.good0, f.good1, f.folder + "none/../good1.wav"); },
         7,
         {"INPUT1"}},
        {"output is a hard link to input 0",
         [](const Files& f) { return Mix(f.good0, f.good1, f.hardLink0); },
         7,
         {"hard0.wav", "INPUT0"}},
        {"input 1 is a link to input 0, which is the output",
         [](const Files& f) { return Mix(f.good0, f.hardLink0, f.good0); },
         7,
         {"INPUT0"}},
        {"output is read-only",
         [](const Files& f) { return Mix(f.good0, f.good1, f.readOnly); },
         7,
         {"readonly.wav", "read-only"}},
        {"gain above 1",
         [](const Files& f) {
             return Mix(f.good0, f.good1, f.output, {"--gain0", "1.5"});
         },
         8,
         {"--gain0 must be a number from 0 to 1, got '1.5'"}},
        {"negative gain",
         [](const Files& f) { return Mix(f.good0, f.good1, f.output, {"--gain1=-0.1"}); },
         8,
         {"--gain1"}},
        {"gain not a number",
         [](const Files& f) {
             // Number parsers commonly accept nan, and it compares false with both bounds. A check
             // for below 0 or above 1 would let it through.
             return Mix(f.good0, f.good1, f.output, {"--gain1", "nan"});
         },
         8,
         {"--gain1"}},
        {"unknown duration",
         [](const Files& f) {
             return Mix(f.good0, f.good1, f.output, {"--duration", "all"});
         },
         2,
         {"--duration must be first, longest or shortest, got 'all'"}},
        {"an output past the 4 GiB of a WAV file",
         [](const Files& f) {
             // A delay of 30000 s at 44100 Hz and 4 bytes a frame is 5,292,000,000 bytes, past
             // 4,294,967,296. It takes longest to get there: with first, the output would end with
             // INPUT0's 30000 frames.
             return Mix(f.good0, f.good1, f.output, {"--offset1", "30000", "--duration=longest"});
         },
         7,
         {"4 GiB"}},
        {"offset not a number",
         [](const Files& f) {
             // Begins with a valid number, so the text has to be checked to its end.
             return Mix(f.good0, f.good1, f.output, {"--offset0", "1s"});
         },
         2,
         {"--offset0 must be a number of seconds"}},
        {"unknown option",
         [](const Files& f) { return Mix(f.good0, f.good1, f.output, {"--mix"}); },
         2,
         {"unknown option '--mix'"}},
        {"no output",
         [](const Files& f) {
             // Written out by hand, because Mix always adds -o.
             return std::vector<std::string>{f.good0, f.good1};
         },
         2,
         {"-o OUTPUT.wav"}},
        {"DLL that does not exist",
         [](const Files& f) {
             return Mix(f.good0, f.good1, f.output, {"--dll", f.folder + "none.dll"});
         },
         9,
         {"cannot load", "none.dll", "--dll"}},
        {"DLL that is no DLL",
         [](const Files& f) {
             // The file exists but is a WAV file, so loading fails for another reason than in the
             // case before.
             return Mix(f.good0, f.good1, f.output, {"--dll", f.good1});
         },
         9,
         {"cannot load", "good1.wav"}},
        {"DLL that is no COM server",
         [](const Files& f) {
             // This file can be loaded, so the failure comes one step later, when the class
             // factory's entry point is looked up.
             return Mix(f.good0, f.good1, f.output, {"--dll", Utf8(ToneGeneratorPath())});
         },
         9,
         {"exports no DllGetClassObject"}},
    };
    for (const ErrorCase& c : cases) {
        // Declared before files and therefore destroyed after it: the read-only attribute is
        // cleared before the folder is removed.
        const MixRun run;
        Files files;
        MakeFiles(run, files);
        // Read before the run, to be compared with what is on disk afterwards.
        const Bytes inputs[2] = {ReadWholeFile(files.good0), ReadWholeFile(files.good1)};
        std::vector<std::string> arguments = c.arguments(files);
        // Where a DLL matters at all, the real one (unless the case names another).
        if (std::find(arguments.begin(), arguments.end(), "--dll") == arguments.end()) {
            // Goes in front, so it also works for a case whose arguments are incomplete. The
            // search above matches only the separate word --dll, which is how the cases write it.
            arguments.insert(arguments.begin(), {"--dll", dll});
        }
        // Taken after MakeFiles and before the tool starts, so any entry that the tool adds,
        // renames or removes shows up as a difference.
        const std::vector<std::string> before = FolderEntries(run.Folder().Folder());
        const ToolResult result = RunTool(arguments);
        // Stops the test here, as a tool that did not finish has no exit code worth comparing.
        ASSERT_TRUE(result.finished) << c.what << ": " << DescribeUnfinished(result);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        // Found at position 0 means that the message starts with the program's name.
        EXPECT_EQ(result.err.rfind("tarnexmix: ", 0), 0u) << c.what << ": " << result.err;
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(result.err.find(part), std::string::npos)
                << c.what << ": '" << part << "' not in " << result.err;
        }
        // Nothing written, nothing left behind, the old output untouched.
        EXPECT_EQ(FolderEntries(run.Folder().Folder()), before) << c.what;
        EXPECT_EQ(ReadWholeFile(files.output), (Bytes{'o', 'l', 'd'})) << c.what;
        EXPECT_EQ(ReadWholeFile(files.readOnly), (Bytes{'o', 'l', 'd'})) << c.what;
        // This matters most where the output is an input or a link to one: writing through
        // hard0.wav would change good0.wav too.
        EXPECT_EQ(ReadWholeFile(files.good0), inputs[0]) << c.what;
        EXPECT_EQ(ReadWholeFile(files.good1), inputs[1]) << c.what;
    }
}

TEST(CliErrorTest, HelpListsTheOptionsDurationModesAndExitCodes)
{
    // Needs neither files nor a DLL: help has to work without them.
    const ToolResult result = RunTool({"--help"});
    EXPECT_EQ(result.exitCode, 0u);
    for (const char* part :
         {"--gain0 G", "--offset1 S", "--duration MODE", "--dll PATH", "--quiet", "any length",
          "--rate R", "--channels N", "--dither MODE",
          "  5  an input's encoding cannot be read (compressed, or unknown)",
          "  6  an input's channel layout (or rate) cannot be converted to the output's",
          "  9  the mixer (tarnexmixer.dll) is not available", " 10  the filter graph failed"}) {
        // Matched character for character, spacing included: the codes are right-aligned to two
        // places, so 5 has two spaces before it and 10 has one.
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
    }
}

} // namespace
