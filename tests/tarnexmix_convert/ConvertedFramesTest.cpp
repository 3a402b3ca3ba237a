// Whole inputs through the conversion, as the tool reads them: exact lengths, a clean resampled
// tone in its place, the same bytes however the stream is read or threaded, and clipping counted
// where it is read.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ConversionModel.h"
#include "ConversionPlan.h"
#include "ConvertedFrames.h"
#include "RateConversion.h"
#include "SincResampler.h"
#include "SineFit.h"

namespace {

const double pi = std::acos(-1.0);

// The members go in reverse order, so frames is destroyed before the reader it was made from.
struct Opened {
    WavReader reader;
    std::unique_ptr<InputFrames> frames;
};

// A file of `values` (on the full scale 1.0) as 24-bit PCM, or as 16-bit PCM.
std::string WriteInput(const TempFolder& folder, const std::string& name,
                       const std::vector<double>& values, std::uint16_t channels,
                       std::uint32_t rate, int bits)
{
    std::vector<std::int64_t> integers;
    // The factor used is scale - 1, so 1.0 becomes the largest integer and not one past it:
    // 8388607 at 24 bits, 32767 at 16. A value of -1.0 becomes -8388607, one above the lowest.
    const double scale = std::ldexp(1.0, bits - 1);
    for (const double value : values) {
        integers.push_back(static_cast<std::int64_t>(std::lround(value * (scale - 1))));
    }
    const auto bytes = static_cast<std::uint16_t>(bits / 8);
    return folder.WriteFile(
        name, RiffFile({{"fmt ", FormatBody(1, channels, rate, bytes, static_cast<std::uint16_t>(bits))},
                        {"data", IntegerBytes(integers, bytes)}}));
}

// This returns void because the ASSERT macros need it. A failed one leaves this helper and not the
// test that called it. The index says which input the stream stands for; it matters to the dither,
// as the last part of the dither test shows.
void Open(const std::string& path, std::uint32_t rate, std::uint16_t channels, DitherMode dither,
          unsigned workers, Opened& opened, int index = 1)
{
    ASSERT_EQ(opened.reader.Open(path), WavError::None) << opened.reader.ErrorMessage();
    OutputStream output;
    output.rate = rate;
    output.layout = LayoutOf(channels, false, 0);
    const Outcome made =
        MakeInputFrames(index, opened.reader, output, dither, workers, opened.frames);
    ASSERT_FALSE(made.Failed()) << made.message;
}

// Reads output frames first up to but not including end through one cursor, in pieces of at most
// `piece` frames, and returns them interleaved. The caller keeps end within FrameCount(). If no
// cursor comes back the loop is skipped and the values stay zero, with the failure already
// recorded.
std::vector<std::int16_t> ReadFrom(InputFrames& frames, std::uint64_t first, std::uint64_t end,
                                   std::uint16_t channels, std::uint64_t piece = 10007)
{
    std::unique_ptr<FrameCursor> cursor;
    EXPECT_FALSE(frames.Open(first, end, cursor).Failed());
    std::vector<std::int16_t> values(static_cast<std::size_t>((end - first) * channels));
    for (std::uint64_t at = first; at < end && cursor;) {
        const std::uint64_t count = std::min(piece, end - at);
        // Positions are in frames, the buffer in values. Reading stereo from frame 10000, the
        // second piece starts at frame 20007 and so at value (20007 - 10000) x 2 = 20014.
        const Outcome read = cursor->Read(values.data() + (at - first) * channels, count);
        EXPECT_FALSE(read.Failed()) << read.message;
        at += count;
    }
    return values;
}

struct RateCase {
    std::uint32_t inputRate;
    std::uint32_t outputRate;
};

TEST(ConvertedFrames, ResampledToneHasTheExactLengthItsPlaceAndAHighSinad)
{
    const RateCase cases[] = {{48000, 44100}, {44100, 48000}, {22050, 48000},
                              {96000, 44100}, {8000, 48000},  {48000, 32000}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputRate << " Hz to " << c.outputRate << " Hz");
        TempFolder folder;
        // The 17 extra frames keep the length from scaling to a whole number: 96017 frames at
        // 48000 Hz are 88215.62 at 44100 Hz, so 88216 are expected.
        const std::uint64_t inputFrames = c.inputRate * 2 + 17;
        const std::string path = WriteInput(
            folder, "tone.wav", SineValues(1000.0, c.inputRate, inputFrames, 2, 0.5), 2,
            c.inputRate, 24);
        Opened opened;
        Open(path, c.outputRate, 2, DitherMode::Tpdf, 3, opened);
        const std::uint64_t length = opened.frames->FrameCount();
        EXPECT_EQ(length, ConvertedLength(inputFrames, c.inputRate, c.outputRate));
        const std::vector<std::int16_t> out = ReadFrom(*opened.frames, 0, length, 2);
        // Away from both ends, where the resampler starts from and fades to silence.
        const std::size_t margin = c.outputRate / 10;
        // Radians per output frame, about 0.1425 for 1000 Hz at 44100 Hz. The tone keeps its
        // frequency in Hz, so the output rate is the one to divide by.
        const double omega = 2.0 * pi * 1000.0 / c.outputRate;
        for (int channel = 0; channel < 2; ++channel) {
            const SineFit fit = FitSine(out.data(), 2, channel, omega, margin, length - 2 * margin);
            // TPDF dither and rounding alone leave noise of 0.25 LSB squared. Against a sine of
            // half full scale, whose power is about 2^27, that is roughly 87 dB, so 80 leaves
            // about 7 dB for what the resampler adds.
            EXPECT_GT(fit.sinadDb, 80.0) << channel;
            // No delay: the phase at output frame 0 is the input's at frame 0.
            double phaseError = std::remainder(fit.Phase() - 0.3, 2.0 * pi);
            // Dividing by omega turns radians into output frames; at 44100 Hz the limit of 0.02
            // frames is about 0.0029 rad. The remainder above brings the difference into -pi .. pi
            // first, so a phase reported one turn away still matches.
            EXPECT_LT(std::fabs(phaseError) / omega, 0.02) << "frames off, channel " << channel;
            // WriteInput scaled the tone by 8388607, and one 16-bit step is 256 of those units, so
            // the amplitude to find is 0.5 x 32767.996, about 16384.
            EXPECT_NEAR(std::hypot(fit.cosine, fit.sine), 0.5 * (8388607.0 / 256.0), 2.0);
        }
    }
}

