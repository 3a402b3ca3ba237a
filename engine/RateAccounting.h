// The inputs' rate accounting: values and durations received on each input since the last
// negotiation, from which input 1's ratio and the measured frame rates come.
//
// Guarded by its own rate lock: each input writes only its own pair, and input 1 reads both
// pairs under it, since a pair read half-updated would give a ratio off 1 for equal rates. The
// totals are atomic so that the getters may read them without it. The rate lock is taken after
// the resampling lock and before nothing else.
#ifndef TARNEX_ENGINE_RATEACCOUNTING_H
#define TARNEX_ENGINE_RATEACCOUNTING_H

#include <atomic>
#include <cstdint>

#include "EngineLock.h"

class InputStream;

class RateAccounting {
public:
    RateAccounting() = default;
    RateAccounting(const RateAccounting&) = delete;
    RateAccounting& operator=(const RateAccounting&) = delete;

    // Both inputs start afresh (a new negotiation).
    void Reset();
    // Adds count values over duration (100 ns units) to input k's totals, unless input k's
    // stream has moved past generation; false then.
    bool Count(int k, const InputStream& stream, uint32_t generation, int32_t count,
               int64_t duration);
    // The ratio input 1 is resampled with now (RateMath's MeasuredRatio).
    double Ratio() const;
    // Frames per second measured on input k, for frames of channelValues values; 0 until known.
    double FrameRate(int k, int64_t channelValues) const;
    double Values(int k) const { return values[k].load(std::memory_order_relaxed); }
    double Duration(int k) const { return durations[k].load(std::memory_order_relaxed); }

private:
    mutable EngineLock rateLock;
    std::atomic<double> values[2] = {{0.0}, {0.0}};
    std::atomic<double> durations[2] = {{0.0}, {0.0}};
};

#endif
