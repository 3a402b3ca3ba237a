#include "InputStream.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A time in 100 ns units as frames, rounded to the nearest: false when the frame does not fit
// in 64 bits.
bool FramesAt(int64_t time, double framesPerUnit, int64_t* frames)
{
    // 2^63: the doubles below it in magnitude all convert to int64_t.
    constexpr double kBeyondInt64 = 9223372036854775808.0;
    const double scaled = static_cast<double>(time) * framesPerUnit;
    if (!(std::fabs(scaled) < kBeyondInt64)) {
        return false;
    }
    *frames = std::llround(scaled);
    return true;
}

// a + b, false when the sum does not fit.
bool CheckedSum(int64_t a, int64_t b, int64_t* sum)
{
    if ((b > 0 && a > std::numeric_limits<int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<int64_t>::min() - b)) {
        return false;
    }
    *sum = a + b;
    return true;
}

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
        !FramesAt(streamTime, framesPerUnit, &actual) ||
        !FramesAt(expectedStart, framesPerUnit, &expected)) {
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

void InputStream::PrepareRestart(int64_t silenceValues, int64_t expectedStart)
{
    restart.pending = true;
    restart.aligning = false;
    restart.silenceValues = std::max<int64_t>(silenceValues, 0);
    restart.expectedStart = expectedStart;
}

void InputStream::BeginRestart()
{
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
