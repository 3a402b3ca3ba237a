// Four lanes: taps in groups of four, the kernel as in the scalar path (a product, then a sum).
#include "SincKernels.h"

#if TARNEX_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// The sum of each argument's lanes: left's in lane 0, right's in lane 1.
inline __m128 SumPair(__m128 left, __m128 right)
{
    // l0+l2, r0+r2, l1+l3, r1+r3, then the two halves added.
    const __m128 halves = _mm_add_ps(_mm_unpacklo_ps(left, right), _mm_unpackhi_ps(left, right));
    // Lanes 2 and 3 are left with values of no use, so callers may read only the low two. For left
    // = 1, 2, 3, 4, halves holds 1 + 3 = 4 in lane 0 and 2 + 4 = 6 in lane 2, giving 10.
    return _mm_add_ps(halves, _mm_movehl_ps(halves, halves));
}

inline __m128 SumOne(__m128 values)
{
    return SumPair(values, values);
}

// Sums in the low two (or one) lanes rounded and clipped exactly as SincRoundAndClip does, in
// double precision, without a branch.
inline __m128i RoundAndClip(__m128 sums)
{
    // Clipping comes before the conversion to integers, which could not represent a very large
    // sum. A NaN becomes -32768, because the maximum returns its second operand then.
    const __m128d clipped = _mm_min_pd(_mm_max_pd(_mm_cvtps_pd(sums), _mm_set1_pd(-32768.0)),
                                       _mm_set1_pd(32767.0));
    // -0.0 has only the sign bit set, so this is 0.5 with the sign of the value. Truncation then
    // rounds halves away from zero: -2.5 becomes -3.0 and gives -3, while 2.4 becomes 2.9 and
    // gives 2.
    const __m128d half = _mm_or_pd(_mm_and_pd(clipped, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
    // The sum needs double precision: the float just below 0.5, plus 0.5, would round up to 1.0 in
    // single precision and give 1 instead of 0.
    const __m128i whole = _mm_cvttpd_epi32(_mm_add_pd(clipped, half));
    return _mm_packs_epi32(whole, whole);
}

inline void StorePair(__m128 sums, int16_t* output)
{
    const int32_t pair = _mm_cvtsi128_si32(RoundAndClip(sums));
    // output is only sure to be aligned for int16_t, so the two samples are copied as bytes rather
    // than stored through an int32_t pointer.
    std::memcpy(output, &pair, sizeof pair);
}

inline void StoreOne(__m128 sums, int16_t* output)
{
    *output = static_cast<int16_t>(_mm_cvtsi128_si32(RoundAndClip(sums)));
}

// Taps i to i + 3 of the kernel between the rows below and above.
inline __m128 KernelAt(const float* below, const float* above, int32_t i, __m128 weight)
{
    const __m128 low = _mm_loadu_ps(below + i);
    // Linear interpolation: weight 0 gives the row below, and 0.25 between taps 2 and 4 gives 2.5.
    return _mm_add_ps(low, _mm_mul_ps(weight, _mm_sub_ps(_mm_loadu_ps(above + i), low)));
}

inline __m128 MultiplyAdd(__m128 sum, __m128 kernel, const float* values)
{
    // The load is unaligned because a frame's first tap can fall on any frame of the history.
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
    // The row after phase.row is read as well, so the table must hold one row past the last phase.
    // With halfTaps 4, a position of 10.25 gives first = 10 - 3 = 7, and eight taps then cover
    // frames 7 to 14, four on either side.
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
        // Each pass reads eight taps, so run.taps must be a multiple of 8, or the loop would read
        // past the row. The two sums do not wait on each other; merging them would change the
        // order of the additions and so the rounding.
        for (int32_t i = 0; i < run.taps; i += 8) {
            sum0 = MultiplyAdd(sum0, KernelAt(at.below, at.above, i, weight), values + i);
            sum1 = MultiplyAdd(sum1, KernelAt(at.below, at.above, i + 4, weight), values + i + 4);
        }
        // outputStride counts samples, not frames. Widening n first keeps the product from
        // overflowing 32 bits.
        StoreOne(SumOne(_mm_add_ps(sum0, sum1)), run.output + static_cast<ptrdiff_t>(n) * run.outputStride);
    }
}

void Stereo(const SincRun& run)
{
    int64_t position = run.position;
    for (int32_t n = 0; n < run.frames; ++n, position += run.step) {
        const FrameTaps at = TapsAt(run, position);
        const __m128 weight = _mm_set1_ps(at.weight);
        const float* const left = run.history + at.first;
        // The history is planar, so the same tap of the next channel lies historyFrames values
        // further on.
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
        StorePair(SumPair(_mm_add_ps(left0, left1), _mm_add_ps(right0, right1)),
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
        const __m128 weight = _mm_set1_ps(at.weight);
        for (int32_t i = 0; i < run.taps; i += 4) {
            // run.kernel needs room for run.taps values and is overwritten for every frame, so
            // runs going on at the same time must not share it.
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
            StoreOne(SumOne(_mm_add_ps(sum0, sum1)), frame + c);
        }
    }
}

} // namespace

void SincRunSse2(const SincRun& run)
{
    // One and two channels use each interpolated kernel straight from registers and never touch
    // run.kernel.
    if (run.channels == 1) {
        Mono(run);
    } else if (run.channels == 2) {
        Stereo(run);
    } else {
        Channels(run);
    }
}

#endif
