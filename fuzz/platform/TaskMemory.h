// Task memory for the media type fuzz target: every block is counted, and an allocation can be
// made to fail, as the platform's does when memory is short.
#ifndef TARNEX_FUZZ_PLATFORM_TASKMEMORY_H
#define TARNEX_FUZZ_PLATFORM_TASKMEMORY_H

#include <cstddef>

// Makes the next CoTaskMemAlloc return null (once).
void FailNextTaskAllocation();
// Blocks allocated and not yet freed.
std::size_t TaskBlocksHeld();

#endif
