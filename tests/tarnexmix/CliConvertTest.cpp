// tarnexmix.exe converting its inputs: every encoding, plain and WAVE_FORMAT_EXTENSIBLE, to the
// values the models give; other rates to exact lengths; channel layouts by their coefficients;
// clipping counted in the summary; the same bytes on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ConversionModel.h"
#include "MixFiles.h"
#include "MixRun.h"
#include "SineFit.h"

namespace {

// Each test whose INPUT1 needs no rate conversion runs at this rate, so any difference there comes
// from the encoding, the channel mapping or the dither.
constexpr std::uint32_t kRate = 8000;
// Two channels make 6002 values, enough for G711 to run through all its 256 codes more than 20
// times.
constexpr std::size_t kFrames = 3001;

// Values of INPUT1 in its encoding, and what each becomes in 16 bits without dither.
struct Encoded {
    // The body of the data chunk, channels interleaved.
    Bytes data;
    // One entry for each value, not for each byte: at 24 bits, 3 bytes of data stand against one
    // entry here.
    std::vector<std::int16_t> expected;
};

// One row of the encodings table. The tag is 1 for PCM, 3 for float, 6 for A-law and 7 for mu-law,
// also when the extensible form wraps it. Tests that build their data themselves leave make null
// and use the row only for WriteEncoded, which never calls it.
struct EncodingCase {
    const char* name;
    std::uint16_t tag;
    std::uint16_t containerBytes;
    std::uint16_t validBits;
    bool extensible;
    std::function<Encoded(std::size_t count)> make;
};

// Pseudo-random integers over the whole range of the container, the same on every call because the
// seed is fixed. Valid bits are the upper ones, as WAVE_FORMAT_EXTENSIBLE has them, and the rest
// are zero.
Encoded Integers(std::size_t count, int containerBytes, int validBits)
{
    const int bits = 8 * containerBytes;
    // The distance between neighbouring values: 20 valid bits in 24 give 1 << 4 = 16, a full
    // container gives 1.
    const std::int64_t unit = std::int64_t{1} << (bits - validBits);
    Encoded encoded;
    std::vector<std::int64_t> values;
    std::uint64_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so the sequence does not depend on
        // the platform.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
        // The upper bits of the state give 0 to 2^bits - 1, and subtracting half the range makes
        // them signed: at 8 bits 0 to 255 becomes -128 to 127.
        std::int64_t value = static_cast<std::int64_t>(state >> (64 - bits)) - (top + 1);
        // Rounds down to a multiple of unit. The remainder of a negative value is negative in C++,
        // hence the second step: -5 with unit 16 gives -5, then 11, and the value becomes -16. The
        // lowest value is itself a multiple, so nothing leaves the range.
        value -= ((value % unit) + unit) % unit; // only the valid bits
        values.push_back(value);
        // Eight bits widen without rounding: -128 becomes -32768 and 127 becomes 32512. Wider
        // values go through the model's rounding.
        encoded.expected.push_back(bits == 8 ? static_cast<std::int16_t>(value * 256)
                                             : ModelRoundTo16(value, bits));
    }
    encoded.data = IntegerBytes(values, containerBytes);
    return encoded;
}

// A sine whose frequency rises with i, plus a small term that varies the fractions to be rounded.
// The file holds either floats or doubles, as single says, though both lists are filled.
Encoded Floats(std::size_t count, bool single)
{
    Encoded encoded;
    std::vector<float> floats;
    std::vector<double> doubles;
    for (std::size_t i = 0; i < count; ++i) {
        // The size stays below 0.999 + 0.000006, about 32735 in 16-bit steps, so no value clips
        // and the summary has to report 0.
        const double value = std::sin(0.001 * static_cast<double>(i * i)) * 0.999 +
                             static_cast<double>(i % 7) / 1e6;
        floats.push_back(static_cast<float>(value));
        doubles.push_back(value);
        // For single precision the model starts from the float that is in the file. Starting from
        // the double could round the other way when a value lies close to a half.
        encoded.expected.push_back(
            ModelRoundDouble((single ? static_cast<double>(floats.back()) : value) * 32768.0));
    }
    encoded.data = single ? FloatBytes(floats) : DoubleBytes(doubles);
    return encoded;
}

