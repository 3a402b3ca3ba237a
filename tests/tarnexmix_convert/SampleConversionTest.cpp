// Decoding each encoding and bringing it to 16 bits, against the models: exact where nothing is
// dithered, and TPDF dither at its level where it is.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ConversionModel.h"
#include "Quantizer.h"
#include "SampleDecoder.h"

namespace {

// Decodes the bytes to doubles on the 16-bit scale and quantizes them with dither off. The
// quantizer is told of one channel, so each value is a frame of its own, and the range 0 to count
// makes the clipped total cover all of them.
std::vector<std::int16_t> Undithered(const SampleEncoding& encoding, const Bytes& bytes,
                                     std::size_t count, std::uint64_t* clipped = nullptr)
{
    std::vector<double> decoded(count);
    DecodeValues(encoding, bytes.data(), count, decoded.data());
    std::vector<std::int16_t> out(count);
    const Quantizer quantizer(false, 0, 1);
    const std::uint64_t counted = quantizer.Quantize(decoded.data(), count, 0, 0, count, out.data());
    if (clipped != nullptr) {
        *clipped = counted;
    }
    return out;
}

TEST(SampleConversion, G711CodesDecodeToTheirTableValues)
{
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        EXPECT_EQ(ALawValue(byte), ModelALaw(byte)) << "A-law " << code;
        EXPECT_EQ(MuLawValue(byte), ModelMuLaw(byte)) << "mu-law " << code;
    }
    // Anchors of the tables: the smallest steps, the largest values, mu-law's two zeros.
    EXPECT_EQ(ALawValue(0xD5), 8);
    EXPECT_EQ(ALawValue(0x55), -8);
    EXPECT_EQ(ALawValue(0xAA), 32256);
    EXPECT_EQ(ALawValue(0x2A), -32256);
    EXPECT_EQ(MuLawValue(0xFF), 0);
    EXPECT_EQ(MuLawValue(0x7F), 0);
    EXPECT_EQ(MuLawValue(0x80), 32124);
    EXPECT_EQ(MuLawValue(0x00), -32124);
    // Through the decoder, as a file's bytes.
    Bytes codes;
    for (int code = 0; code < 256; ++code) {
        codes.push_back(static_cast<std::uint8_t>(code));
    }
    for (const SampleKind kind : {SampleKind::ALaw, SampleKind::MuLaw}) {
        const SampleEncoding encoding{kind, 1, 8};
        // G.711 values are whole numbers on the 16-bit scale, so rounding must leave them as the
        // table has them.
        const std::vector<std::int16_t> out = Undithered(encoding, codes, 256);
        for (int code = 0; code < 256; ++code) {
            const auto byte = static_cast<std::uint8_t>(code);
            EXPECT_EQ(out[code], kind == SampleKind::ALaw ? ModelALaw(byte) : ModelMuLaw(byte));
        }
    }
}

struct IntegerCase {
    const char* name;
    int containerBytes;
    int validBits;
};

