// The conversions as the tests expect them, written apart from the tool's code: G.711 by its
// segments, integers by integer arithmetic, rounding halves to even.
#ifndef TARNEXMIX_TESTS_CONVERSIONMODEL_H
#define TARNEXMIX_TESTS_CONVERSIONMODEL_H

#include <cstdint>
#include <vector>

#include "TestFiles.h"

// G.711: A-law's 13-bit and mu-law's 14-bit values, on the 16-bit scale.
std::int16_t ModelALaw(std::uint8_t code);
std::int16_t ModelMuLaw(std::uint8_t code);

// A signed integer of `bits` (9 to 32) to 16 bits without dither: the nearest, halves to even,
// held within -32768 .. 32767.
std::int16_t ModelRoundTo16(std::int64_t value, int bits);
// A double on the 16-bit scale to 16 bits: the nearest, halves to even, held; beyond +-32768
// sets *clipped.
std::int16_t ModelRoundDouble(double value, bool* clipped = nullptr);

// Little-endian bytes of values in containers of `bytes` bytes (1: unsigned, offset 128).
Bytes IntegerBytes(const std::vector<std::int64_t>& values, int bytes);
Bytes FloatBytes(const std::vector<float>& values);
Bytes DoubleBytes(const std::vector<double>& values);

// A fmt body for any tag, with blockAlign channels x containerBytes.
Bytes FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t containerBytes, std::uint16_t bits);
// WAVE_FORMAT_EXTENSIBLE with a subformat of the tag family and a channel mask.
Bytes ExtensibleBody(std::uint16_t subformatTag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t containerBytes, std::uint16_t validBits, std::uint32_t mask);

// A sine of `frequency` at `amplitude` (of full scale 1.0) for `frames` frames of `channels`,
// the same on every channel, phase 0.3 rad at frame 0.
std::vector<double> SineValues(double frequency, std::uint32_t rate, std::uint64_t frames,
                               std::uint16_t channels, double amplitude);

#endif