Encoded G711(std::size_t count, bool aLaw)
{
    Encoded encoded;
    for (std::size_t i = 0; i < count; ++i) {
        // As 7 and 256 have no common factor, any 256 values in a row hold each code exactly once.
        const auto code = static_cast<std::uint8_t>(i * 7 % 256);
        encoded.data.push_back(code);
        encoded.expected.push_back(aLaw ? ModelALaw(code) : ModelMuLaw(code));
    }
    return encoded;
}

// Writes a WAV file with the row's format and the given data. The plain format has no field for a
// channel mask, so mask counts only for extensible rows.
std::string WriteEncoded(const MixRun& run, const std::string& name, const EncodingCase& c,
                         const Bytes& data, std::uint16_t channels, std::uint32_t rate,
                         std::uint32_t mask)
{
    const Bytes format =
        c.extensible ? ExtensibleBody(c.tag, channels, rate, c.containerBytes, c.validBits, mask)
                     : FormatBody(c.tag, channels, rate, c.containerBytes, c.validBits);
    return run.Folder().WriteFile(name, RiffFile({{"fmt ", format}, {"data", data}}));
}

// INPUT1 alone (gain 1, INPUT0 at gain 0): the output is INPUT1 as converted.
ToolResult MixInput1Alone(const MixRun& run, const std::string& input1, std::uint16_t channels,
                          std::uint32_t rate, std::uint64_t frames,
                          const std::vector<std::string>& options, PcmSignal& output)
{
    // INPUT0 sets what the output takes by default: its rate, its channels and its length. Its
    // noise would show up in the output if gain 0 let anything through.
    const std::string input0 = run.Write("in0.wav", NoiseSignal(channels, rate, frames, 99));
    std::vector<std::string> all = {"--gain0", "0", "--gain1", "1"};
    all.insert(all.end(), options.begin(), options.end());
    const std::string out = run.PathOf("out.wav");
    const ToolResult result = run.Mix(input0, input1, out, all);
    // After a failure output stays as it was, so callers check the exit code before they look at
    // it.
    if (result.exitCode == 0) {
        EXPECT_TRUE(ReadWav(out, output));
    }
    return result;
}

TEST(CliConvertTest, EveryEncodingPlainOrExtensibleGivesTheModelsValues)
{
    const EncodingCase cases[] = {
        {"8-bit", 1, 1, 8, false, [](std::size_t n) { return Integers(n, 1, 8); }},
        {"8-bit, extensible", 1, 1, 8, true, [](std::size_t n) { return Integers(n, 1, 8); }},
        {"16-bit, extensible", 1, 2, 16, true, [](std::size_t n) { return Integers(n, 2, 16); }},
        {"24-bit", 1, 3, 24, false, [](std::size_t n) { return Integers(n, 3, 24); }},
        {"24-bit, extensible", 1, 3, 24, true, [](std::size_t n) { return Integers(n, 3, 24); }},
        {"20 bits in 24, extensible", 1, 3, 20, true,
         [](std::size_t n) { return Integers(n, 3, 20); }},
        {"32-bit", 1, 4, 32, false, [](std::size_t n) { return Integers(n, 4, 32); }},
        {"32-bit, extensible", 1, 4, 32, true, [](std::size_t n) { return Integers(n, 4, 32); }},
        {"24 bits in 32, extensible", 1, 4, 24, true,
         [](std::size_t n) { return Integers(n, 4, 24); }},
        {"float", 3, 4, 32, false, [](std::size_t n) { return Floats(n, true); }},
        {"float, extensible", 3, 4, 32, true, [](std::size_t n) { return Floats(n, true); }},
        {"double", 3, 8, 64, false, [](std::size_t n) { return Floats(n, false); }},
        {"double, extensible", 3, 8, 64, true, [](std::size_t n) { return Floats(n, false); }},
        {"A-law", 6, 1, 8, false, [](std::size_t n) { return G711(n, true); }},
        {"A-law, extensible", 6, 1, 8, true, [](std::size_t n) { return G711(n, true); }},
        {"mu-law", 7, 1, 8, false, [](std::size_t n) { return G711(n, false); }},
        {"mu-law, extensible", 7, 1, 8, true, [](std::size_t n) { return G711(n, false); }},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MixRun run;
        // Two channels of kFrames each: make counts values, not frames.
        const Encoded encoded = c.make(2 * kFrames);
        const std::string input1 = WriteEncoded(run, "in1.wav", c, encoded.data, 2, kRate, 3);
        PcmSignal output;
        const ToolResult result =
            MixInput1Alone(run, input1, 2, kRate, kFrames, {"--dither", "none"}, output);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        EXPECT_EQ(output.rate, kRate);
        EXPECT_EQ(output.channels, 2);
        EXPECT_EQ(FirstDifference(output.values, encoded.expected), -1);
        // 16-bit PCM of the output's format is read as it is: nothing is converted.
        const bool converted = !(c.tag == 1 && c.containerBytes == 2);
        EXPECT_EQ(result.out.find("0 clipped in conversion") != std::string::npos, converted)
            << result.out;
    }
}