TEST(ConvertedFrames, TheSameBytesFromAnyStartInAnyPiecesWithAnyNumberOfThreads)
{
    TempFolder folder;
    const std::uint32_t rate = 48000;
    const std::uint64_t inputFrames = 300001;
    const std::string path =
        WriteInput(folder, "in.wav", SineValues(997.0, rate, inputFrames, 2, 0.7), 2, rate, 24);
    Opened whole;
    Open(path, 44100, 2, DitherMode::Tpdf, 1, whole);
    const std::uint64_t length = whole.frames->FrameCount();
    // The reference is made by one worker and taken in a single read of the whole length, so no
    // piece boundary can have shaped it.
    const std::vector<std::int16_t> reference = ReadFrom(*whole.frames, 0, length, 2, length);
    for (const unsigned workers : {1u, 2u, 7u}) {
        Opened again;
        Open(path, 44100, 2, DitherMode::Tpdf, workers, again);
        // The rates differ, so the input has to be a converted one. The cast gives access to its
        // segment length, which the starts below are built around.
        const auto* converted = dynamic_cast<ConvertedFrames*>(again.frames.get());
        ASSERT_NE(converted, nullptr);
        const std::uint64_t segment = converted->SegmentFrames();
        // The starts are the stream's first two frames, both sides of the first segment boundary,
        // a place inside a later segment, and five frames before the end.
        for (const std::uint64_t first :
             {std::uint64_t{0}, std::uint64_t{1}, segment - 1, segment, segment + 12345, length - 5}) {
            // Two segments and 999 frames make the read cross at least two segment boundaries
            // where the stream is long enough; near the end it is cut to the length.
            const std::uint64_t end = std::min(length, first + 2 * segment + 999);
            const std::vector<std::int16_t> part = ReadFrom(*again.frames, first, end, 2, 4093);
            const std::vector<std::int16_t> expected(reference.begin() + first * 2,
                                                     reference.begin() + end * 2);
            EXPECT_EQ(part, expected) << workers << " workers from " << first;
        }
    }
}

