/*
 * Copies bytes so that the last one sits directly before a no-access page, and frees both pages on
 * destruction.
 */
#include "GuardedBlock.h"

#include <gtest/gtest.h>

#include <cstring>

GuardedBlock::GuardedBlock(const void* bytes, size_t size)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t pageSize = info.dwPageSize;
    base = static_cast<BYTE*>(
        VirtualAlloc(nullptr, pageSize * 2, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    EXPECT_NE(nullptr, base);
    if (base == nullptr || size > pageSize) {
        return;
    }
    DWORD previous = 0;
    EXPECT_TRUE(VirtualProtect(base + pageSize, pageSize, PAGE_NOACCESS, &previous));
    // The copy is right-aligned: with 4096-byte pages, 10 bytes start at base + 4086. Size 0
    // points at the no-access page itself.
    data = base + pageSize - size;
    if (size > 0) {
        std::memcpy(data, bytes, size);
    }
}

GuardedBlock::~GuardedBlock()
{
    if (base != nullptr) {
        VirtualFree(base, 0, MEM_RELEASE);
    }
}
