// Compiled for AVX2 and FMA (this file alone); runs only where CpuHasAvx2() and CpuHasFma(). It
// uses no inline function that other files use too (only those of SincKernels.h, which have
// internal linkage), so the linker can never pick an AVX2 copy of one for code that runs
// everywhere. Eight lanes: taps in groups of eight, the kernel and the sums fused.
#include "SincKernels.h"

#if TARNEX_X86

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// The sum of each argument's lanes: left's in lane 0, right's in lane 1.
inline __m128 SumPair(__m256 left, __m256 right)
{
    const __m256 pairs = _mm256_hadd_ps(left, right);
    const __m128 four = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
    return _mm_hadd_ps(four, four);
}

inline __m128 SumOne(__m256 values)
{
    return SumPair(values, values);
}

// Sums in the low two (or one) lanes rounded and clipped exactly as SincRoundAndClip does, in
// double precision, without a branch.
inline __m128i RoundAndClip(__m128 sums)
{
    const __m128d clipped = _mm_min_pd(_mm_max_pd(_mm_cvtps_pd(sums), _mm_set1_pd(-32768.0)),
                                       _mm_set1_pd(32767.0));
    const __m128d half = _mm_or_pd(_mm_and_pd(clipped, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
    const __m128i whole = _mm_cvttpd_epi32(_mm_add_pd(clipped, half));
    return _mm_packs_epi32(whole, whole);
}

inline void StorePair(__m128 sums, int16_t* output)
{
    const int32_t pair = _mm_cvtsi128_si32(RoundAndClip(sums));
    std::memcpy(output, &pair, sizeof pair);
}

inline void StoreOne(__m128 sums, int16_t* output)
{
    *output = static_cast<int16_t>(_mm_cvtsi128_si32(RoundAndClip(sums)));
}

// Taps i to i + 7 of the kernel between the rows below and above.
inline __m256 KernelAt(const float* below, const float* above, int32_t i, __m256 weight)
{
    // w a + (b - w b): each row read once.
    const __m256 low = _mm256_loadu_ps(below + i);
    return _mm256_fmadd_ps(weight, _mm256_loadu_ps(above + i), _mm256_fnmadd_ps(weight, low, low));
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
        StoreOne(SumOne(_mm256_add_ps(sum0, sum1)), run.output + static_cast<ptrdiff_t>(n) * run.outputStride);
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
        StorePair(SumPair(_mm256_add_ps(left0, left1), _mm256_add_ps(right0, right1)),
                  run.output + static_cast<ptrdiff_t>(n) * run.outputStride);
    }
}

// Any number of channels: the kernel once into run.kernel, then each channel against it.
void Channels(const SincRun& run)
{
    int64_t position = run.position;
    int16_t* frame = run.output;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step, frame += run.outputStride) {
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
            StoreOne(SumOne(_mm256_add_ps(sum0, sum1)), frame + c);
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
