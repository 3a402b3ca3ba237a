// The vectorised mixing kernels' shared parts, for the per-instruction-set files.
#ifndef TARNEX_ENGINE_MIXVALUESKERNELS_H
#define TARNEX_ENGINE_MIXVALUESKERNELS_H

#include <cstdint>

#include "CpuFeatures.h"

// The vector kernels behind MixValues, one file per instruction set so that each file can be
// compiled for its own.
//
// Double-precision kernels take only gains with |gain| <= 2^1000: every sum is then finite, so
// clipping needs only the upper bound (the conversion to 32 bits and the saturating narrowing
// to 16 bits take care of everything below -32768).
//
// Integer kernels take only gains n0 / 16384 and n1 / 16384 with whole n0, n1 in
// [-16384, 16384]. Then value x gain is exact in double precision (at most 2^29 / 16384), and so
// is the sum (at most 2^30 / 16384): the defined result is exactly the quotient
// (value0 n0 + value1 n1) / 16384 truncated toward zero and clipped, which 32-bit integer
// arithmetic computes without rounding.

constexpr double kLargestDoubleKernelGain = 0x1p1000;
constexpr int32_t kIntegerGainSteps = 16384;

#if TARNEX_SSE2
void MixValuesSse2(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
                   int16_t* output, int32_t count);
void MixValuesSse2Integer(const int16_t* values0, const int16_t* values1, double gain0,
                          double gain1, int16_t* output, int32_t count);
#endif

#if TARNEX_X86
// Only when CpuHasAvx2().
void MixValuesAvx2(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
                   int16_t* output, int32_t count);
void MixValuesAvx2Integer(const int16_t* values0, const int16_t* values1, double gain0,
                          double gain1, int16_t* output, int32_t count);
#endif

// Internal linkage: the AVX2 file must never share a compiled copy of it with the others.
namespace {

// The pair of 16-bit gain steps the integer kernels multiply by, in one 32-bit word as the
// multiply-add instructions take it: n0 in the low half, n1 in the high half.
inline int32_t IntegerGainPair(double gain0, double gain1)
{
    const auto steps0 = static_cast<int32_t>(gain0 * kIntegerGainSteps);
    const auto steps1 = static_cast<int32_t>(gain1 * kIntegerGainSteps);
    return static_cast<int32_t>((static_cast<uint32_t>(steps1) << 16) |
                                (static_cast<uint32_t>(steps0) & 0xFFFFu));
}

} // namespace

#endif
