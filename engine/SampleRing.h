// The ring of 16-bit values that buffers one mixer input.
#ifndef TARNEX_ENGINE_SAMPLERING_H
#define TARNEX_ENGINE_SAMPLERING_H

#include <atomic>
#include <cstdint>
#include <memory>

// Fixed-capacity circular buffer of 16-bit values for one mixer input. Counts and positions are
// in values. A write never fails: when space runs out it drops the oldest values. The ring has no
// lock of its own; its owner serialises every call (the ring lock). Only the fill count is read
// without that lock (by the mixing loop's wait rule), so it alone is atomic.
class SampleRing {
public:
    SampleRing() = default;
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // Replaces the storage with room for capacity values (not cleared) and empties the ring.
    // Returns false for lack of memory or a negative capacity; the ring is then empty and has
    // no storage.
    bool Allocate(int32_t capacity);

    // Appends count values; an absent source stores zeros. Without storage nothing happens.
    // More than capacity values keep the newest capacity of them.
    void Write(const int16_t* source, int32_t count);

    // Removes the count oldest values (at most the fill) and copies them to destination unless
    // it is absent.
    void Read(int16_t* destination, int32_t count);

    // Copies the count oldest values (at most the fill) to destination, leaving them held.
    void Peek(int16_t* destination, int32_t count) const;

    int32_t FillCount() const { return fillCount.load(std::memory_order_relaxed); }
    int32_t FreeCount() const { return freeCount; }
    int32_t Capacity() const { return capacity; }
    int32_t ReadIndex() const { return readIndex; }
    int32_t WriteIndex() const { return writeIndex; }

private:
    void StoreAt(int32_t position, const int16_t* source, int32_t count);
    void AddFill(int32_t count);

    std::unique_ptr<int16_t[]> storage;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    std::atomic<int32_t> fillCount{0};
    int32_t freeCount = 0;
    int32_t capacity = 0;
};

#endif
