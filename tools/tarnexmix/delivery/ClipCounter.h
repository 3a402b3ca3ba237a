// Counts the values of the mix that the mixer cuts at full scale: those whose exact sum
// INPUT0 x gain0 + INPUT1 x gain1, truncated toward zero as the mixer truncates it, lies outside
// 16 bits. A value that lands exactly at full scale is not cut. The output alone cannot tell
// the two apart, so the count comes from what the sources deliver.
#ifndef TARNEXMIX_CLIPCOUNTER_H
#define TARNEXMIX_CLIPCOUNTER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "SlimSync.h"

class ClipCounter {
public:
    // Gains from 0 to 1, as the mixer was given them.
    ClipCounter(double gain0, double gain1);
    ClipCounter(const ClipCounter&) = delete;
    ClipCounter& operator=(const ClipCounter&) = delete;

    // Each source hands in the values of every buffer it delivers, in order: the n-th buffer of
    // one input lies on the output's timeline where the n-th of the other does (the plan's
    // shape is the same for both). The first of a pair is copied until the other arrives, which
    // the delivery window keeps to a few buffers.
    // False when there was no memory for the copy: the count is then incomplete.
    bool Add(int input, const std::int16_t* values, std::size_t count);
    std::uint64_t Clipped() const;

    // The values of one pair of buffers that are cut.
    static std::uint64_t CountCut(const std::int16_t* values0, const std::int16_t* values1,
                                  std::size_t count, double gain0, double gain1);

private:
    const double gains[2];
    // With gains that sum to 1 or less nothing can be cut, and nothing is copied.
    const bool cutPossible;
    mutable SlimMutex mutex;
    // Buffers of an input that the other input has not delivered yet, oldest first.
    std::deque<std::vector<std::int16_t>> waiting[2];
    std::uint64_t clipped = 0;
};

#endif
