/*
 * Produces resampled frames in plain C++ and chooses which instruction set's version runs. For
 * each output frame SincRunScalar blends two neighbouring table rows into run.kernel, then
 * multiplies that one kernel with every channel's history. SelectedSincKernel relies on
 * SincKernelFunction returning null for a kernel that cannot run.
 */
#include "SincKernels.h"

#include <cstddef>

namespace {

// Two sets of eight partial sums keep the loop vectorisable without reassociating floating-point
// adds, and give the adds independent chains. taps is a multiple of 16.
float Dot(const float* kernel, const float* values, int32_t taps)
{
    constexpr int32_t kLanes = 8;
    float even[kLanes] = {};
    float odd[kLanes] = {};
    for (int32_t i = 0; i < taps; i += 2 * kLanes) {
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            even[lane] += kernel[i + lane] * values[i + lane];
        }
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            odd[lane] += kernel[i + kLanes + lane] * values[i + kLanes + lane];
        }
    }
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        even[lane] += odd[lane];
    }
    return ((even[0] + even[4]) + (even[1] + even[5])) +
           ((even[2] + even[6]) + (even[3] + even[7]));
}

} // namespace

void SincRunScalar(const SincRun& run)
{
    int64_t position = run.position;
    int16_t* frame = run.output;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step, frame += run.outputStride) {
        const SincPhase phase = SincPhaseAt(position, run.phases);
        const float* const below = run.rows + phase.row * run.taps;
        // Row phases exists in the table, and SincPhaseAt yields at most phases - 1, so there is a
        // row above even for the last phase. With 512 phases, position 10.25 gives row 128 and
        // weight 0.
        const float* const above = below + run.taps;
        for (int32_t i = 0; i < run.taps; ++i) {
            run.kernel[i] = below[i] + phase.weight * (above[i] - below[i]);
        }
        // At position 100.25 with halfTaps 72 this is 100 - 71 = 29, so 144 taps read frames 29 to
        // 172. A position below halfTaps - 1 would read before the history.
        const int64_t first = (position >> kSincPositionBits) - (run.halfTaps - 1);
        for (int32_t c = 0; c < run.channels; ++c) {
            const float* const values =
                run.history + static_cast<ptrdiff_t>(c) * run.historyFrames + first;
            frame[c] = SincRoundAndClip(Dot(run.kernel, values, run.taps));
        }
    }
}

SincFunction SincKernelFunction(SincKernel kernel)
{
    switch (kernel) {
    case SincKernel::Scalar:
        return SincRunScalar;
    case SincKernel::Sse2:
#if TARNEX_SSE2
        return SincRunSse2;
#else
        return nullptr;
#endif
    case SincKernel::Avx2:
#if TARNEX_X86
        // Both are asked because FMA is a processor feature separate from AVX2, and the function
        // uses fused multiply-adds.
        return CpuHasAvx2() && CpuHasFma() ? SincRunAvx2 : nullptr;
#else
        return nullptr;
#endif
    }
    // Reached only by a value outside the enumeration.
    return nullptr;
}

SincKernel SelectedSincKernel()
{
    // Asked once: the processor does not change under a program.
    static const SincKernel selected = [] {
        // Fastest first; Scalar is the fallback because its function exists in every build.
        if (SincKernelFunction(SincKernel::Avx2)) {
            return SincKernel::Avx2;
        }
        return SincKernelFunction(SincKernel::Sse2) ? SincKernel::Sse2 : SincKernel::Scalar;
    }();
    return selected;
}

const char* SincKernelName(SincKernel kernel)
{
    switch (kernel) {
    case SincKernel::Scalar:
        return "scalar";
    case SincKernel::Sse2:
        return "SSE2";
    case SincKernel::Avx2:
        return "AVX2";
    }
    return "unknown";
}
