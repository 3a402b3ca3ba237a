/*
 * Turns raw sample bytes into doubles on the 16-bit scale. DecodeValues picks a path by the
 * encoding's kind: integers are moved to the top of a 32-bit word and scaled down, floats are
 * rebuilt from their bytes, scaled and held, and companded codes are looked up in tables built on
 * first use. Those tables are the only lasting state and stay constant once built.
 */
#include "SampleDecoder.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr double kFloatScale = 32768.0;
constexpr double kFloatLimit = 32.0 * kFloatScale;

std::int16_t DecodeALaw(std::uint8_t code)
{
    // Even bits inverted; sign set for positive values; 3 bits of segment, 4 of step.
    const int value = code ^ 0x55;
    const int segment = (value >> 4) & 0x07;
    int magnitude = (value & 0x0F) << 4;
    // Half a step (8) is added, and from segment 1 on the implied leading bit (0x100) too. Code
    // 0xAA gives value 0xFF: 240 + 264 = 504, shifted left by 6 to 32256.
    magnitude += segment == 0 ? 8 : 0x108;
    if (segment > 1) {
        magnitude <<= segment - 1;
    }
    return static_cast<std::int16_t>((value & 0x80) != 0 ? magnitude : -magnitude);
}

std::int16_t DecodeMuLaw(std::uint8_t code)
{
    // All bits inverted; sign set for negative values; the bias of 0x84 taken off again.
    const int value = ~code & 0xFF;
    // With the bias in place one shift serves every segment. Code 0x80 inverts to 0x7F: (120 +
    // 132) << 7 = 32256, less 132 gives 32124; code 0xFF gives 0.
    const int magnitude = (((value & 0x0F) << 3) + 0x84) << ((value >> 4) & 0x07);
    return static_cast<std::int16_t>((value & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

template <std::int16_t (*Decode)(std::uint8_t)> std::array<std::int16_t, 256> MakeTable()
{
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        table[static_cast<std::size_t>(code)] = Decode(static_cast<std::uint8_t>(code));
    }
    return table;
}

const std::array<std::int16_t, 256>& ALawTable()
{
    // A local static is initialised once, even when several threads arrive here together.
    static const std::array<std::int16_t, 256> table = MakeTable<DecodeALaw>();
    return table;
}

const std::array<std::int16_t, 256>& MuLawTable()
{
    static const std::array<std::int16_t, 256> table = MakeTable<DecodeMuLaw>();
    return table;
}

double HeldFloat(double value)
{
    // Tested first, because NaN fails both comparisons below and would pass through; infinities
    // are held at the limits.
    if (std::isnan(value)) {
        return 0.0;
    }
    const double scaled = value * kFloatScale;
    return scaled > kFloatLimit ? kFloatLimit : scaled < -kFloatLimit ? -kFloatLimit : scaled;
}

// The container's value, little endian, in the top bits of 32.
template <unsigned Bytes> std::uint32_t TopAligned(const std::uint8_t* value)
{
    std::uint32_t word = 0;
    for (unsigned b = 0; b < Bytes; ++b) {
        word |= std::uint32_t{value[b]} << (8 * (b + 4 - Bytes));
    }
    return word;
}

template <unsigned Bytes>
void DecodeContainers(const std::uint8_t* bytes, std::size_t count, std::uint32_t keep,
                      double* values)
{
    const double scale = std::ldexp(1.0, 16 - 32);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = TopAligned<Bytes>(bytes + i * Bytes) & keep;
        // With the value's sign at bit 31, one cast gives the right sign for every width. The
        // 24-bit value 256 becomes 0x00010000, and so 1.0.
        values[i] = static_cast<double>(static_cast<std::int32_t>(word)) * scale;
    }
}

void DecodeIntegers(const SampleEncoding& encoding, const std::uint8_t* bytes, std::size_t count,
                    double* values)
{
    const unsigned containerBits = encoding.containerBytes * 8u;
    // Held to the container's width. It must be at least 1, as a shift by 32 below would be
    // undefined. With 12 valid bits the mask is 0xFFF00000.
    const unsigned validBits = encoding.validBits < containerBits ? encoding.validBits : containerBits;
    // Bits below validBits are cleared.
    const std::uint32_t keep = ~std::uint32_t{0} << (32 - validBits);
    switch (encoding.containerBytes) {
    case 1: {
        const double scale = std::ldexp(1.0, 16 - 32);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = (std::uint32_t{bytes[i]} << 24) & keep;
            // Flipping the top bit takes off the offset of 128: byte 0x80 gives 0, 0xFF gives
            // 32512 and 0x00 gives -32768.
            values[i] = static_cast<double>(static_cast<std::int32_t>(word ^ 0x80000000u)) * scale;
        }
        return;
    }
    case 2:
        DecodeContainers<2>(bytes, count, keep, values);
        return;
    case 3:
        DecodeContainers<3>(bytes, count, keep, values);
        return;
    default:
        DecodeContainers<4>(bytes, count, keep, values);
        return;
    }
}

} // namespace

std::int16_t ALawValue(std::uint8_t code)
{
    return ALawTable()[code];
}

std::int16_t MuLawValue(std::uint8_t code)
{
    return MuLawTable()[code];
}

bool DecodesExactlyTo16Bits(const SampleEncoding& encoding)
{
    switch (encoding.kind) {
    case SampleKind::Integer:
        // The container's width does not matter here, since decoding clears the bits below the
        // valid ones.
        return encoding.validBits <= 16;
    case SampleKind::Float:
        return false;
    case SampleKind::ALaw:
    case SampleKind::MuLaw:
        return true;
    }
    return false;
}

void DecodeValues(const SampleEncoding& encoding, const std::uint8_t* bytes, std::size_t count,
                  double* values)
{
    switch (encoding.kind) {
    case SampleKind::Integer:
        DecodeIntegers(encoding, bytes, count, values);
        return;
    case SampleKind::Float:
        if (encoding.containerBytes == 4) {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t word = 0;
                for (unsigned b = 0; b < 4; ++b) {
                    // Built by shifts, so the host's byte order does not matter; the memcpy then
                    // keeps the bits without breaking the aliasing rules.
                    word |= std::uint32_t{bytes[4 * i + b]} << (8 * b);
                }
                float value = 0.0f;
                static_assert(sizeof value == sizeof word, "IEEE single precision");
                std::memcpy(&value, &word, sizeof value);
                values[i] = HeldFloat(value);
            }
        } else {
            // Any container size other than 4 is read as 8 bytes.
            for (std::size_t i = 0; i < count; ++i) {
                std::uint64_t word = 0;
                for (unsigned b = 0; b < 8; ++b) {
                    word |= std::uint64_t{bytes[8 * i + b]} << (8 * b);
                }
                double value = 0.0;
                static_assert(sizeof value == sizeof word, "IEEE double precision");
                std::memcpy(&value, &word, sizeof value);
                values[i] = HeldFloat(value);
            }
        }
        return;
    case SampleKind::ALaw:
    case SampleKind::MuLaw: {
        const std::array<std::int16_t, 256>& table =
            encoding.kind == SampleKind::ALaw ? ALawTable() : MuLawTable();
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = table[bytes[i]];
        }
        return;
    }
    }
}
