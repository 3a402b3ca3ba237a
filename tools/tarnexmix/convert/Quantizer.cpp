#include "Quantizer.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace {

// Adding and taking away 1.5 x 2^52 leaves a double rounded to a whole number, halves to even,
// in the processor's default rounding, for magnitudes below 2^51. Needs doubles evaluated as
// doubles (SSE2 on 32-bit x86, as the build sets).
static_assert(FLT_EVAL_METHOD == 0, "doubles must be rounded as doubles");
constexpr double kRoundingShift = 6755399441055744.0;

// Beyond this a value is held before rounding: far past full scale, and well within 2^51.
constexpr double kHoldLimit = 1048576.0;

std::int16_t RoundAndHold(double value)
{
    value = std::min(std::max(value, -kHoldLimit), kHoldLimit);
    const double rounded = (value + kRoundingShift) - kRoundingShift;
    return static_cast<std::int16_t>(std::min(std::max(rounded, -32768.0), 32767.0));
}

double TriangularOf(std::uint32_t hash)
{
    constexpr double kStep = 1.0 / 65536.0;
    return static_cast<double>(static_cast<std::int32_t>((hash >> 16) + (hash & 0xFFFF)) - 65535) *
           kStep;
}

} // namespace

Quantizer::Quantizer(bool ditherValues, std::uint32_t stream, std::uint16_t channelCount)
    : dither(ditherValues), channels(channelCount), streamKey(kDitherSeed + 65536u * stream)
{
}

double Quantizer::DitherOf(std::uint16_t channel, std::uint64_t frame) const
{
    if (!dither) {
        return 0.0;
    }
    const std::uint32_t channelKey = Hash32(streamKey + channel);
    return TriangularOf(Hash32(static_cast<std::uint32_t>(frame) + channelKey));
}

std::uint64_t Quantizer::Quantize(const double* values, std::size_t frames,
                                  std::uint64_t firstFrame, std::uint64_t countFrom,
                                  std::uint64_t countTo, std::int16_t* output) const
{
    const std::size_t count = frames * channels;
    if (dither) {
        // One key per channel, then a hash per value.
        std::uint32_t keys[64];
        std::vector<std::uint32_t> manyKeys;
        std::uint32_t* channelKeys = keys;
        if (channels > 64) {
            manyKeys.resize(channels);
            channelKeys = manyKeys.data();
        }
        for (std::uint16_t c = 0; c < channels; ++c) {
            channelKeys[c] = Hash32(streamKey + c);
        }
        for (std::size_t f = 0; f < frames; ++f) {
            const auto frame = static_cast<std::uint32_t>(firstFrame + f);
            const double* const in = values + f * channels;
            std::int16_t* const out = output + f * channels;
            for (std::uint16_t c = 0; c < channels; ++c) {
                out[c] = RoundAndHold(in[c] + TriangularOf(Hash32(frame + channelKeys[c])));
            }
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            output[i] = RoundAndHold(values[i]);
        }
    }
    // Counted apart, and only over the frames asked for.
    const std::uint64_t from = std::clamp(countFrom, firstFrame, firstFrame + frames) - firstFrame;
    const std::uint64_t to = std::clamp(countTo, firstFrame + from, firstFrame + frames) - firstFrame;
    std::uint64_t clipped = 0;
    for (std::size_t i = static_cast<std::size_t>(from * channels);
         i < static_cast<std::size_t>(to * channels); ++i) {
        clipped += static_cast<std::uint64_t>((values[i] < -32768.0) | (values[i] > 32768.0));
    }
    return clipped;
}
