// tarnexmix.exe with a mixer DLL that fails on purpose: the failures of the mixer and of the
// graph that the real mixer never shows, each with its exit code and message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MixFiles.h"
#include "MixRun.h"

namespace {

// Runs the same pair of good inputs against each fault, so the mixer alone can be the cause of the
// failure.
TEST(CliGraphFailureTest, AMixerThatFailsGivesItsExitCodeAndTheReason)
{
    struct Case {
        const wchar_t* fault;
        DWORD exitCode;
        std::vector<std::string> messageParts;
    };
    // Exit code 9 covers a mixer that cannot be created, 10 one that exists but fails while the
    // graph is set up. The hexadecimal values are standard COM and DirectShow results: 0x80040111
    // is "class not available" and 0x80004002 "no such interface".
    const Case cases[] = {
        {L"no-class", 9, {"does not provide the TARNEX mixer", "0x80040111"}},
        {L"no-object", 9, {"could not create the mixer", "0x8007000E", "E_OUTOFMEMORY"}},
        {L"refuse-input",
         10,
         {"the mixer refused INPUT0 on 'Mixer Input 0'", "0x8004022A", "VFW_E_TYPE_NOT_ACCEPTED"}},
        {L"no-control", 10, {"IMixerControl", "0x80004002"}},
    };
    for (const Case& c : cases) {
        const MixRun run;
        const std::string output = run.PathOf("out.wav");
        // Both inputs are written while the arguments are evaluated, so they exist before the tool
        // starts. The fault is handed over as a NAME=value setting, for example
        // TARNEX_BROKEN_MIXER=no-class.
        const ToolResult result = run.Mix(run.Write("a.wav", NoiseSignal(2, 44100, 60000, 1)),
                                          run.Write("b.wav", NoiseSignal(2, 44100, 60000, 2)),
                                          output, {"--dll", Utf8(BrokenMixerPath())},
                                          {std::wstring(L"TARNEX_BROKEN_MIXER=") + c.fault});
        const std::string what = Utf8(c.fault);
        ASSERT_TRUE(result.finished) << what << ": " << DescribeUnfinished(result);
        EXPECT_EQ(result.exitCode, c.exitCode) << what << ": " << result.err;
        for (const std::string& part : c.messageParts) {
            EXPECT_NE(result.err.find(part), std::string::npos)
                << what << ": '" << part << "' not in " << result.err;
        }
        EXPECT_FALSE(FileExists(output)) << what;
        // Checks the whole folder, since a partial output under a temporary name would escape the
        // check for out.wav.
        EXPECT_EQ(FolderEntries(run.Folder().Folder()),
                  (std::vector<std::string>{"a.wav", "b.wav"}))
            << what;
    }
}

// Each input is 441000 frames, 10 s at 44100 Hz. The mixer stalls before the first frame is
// written, which the 0 in the expected message shows.
TEST(CliGraphFailureTest, AGraphThatStopsMakingProgressEndsWithAGraphFailureInsteadOfHanging)
{
    const MixRun run;
    const std::string output = run.PathOf("out.wav");
    const DWORD start = GetTickCount();
    const ToolResult result =
        run.Mix(run.Write("a.wav", NoiseSignal(2, 44100, 441000, 3)),
                run.Write("b.wav", NoiseSignal(2, 44100, 441000, 4)), output,
                {"--dll", Utf8(BrokenMixerPath())}, {L"TARNEX_BROKEN_MIXER=stall"});
    // Unsigned subtraction stays right even if the tick count wraps to 0 in between. The time
    // includes writing the two inputs.
    const DWORD elapsed = GetTickCount() - start;
    ASSERT_TRUE(result.finished) << DescribeUnfinished(result);
    EXPECT_EQ(result.exitCode, 10u) << result.err;
    EXPECT_NE(result.err.find("made no progress for 10 seconds (0 of 441000 frames written)"),
              std::string::npos)
        << result.err;
    // The tool waits 10 s without progress. One second less allows for coarse clocks and still
    // rules out an early exit; the loose upper bound allows for a slow machine and still tells an
    // orderly end from a hang.
    EXPECT_GE(elapsed, 9000u);
    EXPECT_LT(elapsed, 60000u);
    EXPECT_FALSE(FileExists(output));
}

} // namespace
