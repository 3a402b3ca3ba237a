// Values of a file's encoding as numbers on the 16-bit scale: full scale is 32768, so that 16-bit
// values keep their own numbers and every other encoding lies on the same scale.
#ifndef TARNEXMIX_SAMPLEDECODER_H
#define TARNEXMIX_SAMPLEDECODER_H

#include <cstddef>
#include <cstdint>

#include "WavFormat.h"

// Integers: the container's value (a 1-byte container is unsigned, offset 128) with the bits
// below validBits cleared, times 2^(16 - container bits): exact. Floats: x 32768, exact; NaN is
// taken as 0 and magnitudes are held within 32 times full scale, so that a channel map's sums
// stay finite (they are clipped to 16 bits later anyway). A-law and mu-law: the G.711 values on
// the 16-bit scale (A-law's 13 bits x 8, mu-law's 14 bits x 4).
void DecodeValues(const SampleEncoding& encoding, const std::uint8_t* bytes, std::size_t count,
                  double* values);

// Whether every decoded value is a whole number in 16 bits, so that nothing is lost on the way
// to 16-bit values: integers of at most 16 valid bits, A-law and mu-law.
bool DecodesExactlyTo16Bits(const SampleEncoding& encoding);

// The G.711 decodings of every code, on the 16-bit scale.
std::int16_t ALawValue(std::uint8_t code);
std::int16_t MuLawValue(std::uint8_t code);

#endif
