// Where tarnexmix.exe finds the mixer: its registration, the DLL beside it, --dll. These tests
// change or depend on the registration in the build's Wine prefix, so they never run at the same
// time as the others that do (RESOURCE_LOCK registry_<build>).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MixFiles.h"
#include "MixRun.h"
#include "UniqueResource.h"

namespace {

const wchar_t* const classKey = L"CLSID\\{5B0C7A31-2E44-4F9D-9A61-3C7E0D2B8F14}";

// Whether HKEY_CLASSES_ROOT has this key.
bool KeyExists(const wchar_t* name)
{
    RegistryKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

bool ClassRegistered()
{
    return KeyExists(classKey);
}

DWORD Regsvr32(const std::vector<std::string>& arguments)
{
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return static_cast<DWORD>(-1);
    }
    const ToolResult result =
        RunProgram(std::wstring(system) + L"\\regsvr32.exe", arguments, std::wstring(), {}, 60000);
    return result.finished ? result.exitCode : static_cast<DWORD>(-1);
}

// The built DLL registered for the length of a scope; the registration (the filter mapper's
// entry and the key it may have made included) is removed again on every path.
class ScopedRegistration {
public:
    ScopedRegistration()
        : filterKeyExisted(KeyExists(L"Filter")), result(Regsvr32({"/s", Utf8(BuiltDllPath())}))
    {
    }
    ~ScopedRegistration()
    {
        Regsvr32({"/u", "/s", Utf8(BuiltDllPath())});
        if (!filterKeyExisted) {
            RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Filter"); // refused while anything is left in it
        }
    }
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;
    DWORD Result() const { return result; }

private:
    const bool filterKeyExisted;
    const DWORD result;
};

// A copy of tarnexmix.exe alone in a folder of the run's: no DLL beside it.
std::wstring LoneToolCopy(const MixRun& run)
{
    const std::filesystem::path folder = run.Folder().Folder() / "bin";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "tarnexmix.exe";
    std::filesystem::copy_file(std::filesystem::path(ToolPath()), copy);
    return copy.wstring();
}

TEST(CliMixerLocationTest, WithoutRegistrationOrADllBesideItTheToolSaysHowToGetTheMixer)
{
    ASSERT_FALSE(ClassRegistered()) << "the mixer is registered in the test prefix";
    const MixRun run;
    const std::wstring tool = LoneToolCopy(run);
    const std::string output = run.PathOf("out.wav");
    const ToolResult result =
        RunProgram(tool, {run.Write("a.wav", NoiseSignal(2, 44100, 5000, 1)),
                          run.Write("b.wav", NoiseSignal(2, 44100, 5000, 2)), "-o", output});
    ASSERT_TRUE(result.finished) << DescribeUnfinished(result);
    EXPECT_EQ(result.exitCode, 9u) << result.err;
    for (const char* part : {"not available", "not registered", "beside tarnexmix.exe",
                             "--dll PATH", "regsvr32 tarnexmixer.dll"}) {
        EXPECT_NE(result.err.find(part), std::string::npos) << part << " in " << result.err;
    }
    EXPECT_FALSE(FileExists(output));
}

TEST(CliMixerLocationTest, TheRegisteredMixerIsCreatedWithoutADllBesideTheTool)
{
    const ScopedRegistration registration;
    ASSERT_EQ(registration.Result(), 0u);
    ASSERT_TRUE(ClassRegistered());
    const MixRun run;
    const std::wstring tool = LoneToolCopy(run);
    const PcmSignal input0 = NoiseSignal(2, 44100, 70000, 3);
    const PcmSignal input1 = NoiseSignal(2, 44100, 50000, 4);
    const std::string output = run.PathOf("out.wav");
    const ToolResult result =
        RunProgram(tool, {run.Write("a.wav", input0), run.Write("b.wav", input1), "-o", output});
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    PcmSignal mixed;
    ASSERT_TRUE(ReadWav(output, mixed));
    EXPECT_EQ(FirstDifference(mixed.values, ExpectedMix(input0, input1, 0.5, 0.5, 0, 0)), -1);
}

TEST(CliMixerLocationTest, UnregisteredTheToolUsesTheDllBesideItOrTheOneNamed)
{
    ASSERT_FALSE(ClassRegistered()) << "the mixer is registered in the test prefix";
    const MixRun run;
    const PcmSignal input0 = NoiseSignal(1, 16000, 40000, 5);
    const PcmSignal input1 = NoiseSignal(1, 16000, 30000, 6);
    const std::string in0 = run.Write("a.wav", input0);
    const std::string in1 = run.Write("b.wav", input1);
    const std::vector<std::int16_t> expected = ExpectedMix(input0, input1, 0.5, 0.5, 0, 0);

    const ToolResult beside = RunTool({in0, in1, "-o", run.PathOf("beside.wav")});
    ASSERT_EQ(beside.exitCode, 0u) << beside.err;
    const ToolResult named = RunProgram(LoneToolCopy(run), {"--dll", Utf8(BuiltDllPath()), in0, in1,
                                                            "-o", run.PathOf("named.wav")});
    ASSERT_EQ(named.exitCode, 0u) << named.err;
    for (const char* name : {"beside.wav", "named.wav"}) {
        PcmSignal mixed;
        ASSERT_TRUE(ReadWav(run.PathOf(name), mixed)) << name;
        EXPECT_EQ(FirstDifference(mixed.values, expected), -1) << name;
    }
}

} // namespace
