#include "ClipCounter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

namespace {

// As the mixer computes a value: each product rounded to double on its own, summed in double,
// truncated toward zero (the clip comes after, and is what this tells).
bool IsCut(std::int16_t value0, std::int16_t value1, double gain0, double gain1)
{
    double sum = static_cast<double>(value0) * gain0;
    sum += static_cast<double>(value1) * gain1;
    const double truncated = std::trunc(sum);
    return truncated > 32767.0 || truncated < -32768.0;
}

} // namespace

ClipCounter::ClipCounter(double gain0, double gain1)
    : gains{gain0, gain1},
      // With gains of 0 and more the sum is largest where both values are.
      cutPossible(IsCut(32767, 32767, gain0, gain1) || IsCut(-32768, -32768, gain0, gain1))
{
}

std::uint64_t ClipCounter::CountCut(const std::int16_t* values0, const std::int16_t* values1,
                                    std::size_t count, double gain0, double gain1)
{
    std::uint64_t cut = 0;
    for (std::size_t i = 0; i < count; ++i) {
        cut += IsCut(values0[i], values1[i], gain0, gain1) ? 1 : 0;
    }
    return cut;
}

bool ClipCounter::Add(int input, const std::int16_t* values, std::size_t count)
{
    if (!cutPossible || (input != 0 && input != 1)) {
        return true;
    }
    std::vector<std::int16_t> partner;
    {
        std::lock_guard<SlimMutex> guard(mutex);
        std::deque<std::vector<std::int16_t>>& other = waiting[1 - input];
        if (other.empty()) {
            // No exception leaves the source's thread: a copy that cannot be made is reported.
            try {
                waiting[input].emplace_back(values, values + count);
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        }
        partner = std::move(other.front());
        other.pop_front();
    }
    // Counted outside the lock, so that the other source never waits for it.
    const std::size_t common = std::min(count, partner.size());
    const std::int16_t* const values0 = input == 0 ? values : partner.data();
    const std::int16_t* const values1 = input == 0 ? partner.data() : values;
    const std::uint64_t cut = CountCut(values0, values1, common, gains[0], gains[1]);
    std::lock_guard<SlimMutex> guard(mutex);
    clipped += cut;
    return true;
}

std::uint64_t ClipCounter::Clipped() const
{
    std::lock_guard<SlimMutex> guard(mutex);
    return clipped;
}
