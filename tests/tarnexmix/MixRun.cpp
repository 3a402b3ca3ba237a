/*
 * Writes signals as WAV files into the run's temporary folder, runs tarnexmix on them and compares
 * what it wrote with a mix worked out beforehand. ExpectMix drives the rest: Write gives the input
 * paths, Mix builds the command line and hands it to RunTool, and ReadWav loads the result. The
 * comparison goes from coarse to fine: process end, exit code, format, length, then values.
 */
#include "MixRun.h"

#include <gtest/gtest.h>

std::string MixRun::Write(const std::string& name, const PcmSignal& signal, WavLayout layout) const
{
    return folder.WriteFile(name, WavBytes(signal, layout));
}

ToolResult MixRun::Mix(const std::string& input0, const std::string& input1,
                       const std::string& output, const std::vector<std::string>& options,
                       const std::vector<std::wstring>& environment) const
{
    std::vector<std::string> arguments = {"--dll", Utf8(BesideDllPath())};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {input0, input1, "-o", output});
    return RunTool(arguments, environment);
}

void ExpectMix(const MixRun& run, const PcmSignal& input0, const PcmSignal& input1,
               const std::vector<std::string>& options, const std::vector<std::int16_t>& expected,
               const std::string& what)
{
    const std::string output = run.PathOf("out.wav");
    const ToolResult result =
        run.Mix(run.Write("in0.wav", input0), run.Write("in1.wav", input1), output, options);
    // A failed ASSERT leaves only this function, so the calling test goes on after it.
    ASSERT_TRUE(result.finished) << what << ": " << DescribeUnfinished(result);
    ASSERT_EQ(result.exitCode, 0u) << what << "\n" << result.err;
    PcmSignal mixed;
    ASSERT_TRUE(ReadWav(output, mixed)) << what;
    EXPECT_EQ(mixed.channels, input0.channels) << what;
    EXPECT_EQ(mixed.rate, input0.rate) << what;
    const std::size_t frames = expected.size() / input0.channels;
    ASSERT_EQ(mixed.Frames(), frames) << what;
    // The index counts single values, so it is divided by the channels to name a frame: index 7 in
    // stereo is frame 3.
    const long long difference = FirstDifference(mixed.values, expected);
    EXPECT_EQ(difference, -1) << what << ": first wrong value at frame "
                              << difference / static_cast<long long>(input0.channels) << " of "
                              << frames;
}
