/*
 * Replaces the global operator new and delete so that each allocation through them bumps one
 * atomic counter. Plain forms go straight to malloc and free; over-aligned forms go through
 * AllocateAligned and FreeAligned, which share a hidden pointer in front of the block. The two
 * families must not be mixed, since each release path relies on the layout its own allocation path
 * made.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> allocations{0};

void* Allocate(std::size_t size)
{
    // Counts requests, so one that then fails is included; relaxed order is enough because no
    // other data is published through the counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // operator new must not return null for size zero, which malloc(0) may do.
    return std::malloc(size > 0 ? size : 1);
}

// Over-aligned blocks keep malloc's own pointer just before the aligned start.
void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    // Room for the saved pointer plus the worst-case shift to an aligned address.
    void* const raw = std::malloc(size + align + sizeof(void*));
    if (!raw) {
        return nullptr;
    }
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    // Rounds up, which needs a power-of-two alignment. With 8-byte pointers, alignment 32 and raw
    // 0x1010, first is 0x1018 and start 0x1020, leaving 0x1018 for the saved pointer.
    const std::uintptr_t start = (first + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
    reinterpret_cast<void**>(start)[-1] = raw;
    return reinterpret_cast<void*>(start);
}

void FreeAligned(void* block)
{
    // Deleting null is allowed, and there is no saved pointer to read in front of it.
    if (block) {
        std::free(static_cast<void**>(block)[-1]);
    }
}

void* AllocateOrThrow(std::size_t size)
{
    void* const block = Allocate(size);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    void* const block = AllocateAligned(size, alignment);
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

uint64_t AllocationsSoFar()
{
    return allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}

// The nothrow forms report failure as null, so they skip the throwing wrapper.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateAlignedOrThrow(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, alignment);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

// The aligned start is not malloc's pointer, so passing it to free directly would corrupt the
// heap.
void operator delete(void* block, std::align_val_t) noexcept
{
    FreeAligned(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    FreeAligned(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    FreeAligned(block);
}

// Runs when a constructor throws inside an aligned nothrow new expression.
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(block);
}
