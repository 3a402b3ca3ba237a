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
    void Set(const std::string& utf8Path)
    {
        path = Wide(utf8Path);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnlyMark()
    {
        if (!path.empty()) {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }

private:
    std::wstring path;
};

struct Files {
    std::string good0;
    std::string good1;
    std::string mono;
    std::string rate48000;
    std::string text;
    std::string eightBit;
    std::string floating;
    std::string noData;
    std::string output; // exists, holds "old"
    std::string folder;
    std::string hardLink0; // another name of good0.wav
    std::string readOnly;  // exists, holds "old", read-only
    ReadOnlyMark readOnlyMark;
};

void MakeFiles(const MixRun& run, Files& files)
{
    files.good0 = run.Write("good0.wav", NoiseSignal(2, 44100, 30000, 1));
    files.good1 = run.Write("good1.wav", NoiseSignal(2, 44100, 20000, 2));
    files.mono = run.Write("mono.wav", NoiseSignal(1, 44100, 20000, 3));
    files.rate48000 = run.Write("rate48000.wav", NoiseSignal(2, 48000, 20000, 4));
    files.text = run.Folder().WriteFile("text.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    files.eightBit = run.Folder().WriteFile(
        "eight.wav", RiffFile({{"fmt ", PcmFormatBody(1, 8000, 8)}, {"data", Bytes(100, 128)}}));
    files.floating = run.Folder().WriteFile(
        "float.wav", RiffFile({{"fmt ", PcmFormatBody(2, 44100, 32, 3)}, {"data", Bytes(800)}}));
    files.noData =
        run.Folder().WriteFile("nodata.wav", RiffFile({{"fmt ", PcmFormatBody(2, 44100)}}));
    files.output = run.Folder().WriteFile("out.wav", Bytes{'o', 'l', 'd'});
    files.folder = run.PathOf("");
    std::filesystem::create_directory(run.Folder().Folder() / "sub");
    files.hardLink0 = run.PathOf("hard0.wav");
    CreateHardLinkW(Wide(files.hardLink0).c_str(), Wide(files.good0).c_str(), nullptr);
    files.readOnly = run.Folder().WriteFile("readonly.wav", Bytes{'o', 'l', 'd'});
    files.readOnlyMark.Set(files.readOnly);
}

struct ErrorCase {
    const char* what;
    std::function<std::vector<std::string>(const Files&)> arguments;
    DWORD exitCode;
    std::vector<std::string> messageParts;
};

std::vector<std::string> Mix(const std::string& in0, const std::string& in1, const std::string& out,
                             std::vector<std::string> options = {})
{
    options.insert(options.end(), {in0, in1, "-o", out});
    return options;
}

TEST(CliErrorTest, EachFailureHasItsExitCodeAndSaysWhatIsWrong)
{
    const std::string dll = Utf8(BesideDllPath());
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
        {"8-bit",
         [](const Files& f) { return Mix(f.eightBit, f.good1, f.output); },
         5,
         {"8 bits per sample", "16-bit PCM"}},
        {"float",
         [](const Files& f) { return Mix(f.good0, f.floating, f.output); },
         5,
         {"float.wav"}},
        {"rates differ",
         [](const Files& f) { return Mix(f.good0, f.rate48000, f.output); },
         6,
         {"INPUT1 is 48000 Hz, INPUT0 is 44100 Hz"}},
        {"channels differ",
         [](const Files& f) { return Mix(f.good0, f.mono, f.output); },
         6,
         {"INPUT1 has 1 channel, INPUT0 has 2 channels"}},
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
             return Mix(f.good0, f.good1, f.output, {"--offset1", "30000", "--duration=longest"});
         },
         7,
         {"4 GiB"}},
        {"offset not a number",
         [](const Files& f) {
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
             return Mix(f.good0, f.good1, f.output, {"--dll", f.good1});
         },
         9,
         {"cannot load", "good1.wav"}},
        {"DLL that is no COM server",
         [](const Files& f) {
             return Mix(f.good0, f.good1, f.output, {"--dll", Utf8(ToneGeneratorPath())});
         },
         9,
         {"exports no DllGetClassObject"}},
    };
    for (const ErrorCase& c : cases) {
        const MixRun run;
        Files files;
        MakeFiles(run, files);
        const Bytes inputs[2] = {ReadWholeFile(files.good0), ReadWholeFile(files.good1)};
        std::vector<std::string> arguments = c.arguments(files);
        // Where a DLL matters at all, the real one (unless the case names another).
        if (std::find(arguments.begin(), arguments.end(), "--dll") == arguments.end()) {
            arguments.insert(arguments.begin(), {"--dll", dll});
        }
        const std::vector<std::string> before = FolderEntries(run.Folder().Folder());
        const ToolResult result = RunTool(arguments);
        ASSERT_TRUE(result.finished) << c.what << ": " << DescribeUnfinished(result);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err.rfind("tarnexmix: ", 0), 0u) << c.what << ": " << result.err;
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(result.err.find(part), std::string::npos)
                << c.what << ": '" << part << "' not in " << result.err;
        }
        // Nothing written, nothing left behind, the old output untouched.
        EXPECT_EQ(FolderEntries(run.Folder().Folder()), before) << c.what;
        EXPECT_EQ(ReadWholeFile(files.output), (Bytes{'o', 'l', 'd'})) << c.what;
        EXPECT_EQ(ReadWholeFile(files.readOnly), (Bytes{'o', 'l', 'd'})) << c.what;
        EXPECT_EQ(ReadWholeFile(files.good0), inputs[0]) << c.what;
        EXPECT_EQ(ReadWholeFile(files.good1), inputs[1]) << c.what;
    }
}

TEST(CliErrorTest, HelpListsTheOptionsDurationModesAndExitCodes)
{
    const ToolResult result = RunTool({"--help"});
    EXPECT_EQ(result.exitCode, 0u);
    for (const char* part :
         {"--gain0 G", "--offset1 S", "--duration MODE", "--dll PATH", "--quiet", "any length",
          "  9  the mixer (tarnexmixer.dll) is not available", " 10  the filter graph failed"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
    }
}

} // namespace
