// tarnexmix.exe with the real mixer: the output is complete and exact, value for value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "ExactMix.h"
#include "MixFiles.h"
#include "MixRun.h"

namespace {

constexpr std::uint32_t Rate = 44100;

// Rounds to the nearest frame: 3.3 s at 44100 Hz is 145530 frames even if the floating-point
// product falls just below it. Adding 0.5 before the cut works only for values that are not
// negative, so offsets are converted elsewhere.
std::uint64_t Seconds(double seconds, std::uint32_t rate = Rate)
{
    return static_cast<std::uint64_t>(seconds * rate + 0.5);
}

// The options of a case, for its messages.
std::string Joined(const std::vector<std::string>& options)
{
    std::string joined;
    for (const std::string& option : options) {
        joined += option + " ";
    }
    return joined;
}

// No duration is given, so the output has exactly as many frames as input 0, whatever the length
// of input 1. With input 0 empty the result is a valid file without frames.
TEST(CliMixTest, DefaultGainsGiveTheExactMixOfEveryFrameOfInputZero)
{
    struct Case {
        const char* what;
        std::uint64_t frames0;
        std::uint64_t frames1;
    };
    const Case cases[] = {
        {"equal lengths, a partial last second", Seconds(3.3), Seconds(3.3)},
        {"input 1 shorter: continued in silence", Seconds(3.3), Seconds(1.7)},
        {"input 1 longer: cut", Seconds(2.2), Seconds(4.9)},
        {"less than a buffer", 1000, Seconds(2)},
        {"one frame", 1, Seconds(1)},
        {"input 0 empty", 0, Seconds(1)},
        {"input 1 empty", Seconds(1.5), 0},
    };
    // Every signal gets a seed of its own. Two inputs with equal noise would hide a mix that swaps
    // them or reads one of them twice.
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        const PcmSignal input0 = NoiseSignal(2, Rate, c.frames0, seed++);
        const PcmSignal input1 = NoiseSignal(2, Rate, c.frames1, seed++);
        const MixRun run;
        // The empty option list leaves the gains to the tool; the two 0.5 state what its defaults
        // must be.
        ExpectMix(run, input0, input1, {}, ExpectedMix(input0, input1, 0.5, 0.5, 0, 0), c.what);
    }
}

TEST(CliMixTest, TheSummaryNamesLengthLevelAndOutputAndNothingElseIsPrinted)
{
    const MixRun run;
    // 1.25 s x 44100 is 55125 frames, the numbers expected in the summary line below.
    const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(1.25), 11);
    const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(1), 12);
    const std::string output = run.PathOf("summary.wav");
    const ToolResult result =
        run.Mix(run.Write("a.wav", input0), run.Write("b.wav", input1), output);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    // Standard error is no terminal here: no progress bar, and no warning for clean files.
    EXPECT_EQ(result.err, "");
    // Compared in parts, because the peak and the speed are measured values that the test does not
    // predict. The last part ends in a newline, which ties the output path to the end of the line.
    for (const std::string& part :
         {std::string("Mixed 1.250 s (55125 frames, 44100 Hz, 2 channels)"), std::string("peak "),
          std::string(" dBFS"), std::string("values clipped"), std::string("real time"),
          ": " + output + "\n"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part << " in " << result.out;
    }
    // The first newline is also the last character, so there is exactly one line.
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line: " << result.out;

    // Uses the inputs already written but a new output name, so that the file found at the end can
    // only come from this run.
    const ToolResult quiet =
        run.Mix(run.PathOf("a.wav"), run.PathOf("b.wav"), run.PathOf("quiet.wav"), {"--quiet"});
    EXPECT_EQ(quiet.exitCode, 0u);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(FileExists(run.PathOf("quiet.wav")));
}

