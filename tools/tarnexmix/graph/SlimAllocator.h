// tarnexmix's buffer allocator: the platform's IMemAllocator contract, with its waits and
// wake-ups on slim locks within the process. The platform's allocator waits on a kernel
// semaphore for every buffer taken and signals it for every buffer returned, a round trip to
// the kernel (under Wine, to its server) each time.
//
// Every buffer handed out holds a reference on the allocator until it comes back, so the memory
// outlives its last sample. Decommit ends every wait and refuses further buffers; the memory
// then goes with the allocator, or is reused by the next Commit.
#ifndef TARNEXMIX_SLIMALLOCATOR_H
#define TARNEXMIX_SLIMALLOCATOR_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

// A new allocator with the caller's one reference. It grants at least `minimumBuffers` buffers,
// more than asked where the one who asks lets go of each buffer before taking the next.
HRESULT CreateSlimAllocator(IMemAllocator** out, LONG minimumBuffers = 1);

#endif