TEST(SampleConversion, IntegersRoundToTheNearestWithHalvesToEvenWithoutDither)
{
    const IntegerCase cases[] = {{"8-bit", 1, 8},   {"16-bit", 2, 16}, {"24-bit", 3, 24},
                                 {"32-bit", 4, 32}, {"20 in 24", 3, 20}, {"24 in 32", 4, 24},
                                 {"12 in 16", 2, 12}};
    std::mt19937_64 random(7);
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int bits = 8 * c.containerBytes;
        // The extremes of the container: -128 .. 127 for one byte, -8388608 .. 8388607 for three.
        const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
        const std::int64_t bottom = -top - 1;
        // The weight of the lowest valid bit: 16 for 20 bits in 24, and 1 when the container is
        // full. Clearing the bits below it goes downwards for negative values too, so -1 in that
        // container counts as -16.
        const std::int64_t unit = std::int64_t{1} << (bits - c.validBits);
        std::vector<std::int64_t> values = {bottom, top, 0, -1, 1};
        // Every remainder around the halves, at even and odd quotients.
        if (bits > 16) {
            const std::int64_t half = std::int64_t{1} << (bits - 17);
            // At 24 bits half is 128. For q = 1 the middle value is 384, or 1.5 steps, and rounds
            // to 2; for q = 2 it is 640, or 2.5, and also rounds to 2. The values one unit to
            // either side must go to their nearer neighbour.
            for (const std::int64_t q : {-32768, -3, -2, -1, 0, 1, 2, 3, 32766, 32767}) {
                for (const std::int64_t d : {-unit, std::int64_t{0}, unit}) {
                    values.push_back(q * 2 * half + half + d);
                }
            }
        }
        std::uniform_int_distribution<std::int64_t> any(bottom, top);
        for (int i = 0; i < 20000; ++i) {
            values.push_back(any(random));
        }
        const Bytes bytes = IntegerBytes(values, c.containerBytes);
        const SampleEncoding encoding{SampleKind::Integer,
                                      static_cast<std::uint16_t>(c.containerBytes),
                                      static_cast<std::uint16_t>(c.validBits)};
        std::uint64_t clipped = 1;
        const std::vector<std::int16_t> out = Undithered(encoding, bytes, values.size(), &clipped);
        // clipped started at 1, so a 0 shows that the total was written. Values from 32767.5 steps
        // upwards round to 32768 and are held at 32767, but they lie within full scale and must
        // not count as clipped.
        EXPECT_EQ(clipped, 0u);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The bits below the valid ones do not count.
            const std::int64_t valid = values[i] - ((values[i] % unit) + unit) % unit;
            // The model takes 9 bits or more, so 8-bit values are brought to the 16-bit scale
            // first and passed as 16-bit ones.
            const std::int64_t value = bits == 8 ? valid * 256 : valid;
            ASSERT_EQ(out[i], ModelRoundTo16(value, bits == 8 ? 16 : bits))
                << "value " << values[i];
        }
    }
}

TEST(SampleConversion, FloatsAreScaledByFullScaleClippedBeyondItAndCounted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> floats = {0.0f,     1.0f,    -1.0f,   0.5f,        -0.5f,    1.0f / 65536,
                                 1.5f / 32768, 2.5f / 32768, 1.00001f, -1.00001f, 2.0f, -7.5f,
                                 inf,      -inf,    nan,     0.99999f,    32767.5f / 32768};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> any(-1.2f, 1.2f);
    for (int i = 0; i < 20000; ++i) {
        floats.push_back(any(random));
    }
    // The doubles begin with the same values in the same order, so the fixed indices checked at
    // the end hold for both passes.
    std::vector<double> doubles(floats.begin(), floats.end());
    // Just beyond full scale and to be counted. A float could not hold it apart from 1.0, so it is
    // in the 64-bit list alone.
    doubles.push_back(1.0 + 1e-12);
    doubles.push_back(3.0 / 65536); // 1.5 LSB: a half, to even
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "32-bit" : "64-bit");
        const Bytes bytes = single ? FloatBytes(floats) : DoubleBytes(doubles);
        const std::size_t count = single ? floats.size() : doubles.size();
        const SampleEncoding encoding{SampleKind::Float, static_cast<std::uint16_t>(single ? 4 : 8),
                                      static_cast<std::uint16_t>(single ? 32 : 64)};
        std::uint64_t clipped = 0;
        const std::vector<std::int16_t> out = Undithered(encoding, bytes, count, &clipped);
        std::uint64_t expectedClipped = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double value = single ? floats[i] : doubles[i];
            bool beyond = false;
            // NaN is expected to become 0 without being counted. The model leaves `beyond` unset
            // up to 32768.0, so 0.99999, which rounds to 32768 and is held at 32767, is not
            // counted either.
            const std::int16_t expected =
                std::isnan(value) ? 0 : ModelRoundDouble(value * 32768.0, &beyond);
            expectedClipped += beyond ? 1 : 0;
            ASSERT_EQ(out[i], expected) << "value " << value;
        }
        EXPECT_EQ(clipped, expectedClipped);
        // +1.0 is full scale, held at 32767 and not counted; both infinities and +-1.00001 are.
        EXPECT_EQ(out[1], 32767);
        EXPECT_EQ(out[2], -32768);
        EXPECT_EQ(out[6], 2);
        EXPECT_EQ(out[7], 2);
    }
}

