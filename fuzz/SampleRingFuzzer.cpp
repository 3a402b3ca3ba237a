// Random operation sequences on one SampleRing, checked after every operation against a plain
// queue that keeps at most capacity values and drops the oldest.
#include "SampleRing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "FuzzCheck.h"

namespace {

// Small on purpose: a few writes fill the ring, so wrapping and dropping the oldest values happen
// many times in one run.
constexpr int32_t kLargestCapacity = 64;
constexpr int kMostOperations = 4096;
// Fills the unused part of a destination; the ring must leave it alone.
constexpr int16_t kUntouched = 0x5A5A;

// The reference the ring is compared with. It has no read or write positions, so a mistake in
// wrapping cannot be repeated here. Between calls it holds at most capacity values, oldest at the
// front.
class RingModel {
public:
    // Every call empties the queue, a refused one included: -1 leaves capacity 0 and returns
    // false, while 0 also leaves capacity 0 but returns true.
    bool Allocate(int32_t newCapacity)
    {
        values.clear();
        capacity = newCapacity > 0 ? newCapacity : 0;
        return newCapacity >= 0;
    }

    // A null source stands for count zeros. A count of zero or less changes nothing.
    void Write(const int16_t* source, int32_t count)
    {
        if (capacity == 0 || count <= 0) {
            return;
        }
        int32_t first = 0;
        if (count >= capacity) {
            // Everything held before and all but the newest capacity values of this write go.
            values.clear();
            // With capacity 4 and count 10, first is 6 and only values 6 to 9 are stored. Skipping
            // ahead also keeps a null write of the largest int32_t from queueing billions of
            // zeros.
            first = count - capacity;
        }
        for (int32_t i = first; i < count; ++i) {
            values.push_back(source ? source[i] : int16_t{0});
        }
        // Needed when a short write meets a nearly full queue: 3 held plus 2 written at capacity 4
        // makes 5, so one old value goes.
        while (values.size() > static_cast<size_t>(capacity)) {
            values.pop_front();
        }
    }

    // The values a read of count removes, oldest first.
    std::vector<int16_t> Read(int32_t count)
    {
        // A negative count takes nothing, and one above the fill takes only what is held, so the
        // result may be shorter than count.
        const int32_t taken = std::clamp(count, 0, Fill());
        std::vector<int16_t> removed(values.begin(), values.begin() + taken);
        values.erase(values.begin(), values.begin() + taken);
        return removed;
    }

