/*
 * Builds the expected mix of two whole streams by walking the output timeline and looking up each
 * input's value at that time. Times outside a stream read as silence, so the loop needs no special
 * cases for shifts or unequal lengths.
 */
#include "ShiftedStreams.h"

#include <algorithm>

#include "ExactMix.h"

namespace {

std::int64_t ShiftedLength(const ShiftedStream& stream)
{
    // Five values shifted by -8 would give -3, hence the floor of 0.
    return std::max<std::int64_t>(0,
                                  static_cast<std::int64_t>(stream.values.size()) + stream.shift);
}

std::int16_t ValueAt(const ShiftedStream& stream, std::int64_t t)
{
    // With shift 3, t = 2 gives -1, which is silence, and t = 3 gives the first value; with shift
    // -2, t = 0 gives the third.
    const std::int64_t source = t - stream.shift;
    const bool inside = source >= 0 && source < static_cast<std::int64_t>(stream.values.size());
    return inside ? stream.values[static_cast<std::size_t>(source)] : std::int16_t{0};
}

} // namespace

std::vector<std::int16_t> MixOfShiftedStreams(const ShiftedStream& input0,
                                              const ShiftedStream& input1, MixLength length)
{
    std::int64_t count = ShiftedLength(input0);
    if (length == MixLength::Longest) {
        count = std::max(ShiftedLength(input0), ShiftedLength(input1));
    } else if (length == MixLength::Shortest) {
        count = std::min(ShiftedLength(input0), ShiftedLength(input1));
    }
    std::vector<std::int16_t> mixed(static_cast<std::size_t>(count));
    for (std::int64_t t = 0; t < count; ++t) {
        mixed[static_cast<std::size_t>(t)] =
            ExactMixValue(ValueAt(input0, t), ValueAt(input1, t), input0.gain, input1.gain);
    }
    return mixed;
}
