#include "StreamRateConverter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

bool IsRate(int32_t rate)
{
    return rate >= 1 && rate <= StreamRateConverter::kMostRate;
}

double RatioOf(int32_t inputRate, int32_t outputRate)
{
    return IsRate(inputRate) && IsRate(outputRate)
               ? static_cast<double>(outputRate) / static_cast<double>(inputRate)
               : 1.0;
}

// Frames of silence fed at a time for the tail.
constexpr int32_t kSilenceFrames = 256;

} // namespace

StreamRateConverter::StreamRateConverter(int32_t channels, int32_t inputRateValue,
                                         int32_t outputRateValue)
    : resampler(channels, RatioOf(inputRateValue, outputRateValue)),
      valid(IsRate(inputRateValue) && IsRate(outputRateValue)), inputRate(inputRateValue),
      outputRate(outputRateValue), ratio(RatioOf(inputRateValue, outputRateValue)),
      silence(static_cast<size_t>(kSilenceFrames) * static_cast<size_t>(resampler.Channels()), 0)
{
    Restart();
}

int64_t StreamRateConverter::OutputFrames(int64_t inputFrames, int32_t inputRate,
                                          int32_t outputRate)
{
    if (!IsRate(inputRate) || !IsRate(outputRate)) {
        return -1;
    }
    if (inputFrames <= 0) {
        return 0;
    }
    // In parts, so that no product leaves 64 bits.
    const int64_t whole = inputFrames / inputRate;
    const int64_t rest = inputFrames % inputRate;
    return whole * outputRate + (rest * outputRate + inputRate - 1) / inputRate;
}

int32_t StreamRateConverter::MostOutputFrames(int32_t inputFrames) const
{
    const double most = std::floor(std::max(inputFrames, 0) * ratio) + 2.0;
    return static_cast<int32_t>(std::min(most, 2147483647.0));
}

void StreamRateConverter::Restart()
{
    // The resampler's first output frame lies DelayFrames() before the first input frame; the
    // offset puts one of its frames exactly on it, and those before are left out.
    const double delay = resampler.DelayFrames();
    leadingFrames = static_cast<int64_t>(std::floor(delay * ratio));
    resampler.Reset(delay - static_cast<double>(leadingFrames) / ratio);
    framesToDrop = leadingFrames;
    inputTaken = 0;
    outputGiven = 0;
}

int32_t StreamRateConverter::Run(const int16_t* input, int32_t inputFrames, int16_t* output,
                                 int32_t outputCapacity, int32_t* consumed)
{
    int32_t taken = 0;
    int32_t written = 0;
    const int32_t channels = resampler.Channels();
    for (;;) {
        // The frames to leave out go through the caller's room before any it keeps.
        const int32_t room = framesToDrop > 0
                                 ? static_cast<int32_t>(std::min<int64_t>(framesToDrop, outputCapacity))
                                 : outputCapacity - written;
        int32_t took = 0;
        const int32_t produced =
            resampler.Process(input + static_cast<ptrdiff_t>(taken) * channels, inputFrames - taken,
                              ratio, output + static_cast<ptrdiff_t>(written) * channels, room, &took);
        taken += took;
        if (framesToDrop > 0) {
            framesToDrop -= produced;
        } else {
            written += produced;
        }
        if (produced == 0 && (took == 0 || taken == inputFrames)) {
            break;
        }
        if (framesToDrop == 0 && written == outputCapacity) {
            break;
        }
    }
    if (consumed != nullptr) {
        *consumed = taken;
    }
    return written;
}

int32_t StreamRateConverter::Convert(const int16_t* input, int32_t inputFrames, int16_t* output,
                                     int32_t outputCapacity, int32_t* consumed)
{
    const int32_t frames = valid && input != nullptr && inputFrames > 0 ? inputFrames : 0;
    const int32_t room = valid && output != nullptr && outputCapacity > 0 ? outputCapacity : 0;
    int32_t taken = 0;
    // An output frame is due only once the input reaches its look-ahead past it, so none before
    // OutputFrames(input so far) comes here: the count cannot overshoot.
    const int32_t written = room > 0 ? Run(input, frames, output, room, &taken) : 0;
    inputTaken += taken;
    outputGiven += written;
    if (consumed != nullptr) {
        *consumed = taken;
    }
    return written;
}

int32_t StreamRateConverter::Finish(int16_t* output, int32_t outputCapacity)
{
    if (!valid || output == nullptr || outputCapacity <= 0) {
        return 0;
    }
    const int64_t total = OutputFrames(inputTaken, inputRate, outputRate);
    int32_t written = 0;
    // Silence after the stream brings its last frames out; what the silence itself yields past
    // the stream's end is never asked for.
    while (outputGiven + written < total && written < outputCapacity) {
        const auto room = static_cast<int32_t>(
            std::min<int64_t>(total - outputGiven - written, outputCapacity - written));
        written += Run(silence.data(), kSilenceFrames,
                       output + static_cast<ptrdiff_t>(written) * resampler.Channels(), room,
                       nullptr);
    }
    outputGiven += written;
    return written;
}
