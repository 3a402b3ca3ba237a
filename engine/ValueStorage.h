// Allocation of value arrays that never throws.
#ifndef TARNEX_ENGINE_VALUESTORAGE_H
#define TARNEX_ENGINE_VALUESTORAGE_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

// An uninitialised array of count 16-bit values, or none when memory is short. A count whose
// byte size exceeds the largest object size also gives none, where new[] would throw even in
// its nothrow form.
inline std::unique_ptr<int16_t[]> AllocateValues(int64_t count)
{
    if (count < 0 ||
        static_cast<uint64_t>(count) >
            static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(int16_t)) {
        return nullptr;
    }
    return std::unique_ptr<int16_t[]>(new (std::nothrow) int16_t[static_cast<size_t>(count)]);
}

#endif