TEST(ConvertedFrames, SegmentsJoinAsTheStreamResampledInOnePiece)
{
    // 16-bit input: no quantisation, so the only difference from one resampler run over the
    // whole stream is where each segment's resampler starts.
    TempFolder folder;
    const std::uint32_t rate = 48000;
    const std::uint64_t inputFrames = 400000;
    const std::vector<double> tone = SineValues(3000.0, rate, inputFrames, 1, 0.9);
    const std::string path = WriteInput(folder, "in16.wav", tone, 1, rate, 16);
    Opened opened;
    Open(path, 44100, 1, DitherMode::None, 4, opened);
    const std::uint64_t length = opened.frames->FrameCount();
    const std::vector<std::int16_t> converted = ReadFrom(*opened.frames, 0, length, 1);

    // The 1000 zeros let the resampler run on past the last real frame with silence. They are
    // worth about 918 output frames, more than the 64 spare ones asked for below.
    std::vector<std::int16_t> input(inputFrames + 1000, 0);
    for (std::size_t i = 0; i < inputFrames; ++i) {
        // The same scaling and rounding as WriteInput uses at 16 bits, so the resampler here is
        // fed exactly the integers the file holds.
        input[i] = static_cast<std::int16_t>(std::lround(tone[i] * 32767));
    }
    SincResampler resampler(1);
    resampler.Reset();
    // The start depends on where a freshly reset resampler puts its first output, so it is reset
    // once to ask for that position and again below with the offset worked out from it.
    const ResamplerStart start = StartFor(0, rate, 44100, resampler.NextOutputPosition());
    resampler.Reset(start.offset);
    // Output frame j of the stream lies at j + dropFrames here, so the buffer needs the dropped
    // frames on top of the length.
    std::vector<std::int16_t> whole(length + start.dropFrames + 64);
    std::int32_t consumed = 0;
    std::size_t made = 0;
    std::size_t taken = 0;
    while (made < whole.size()) {
        // The ratio passed is output over input, 44100 / 48000 = 0.91875. A call may take part of
        // the input and fill part of the output, so both positions move on by what it reports.
        made += static_cast<std::size_t>(resampler.Process(
            input.data() + taken, static_cast<std::int32_t>(input.size() - taken), 44100.0 / rate,
            whole.data() + made, static_cast<std::int32_t>(whole.size() - made), &consumed));
        taken += static_cast<std::size_t>(consumed);
        // Ends the loop with a failure if the input is used up, the last call took nothing and the
        // output is still short; otherwise it would spin for ever.
        ASSERT_TRUE(taken < input.size() || consumed > 0 || made == whole.size());
    }
    int largest = 0;
    for (std::size_t j = 0; j < length; ++j) {
        largest = std::max(largest, std::abs(converted[j] - whole[j + start.dropFrames]));
    }
    // One step is allowed because a minute difference in position can tip a value near a half to
    // the neighbouring integer. A bad join would show as a larger jump.
    EXPECT_LE(largest, 1);
}

