// MixValues against the tests' model of the mixing arithmetic, value by value, for any count, any
// placement of the three arrays and gains as the control interface leaves them.
#include "MixValues.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ExactMix.h"
#include "FuzzCheck.h"

namespace {

constexpr int32_t kMostValues = 4096;
constexpr int16_t kUntouched = 0x5A5A;

// Gains lie in 0 .. 1 (the control interface clamps them), often at a bound; a gain that is not
// a number still has a defined result here.
double PickGain(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
        return 0.0;
    case 1:
        return 1.0;
    case 2:
        return 0.5;
    case 3:
        return provider.PickValueInArray({std::numeric_limits<double>::denorm_min(),
                                          1.0 - std::numeric_limits<double>::epsilon() / 2,
                                          std::numeric_limits<double>::quiet_NaN()});
    default:
        return provider.ConsumeProbability<double>();
    }
}

int16_t PickValue(FuzzedDataProvider& provider)
{
    if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return provider.PickValueInArray<int16_t>({-32768, 32767, -1, 0, 1, -32767});
    }
    return provider.ConsumeIntegral<int16_t>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const double gain0 = PickGain(provider);
    const double gain1 = PickGain(provider);
    int32_t count = provider.ConsumeIntegralInRange<int32_t>(0, kMostValues);
    if (provider.ConsumeIntegralInRange<int>(0, 31) == 0) {
        count = provider.PickValueInArray({-1, std::numeric_limits<int32_t>::min()});
    }
    const size_t length = static_cast<size_t>(count > 0 ? count : 0);
    // Each array starts a few values into its own allocation and ends exactly at its end, so
    // alignment assumptions and any access past the end show.
    const size_t offset0 = provider.ConsumeIntegralInRange<size_t>(0, 7);
    const size_t offset1 = provider.ConsumeIntegralInRange<size_t>(0, 7);
    const size_t offsetOut = provider.ConsumeIntegralInRange<size_t>(0, 7);
    const bool sameInputs = provider.ConsumeIntegralInRange<int>(0, 15) == 0;

    std::vector<int16_t> values0(offset0 + length);
    std::vector<int16_t> values1(offset1 + length);
    // Values come from the input while it lasts, then from a simple sequence over all values.
    uint16_t filler = 0x8001;
    for (size_t i = 0; i < length; ++i) {
        const bool fromInput = provider.remaining_bytes() > 0;
        values0[offset0 + i] = fromInput ? PickValue(provider) : static_cast<int16_t>(filler);
        values1[offset1 + i] =
            fromInput ? PickValue(provider) : static_cast<int16_t>(filler * 40503u);
        filler = static_cast<uint16_t>(filler + 7919);
    }
    const int16_t* input0 = values0.data() + offset0;
    const int16_t* input1 = sameInputs ? input0 : values1.data() + offset1;
    std::vector<int16_t> output(offsetOut + std::max<size_t>(length, 1), kUntouched);

    MixValues(input0, input1, gain0, gain1, output.data() + offsetOut, count);

    for (size_t i = 0; i < length; ++i) {
        const int16_t expected = ExactMixValue(input0[i], input1[i], gain0, gain1);
        const int16_t actual = output[offsetOut + i];
        FUZZ_CHECK(actual == expected,
                   "value %zu of %d: %d * %.17g + %d * %.17g gave %d, expected %d", i, count,
                   input0[i], gain0, input1[i], gain1, actual, expected);
    }
    for (size_t i = 0; i < offsetOut; ++i) {
        FUZZ_CHECK(output[i] == kUntouched, "value %zu before the output was written", i);
    }
    if (length == 0) {
        FUZZ_CHECK(output[offsetOut] == kUntouched, "count %d wrote a value", count);
    }
    return 0;
}
