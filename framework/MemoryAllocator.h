// Where the pins get the platform's default allocator.
#ifndef TARNEX_FRAMEWORK_MEMORYALLOCATOR_H
#define TARNEX_FRAMEWORK_MEMORYALLOCATOR_H

#include <windows.h>
#include <strmif.h>

// A new instance of the platform's memory allocator, with the caller's one reference; the
// creation's failure otherwise (out then holds null).
HRESULT CreateMemoryAllocator(IMemAllocator** out);

#endif