// The values the mix cuts at full scale (the model's count), input k's value t lying at output
// value t + shift k, over `values` output values.
std::uint64_t CutValues(const PcmSignal& input0, const PcmSignal& input1, double gain0,
                        double gain1, std::int64_t shift0Frames, std::int64_t shift1Frames,
                        std::size_t values)
{
    const PcmSignal* const inputs[2] = {&input0, &input1};
    const std::int64_t shifts[2] = {shift0Frames * input0.channels, shift1Frames * input0.channels};
    std::vector<std::int16_t> aligned[2];
    for (int k = 0; k < 2; ++k) {
        aligned[k].resize(values);
        for (std::size_t t = 0; t < values; ++t) {
            const std::int64_t source = static_cast<std::int64_t>(t) - shifts[k];
            const bool inside =
                source >= 0 && source < static_cast<std::int64_t>(inputs[k]->values.size());
            aligned[k][t] = inside ? inputs[k]->values[static_cast<std::size_t>(source)] : 0;
        }
    }
    std::vector<std::int16_t> mixed(values);
    return MixExpected(aligned[0].data(), aligned[1].data(), mixed.data(), values, gain0, gain1);
}

// The summary counts the values that the mix cut: a value that is exactly at full scale was not.
TEST(CliMixTest, TheSummaryCountsOnlyTheValuesThatWereCut)
{
    // Noise, with full scale both ways in every tenth value.
    PcmSignal loud = NoiseSignal(2, Rate, Seconds(2.5), 170);
    for (std::size_t i = 0; i < loud.values.size(); i += 10) {
        loud.values[i] = i % 20 == 0 ? 32767 : -32768;
    }
    const PcmSignal noise = NoiseSignal(2, Rate, Seconds(1.5), 171);
    struct Case {
        const char* what;
        const PcmSignal& input0;
        const PcmSignal& input1;
        double gain0, gain1;
        std::int64_t shift1; // frames
    };
    const Case cases[] = {
        {"full scale at gain 1 alone", loud, noise, 1, 0, 0},
        {"full scale at gain 1 beside silence", loud, noise, 1, 1, 132300}, // 3 s
        {"full scale halved twice", loud, loud, 0.5, 0.5, 0},
        {"both at gain 1", loud, noise, 1, 1, 0},
        {"gains 0.8 and 0.7, input 1 delayed", noise, loud, 0.8, 0.7, 22050}, // 0.5 s
        {"gains 1 and 0.5, input 1 skipped", loud, loud, 1, 0.5, -44100},     // 1 s
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = {"--gain0", std::to_string(c.gain0), "--gain1",
                                            std::to_string(c.gain1)};
        if (c.shift1 != 0) {
            options.insert(options.end(), {"--offset1", std::to_string(c.shift1 / double(Rate))});
        }
        const MixRun run;
        const ToolResult result =
            run.Mix(run.Write("in0.wav", c.input0), run.Write("in1.wav", c.input1),
                    run.PathOf("out.wav"), options);
        ASSERT_EQ(result.exitCode, 0u) << c.what << "\n" << result.err;
        const std::uint64_t expected =
            CutValues(c.input0, c.input1, c.gain0, c.gain1, 0, c.shift1, c.input0.values.size());
        std::smatch match;
        ASSERT_TRUE(std::regex_search(result.out, match, std::regex("(\\d+) values? clipped")))
            << c.what << ": " << result.out;
        EXPECT_EQ(match[1].str(), std::to_string(expected)) << c.what << ": " << result.out;
        PcmSignal mixed;
        ASSERT_TRUE(ReadWav(run.PathOf("out.wav"), mixed)) << c.what;
        EXPECT_EQ(FirstDifference(mixed.values,
                                  ExpectedMix(c.input0, c.input1, c.gain0, c.gain1, 0, c.shift1)),
                  -1)
            << c.what;
    }
}

