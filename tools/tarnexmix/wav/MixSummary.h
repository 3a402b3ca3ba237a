// The level of the mix the tool writes, for its summary line.
#ifndef TARNEXMIX_MIXSUMMARY_H
#define TARNEXMIX_MIXSUMMARY_H

#include <cstddef>
#include <cstdint>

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
    // Values at a limit (-32768 or 32767). A value may land there without being cut: the
    // tool's clip count is ClipCounter's.
    std::uint64_t FullScaleCount() const { return fullScaleCount; }

private:
    std::uint64_t valueCount = 0;
    std::uint32_t peakValue = 0;
    std::uint64_t fullScaleCount = 0;
};

#endif