TEST(ConvertedFrames, ClippedValuesAreCountedWhereTheStreamIsRead)
{
    TempFolder folder;
    // 32-bit float, stereo; every 100th value of channel 0 beyond full scale.
    const std::uint64_t frames = 50000;
    std::vector<float> values;
    std::uint64_t beyond = 0;
    std::uint64_t beyondFrom10000 = 0;
    // Frames 0, 100, 200 and so on are over, which makes 500 in the whole stream and 200 from
    // frame 10000 up to 30000. Channel 1 stays within full scale.
    for (std::uint64_t f = 0; f < frames; ++f) {
        const bool over = f % 100 == 0;
        values.push_back(over ? 1.25f : 0.25f);
        values.push_back(-0.25f);
        beyond += over ? 1 : 0;
        beyondFrom10000 += over && f >= 10000 && f < 30000 ? 1 : 0;
    }
    const std::string path = folder.WriteFile(
        "float.wav", RiffFile({{"fmt ", FormatBody(3, 2, 44100, 4, 32)}, {"data", FloatBytes(values)}}));
    {
        Opened opened;
        Open(path, 44100, 2, DitherMode::None, 2, opened);
        const std::vector<std::int16_t> out = ReadFrom(*opened.frames, 0, frames, 2);
        // 1.25 is held at 32767 and counted, while 0.25 x 32768 = 8192 passes exactly. out[2] and
        // out[3] are the two channels of frame 1.
        EXPECT_EQ(opened.frames->ClippedValues(), beyond);
        EXPECT_EQ(out[0], 32767);
        EXPECT_EQ(out[2], 8192);
        EXPECT_EQ(out[3], -8192);
    }
    {
        Opened opened;
        Open(path, 44100, 2, DitherMode::None, 2, opened);
        // At an unchanged rate output and input frames coincide, so reading a part must count just
        // the 200 values inside it.
        ReadFrom(*opened.frames, 10000, 30000, 2);
        EXPECT_EQ(opened.frames->ClippedValues(), beyondFrom10000);
    }
    {
        // At another rate, each input frame still counts once.
        Opened opened;
        Open(path, 48000, 2, DitherMode::None, 3, opened);
        // The 50000 input frames become 54422 output frames, made by three workers. The count must
        // still be 500, so an input frame that two segments both need may be counted by one of
        // them alone.
        ReadFrom(*opened.frames, 0, opened.frames->FrameCount(), 2);
        EXPECT_EQ(opened.frames->ClippedValues(), beyond);
    }
}

TEST(ConvertedFrames, DitherIsTheDefaultWhereBitsAreRemovedAndNoneRoundsExactly)
{
    TempFolder folder;
    // A quiet 24-bit ramp: every value a fraction of a 16-bit step.
    const std::uint64_t frames = 20000;
    std::vector<std::int64_t> ramp;
    for (std::uint64_t f = 0; f < frames; ++f) {
        // The cast comes before the subtraction because f is unsigned: f % 2000 - 1000 would wrap
        // round for remainders under 1000.
        ramp.push_back(static_cast<std::int64_t>(f % 2000) - 1000);
        ramp.push_back(static_cast<std::int64_t>(f * 7 % 3001) - 1500);
    }
    const std::string path = folder.WriteFile(
        "ramp.wav", RiffFile({{"fmt ", FormatBody(1, 2, 44100, 3, 24)}, {"data", IntegerBytes(ramp, 3)}}));
    Opened plain;
    Open(path, 44100, 2, DitherMode::None, 2, plain);
    const std::vector<std::int16_t> rounded = ReadFrom(*plain.frames, 0, frames, 2);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        // One 16-bit step is 256 units here: -1000 is -3.906 and gives -4, and the half 128 (0.5)
        // goes to the even 0.
        ASSERT_EQ(rounded[i], ModelRoundTo16(ramp[i], 24)) << i;
    }
    Opened dithered;
    Open(path, 44100, 2, DitherMode::Tpdf, 2, dithered);
    const std::vector<std::int16_t> noisy = ReadFrom(*dithered.frames, 0, frames, 2);
    Opened again;
    Open(path, 44100, 2, DitherMode::Tpdf, 5, again);
    // The same input with five workers in place of two must give the same bytes, so the dither
    // cannot depend on which thread makes a frame.
    EXPECT_EQ(ReadFrom(*again.frames, 0, frames, 2), noisy);
    double squares = 0.0;
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const double error = noisy[i] - ramp[i] / 256.0;
        squares += error * error;
    }
    // Triangular dither brings 1/6 and rounding 1/12, together 1/4 LSB squared. Rounding alone
    // would give about 0.083 and fail, so this also shows that dither was applied.
    EXPECT_NEAR(squares / ramp.size(), 0.25, 0.02);
    // INPUT0 has dither of its own.
    Opened other;
    Open(path, 44100, 2, DitherMode::Tpdf, 2, other, 0);
    EXPECT_NE(ReadFrom(*other.frames, 0, frames, 2), noisy);
}