TEST(CliMixTest, GainsAndOffsetsGiveTheWeightedShiftedMix)
{
    // The options go to the tool, the other fields to ExpectedMix. A gain that the options do not
    // set must be 0.5 here, the default.
    struct Case {
        std::vector<std::string> options;
        double gain0;
        double gain1;
        std::int64_t shift0; // frames: a delay, or a skip when negative
        std::int64_t shift1;
    };
    // Shifts are written out in frames, so the test does not share the tool's rounding: 1.5 s is
    // 66150 frames, -1.01 s is -44541, and 0.00001 s is 0.441 of a frame and becomes 0. Input 0
    // has 176400 frames, so skipping 171990 leaves 4410 of them, while a delay of 220500 pushes it
    // past the end of the output. With both gains at 1 a sum can reach 65534, twice what 16 bits
    // hold.
    const Case cases[] = {
        {{"--gain0", "1", "--gain1", "1"}, 1.0, 1.0, 0, 0}, // clipping both ways
        {{"--gain0=0.25", "--gain1=0.8"}, 0.25, 0.8, 0, 0},
        {{"--gain0", "0"}, 0.0, 0.5, 0, 0},
        {{"--offset0", "1.5"}, 0.5, 0.5, 66150, 0},
        {{"--offset1", "0.25", "--gain1", "0.9"}, 0.5, 0.9, 0, 11025},
        {{"--offset0", "-1.2"}, 0.5, 0.5, -52920, 0},
        {{"--offset1", "-2"}, 0.5, 0.5, 0, -88200},
        {{"--offset0", "0.5", "--offset1", "-0.75"}, 0.5, 0.5, 22050, -33075},
        {{"--offset0", "-0.5", "--offset1", "-1.01"}, 0.5, 0.5, -22050, -44541},
        {{"--offset0", "1", "--offset1", "2.5"}, 0.5, 0.5, 44100, 110250},
        {{"--offset1", "0.00001"}, 0.5, 0.5, 0, 0},    // less than half a frame
        {{"--offset0", "-3.9"}, 0.5, 0.5, -171990, 0}, // nearly all of input 0 skipped
        {{"--offset0", "5"}, 0.5, 0.5, 220500, 0},     // past the output: input 0 silent
        {{"--offset1", "-10"}, 0.5, 0.5, 0, -441000},  // past input 1's end
    };
    std::uint32_t seed = 20;
    for (const Case& c : cases) {
        const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(4), seed++);
        const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(3.5), seed++);
        const std::string what = Joined(c.options);
        const MixRun run;
        // The duration is left at its default, so the length stays at input 0's 176400 frames in
        // every case, however far either input is shifted.
        ExpectMix(run, input0, input1, c.options,
                  ExpectedMix(input0, input1, c.gain0, c.gain1, c.shift0, c.shift1), what);
    }
}

TEST(CliMixTest, EachDurationModeGivesItsLengthExactlyTailIncluded)
{
    // The mode appears twice, in the options for the tool and in duration for ExpectedMix, and the
    // two must agree. Input 0 has 110253 frames and input 1 77175. With input 1 delayed by 57330,
    // longest gives 57330 + 77175 = 134505 and shortest 110253. With 88200 frames of input 0
    // skipped, 22053 remain, so longest gives 77175 and shortest 22053. In first mode a delay does
    // not lengthen the output: the end of input 0 is cut off.
    struct Case {
        std::vector<std::string> options;
        std::int64_t shift0;
        std::int64_t shift1;
        const char* duration;
    };
    // Input 0 is 2.5 s, input 1 1.75 s; stereo 44100 Hz.
    const Case cases[] = {
        {{"--duration", "first"}, 0, 0, "first"},
        {{"--duration", "longest"}, 0, 0, "longest"},
        {{"--duration", "shortest"}, 0, 0, "shortest"},
        {{"--duration", "longest", "--offset1", "1.3"}, 0, 57330, "longest"},
        {{"--duration", "shortest", "--offset1", "1.3"}, 0, 57330, "shortest"},
        {{"--duration", "longest", "--offset0", "-2"}, -88200, 0, "longest"},
        {{"--duration", "shortest", "--offset0", "-2"}, -88200, 0, "shortest"},
        {{"--duration", "longest", "--offset0", "0.5", "--offset1", "-0.25"},
         22050,
         -11025,
         "longest"},
        {{"--duration", "shortest", "--offset1", "-5"}, 0, -220500, "shortest"}, // empty
        {{"--duration", "longest", "--offset0", "-9", "--offset1", "-9"},
         -396900,
         -396900,
         "longest"}, // both skipped away: empty
        {{"--duration", "first", "--offset0", "1"}, 44100, 0, "first"},
    };
    std::uint32_t seed = 40;
    for (const Case& c : cases) {
        // The 3 extra frames keep the length off the round 110250, so an output rounded to a
        // convenient time or block size would differ.
        const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(2.5) + 3, seed++);
        const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(1.75), seed++);
        const std::string what = Joined(c.options);
        const MixRun run;
        ExpectMix(run, input0, input1, c.options,
                  ExpectedMix(input0, input1, 0.5, 0.5, c.shift0, c.shift1, c.duration), what);
    }
}

