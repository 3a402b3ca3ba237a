#ifndef TARNEX_TESTS_DOUBLES_GUARDEDBLOCK_H
#define TARNEX_TESTS_DOUBLES_GUARDEDBLOCK_H

#include <windows.h>

#include <cstddef>

// A copy of some bytes that ends where readable memory ends (a no-access page follows it), so
// that reading past its end faults.
class GuardedBlock {
public:
    GuardedBlock(const void* bytes, size_t size);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    BYTE* Data() const { return data; }

private:
    BYTE* base = nullptr;
    BYTE* data = nullptr;
};

#endif
