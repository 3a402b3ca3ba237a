#include "TaskMemory.h"

#include <cstdlib>

#include "windows.h"

namespace {

bool failNext = false;
std::size_t blocksHeld = 0;

} // namespace

void FailNextTaskAllocation()
{
    failNext = true;
}

std::size_t TaskBlocksHeld()
{
    return blocksHeld;
}

void* CoTaskMemAlloc(std::size_t bytes)
{
    if (failNext) {
        failNext = false;
        return nullptr;
    }
    // Never a block of 0 bytes shared with another: each has its own address.
    void* const block = std::malloc(bytes > 0 ? bytes : 1);
    if (block != nullptr) {
        ++blocksHeld;
    }
    return block;
}

void CoTaskMemFree(void* block)
{
    if (block != nullptr) {
        --blocksHeld;
    }
    std::free(block);
}
