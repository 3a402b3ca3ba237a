// The band-limited resampler's inner loop, once per instruction set: output frames from the
// history and a table of phases (SincFilter).
#ifndef TARNEX_ENGINE_SINCKERNELS_H
#define TARNEX_ENGINE_SINCKERNELS_H

#include <cstdint>

#include "CpuFeatures.h"

// Positions in units of 2^-kSincPositionBits frames: the smallest step (at the largest ratio)
// keeps 20 bits, and positions, never more than the history and the largest step (2^20 frames)
// on, stay within 63 bits.
constexpr int32_t kSincPositionBits = 40;
constexpr int64_t kSincOneFrame = int64_t{1} << kSincPositionBits;

// One run of output frames: the first at position, each next step further on. A frame at
// position p reads the taps history frames from floor(p) - (halfTaps - 1) on, in each channel.
struct SincRun {
    const float* rows;
    int32_t taps;
    int32_t halfTaps;
    int32_t phases;
    // Planar, channel after channel, historyFrames each.
    const float* history;
    int32_t historyFrames;
    int32_t channels;
    int64_t position;
    int64_t step;
    int32_t frames;
    // Interleaved: frame n at output + n x outputStride (values: channels or a multiple).
    int16_t* output;
    int32_t outputStride;
    // Room for taps values, for the kernels that need it.
    float* kernel;
};

using SincFunction = void (*)(const SincRun& run);

// Scalar: the reference. Sse2: four lanes. Avx2: eight lanes with fused multiply-adds. They
// differ only in the rounding of their sums (a few parts in 10^7 of full scale), so an output
// value differs by at most one, where its exact value lies on a half.
enum class SincKernel { Scalar, Sse2, Avx2 };

// The kernel's function, or none when this build or processor cannot run it.
SincFunction SincKernelFunction(SincKernel kernel);
// The fastest this processor runs.
SincKernel SelectedSincKernel();
const char* SincKernelName(SincKernel kernel);

void SincRunScalar(const SincRun& run);
#if TARNEX_SSE2
void SincRunSse2(const SincRun& run);
#endif
#if TARNEX_X86
// Only where CpuHasAvx2() and CpuHasFma().
void SincRunAvx2(const SincRun& run);
#endif

// Internal linkage: the AVX2 file must never share a compiled copy of these with the others.
namespace {

struct SincPhase {
    int64_t row;
    // Of the way from row to the next one.
    float weight;
};

inline SincPhase SincPhaseAt(int64_t position, int32_t phases)
{
    const uint64_t fraction = static_cast<uint64_t>(position & (kSincOneFrame - 1));
    const uint64_t scaled = fraction * static_cast<uint64_t>(phases);
    const uint64_t rest = scaled & static_cast<uint64_t>(kSincOneFrame - 1);
    return {static_cast<int64_t>(scaled >> kSincPositionBits),
            static_cast<float>(static_cast<double>(rest) * (1.0 / static_cast<double>(kSincOneFrame)))};
}

// Halves round away from zero; in double the added half is exact, and no library call is made.
inline int16_t SincRoundAndClip(float value)
{
    double clipped = static_cast<double>(value);
    if (clipped < -32768.0) {
        clipped = -32768.0;
    } else if (clipped > 32767.0) {
        clipped = 32767.0;
    }
    // The half's sign from arithmetic, not a branch: the sign of audio is not predictable.
    const double half = 0.5 - static_cast<double>(clipped < 0.0);
    return static_cast<int16_t>(clipped + half);
}

} // namespace

#endif