// The output's length as ffmpeg's amix gives it for the same inputs, each delayed (adelay) or
// trimmed at its start (atrim) as the offset says: first is the first input's length so
// delayed or trimmed, longest and shortest the longest and shortest of both. Input 0 is 2 s,
// input 1 1.5 s, stereo 44100 Hz.
TEST(CliMixTest, EachDurationModeGivesTheLengthAmixGivesForTheSameDelaysAndTrims)
{
    struct Case {
        double offset0, offset1;
        std::uint64_t first, longest, shortest; // frames
    };
    const Case cases[] = {
        {0, 0, 88200, 88200, 66150},
        {1.5, 0, 154350, 154350, 66150},     // input 0 delayed
        {-0.7, 0, 57330, 66150, 57330},      // input 0 trimmed
        {0, 1, 88200, 110250, 88200},        // input 1 delayed
        {0, -1, 88200, 88200, 22050},        // input 1 trimmed
        {0.5, -0.25, 110250, 110250, 55125}, // input 0 delayed, input 1 trimmed
        {-1, 1, 44100, 110250, 44100},       // input 0 trimmed, input 1 delayed
        {-0.7, -0.7, 57330, 57330, 35280},   // both trimmed
        {-3, 0, 0, 66150, 0},                // input 0 trimmed away
        {1, -2, 132300, 132300, 0},          // input 1 trimmed away
    };
    std::uint32_t seed = 140;
    for (const Case& c : cases) {
        const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(2), seed++);
        const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(1.5), seed++);
        const struct {
            const char* mode;
            std::uint64_t frames;
        } modes[] = {{"first", c.first}, {"longest", c.longest}, {"shortest", c.shortest}};
        for (const auto& mode : modes) {
            const std::vector<std::string> options = {"--offset0",  std::to_string(c.offset0),
                                                      "--offset1",  std::to_string(c.offset1),
                                                      "--duration", mode.mode};
            const std::string what = Joined(options);
            const MixRun run;
            const std::vector<std::int16_t> expected =
                ExpectedMix(input0, input1, 0.5, 0.5, std::llround(c.offset0 * Rate),
                            std::llround(c.offset1 * Rate), mode.mode);
            ASSERT_EQ(expected.size(), mode.frames * 2) << what << ": the model's length";
            ExpectMix(run, input0, input1, options, expected, what);
        }
    }
    // Without --duration: first.
    const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(2), 160);
    const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(1.5), 161);
    const MixRun run;
    ExpectMix(run, input0, input1, {"--offset0", "1.5"},
              ExpectedMix(input0, input1, 0.5, 0.5, 66150, 0, "first"), "--offset0 1.5");
}

