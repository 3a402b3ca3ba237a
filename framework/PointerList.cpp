// The growable pointer array; a failed allocation leaves it as it was.
#include "PointerList.h"

#include <new>

PointerList::~PointerList()
{
    delete[] items;
}

bool PointerList::Append(const void* item)
{
    if (count == capacity) {
        const size_t grown = capacity == 0 ? 4 : capacity * 2;
        const void** const larger = new (std::nothrow) const void*[grown];
        if (larger == nullptr) {
            return false;
        }
        for (size_t index = 0; index < count; ++index) {
            larger[index] = items[index];
        }
        delete[] items;
        items = larger;
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

bool PointerList::Locate(const void* item) const
{
    for (size_t index = 0; index < count; ++index) {
        if (items[index] == item) {
            return true;
        }
    }
    return false;
}

void PointerList::Clear()
{
    count = 0;
}

bool PointerList::AppendAll(const PointerList& other)
{
    // Walks a snapshot of the count, so appending a list to itself ends.
    const size_t otherCount = other.count;
    for (size_t index = 0; index < otherCount; ++index) {
        if (!Append(other.items[index])) {
            return false;
        }
    }
    return true;
}

void PointerList::Truncate(size_t newCount)
{
    if (newCount < count) {
        count = newCount;
    }
}