    int32_t Fill() const { return static_cast<int32_t>(values.size()); }
    int32_t Capacity() const { return capacity; }

private:
    std::deque<int16_t> values;
    int32_t capacity = 0;
};

// Compares only what the ring reports about itself and consumes no values, so it can run between
// any two operations. Stored values are compared when they are read.
void CheckState(const SampleRing& ring, const RingModel& model)
{
    const int32_t capacity = model.Capacity();
    FUZZ_CHECK(ring.Capacity() == capacity, "capacity %d, expected %d", ring.Capacity(), capacity);
    FUZZ_CHECK(ring.FillCount() == model.Fill(), "fill %d, expected %d", ring.FillCount(),
               model.Fill());
    FUZZ_CHECK(ring.FreeCount() == capacity - model.Fill(), "free %d, expected %d",
               ring.FreeCount(), capacity - model.Fill());
    const int32_t readIndex = ring.ReadIndex();
    const int32_t writeIndex = ring.WriteIndex();
    FUZZ_CHECK(readIndex >= 0 && readIndex <= capacity, "read index %d of %d", readIndex, capacity);
    FUZZ_CHECK(writeIndex >= 0 && writeIndex <= capacity, "write index %d of %d", writeIndex,
               capacity);
    // Skipped at capacity 0, where the remainder would divide by zero. With capacity 8, read index
    // 6 and fill 5, 11 % 8 is 3, so the write index must be 3. Empty and full rings both have
    // matching positions; the fill check above tells them apart.
    if (capacity > 0) {
        // A position at capacity stands for position 0.
        FUZZ_CHECK((readIndex + model.Fill()) % capacity == writeIndex % capacity,
                   "read index %d + fill %d does not lead to write index %d", readIndex,
                   model.Fill(), writeIndex);
    }
}

// Counts at, around and far beyond the ring's bounds. Extreme counts only where no buffer of that
// length is needed.
int32_t PickCount(FuzzedDataProvider& provider, const SampleRing& ring, bool extremeAllowed)
{
    // These come from the ring, but CheckState has already matched them to the model before each
    // operation.
    const int32_t capacity = ring.Capacity();
    const int32_t fill = ring.FillCount();
    const int32_t freeCount = ring.FreeCount();
    switch (provider.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        // Gives -1 while the capacity is 0, one more way to a negative count.
        return capacity - 1;
    case 3:
        return capacity;
    case 4:
        return capacity + 1;
    case 5:
        return fill;
    case 6:
        return fill + 1;
    case 7:
        return freeCount;
    case 8:
        return freeCount + 1;
    case 9:
        return 2 * capacity + 1;
    case 10:
        return provider.ConsumeIntegralInRange<int32_t>(-3, -1);
    case 11:
        // The last choice plus the capacity is exactly the largest int32_t, so it sits at the edge
        // of overflow for sums with a position. Callers that size a buffer by the count get the
        // ordinary range below instead.
        if (extremeAllowed) {
            return provider.PickValueInArray({std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max(),
                                              std::numeric_limits<int32_t>::max() - capacity});
        }
        [[fallthrough]];
    default:
        return provider.ConsumeIntegralInRange<int32_t>(0, 3 * kLargestCapacity + 4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    SampleRing ring;
    RingModel model;
    // Every stored value is new, so a value out of place or out of order shows.
    uint16_t nextValue = provider.ConsumeIntegral<uint16_t>();
    CheckState(ring, model);

    // Once the bytes run out the provider returns the lowest value of each range, so an operation
    // begun on the last byte still completes, and the loop then ends.
    for (int operation = 0; operation < kMostOperations && provider.remaining_bytes() > 0;
         ++operation) {
        // Writes and reads get most of the twelve choices. Allocate gets one because it empties
        // the ring, and frequent calls would seldom let it fill and wrap.
        switch (provider.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: {
            int32_t capacity = provider.ConsumeIntegralInRange<int32_t>(0, kLargestCapacity);
            if (provider.ConsumeIntegralInRange<int>(0, 15) == 0) {
                capacity = provider.PickValueInArray({-1, std::numeric_limits<int32_t>::min()});
            }
            const bool allocated = ring.Allocate(capacity);
            // The condition also updates the model. FUZZ_CHECK evaluates it once, so both sides
            // see one Allocate each.
            FUZZ_CHECK(allocated == model.Allocate(capacity), "Allocate(%d) gave %d", capacity,
                       allocated);
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4: {
            const int32_t count = PickCount(provider, ring, false);
            // Exactly count values (one when there are none), so a read beyond them is caught.
            std::vector<int16_t> source(static_cast<size_t>(std::max(count, 1)));
            for (int16_t& value : source) {
                // The counter wraps after 65536 values, far more than the 64 the ring can hold, so
                // two counted values held together never match.
                value = static_cast<int16_t>(nextValue++);
            }
            ring.Write(source.data(), count);
            model.Write(source.data(), count);
            break;
        }
        case 5: {
            const int32_t count = PickCount(provider, ring, true);
            // No source buffer exists here, so extreme counts are allowed; the zeros stored are
            // compared by later reads.
            ring.Write(nullptr, count);
            model.Write(nullptr, count);
            break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
            const int32_t count = PickCount(provider, ring, false);
            std::vector<int16_t> destination(static_cast<size_t>(std::max(count, 1)), kUntouched);
            ring.Read(destination.data(), count);
            const std::vector<int16_t> expected = model.Read(count);
            for (size_t i = 0; i < destination.size(); ++i) {
                // A read of 5 with 3 held must deliver those 3 and leave the other 2 as
                // kUntouched. With a count of zero or less, the single spare value must stay
                // untouched.
                const int16_t wanted = i < expected.size() ? expected[i] : kUntouched;
                FUZZ_CHECK(destination[i] == wanted, "read of %d: value %zu is %d, expected %d",
                           count, i, destination[i], wanted);
            }
            break;
        }
        // Reads without a destination discard values. CheckState sees how many went, and later
        // reads show whether they were the oldest.
        default: {
            const int32_t count = PickCount(provider, ring, true);
            ring.Read(nullptr, count);
            model.Read(count);
            break;
        }
        }
        CheckState(ring, model);
    }

    // Whatever is left comes out in order.
    const int32_t fill = model.Fill();
    // At least one value, so the ring gets a real destination even when nothing is left.
    std::vector<int16_t> rest(static_cast<size_t>(std::max(fill, 1)), kUntouched);
    ring.Read(rest.data(), fill);
    const std::vector<int16_t> expected = model.Read(fill);
    for (size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(rest[i] == expected[i], "final value %zu is %d, expected %d", i, rest[i],
                   expected[i]);
    }
    // After the drain the model is empty, so the ring must report fill 0 and its whole capacity
    // free.
    CheckState(ring, model);
    return 0;
}