TEST(SampleConversion, TpdfDitherIsTriangularOfItsVarianceAndTheSameOnEveryRun)
{
    const Quantizer quantizer(true, 1, 2);
    // Sums for the mean, variance, peak and correlation over 400000 frames. The mean's standard
    // error is about 0.0006, so the tolerance of 0.005 is wide enough to absorb chance.
    double sum = 0.0;
    double squares = 0.0;
    double peak = 0.0;
    double crossChannel = 0.0;
    constexpr int kFrames = 400000;
    int belowHalf = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const double d0 = quantizer.DitherOf(0, static_cast<std::uint64_t>(frame));
        const double d1 = quantizer.DitherOf(1, static_cast<std::uint64_t>(frame));
        sum += d0;
        squares += d0 * d0;
        peak = std::max(peak, std::fabs(d0));
        crossChannel += d0 * d1;
        belowHalf += std::fabs(d0) < 0.5 ? 1 : 0;
    }
    EXPECT_NEAR(sum / kFrames, 0.0, 0.005);
    // A triangle reaching from -1 to 1 has variance 1/6. A flat spread over the same reach would
    // give 1/3, and one over half of it 1/12.
    EXPECT_NEAR(squares / kFrames, 1.0 / 6.0, 0.005);
    EXPECT_LT(peak, 1.0);
    // The two channels must not share their noise: with the same dither on both, this mean would
    // be 1/6 and not 0.
    EXPECT_NEAR(crossChannel / kFrames, 0.0, 0.005);
    // A triangle puts 3/4 of its weight within half its reach.
    EXPECT_NEAR(static_cast<double>(belowHalf) / kFrames, 0.75, 0.01);
    // A function of the place alone: another quantizer, another order.
    const Quantizer again(true, 1, 2);
    EXPECT_EQ(again.DitherOf(1, 12345), quantizer.DitherOf(1, 12345));
    // The input's index takes part in the dither, so the same channel and frame differ between two
    // inputs. With dither off the value is exactly 0.
    EXPECT_NE(Quantizer(true, 0, 2).DitherOf(1, 12345), quantizer.DitherOf(1, 12345));
    EXPECT_EQ(Quantizer(false, 1, 2).DitherOf(1, 12345), 0.0);
}

TEST(SampleConversion, DitheredValuesErrByAQuarterLsbSquaredAroundTheTrueValue)
{
    // 24-bit values of every fraction of a 16-bit step: the error of dither and rounding
    // together has variance 1/6 + 1/12 = 1/4 LSB^2 and no mean, whatever the signal.
    constexpr std::size_t kFrames = 300000;
    std::vector<double> values(kFrames * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The values run from about -9766 to 9766, far from full scale, so holding them in range
        // cannot disturb the error. The cast comes before the subtraction because i is unsigned.
        values[i] = static_cast<double>(static_cast<std::int64_t>(i * 37 % 5000000) - 2500000) / 256.0;
    }
    const Quantizer quantizer(true, 0, 2);
    std::vector<std::int16_t> out(values.size());
    quantizer.Quantize(values.data(), kFrames, 1000, 0, 0, out.data());
    double sum = 0.0;
    double squares = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double error = out[i] - values[i];
        sum += error;
        squares += error * error;
        peak = std::max(peak, std::fabs(error));
    }
    EXPECT_NEAR(sum / values.size(), 0.0, 0.005);
    EXPECT_NEAR(squares / values.size(), 0.25, 0.01);
    // Dither stays below 1 and rounding adds at most a half, so no error can reach 1.5.
    EXPECT_LT(peak, 1.5);
    // The same bytes again, in other pieces.
    std::vector<std::int16_t> pieces(values.size());
    quantizer.Quantize(values.data(), 777, 1000, 0, 0, pieces.data());
    // The second piece must be told its true frame number, 1000 + 777 = 1777, because the dither
    // follows the frame and not the place in the buffer. The pointers move by twice 777 for the
    // two channels.
    quantizer.Quantize(values.data() + 777 * 2, kFrames - 777, 1777, 0, 0, pieces.data() + 777 * 2);
    EXPECT_EQ(pieces, out);
    // Without dither, the error is the rounding's alone: 1/12 LSB^2.
    const Quantizer plain(false, 0, 2);
    // This overwrites out, so it has to come after the comparison with pieces.
    plain.Quantize(values.data(), kFrames, 1000, 0, 0, out.data());
    squares = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        squares += (out[i] - values[i]) * (out[i] - values[i]);
    }
    // With the fractions spread evenly over a step, the rounding error is flat between -0.5 and
    // 0.5, and its variance is 1/12, about 0.083.
    EXPECT_NEAR(squares / values.size(), 1.0 / 12.0, 0.005);
}

} // namespace
