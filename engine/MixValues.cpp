/*
 * Mixes two runs of 16-bit values with the fastest arithmetic that still gives the scalar loop's
 * results for the gains at hand. The gains pick the kind of arithmetic on every call, while build
 * and processor pick its width once, on first use, in a shared constant. Gains that neither vector
 * kind takes go to the scalar loop, which also serves where no vector kernel can run.
 */
#include "MixValues.h"

#include <cmath>

#include "CpuFeatures.h"
#include "MixValuesKernels.h"

namespace {

// A 16-bit value times such a gain is at most 2^15 x 2^1000, so a sum stays within 2^1016, below
// the double limit near 2^1024.
bool DoubleKernelsTake(double gain0, double gain1)
{
    // Written so that a gain that is not a number fails the test.
    return std::fabs(gain0) <= kLargestDoubleKernelGain &&
           std::fabs(gain1) <= kLargestDoubleKernelGain;
}

bool IsIntegerGain(double gain)
{
    // Scaling by a power of two adds no rounding here: 0.5 gives exactly 8192 and passes, 0.3
    // gives about 4915.2, which differs from 4915 and fails.
    const double steps = gain * kIntegerGainSteps;
    // The range test comes first, so that the conversion is always defined.
    return steps >= -kIntegerGainSteps && steps <= kIntegerGainSteps &&
           steps == static_cast<double>(static_cast<int32_t>(steps));
}

bool IntegerKernelsTake(double gain0, double gain1)
{
    return IsIntegerGain(gain0) && IsIntegerGain(gain1);
}

// The result always has a function, since Scalar has one in every build, so its pointer needs no
// null test.
MixKernel Widest(MixKernel wide, MixKernel narrow)
{
    if (MixKernelFunction(wide)) {
        return wide;
    }
    return MixKernelFunction(narrow) ? narrow : MixKernel::Scalar;
}

// The widest kernel of each kind, chosen once: the processor does not change under a program.
struct KernelChoice {
    MixKernel integer;
    MixFunction integerFunction;
    MixKernel floating;
    MixFunction floatingFunction;
};

const KernelChoice& Choice()
{
    // Initialised by the first call, and only once even when several threads arrive together.
    static const KernelChoice choice = [] {
        KernelChoice made{};
        made.integer = Widest(MixKernel::Avx2Integer, MixKernel::Sse2Integer);
        made.integerFunction = MixKernelFunction(made.integer);
        made.floating = Widest(MixKernel::Avx2, MixKernel::Sse2);
        made.floatingFunction = MixKernelFunction(made.floating);
        return made;
    }();
    return choice;
}

} // namespace

void MixValuesScalar(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
                     int16_t* output, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        double sum = 0.0;
        sum += static_cast<double>(values0[i]) * gain0;
        sum += static_cast<double>(values1[i]) * gain1;
        // Clipped while still a double, because converting a value outside the 16-bit range is
        // undefined. 20000 and 20000 at gains of 1.0 sum to 40000 and give 32767; a sum of -1.5
        // gives -1.
        if (sum < -32768.0) {
            sum = -32768.0;
        } else if (sum > 32767.0) {
            sum = 32767.0;
        }
        // A NaN passes both bounds; converting it to an integer would be undefined.
        output[i] = (sum == sum) ? static_cast<int16_t>(sum) : int16_t{0};
    }
}

MixFunction MixKernelFunction(MixKernel kernel)
{
    switch (kernel) {
    case MixKernel::Scalar:
        return MixValuesScalar;
#if TARNEX_SSE2
    case MixKernel::Sse2:
        return MixValuesSse2;
    case MixKernel::Sse2Integer:
        return MixValuesSse2Integer;
#else
    case MixKernel::Sse2:
    case MixKernel::Sse2Integer:
        return nullptr;
#endif
#if TARNEX_X86
    case MixKernel::Avx2:
        return CpuHasAvx2() ? MixValuesAvx2 : nullptr;
    case MixKernel::Avx2Integer:
        return CpuHasAvx2() ? MixValuesAvx2Integer : nullptr;
#else
    case MixKernel::Avx2:
    case MixKernel::Avx2Integer:
        return nullptr;
#endif
    }
    return nullptr;
}

// Judges the gains only; whether the kernel can run here is MixKernelFunction's answer.
bool MixKernelTakes(MixKernel kernel, double gain0, double gain1)
{
    switch (kernel) {
    case MixKernel::Scalar:
        return true;
    case MixKernel::Sse2:
    case MixKernel::Avx2:
        return DoubleKernelsTake(gain0, gain1);
    case MixKernel::Sse2Integer:
    case MixKernel::Avx2Integer:
        return IntegerKernelsTake(gain0, gain1);
    }
    return false;
}

MixKernel SelectedMixKernel(double gain0, double gain1)
{
    const KernelChoice& choice = Choice();
    // Integer gains pass the double test too, so this test must come first.
    if (IntegerKernelsTake(gain0, gain1)) {
        return choice.integer;
    }
    if (DoubleKernelsTake(gain0, gain1)) {
        return choice.floating;
    }
    return MixKernel::Scalar;
}

const char* MixKernelName(MixKernel kernel)
{
    switch (kernel) {
    case MixKernel::Scalar:
        return "scalar";
    case MixKernel::Sse2:
        return "SSE2";
    case MixKernel::Avx2:
        return "AVX2";
    case MixKernel::Sse2Integer:
        return "SSE2-int";
    case MixKernel::Avx2Integer:
        return "AVX2-int";
    }
    return "unknown";
}

void MixValues(const int16_t* values0, const int16_t* values1, double gain0, double gain1,
               int16_t* output, int32_t count)
{
    // The tests below must keep SelectedMixKernel's order, or it would report a kernel other than
    // the one run.
    const KernelChoice& choice = Choice();
    MixFunction mix = MixValuesScalar;
    if (IntegerKernelsTake(gain0, gain1)) {
        mix = choice.integerFunction;
    } else if (DoubleKernelsTake(gain0, gain1)) {
        mix = choice.floatingFunction;
    }
    mix(values0, values1, gain0, gain1, output, count);
}