// Delays and skips far past what the mixer's rings hold (32 s) or its pacing threshold (16 s),
// on either input: exact, and not paced in real time.
TEST(CliMixTest, LongDelaysAndSkipsOnEitherInputAreExactAndFast)
{
    // Offsets in seconds, each a whole number, so that the conversion to frames below is exact.
    struct Case {
        double offset0;
        double offset1;
        const char* duration;
    };
    // A low rate keeps long outputs small: 650 s of mono are 5,200,001 frames with the odd last
    // one, about 10 MB.
    constexpr std::uint32_t rate = 8000;
    // The values lie on both sides of the limits named above, on each input in turn. Some leave
    // one input silent throughout: a skip of 45 or 600 s is longer than input 1's 42 s, and for
    // {600, -30} in shortest mode the output ends with the remaining 12 s of input 1, long before
    // input 0 begins.
    const Case cases[] = {
        {29, 0, "first"},       {30, 0, "first"},     {45, 0, "first"},    {0, 29, "first"},
        {0, 30, "first"},       {0, 45, "first"},     {600, 0, "longest"}, {0, 600, "longest"},
        {45, 30, "shortest"},   {-29, -45, "first"},  {-30, 0, "longest"}, {0, -600, "longest"},
        {600, -30, "shortest"}, {-45, 29, "longest"},
    };
    std::uint32_t seed = 60;
    for (const Case& c : cases) {
        // Mono and an odd number of frames: the last frame of either input is mixed too.
        const PcmSignal input0 = NoiseSignal(1, rate, Seconds(50, rate) + 1, seed++);
        const PcmSignal input1 = NoiseSignal(1, rate, Seconds(42, rate), seed++);
        // llround handles negative offsets too, which Seconds could not, as its result is
        // unsigned: -30 s becomes -240000 frames.
        const auto frames = [](double seconds) {
            return static_cast<std::int64_t>(std::llround(seconds * rate));
        };
        // to_string writes six decimals, so the tool gets "-29.000000" as a separate argument and
        // has to read it as the option's value in spite of its leading minus.
        const std::vector<std::string> options = {"--offset0",  std::to_string(c.offset0),
                                                  "--offset1",  std::to_string(c.offset1),
                                                  "--duration", c.duration};
        const std::string what = Joined(options);
        const MixRun run;
        // Covers all of ExpectMix, not just the tool, which makes the limit below stricter rather
        // than looser.
        const ULONGLONG start = GetTickCount64();
        ExpectMix(
            run, input0, input1, options,
            ExpectedMix(input0, input1, 0.5, 0.5, frames(c.offset0), frames(c.offset1), c.duration),
            what);
        // Up to 650 s of output: paced in real time it would take minutes.
        EXPECT_LT(GetTickCount64() - start, 60000u) << what;
    }
}

// Each pair of inputs is mixed three times: as it is, with one input delayed and the other
// skipped, and in longest mode with a late second input.
TEST(CliMixTest, EveryChannelCountAndRateMixesExactly)
{
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
    };
    // Mono (its odd last values included), many channels, and rates that admit no buffer of an
    // exact number of 100 ns units.
    const Case cases[] = {{1, 8000}, {1, 22050}, {2, 48000}, {6, 48000},
                          {2, 8001}, {3, 11025}, {1, 7919},  {1, 3}};
    std::uint32_t seed = 80;
    for (const Case& c : cases) {
        // Offsets are rounded to whole frames.
        const std::int64_t skip = std::llround(0.5 * c.rate);
        const std::int64_t delay = std::llround(0.25 * c.rate);
        // The odd extra frames keep the lengths off whole seconds. At 3 Hz the inputs have just 16
        // and 9 frames.
        const PcmSignal input0 = NoiseSignal(c.channels, c.rate, c.rate * 3 + 7, seed++);
        const PcmSignal input1 = NoiseSignal(c.channels, c.rate, c.rate * 2 + 3, seed++);
        const MixRun run;
        const std::string what = std::to_string(c.channels) + " x " + std::to_string(c.rate);
        ExpectMix(run, input0, input1, {}, ExpectedMix(input0, input1, 0.5, 0.5, 0, 0), what);
        const MixRun shifted;
        ExpectMix(shifted, input0, input1, {"--offset0", "0.25", "--offset1", "-0.5"},
                  ExpectedMix(input0, input1, 0.5, 0.5, delay, -skip), what + " shifted");
        // The longer input, its delay included, to its last frame.
        const MixRun longest;
        // At 8000 Hz input 1 ends last: 10000 + 16003 = 26003 frames against 24007. At 3 Hz input
        // 0 is still the longer one, 16 frames against 4 + 9 = 13.
        ExpectMix(longest, input0, input1, {"--offset1", "1.25", "--duration", "longest"},
                  ExpectedMix(input0, input1, 0.5, 0.5, 0, std::llround(1.25 * c.rate), "longest"),
                  what + " longest");
    }
}

