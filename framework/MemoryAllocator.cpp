// The platform's memory allocator, made through COM.
#include "MemoryAllocator.h"

#include <objbase.h>
#include <uuids.h>

// Asks COM for an in-process instance of the platform's allocator, so COM must be initialised
// before the call.
HRESULT CreateMemoryAllocator(IMemAllocator** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(out));
}
