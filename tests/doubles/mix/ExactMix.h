// The exact mix the mixer must compute: the tests' and the fuzzers' one model of its arithmetic,
// written out apart from the engine's kernels so that it can check them.
#ifndef TARNEX_TESTS_EXACTMIX_H
#define TARNEX_TESTS_EXACTMIX_H

#include <cstddef>
#include <cstdint>

// The output value of one pair: value0 x gain0 + value1 x gain1, each product rounded to double
// on its own and summed in double, clipped to -32768 .. 32767, then truncated toward zero; a sum
// that is not a number gives 0.
std::int16_t ExactMixValue(std::int16_t value0, std::int16_t value1, double gain0, double gain1);

// ExactMixValue for `count` value pairs. Returns how many values clipping changed (the
// truncated exact sum lay outside the 16-bit range). `output` may be one of the inputs.
std::size_t MixExpected(const std::int16_t* input0, const std::int16_t* input1,
                        std::int16_t* output, std::size_t count, double gain0, double gain1);

#endif