TEST(CliConvertTest, DitherIsTheDefaultTheSameOnEveryRunAndWithinItsBound)
{
    const EncodingCase c{"24-bit", 1, 3, 24, false, nullptr};
    // The expected values are those without dither; the output is measured against them below.
    const Encoded encoded = Integers(2 * kFrames, 3, 24);
    std::vector<std::int16_t> first;
    for (int run = 0; run < 2; ++run) {
        const MixRun mix;
        const std::string input1 = WriteEncoded(mix, "in1.wav", c, encoded.data, 2, kRate, 0);
        PcmSignal output;
        // No --dither is given, so this runs the default.
        ASSERT_EQ(MixInput1Alone(mix, input1, 2, kRate, kFrames, {}, output).exitCode, 0u);
        if (run == 0) {
            first = output.values;
        } else {
            EXPECT_EQ(output.values, first) << "the same bytes on every run";
        }
    }
    // Dithered: mostly not the rounded value, and never more than a step from it.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Both operands are promoted to int, so the difference cannot overflow 16 bits.
        const int error = first[i] - encoded.expected[i];
        EXPECT_LE(std::abs(error), 1) << i;
        differing += error != 0 ? 1 : 0;
    }
    // More than 600 of the 6002 values must differ. Without this, a mix that did not dither at all
    // would pass the bound above.
    EXPECT_GT(differing, first.size() / 10);
}

TEST(CliConvertTest, OtherRatesGiveExactLengthsAndTheToneInItsPlace)
{
    const MixRun run;
    constexpr std::uint32_t inputRate = 48000;
    // Just over 2 s, against 1.5 s of INPUT0: first and longest therefore give different lengths.
    constexpr std::uint64_t toneFrames = 96000 + 37;
    const std::vector<double> tone = SineValues(1000.0, inputRate, toneFrames, 2, 0.5);
    std::vector<std::int64_t> integers;
    for (const double value : tone) {
        // The factor is the largest 24-bit value, so nothing from -1 to 1 can overflow the 3
        // bytes.
        integers.push_back(std::llround(value * 8388607.0));
    }
    const EncodingCase c{"24-bit", 1, 3, 24, false, nullptr};
    const std::string input1 = WriteEncoded(run, "in1.wav", c, IntegerBytes(integers, 3), 2,
                                            inputRate, 0);
    const std::string input0 = run.Write("in0.wav", NoiseSignal(2, 44100, 66150, 5));
    const std::string out = run.PathOf("out.wav");
    // Options added to the gains, and the rate and exact frame count they must give.
    struct RateCase {
        std::vector<std::string> options;
        std::uint32_t rate;
        std::uint64_t frames;
    };
    // Lengths scale with the rate and are rounded to whole frames: INPUT0's 66150 at 44100 Hz
    // become 66150 x 48000 / 44100 = 72000, or half, 33075, at 22050 Hz. At 32000 Hz INPUT1's
    // 96037 x 2 / 3 = 64024.67 gives 64025.
    const RateCase cases[] = {
        {{}, 44100, 66150},                                      // INPUT0's length
        {{"--duration", "longest"}, 44100, 88234},               // 96037 x 0.91875 = 88234.0
        {{"--rate", "48000"}, 48000, 72000},                     // INPUT0 converted too
        {{"--rate", "32000", "--duration", "longest"}, 32000, 64025}, // 64024.67
        {{"--rate", "22050", "--channels", "1"}, 22050, 33075},
    };
    for (const RateCase& rc : cases) {
        std::vector<std::string> options = {"--gain0", "0", "--gain1", "1"};
        options.insert(options.end(), rc.options.begin(), rc.options.end());
        const ToolResult result = run.Mix(input0, input1, out, options);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        PcmSignal output;
        ASSERT_TRUE(ReadWav(out, output));
        EXPECT_EQ(output.rate, rc.rate);
        EXPECT_EQ(output.Frames(), rc.frames);
        // The tone, resampled, in its place: the phase at frame 0 is the input's.
        const double omega = 2.0 * std::acos(-1.0) * 1000.0 / rc.rate;
        // A tenth of a second is left out at the start, where the resampler has no earlier input
        // to work from. The fit also stops short of the 1.5 s that the shortest outputs last.
        const std::size_t margin = rc.rate / 10;
        const SineFit fit = FitSine(output.values.data(), output.channels, 0, omega, margin,
                                    rc.rate * 13 / 10);
        EXPECT_GT(fit.sinadDb, 75.0);
        // The remainder brings the phase difference into -pi to pi, so a full turn counts as none.
        // Divided by omega it is a shift in output frames: 0.05 frames at 44100 Hz is about 0.007
        // radians.
        EXPECT_LT(std::fabs(std::remainder(fit.Phase() - 0.3, 2.0 * std::acos(-1.0))) / omega,
                  0.05);
    }
}

