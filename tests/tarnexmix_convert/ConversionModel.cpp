/*
 * Works out expected sample values by plain arithmetic and builds the bytes of test inputs for the
 * conversion tests. The Model functions decode G.711 codes or round to 16 bits, the Bytes
 * functions store samples as they lie in a WAV file, and the Body functions build the contents of
 * a format chunk. The functions share no state, and ExtensibleBody extends what FormatBody
 * returns.
 */
#include "ConversionModel.h"

#include <cmath>
#include <cstring>

std::int16_t ModelALaw(std::uint8_t code)
{
    // G.711 A-law: even bits inverted on the line; sign 1 = positive; 3 bits of segment and 4 of
    // quantisation step. Segment 0 steps by 2 from 1, segment s > 0 covers 2^(s+4) .. 2^(s+5)
    // in steps of 2^s, each value at the middle of its interval (13-bit scale).
    const int line = code ^ 0x55;
    const bool positive = (line & 0x80) != 0;
    const int segment = (line >> 4) & 7;
    const int step = line & 15;
    // Code 0xAA becomes 0xFF on the line: positive, segment 7, step 15, so (32 + 30 + 1) << 6 =
    // 4032. The factor 8 below scales it to 32256 in 16 bits.
    const int magnitude = segment == 0 ? 2 * step + 1 : (32 + 2 * step + 1) << (segment - 1);
    return static_cast<std::int16_t>((positive ? magnitude : -magnitude) * 8);
}

std::int16_t ModelMuLaw(std::uint8_t code)
{
    // G.711 mu-law: all bits inverted on the line; sign 1 = negative; the biased magnitude
    // ((2 x step + 33) x 2^segment) less the bias 33 (14-bit scale).
    const int line = ~code & 0xFF;
    const bool negative = (line & 0x80) != 0;
    const int segment = (line >> 4) & 7;
    const int step = line & 15;
    // Code 0x80 becomes 0x7F: positive, segment 7, step 15, so (63 << 7) - 33 = 8031, and times 4
    // gives 32124.
    const int magnitude = ((2 * step + 33) << segment) - 33;
    return static_cast<std::int16_t>((negative ? -magnitude : magnitude) * 4);
}

// Rounds an integer of the given width to 16 bits, ties to even, and clamps the result. From 24
// bits the unit is 256: 128 is a tie and gives 0, 384 is a tie and gives 2.
std::int16_t ModelRoundTo16(std::int64_t value, int bits)
{
    const int drop = bits - 16;
    std::int64_t result = value;
    if (drop > 0) {
        const std::int64_t unit = std::int64_t{1} << drop;
        // Division truncates toward zero, so negative values need their own formula to round down.
        // This keeps rest between 0 and unit - 1: for -1 and unit 256, floor is -1 and rest is
        // 255.
        const std::int64_t floor = value >= 0 ? value / unit : -((-value + unit - 1) / unit);
        const std::int64_t rest = value - floor * unit;
        result = floor;
        if (2 * rest > unit || (2 * rest == unit && (floor & 1) != 0)) {
            ++result;
        }
    } else {
        // Narrower values are scaled up by multiplying, which is well defined for negative values
        // too.
        result = value * (std::int64_t{1} << -drop);
    }
    // Rounding up can pass the top: 8388607 in 24 bits rounds to 32768 and is held at 32767.
    return static_cast<std::int16_t>(result > 32767 ? 32767 : result < -32768 ? -32768 : result);
}

// The same ties-to-even rule for doubles already on the 16-bit scale: -2.5 has floor -3, which is
// odd, so it becomes -2. clipped may be null.
std::int16_t ModelRoundDouble(double value, bool* clipped)
{
    if (clipped != nullptr) {
        *clipped = value > 32768.0 || value < -32768.0;
    }
    double whole = std::floor(value);
    const double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    return static_cast<std::int16_t>(whole > 32767 ? 32767 : whole < -32768 ? -32768 : whole);
}

// Stores little-endian samples of the given size. One-byte samples are unsigned with 128 as zero,
// so -128 is stored as 0; wider ones keep the low bytes of their two's complement, so -2 in three
// bytes is FE FF FF.
Bytes IntegerBytes(const std::vector<std::int64_t>& values, int bytes)
{
    Bytes out;
    for (const std::int64_t value : values) {
        const std::uint64_t stored =
            bytes == 1 ? static_cast<std::uint64_t>(value + 128) : static_cast<std::uint64_t>(value);
        for (int b = 0; b < bytes; ++b) {
            out.push_back(static_cast<std::uint8_t>(stored >> (8 * b)));
        }
    }
    return out;
}

Bytes FloatBytes(const std::vector<float>& values)
{
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

Bytes DoubleBytes(const std::vector<double>& values)
{
    Bytes out(values.size() * 8);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t containerBytes, std::uint16_t bits)
{
    Bytes body;
    Append16(body, tag);
    Append16(body, channels);
    Append32(body, rate);
    // Bytes per second: stereo at 44100 Hz in 2-byte containers gives 176400, with a block size of
    // 4.
    Append32(body, rate * channels * containerBytes);
    Append16(body, static_cast<std::uint32_t>(channels * containerBytes));
    Append16(body, bits);
    return body;
}

Bytes ExtensibleBody(std::uint16_t subformatTag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t containerBytes, std::uint16_t validBits, std::uint32_t mask)
{
    Bytes body = FormatBody(0xFFFE, channels, rate, containerBytes,
                            static_cast<std::uint16_t>(containerBytes * 8));
    // The size of the extension: 2 bytes of valid bits, 4 of mask and 16 of subformat GUID, which
    // starts with the format tag.
    Append16(body, 22);
    Append16(body, validBits);
    Append32(body, mask);
    Append16(body, subformatTag);
    const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), rest, rest + sizeof rest);
    return body;
}

std::vector<double> SineValues(double frequency, std::uint32_t rate, std::uint64_t frames,
                               std::uint16_t channels, double amplitude)
{
    const double pi = std::acos(-1.0);
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(frames * channels));
    for (std::uint64_t k = 0; k < frames; ++k) {
        // The phase of 0.3 keeps the signal from starting exactly on its peak. Each channel of a
        // frame gets the same value.
        const double value =
            amplitude * std::cos(2.0 * pi * frequency * static_cast<double>(k) / rate + 0.3);
        values.insert(values.end(), channels, value);
    }
    return values;
}
