#ifndef TARNEX_TESTS_DOUBLES_COMOUT_H
#define TARNEX_TESTS_DOUBLES_COMOUT_H

#include <wrl/client.h>

// A ComPtr as a query's void** out-parameter, dropping what it held.
template <class Interface> void** OutPointer(Microsoft::WRL::ComPtr<Interface>& pointer)
{
    return reinterpret_cast<void**>(pointer.ReleaseAndGetAddressOf());
}

#endif