TEST(CliConvertTest, AnOffsetOfAConvertedInputCutsTheSameConvertedStream)
{
    const MixRun run;
    const EncodingCase c{"24-bit", 1, 3, 24, false, nullptr};
    // At 44100 Hz these 100000 frames become 91875. That is enough to fill INPUT0's 80000 frames,
    // and the 57950 compared below even after 22050 are skipped.
    const Encoded encoded = Integers(2 * 100000, 3, 24);
    const std::string input1 = WriteEncoded(run, "in1.wav", c, encoded.data, 2, 48000, 0);
    const std::string input0 = run.Write("in0.wav", NoiseSignal(2, 44100, 80000, 7));
    PcmSignal whole;
    PcmSignal skipped;
    const std::vector<std::string> alone = {"--gain0", "0", "--gain1", "1"};
    ASSERT_EQ(run.Mix(input0, input1, run.PathOf("whole.wav"), alone).exitCode, 0u);
    std::vector<std::string> options = alone;
    options.insert(options.end(), {"--offset1", "-0.5"});
    ASSERT_EQ(run.Mix(input0, input1, run.PathOf("skipped.wav"), options).exitCode, 0u);
    ASSERT_TRUE(ReadWav(run.PathOf("whole.wav"), whole));
    ASSERT_TRUE(ReadWav(run.PathOf("skipped.wav"), skipped));
    // Both runs take INPUT0's length. The iterators below rely on it to stay inside skipped.
    ASSERT_EQ(skipped.Frames(), whole.Frames());
    // Half a second is 22050 output frames, or 24000 frames of INPUT1, with two values each.
    // Dither is on, so equality also demands that the skipped run gets the same dither at the same
    // place in the converted stream.
    const std::vector<std::int16_t> expected(whole.values.begin() + 2 * 22050, whole.values.end());
    const std::vector<std::int16_t> head(skipped.values.begin(),
                                         skipped.values.begin() + expected.size());
    EXPECT_EQ(FirstDifference(head, expected), -1);
}

