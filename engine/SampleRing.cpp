/*
 * Values enter at writeIndex and leave at readIndex, and a transfer that crosses the end of the
 * storage is split into two straight copies. Write first moves readIndex past the oldest values
 * when space is short, so its copies fit. Between calls fillCount and freeCount add up to
 * capacity. Either index may rest at capacity after a transfer that ends exactly there; the next
 * one finds a tail of 0 and continues from position 0.
 */
#include "SampleRing.h"

#include <algorithm>
#include <cstring>

#include "ValueStorage.h"

bool SampleRing::Allocate(int32_t newCapacity)
{
    // The old storage goes first, so replacing large rings does not need both at once.
    storage.reset();
    // Zeroed before the checks, so every early return leaves a ring on which Write and Read do
    // nothing.
    readIndex = 0;
    writeIndex = 0;
    fillCount.store(0, std::memory_order_relaxed);
    freeCount = 0;
    capacity = 0;
    if (newCapacity < 0) {
        return false;
    }
    if (newCapacity == 0) {
        return true;
    }
    storage = AllocateValues(newCapacity);
    if (!storage) {
        return false;
    }
    capacity = newCapacity;
    freeCount = newCapacity;
    return true;
}

void SampleRing::StoreAt(int32_t position, const int16_t* source, int32_t count)
{
    if (source) {
        std::memcpy(storage.get() + position, source, static_cast<size_t>(count) * sizeof(int16_t));
    } else {
        // Positions passed over without a source become silence, never stale audio.
        std::fill_n(storage.get() + position, count, int16_t{0});
    }
}

void SampleRing::AddFill(int32_t count)
{
    // A separate load and store suffice because the owner serialises all writers. Read passes a
    // negative count to give space back.
    fillCount.store(fillCount.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    freeCount -= count;
}

void SampleRing::Write(const int16_t* source, int32_t count)
{
    if (capacity == 0 || count <= 0) {
        return;
    }
    if (count > capacity) {
        // Everything but the newest capacity values would be dropped by this same write.
        if (source) {
            source += count - capacity;
        }
        count = capacity;
    }
    // With capacity 8, readIndex 5, fill 6 and count 4, the excess is 2: the fill drops to 4 and
    // readIndex moves to 7. The excess never passes the fill, as count is at most capacity here.
    if (freeCount < count) {
        const int32_t excess = count - freeCount;
        fillCount.store(fillCount.load(std::memory_order_relaxed) - excess,
                        std::memory_order_relaxed);
        freeCount += excess;
        readIndex = static_cast<int32_t>((static_cast<int64_t>(readIndex) + excess) % capacity);
    }
    const int32_t tail = capacity - writeIndex;
    if (tail < count) {
        StoreAt(writeIndex, source, tail);
        if (source) {
            source += tail;
        }
        AddFill(tail);
        writeIndex = 0;
        count -= tail;
    }
    StoreAt(writeIndex, source, count);
    AddFill(count);
    writeIndex += count;
}

void SampleRing::Read(int16_t* destination, int32_t count)
{
    count = std::min(count, FillCount());
    if (count <= 0) {
        return;
    }
    const int32_t tail = capacity - readIndex;
    if (tail < count) {
        if (destination) {
            std::memcpy(destination, storage.get() + readIndex,
                        static_cast<size_t>(tail) * sizeof(int16_t));
            destination += tail;
        }
        AddFill(-tail);
        readIndex = 0;
        count -= tail;
    }
    if (destination) {
        std::memcpy(destination, storage.get() + readIndex,
                    static_cast<size_t>(count) * sizeof(int16_t));
    }
    AddFill(-count);
    readIndex += count;
}

void SampleRing::Peek(int16_t* destination, int32_t count) const
{
    count = std::min(count, FillCount());
    if (count <= 0) {
        return;
    }
    // The read position may stand at capacity, which means 0.
    const int32_t first = readIndex == capacity ? 0 : readIndex;
    const int32_t tail = std::min(count, capacity - first);
    // With capacity 8, first 6 and count 5, this copies 2 values and the next copy takes 3 from
    // the start; without a wrap the next copies none.
    std::memcpy(destination, storage.get() + first, static_cast<size_t>(tail) * sizeof(int16_t));
    std::memcpy(destination + tail, storage.get(),
                static_cast<size_t>(count - tail) * sizeof(int16_t));
}
