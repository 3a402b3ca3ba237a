// The arithmetic of converting a stream's rate: its length at the new rate, which input frames
// each output frame stands for, and where the resampler starts so that a stream converted in
// pieces is the stream converted whole.
#ifndef TARNEXMIX_RATECONVERSION_H
#define TARNEXMIX_RATECONVERSION_H

#include <cstdint>

// The most the output rate and an input's may differ by, either way.
constexpr std::uint32_t kMostRateFactor = 8;
// The highest rate converted from or to (far above any the mixer takes): it keeps the position
// arithmetic within 63 bits.
constexpr std::uint32_t kMostConvertedRate = 1u << 26;

// Both rates from 1 to kMostConvertedRate, within kMostRateFactor of each other.
bool RatesConvertible(std::uint32_t inputRate, std::uint32_t outputRate);

// The stream's length at the output rate: inputFrames x outputRate / inputRate rounded to the
// nearest frame, halves up. Output frame j lies at input position j x inputRate / outputRate.
// Rates of at most 2^32 - 1 and lengths of at most 2^32 frames.
std::uint64_t ConvertedLength(std::uint64_t inputFrames, std::uint32_t inputRate,
                              std::uint32_t outputRate);

// The first input frame that output frame `outputFrame` accounts for: input frame i belongs to
// the first output frame at or past it, ceil(i x outputRate / inputRate). Output frames [a, b)
// account for input frames [OwnedInputFrame(a), OwnedInputFrame(b)); at equal rates, the same.
std::uint64_t OwnedInputFrame(std::uint64_t outputFrame, std::uint32_t inputRate,
                              std::uint32_t outputRate);

// Where the resampler starts to give output frames from `outputFrame` on: it is reset with
// `offset` and fed the input from frame `firstInput` (the frames before it are never read by the
// frames wanted); its first `dropFrames` output frames come before the ones wanted.
// firstOutputPosition is where a freshly reset resampler puts its first output frame, in input
// frames from its first input frame (negative: its delay).
struct ResamplerStart {
    std::uint64_t firstInput = 0;
    double offset = 0.0;
    std::uint64_t dropFrames = 0;
};
ResamplerStart StartFor(std::uint64_t outputFrame, std::uint32_t inputRate,
                        std::uint32_t outputRate, double firstOutputPosition);

#endif