TEST(CliConvertTest, ChannelsAreMappedByTheirLayouts)
{
    // About 0.7071, the 3 dB cut for a channel that is folded into others.
    const double k = std::sqrt(0.5);
    const EncodingCase extensible24{"24-bit", 1, 3, 24, true, nullptr};
    {
        // 5.1 to stereo: L + k C + k Ls, R + k C + k Rs, the LFE dropped; the sums clip.
        const MixRun run;
        const Encoded encoded = Integers(6 * kFrames, 3, 24);
        std::vector<std::int64_t> values;
        // Integers returns only bytes and values already rounded, but the downmix has to be summed
        // at full precision and rounded once. The 24-bit values are therefore rebuilt from their
        // bytes.
        for (std::size_t i = 0; i < encoded.data.size(); i += 3) {
            const std::uint32_t raw = encoded.data[i] | (encoded.data[i + 1] << 8) |
                                      (encoded.data[i + 2] << 16);
            // The shift moves the 24-bit sign into bit 31, and the division brings the value back
            // exactly, as the low 8 bits are zero: FF FF FF becomes FFFFFF00, which is -256, and
            // then -1.
            values.push_back(static_cast<std::int32_t>(raw << 8) / 256);
        }
        const std::string input1 =
            WriteEncoded(run, "in1.wav", extensible24, encoded.data, 6, kRate, 0x3F);
        PcmSignal output;
        const ToolResult result =
            MixInput1Alone(run, input1, 2, kRate, kFrames, {"--dither", "none"}, output);
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        std::vector<std::int16_t> expected;
        std::uint64_t clipped = 0;
        for (std::size_t f = 0; f < kFrames; ++f) {
            // Divided by 256, a 24-bit value is in 16-bit steps with its fraction kept.
            const auto v = [&](int c) { return static_cast<double>(values[6 * f + c]) / 256.0; };
            bool over = false;
            // The coefficients are not scaled down to fit: three channels at full scale would give
            // 32768 x 2.414, about 79100, which is cut to 16 bits.
            expected.push_back(ModelRoundDouble(v(0) + k * v(2) + k * v(4), &over));
            // Counts values, not frames, so one frame can add 2.
            clipped += over ? 1 : 0;
            expected.push_back(ModelRoundDouble(v(1) + k * v(2) + k * v(5), &over));
            clipped += over ? 1 : 0;
        }
        EXPECT_EQ(FirstDifference(output.values, expected), -1);
        // Makes sure that the count sought in the summary is not trivially 0.
        EXPECT_GT(clipped, 0u);
        // The leading comma and space pin the whole number: 12 would otherwise be found inside
        // 112.
        EXPECT_NE(result.out.find(", " + std::to_string(clipped) + " clipped in conversion"),
                  std::string::npos)
            << result.out;
    }
    {
        // Mono to stereo: copied, exactly, no dither needed.
        const MixRun run;
        // Default options leave dither on, yet the comparison is exact. Dither must therefore stay
        // out of a conversion that only copies values.
        const PcmSignal mono = NoiseSignal(1, kRate, kFrames, 31);
        PcmSignal output;
        ASSERT_EQ(MixInput1Alone(run, run.Write("in1.wav", mono), 2, kRate, kFrames, {}, output)
                      .exitCode,
                  0u);
        std::vector<std::int16_t> expected;
        for (const std::int16_t value : mono.values) {
            expected.insert(expected.end(), {value, value});
        }
        EXPECT_EQ(FirstDifference(output.values, expected), -1);
    }
    {
        // Both stereo, the output mono: each averaged, halves to even.
        const MixRun run;
        const PcmSignal stereo = NoiseSignal(2, kRate, kFrames, 32);
        const std::string input1 = run.Write("in1.wav", stereo);
        const std::string input0 = run.Write("in0.wav", NoiseSignal(2, kRate, kFrames, 33));
        const ToolResult result = run.Mix(input0, input1, run.PathOf("out.wav"),
                                          {"--gain0", "0", "--gain1", "1", "--channels", "1",
                                           "--dither", "none"});
        ASSERT_EQ(result.exitCode, 0u) << result.err;
        PcmSignal output;
        ASSERT_TRUE(ReadWav(run.PathOf("out.wav"), output));
        EXPECT_EQ(output.channels, 1);
        std::vector<std::int16_t> expected;
        for (std::size_t f = 0; f < kFrames; ++f) {
            // Halving an integer is exact in a double, so ties are true ties: 3 and 4 give 3.5 and
            // become 4, 2 and 3 give 2.5 and become 2.
            expected.push_back(
                ModelRoundDouble(0.5 * stereo.values[2 * f] + 0.5 * stereo.values[2 * f + 1]));
        }
        EXPECT_EQ(FirstDifference(output.values, expected), -1);
    }
}

} // namespace
