// The name helpers, counted and compared by UTF-16 code unit.
#include "WideString.h"

#include <objbase.h>

#include <cstring>
#include <new>

// Lengths, copies and comparisons are plain loops that run to the terminating zero. Both
// duplicating functions allocate WideStringLength plus one units, so one memcpy brings the
// terminator along. HeapWideStringCopy alone tests for a null source; the others need a real
// string.
size_t WideStringLength(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != L'\0') {
        ++length;
    }
    return length;
}

wchar_t* CopyWideString(wchar_t* destination, const wchar_t* source, size_t capacity)
{
    if (capacity == 0) {
        return destination;
    }
    size_t copied = 0;
    // The + 1 reserves a unit for the zero: capacity 4 cuts "pins" to "pin".
    while (copied + 1 < capacity && source[copied] != L'\0') {
        destination[copied] = source[copied];
        ++copied;
    }
    destination[copied] = L'\0';
    return destination;
}

int CompareWideStrings(const wchar_t* a, const wchar_t* b)
{
    size_t index = 0;
    while (a[index] == b[index]) {
        // Both strings end here; going on would read past their terminators. A shorter string
        // leaves the loop by its zero differing: "ab" against "a" gives 98.
        if (a[index] == L'\0') {
            return 0;
        }
        ++index;
    }
    return static_cast<int>(static_cast<unsigned short>(a[index])) -
           static_cast<int>(static_cast<unsigned short>(b[index]));
}

HRESULT DuplicateWideString(const wchar_t* source, wchar_t** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    const size_t units = WideStringLength(source) + 1;
    *out = static_cast<wchar_t*>(CoTaskMemAlloc(units * sizeof(wchar_t)));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*out, source, units * sizeof(wchar_t));
    return S_OK;
}

std::unique_ptr<wchar_t[]> HeapWideStringCopy(const wchar_t* source)
{
    if (source == nullptr) {
        return nullptr;
    }
    const size_t units = WideStringLength(source) + 1;
    // The nothrow form turns a failed allocation into null, not an exception.
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[units]);
    if (copy) {
        std::memcpy(copy.get(), source, units * sizeof(wchar_t));
    }
    return copy;
}
