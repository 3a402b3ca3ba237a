#include "RateConversion.h"

#include <algorithm>
#include <cmath>

bool RatesConvertible(std::uint32_t inputRate, std::uint32_t outputRate)
{
    const std::uint64_t in = inputRate;
    const std::uint64_t out = outputRate;
    return in > 0 && out > 0 && in <= kMostConvertedRate && out <= kMostConvertedRate &&
           out <= in * kMostRateFactor && in <= out * kMostRateFactor;
}

std::uint64_t ConvertedLength(std::uint64_t inputFrames, std::uint32_t inputRate,
                              std::uint32_t outputRate)
{
    if (inputRate == outputRate || inputRate == 0) {
        return inputFrames;
    }
    // Split so that nothing passes 64 bits: inputFrames = whole x inputRate + part.
    const std::uint64_t whole = inputFrames / inputRate;
    const std::uint64_t part = inputFrames % inputRate;
    const std::uint64_t scaled = part * outputRate; // < 2^64
    const std::uint64_t rest = scaled / inputRate + (scaled % inputRate >= (inputRate + 1) / 2 ? 1 : 0);
    return whole * outputRate + rest;
}

std::uint64_t OwnedInputFrame(std::uint64_t outputFrame, std::uint32_t inputRate,
                              std::uint32_t outputRate)
{
    if (inputRate == outputRate || outputFrame == 0) {
        return outputFrame;
    }
    // The input frames i with i x outputRate / inputRate <= outputFrame - 1.
    const std::uint64_t last = outputFrame - 1;
    const std::uint64_t whole = last / outputRate;
    const std::uint64_t part = last % outputRate;
    return whole * inputRate + part * inputRate / outputRate + 1;
}

ResamplerStart StartFor(std::uint64_t outputFrame, std::uint32_t inputRate,
                        std::uint32_t outputRate, double firstOutputPosition)
{
    const auto in = static_cast<std::int64_t>(inputRate);
    const auto out = static_cast<std::int64_t>(outputRate);
    const auto wanted = static_cast<std::int64_t>(outputFrame);
    ResamplerStart start;
    // The wanted frames' taps reach back by the resampler's delay, -firstOutputPosition: input
    // before that is never read, so the resampler may start there, after its own silence.
    const double wantedAt = static_cast<double>(wanted * in) / static_cast<double>(out);
    const double earliest = std::floor(wantedAt + firstOutputPosition);
    start.firstInput = earliest > 0.0 ? static_cast<std::uint64_t>(earliest) : 0;
    const auto from = static_cast<std::int64_t>(start.firstInput);
    // Output frame j (negative before the stream) from the first input fed, exactly but for the
    // one division; products stay within 63 bits for the rates RatesConvertible takes.
    const auto at = [&](std::int64_t j) {
        return static_cast<double>(j * in - from * out) / static_cast<double>(out);
    };
    // The first output frame at or past the reset resampler's first.
    auto first = static_cast<std::int64_t>(
        std::ceil((static_cast<double>(from) + firstOutputPosition) * static_cast<double>(out) /
                  static_cast<double>(in)));
    // The ceiling in doubles may be a frame off either way.
    while (at(first) < firstOutputPosition) {
        ++first;
    }
    while (at(first - 1) >= firstOutputPosition) {
        --first;
    }
    start.offset = std::max(0.0, at(first) - firstOutputPosition);
    start.dropFrames = wanted > first ? static_cast<std::uint64_t>(wanted - first) : 0;
    return start;
}
