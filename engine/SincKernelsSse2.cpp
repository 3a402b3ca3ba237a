// Four lanes: taps in groups of four, the kernel as in the scalar path (a product, then a sum).
#include "SincKernels.h"

#if TARNEX_SSE2

#include <emmintrin.h>

#include <cstddef>

namespace {

inline float Sum(__m128 values)
{
    const __m128 pairs = _mm_add_ps(values, _mm_movehl_ps(values, values));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// Taps i to i + 3 of the kernel between the rows below and above.
inline __m128 KernelAt(const float* below, const float* above, int32_t i, __m128 weight)
{
    const __m128 low = _mm_loadu_ps(below + i);
    return _mm_add_ps(low, _mm_mul_ps(weight, _mm_sub_ps(_mm_loadu_ps(above + i), low)));
}

inline __m128 MultiplyAdd(__m128 sum, __m128 kernel, const float* values)
{
    return _mm_add_ps(sum, _mm_mul_ps(kernel, _mm_loadu_ps(values)));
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
        const __m128 weight = _mm_set1_ps(at.weight);
        const float* const values = run.history + at.first;
        __m128 sum0 = _mm_setzero_ps();
        __m128 sum1 = _mm_setzero_ps();
        for (int32_t i = 0; i < run.taps; i += 8) {
            sum0 = MultiplyAdd(sum0, KernelAt(at.below, at.above, i, weight), values + i);
            sum1 = MultiplyAdd(sum1, KernelAt(at.below, at.above, i + 4, weight), values + i + 4);
        }
        run.output[n] = SincRoundAndClip(Sum(_mm_add_ps(sum0, sum1)));
    }
}

void Stereo(const SincRun& run)
{
    int64_t position = run.position;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step) {
        const FrameTaps at = TapsAt(run, position);
        const __m128 weight = _mm_set1_ps(at.weight);
        const float* const left = run.history + at.first;
        const float* const right = left + run.historyFrames;
        __m128 left0 = _mm_setzero_ps();
        __m128 left1 = _mm_setzero_ps();
        __m128 right0 = _mm_setzero_ps();
        __m128 right1 = _mm_setzero_ps();
        for (int32_t i = 0; i < run.taps; i += 8) {
            const __m128 kernel0 = KernelAt(at.below, at.above, i, weight);
            const __m128 kernel1 = KernelAt(at.below, at.above, i + 4, weight);
            left0 = MultiplyAdd(left0, kernel0, left + i);
            right0 = MultiplyAdd(right0, kernel0, right + i);
            left1 = MultiplyAdd(left1, kernel1, left + i + 4);
            right1 = MultiplyAdd(right1, kernel1, right + i + 4);
        }
        run.output[2 * n] = SincRoundAndClip(Sum(_mm_add_ps(left0, left1)));
        run.output[2 * n + 1] = SincRoundAndClip(Sum(_mm_add_ps(right0, right1)));
    }
}

// Any number of channels: the kernel once into run.kernel, then each channel against it.
void Channels(const SincRun& run)
{
    int64_t position = run.position;
    int16_t* frame = run.output;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step, frame += run.channels) {
        const FrameTaps at = TapsAt(run, position);
        const __m128 weight = _mm_set1_ps(at.weight);
        for (int32_t i = 0; i < run.taps; i += 4) {
            _mm_storeu_ps(run.kernel + i, KernelAt(at.below, at.above, i, weight));
        }
        for (int32_t c = 0; c < run.channels; ++c) {
            const float* const values =
                run.history + static_cast<ptrdiff_t>(c) * run.historyFrames + at.first;
            __m128 sum0 = _mm_setzero_ps();
            __m128 sum1 = _mm_setzero_ps();
            for (int32_t i = 0; i < run.taps; i += 8) {
                sum0 = MultiplyAdd(sum0, _mm_loadu_ps(run.kernel + i), values + i);
                sum1 = MultiplyAdd(sum1, _mm_loadu_ps(run.kernel + i + 4), values + i + 4);
            }
            frame[c] = SincRoundAndClip(Sum(_mm_add_ps(sum0, sum1)));
        }
    }
}

} // namespace

void SincRunSse2(const SincRun& run)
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
