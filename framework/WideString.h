// The UTF-16 names of pins and filters: length, copies and comparison.
#ifndef TARNEX_FRAMEWORK_WIDESTRING_H
#define TARNEX_FRAMEWORK_WIDESTRING_H

#include <windows.h>

#include <cstddef>
#include <memory>

// Pin and filter names are UTF-16 strings with a terminating zero.

// Code units before the terminating zero.
size_t WideStringLength(const wchar_t* text);

// Copies at most capacity - 1 code units and always ends the result with a zero within the
// capacity; capacity 0 writes nothing. Returns destination.
wchar_t* CopyWideString(wchar_t* destination, const wchar_t* source, size_t capacity);

// 0 for equal strings, else the first differing code units (unsigned) subtracted: a - b.
int CompareWideStrings(const wchar_t* a, const wchar_t* b);

// A task-memory copy for a caller, who frees it with CoTaskMemFree. E_POINTER for a null out,
// E_OUTOFMEMORY with a null *out when the copy cannot be allocated.
HRESULT DuplicateWideString(const wchar_t* source, wchar_t** out);

// A heap copy kept inside the library; null for a null source or when no memory is left.
std::unique_ptr<wchar_t[]> HeapWideStringCopy(const wchar_t* source);

#endif
