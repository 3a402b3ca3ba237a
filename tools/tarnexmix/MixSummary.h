// Checking and describing a mix: the exact mix the mixer computes, and the level of its output.
#ifndef TARNEXMIX_MIXSUMMARY_H
#define TARNEXMIX_MIXSUMMARY_H

#include <cstddef>
#include <cstdint>

// The mixer's arithmetic for `count` value pairs: output[i] = input0[i] x gain0 + input1[i] x
// gain1 in double, clipped to -32768 .. 32767, then truncated toward zero. Returns how many
// values clipping changed (the truncated exact sum lay outside the 16-bit range). `output` may
// be one of the inputs.
std::size_t MixExpected(const std::int16_t* input0, const std::int16_t* input1,
                        std::int16_t* output, std::size_t count, double gain0, double gain1);

// Level of a stream of 16-bit values, fed block by block.
class MixSummary {
public:
    void Add(const std::int16_t* values, std::size_t count);

    std::uint64_t ValueCount() const { return valueCount; }
    // Largest magnitude seen, 0 .. 32768 (32768 for a value of -32768).
    std::uint32_t PeakValue() const { return peakValue; }
    // Peak relative to full scale (32768) in dB: 0 at full scale, about -6.02 at half;
    // -infinity for silence or no values.
    double PeakDbfs() const;
    // Values at a limit (-32768 or 32767): where a mix was probably clipped.
    std::uint64_t FullScaleCount() const { return fullScaleCount; }

private:
    std::uint64_t valueCount = 0;
    std::uint32_t peakValue = 0;
    std::uint64_t fullScaleCount = 0;
};

#endif