TEST(CliMixTest, FilesWithOtherChunksOddSizesAndTheExtensibleFormatAreMixed)
{
    struct Case {
        const char* what;
        WavLayout layout0;
        WavLayout layout1;
    };
    // Within a case both inputs hold stereo at one rate, so the arrangement of the chunks must
    // make no difference to the result. The last case also pairs two kinds of format chunk, which
    // must count as the same format.
    const Case cases[] = {
        {"extra and odd-sized chunks", WavLayout::ExtraChunks, WavLayout::ExtraChunks},
        {"data before format", WavLayout::DataBeforeFormat, WavLayout::Plain},
        {"extensible", WavLayout::Extensible, WavLayout::Extensible},
        {"extensible and plain", WavLayout::Plain, WavLayout::Extensible},
    };
    std::uint32_t seed = 100;
    for (const Case& c : cases) {
        const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(1.6), seed++);
        const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(1.2) + 1, seed++);
        const MixRun run;
        const std::string output = run.PathOf("out.wav");
        const ToolResult result = run.Mix(run.Write("in0.wav", input0, c.layout0),
                                          run.Write("in1.wav", input1, c.layout1), output);
        ASSERT_EQ(result.exitCode, 0u) << c.what << "\n" << result.err;
        PcmSignal mixed;
        ASSERT_TRUE(ReadWav(output, mixed)) << c.what;
        EXPECT_EQ(FirstDifference(mixed.values, ExpectedMix(input0, input1, 0.5, 0.5, 0, 0)), -1)
            << c.what;
        // The output is plain PCM: RIFF, a 16-byte fmt chunk with tag 1, data.
        const Bytes bytes = ReadWholeFile(output);
        // 44 bytes are the 12 of the RIFF header, 8 + 16 of the format chunk and 8 of the data
        // header. Fatal, because the reads below would run past the end of a shorter file.
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
        // WAV numbers are little-endian, so this is the low byte of the chunk size, and byte 20
        // the low byte of the format tag.
        EXPECT_EQ(bytes[16], 16);
        EXPECT_EQ(bytes[20], 1);
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        // Two bytes for each value and nothing after them: no trailing chunk is written, not even
        // when the inputs had some.
        EXPECT_EQ(bytes.size(), 44u + mixed.values.size() * 2);
    }
}

TEST(CliMixTest, AnExistingOutputIsReplacedByTheCompleteMix)
{
    const MixRun run;
    const PcmSignal input0 = NoiseSignal(2, Rate, Seconds(1.1), 120);
    const PcmSignal input1 = NoiseSignal(2, Rate, Seconds(0.9), 121);
    const std::string output = run.Folder().WriteFile("out.wav", Bytes{'o', 'l', 'd'});
    ExpectMix(run, input0, input1, {}, ExpectedMix(input0, input1, 0.5, 0.5, 0, 0), "replace");
    EXPECT_EQ(FolderEntries(run.Folder().Folder()),
              (std::vector<std::string>{"in0.wav", "in1.wav", "out.wav"}));

    // Never one of the inputs, which would be lost: refused, and the input is kept.
    const ToolResult inPlace =
        run.Mix(run.PathOf("in0.wav"), run.PathOf("in1.wav"), run.PathOf("in0.wav"));
    ASSERT_EQ(inPlace.exitCode, 7u) << inPlace.err;
    PcmSignal kept;
    ASSERT_TRUE(ReadWav(run.PathOf("in0.wav"), kept));
    EXPECT_EQ(kept.values, input0.values);
}

} // namespace
