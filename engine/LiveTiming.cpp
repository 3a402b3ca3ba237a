/*
 * Checks the host's settings before storing them, and works out the pass duration and latencies
 * afresh from the atomics at each call, so a change shows at the next query. Each atomic is loaded
 * separately, so a result may mix old and new values.
 */
#include "LiveTiming.h"

namespace {

constexpr int64_t kUnitsPerMillisecond = 10000;
// Added to the latency upstream reports: how long a pass waits beyond it for data in flight.
constexpr int64_t kDeadlineMarginUnits = 10 * kUnitsPerMillisecond;
constexpr int32_t kNotLivePassMilliseconds = 1000;

} // namespace

bool IsKnownLiveMode(int32_t mode)
{
    return mode == static_cast<int32_t>(LiveMode::Automatic) ||
           mode == static_cast<int32_t>(LiveMode::On) || mode == static_cast<int32_t>(LiveMode::Off);
}

bool IsKnownPassSetting(int32_t milliseconds)
{
    return milliseconds == kPassAutomatic ||
           (milliseconds >= kShortestPassMilliseconds && milliseconds <= kLongestPassMilliseconds);
}

bool LiveTiming::SetMode(LiveMode chosen)
{
    // The enum can hold any int32_t, so a cast host number may still name no mode.
    if (!IsKnownLiveMode(static_cast<int32_t>(chosen))) {
        return false;
    }
    mode.store(static_cast<int32_t>(chosen));
    return true;
}

bool LiveTiming::SetPassSetting(int32_t milliseconds)
{
    if (!IsKnownPassSetting(milliseconds)) {
        return false;
    }
    passSetting.store(milliseconds);
    return true;
}

int32_t LiveTiming::PassMilliseconds() const
{
    const int32_t setting = passSetting.load();
    if (setting != kPassAutomatic) {
        return setting;
    }
    return live.load() ? kLivePassMilliseconds : kNotLivePassMilliseconds;
}

int64_t LiveTiming::DeadlineLatency() const
{
    return upstreamLatency.load() + kDeadlineMarginUnits;
}

int64_t LiveTiming::Latency() const
{
    // Live, automatic pass, 50000 units upstream: 20 * 10000 + (50000 + 100000) = 350000 units, or
    // 35 ms.
    return int64_t{PassMilliseconds()} * kUnitsPerMillisecond + DeadlineLatency();
}

void LiveTiming::ResetCounts()
{
    // The four stores are not one atomic step: a count added meanwhile may be erased or survive.
    for (int k = 0; k < 2; ++k) {
        gapFrames[k].store(0, std::memory_order_relaxed);
        lateFrames[k].store(0, std::memory_order_relaxed);
    }
}