TEST(ConvertedFrames, ExactEncodingsAndCopiesAreNeverDithered)
{
    TempFolder folder;
    std::vector<std::int64_t> values;
    for (int i = 0; i < 4000; ++i) {
        // 37 is odd, so each run of 256 values holds all 256 codes once.
        values.push_back((i * 37) % 256 - 128);
    }
    const std::string path = folder.WriteFile(
        "eight.wav", RiffFile({{"fmt ", FormatBody(1, 1, 8000, 1, 8)}, {"data", IntegerBytes(values, 1)}}));
    Opened opened;
    Open(path, 8000, 2, DitherMode::Tpdf, 2, opened);
    const std::vector<std::int16_t> out = ReadFrom(*opened.frames, 0, values.size(), 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Dither is asked for, but 8-bit values fit in 16 bits exactly and must come out as 256
        // times themselves: for i = 1, 37 - 128 = -91 gives -23296. The mono value goes unchanged
        // to both output channels.
        ASSERT_EQ(out[2 * i], values[i] * 256) << i;
        ASSERT_EQ(out[2 * i + 1], values[i] * 256) << i;
    }
}

TEST(ConversionPlan, SixteenBitInputsOfTheOutputsFormatAreReadAsTheyAre)
{
    WavInfo info;
    info.format = MakePcm16Format(2, 44100);
    // A rate or channel count of 0 asks for the input's own.
    OutputStream output = ChooseOutput(info, 0, 0);
    EXPECT_EQ(output.rate, 44100u);
    EXPECT_EQ(output.layout.Describe(), "stereo");
    bool direct = false;
    ConversionSpec spec;
    EXPECT_FALSE(PlanInput(1, info, output, DitherMode::Tpdf, direct, spec).Failed());
    EXPECT_TRUE(direct);
    // Another rate, another count, another encoding: converted.
    output = ChooseOutput(info, 48000, 1);
    EXPECT_FALSE(PlanInput(1, info, output, DitherMode::Tpdf, direct, spec).Failed());
    EXPECT_FALSE(direct);
    EXPECT_EQ(spec.OutputChannels(), 1);
    // Rate and channel count now agree with the output again, so the 24-bit encoding is the sole
    // reason to convert. info keeps this encoding for the last check too.
    info.encoding = SampleEncoding{SampleKind::Integer, 3, 24};
    EXPECT_FALSE(PlanInput(1, info, ChooseOutput(info, 0, 0), DitherMode::Tpdf, direct, spec).Failed());
    EXPECT_FALSE(direct);
    // INPUT0's own layout where the count is its own.
    WavInfo surround;
    surround.format = MakePcm16Format(6, 48000);
    surround.hasChannelMask = true;
    // The mask has six bits set for six channels: the four lowest for the front pair, centre and
    // low frequency, and 0x200 and 0x400 for the side pair.
    surround.channelMask = 0x60F;
    EXPECT_EQ(ChooseOutput(surround, 0, 0).layout.Describe(),
              "front left, front right, front centre, low frequency, side left, side right");
    EXPECT_EQ(ChooseOutput(surround, 0, 6).layout.Describe(),
              "front left, front right, front centre, low frequency, side left, side right");
    // With a count other than the input's own the mask no longer applies, and the layout is the
    // usual one for two channels.
    EXPECT_EQ(ChooseOutput(surround, 0, 2).layout.Describe(), "stereo");
    // Too far apart.
    const Outcome tooFar = PlanInput(1, info, ChooseOutput(info, 352801, 0), DitherMode::Tpdf, direct, spec);
    // Eight times 44100 is 352800, so 352801 is the first rate out of reach.
    EXPECT_EQ(tooFar.code, ExitCode::CannotConvert);
    EXPECT_NE(tooFar.message.find("INPUT1's rate of 44100 Hz cannot be converted to 352801 Hz"),
              std::string::npos)
        << tooFar.message;
}

} // namespace
