#include "RateAccounting.h"

#include "InputStream.h"
#include "RateMath.h"

namespace {

void AddRelaxed(std::atomic<double>& total, double amount)
{
    // Only this input's own thread writes its totals; others merely read them.
    total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

} // namespace

void RateAccounting::Reset()
{
    EngineLockGuard rateGuard(rateLock);
    for (int k = 0; k < 2; ++k) {
        values[k].store(0.0, std::memory_order_relaxed);
        durations[k].store(0.0, std::memory_order_relaxed);
    }
}

bool RateAccounting::Count(int k, const InputStream& stream, uint32_t generation, int32_t count,
                           int64_t duration)
{
    // Under the lock: a negotiation moves the generation on before it resets the totals, so a
    // receive that counts after the reset sees the new generation and counts nothing.
    EngineLockGuard rateGuard(rateLock);
    if (!stream.IsCurrent(generation)) {
        return false;
    }
    AddRelaxed(durations[k], static_cast<double>(duration));
    AddRelaxed(values[k], static_cast<double>(count));
    return true;
}

double RateAccounting::Ratio() const
{
    EngineLockGuard rateGuard(rateLock);
    return MeasuredRatio(values[0].load(std::memory_order_relaxed),
                         durations[0].load(std::memory_order_relaxed),
                         values[1].load(std::memory_order_relaxed),
                         durations[1].load(std::memory_order_relaxed));
}

double RateAccounting::FrameRate(int k, int64_t channelValues) const
{
    double counted = 0.0;
    double duration = 0.0;
    {
        EngineLockGuard rateGuard(rateLock);
        counted = values[k].load(std::memory_order_relaxed);
        duration = durations[k].load(std::memory_order_relaxed);
    }
    if (!(counted > 0.0) || !(duration > 0.0)) {
        return 0.0;
    }
    constexpr double kUnitsPerSecond = 1e7;
    return counted / static_cast<double>(channelValues) / (duration / kUnitsPerSecond);
}
