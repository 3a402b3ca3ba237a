#include "InputStream.h"

#include <algorithm>
#include <cmath>

#include "CheckedTime.h"

namespace {

// later - earlier for earlier <= later, exactly: the difference of two int64_t always fits in
// 64 unsigned bits.
uint64_t Distance(int64_t earlier, int64_t later)
{
    return static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier);
}

} // namespace

bool AlignFirstBlock(int64_t segmentStart, int64_t start, int64_t expectedStart,
                     double framesPerUnit, int32_t channels, int32_t count,
                     int32_t capacityValues, RestartAlignment* alignment)
{
    int64_t streamTime = 0;
    int64_t actual = 0;
    int64_t expected = 0;
    if (!CheckedSum(segmentStart, start, &streamTime) ||
        !CheckedScale(streamTime, framesPerUnit, &actual) ||
        !CheckedScale(expectedStart, framesPerUnit, &expected)) {
        return false;
    }
    const int32_t frameValues = std::max(channels, 1);
    const auto blockFrames = static_cast<uint64_t>(std::max(count, 0) / frameValues);
    *alignment = RestartAlignment{};
    if (actual <= expected) {
        const uint64_t early = Distance(actual, expected);
        if (early >= blockFrames) {
            alignment->wholeBlockEarly = true;
        } else {
            // Fewer frames than the block holds: fits.
            alignment->skipValues = static_cast<int32_t>(early * frameValues);
        }
        return true;
    }
    const uint64_t late = Distance(expected, actual);
    const auto capacity = static_cast<uint64_t>(std::max(capacityValues, 0));
    // Checked against the capacity before it is scaled by the channels, so it cannot overflow.
    alignment->silenceValues =
        static_cast<int32_t>(late >= capacity ? capacity : std::min(late * frameValues, capacity));
    return true;
}

double InputStream::Fullness() const
{
    if (ring.Capacity() == 0) {
        return 0.0;
    }
    return static_cast<double>(ring.FillCount()) / static_cast<double>(ring.Capacity());
}

void InputStream::Discard()
{
    generation.fetch_add(1);
    ring.Read(nullptr, ring.FillCount());
}

bool InputStream::Shift(double amount, double byteRate, int64_t frameValues)
{
    // Whole frames only: a shift by part of a frame would swap a stereo input's channels for
    // the rest of its stream.
    const auto wholeFrames = [frame = static_cast<double>(frameValues)](double values) {
        return std::floor(values / frame) * frame;
    };
    if (amount < 0.0) {
        const double length = wholeFrames(std::trunc(-(byteRate * amount)));
        if (static_cast<double>(ring.FillCount()) < length) {
            return false;
        }
        ring.Read(nullptr, static_cast<int32_t>(length));
        netOffset.fetch_sub(static_cast<int64_t>(length));
    } else if (amount > 0.0) {
        // Longer than the ring the shift is its capacity: only that much silence can be held.
        const double length = std::min(wholeFrames(std::trunc(byteRate * amount)),
                                       static_cast<double>(ring.Capacity()));
        ring.Write(nullptr, static_cast<int32_t>(length));
        netOffset.fetch_add(static_cast<int64_t>(length));
    }
    return true;
}

void InputStream::StartShifted(double offsetSeconds, double framesPerSecond, int64_t frameValues)
{
    // Whole frames, so that the channels keep their places.
    const double frames = std::round(offsetSeconds * framesPerSecond);
    const auto capacity = static_cast<double>(ring.Capacity());
    const auto values = static_cast<int64_t>(
        std::max(-capacity, std::min(capacity, frames * static_cast<double>(frameValues))));
    if (values > 0) {
        ring.Write(nullptr, static_cast<int32_t>(values));
    } else if (values < 0) {
        // Nothing has arrived yet: the skip waits for the stream's first blocks.
        constexpr double kUnitsPerSecond = 1e7;
        SkipTo(std::llround(static_cast<double>(-values) / static_cast<double>(frameValues) /
                            framesPerSecond * kUnitsPerSecond));
    }
    netOffset.store(values);
}

void InputStream::PrepareRestart(int64_t silenceValues, int64_t expectedStart)
{
    restart.pending = true;
    restart.aligning = false;
    restart.silenceValues = std::max<int64_t>(silenceValues, 0);
    restart.expectedStart = expectedStart;
}

void InputStream::Restart()
{
    Discard();
    restart.pending = false;
    restart.aligning = true;
    ring.Write(nullptr,
               static_cast<int32_t>(std::min<int64_t>(restart.silenceValues, ring.Capacity())));
}

void InputStream::SkipTo(int64_t expectedStart)
{
    restart.aligning = true;
    restart.segmentStart = 0;
    restart.expectedStart = expectedStart;
}

int32_t InputStream::Align(const int64_t* start, int32_t count, double framesPerUnit,
                           int32_t channels)
{
    if (!restart.aligning) {
        return 0;
    }
    RestartAlignment alignment;
    if (start == nullptr || !AlignFirstBlock(restart.segmentStart, *start, restart.expectedStart,
                                             framesPerUnit, channels, count, ring.Capacity(),
                                             &alignment)) {
        // Nothing to align by, or a place that cannot be represented: taken as it comes, as an
        // unstamped block is.
        restart.aligning = false;
        return 0;
    }
    if (alignment.wholeBlockEarly) {
        return count;
    }
    restart.aligning = false;
    ring.Write(nullptr, alignment.silenceValues);
    return alignment.skipValues;
}
