// Compiled for AVX2 and FMA (this file alone); runs only where CpuHasAvx2() and CpuHasFma(). It
// uses no inline function that other files use too (only those of SincKernels.h, which have
// internal linkage), so the linker can never pick an AVX2 copy of one for code that runs
// everywhere. Eight lanes: taps in groups of eight, the kernel and the sums fused.
#include "SincKernels.h"

#if TARNEX_X86

#include <immintrin.h>

#include <cstddef>

namespace {

inline float Sum(__m256 values)
{
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(values), _mm256_extractf128_ps(values, 1));
    const __m128 pairs = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Taps i to i + 7 of the kernel between the rows below and above.
inline __m256 KernelAt(const float* below, const float* above, int32_t i, __m256 weight)
{
    const __m256 low = _mm256_loadu_ps(below + i);
    return _mm256_fmadd_ps(weight, _mm256_sub_ps(_mm256_loadu_ps(above + i), low), low);
}

inline __m256 MultiplyAdd(__m256 sum, __m256 kernel, const float* values)
{
    return _mm256_fmadd_ps(kernel, _mm256_loadu_ps(values), sum);
}

struct FrameTaps {
    const float* below;
    const float* above;
    float weight;
    // The frame's first tap in each channel's history.
    int64_t first;
};

inline FrameTaps TapsAt(const SincRun& run, int64_t position)
{
    const SincPhase phase = SincPhaseAt(position, run.phases);
    const float* const below = run.rows + phase.row * run.taps;
    return {below, below + run.taps, phase.weight,
            (position >> kSincPositionBits) - (run.halfTaps - 1)};
}

void Mono(const SincRun& run)
{
    int64_t position = run.position;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step) {
        const FrameTaps at = TapsAt(run, position);
        const __m256 weight = _mm256_set1_ps(at.weight);
        const float* const values = run.history + at.first;
        __m256 sum0 = _mm256_setzero_ps();
        __m256 sum1 = _mm256_setzero_ps();
        for (int32_t i = 0; i < run.taps; i += 16) {
            sum0 = MultiplyAdd(sum0, KernelAt(at.below, at.above, i, weight), values + i);
            sum1 = MultiplyAdd(sum1, KernelAt(at.below, at.above, i + 8, weight), values + i + 8);
        }
        run.output[n] = SincRoundAndClip(Sum(_mm256_add_ps(sum0, sum1)));
    }
}

void Stereo(const SincRun& run)
{
    int64_t position = run.position;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step) {
        const FrameTaps at = TapsAt(run, position);
        const __m256 weight = _mm256_set1_ps(at.weight);
        const float* const left = run.history + at.first;
        const float* const right = left + run.historyFrames;
        __m256 left0 = _mm256_setzero_ps();
        __m256 left1 = _mm256_setzero_ps();
        __m256 right0 = _mm256_setzero_ps();
        __m256 right1 = _mm256_setzero_ps();
        for (int32_t i = 0; i < run.taps; i += 16) {
            const __m256 kernel0 = KernelAt(at.below, at.above, i, weight);
            const __m256 kernel1 = KernelAt(at.below, at.above, i + 8, weight);
            left0 = MultiplyAdd(left0, kernel0, left + i);
            right0 = MultiplyAdd(right0, kernel0, right + i);
            left1 = MultiplyAdd(left1, kernel1, left + i + 8);
            right1 = MultiplyAdd(right1, kernel1, right + i + 8);
        }
        run.output[2 * n] = SincRoundAndClip(Sum(_mm256_add_ps(left0, left1)));
        run.output[2 * n + 1] = SincRoundAndClip(Sum(_mm256_add_ps(right0, right1)));
    }
}

// Any number of channels: the kernel once into run.kernel, then each channel against it.
void Channels(const SincRun& run)
{
    int64_t position = run.position;
    int16_t* frame = run.output;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step, frame += run.channels) {
        const FrameTaps at = TapsAt(run, position);
        const __m256 weight = _mm256_set1_ps(at.weight);
        for (int32_t i = 0; i < run.taps; i += 8) {
            _mm256_storeu_ps(run.kernel + i, KernelAt(at.below, at.above, i, weight));
        }
        for (int32_t c = 0; c < run.channels; ++c) {
            const float* const values =
                run.history + static_cast<ptrdiff_t>(c) * run.historyFrames + at.first;
            __m256 sum0 = _mm256_setzero_ps();
            __m256 sum1 = _mm256_setzero_ps();
            for (int32_t i = 0; i < run.taps; i += 16) {
                sum0 = MultiplyAdd(sum0, _mm256_loadu_ps(run.kernel + i), values + i);
                sum1 = MultiplyAdd(sum1, _mm256_loadu_ps(run.kernel + i + 8), values + i + 8);
            }
            frame[c] = SincRoundAndClip(Sum(_mm256_add_ps(sum0, sum1)));
        }
    }
}

} // namespace

void SincRunAvx2(const SincRun& run)
{
    if (run.channels == 1) {
        Mono(run);
    } else if (run.channels == 2) {
        Stereo(run);
    } else {
        Channels(run);
    }
}

#endif
