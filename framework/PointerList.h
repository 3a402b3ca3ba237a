// A small list of plain pointers that reports a failed allocation instead of throwing.
#ifndef TARNEX_FRAMEWORK_POINTERLIST_H
#define TARNEX_FRAMEWORK_POINTERLIST_H

#include <cstddef>

// Plain pointers in the order appended; takes no references and never looks at what they point
// to. Appending fails only for lack of memory, leaving the list as it was.
class PointerList {
public:
    PointerList() = default;
    ~PointerList();
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    bool Append(const void* item);
    bool Locate(const void* item) const;
    void Clear();
    // Appends the other list's entries in order; stops at the first failure, keeping what came
    // before it.
    bool AppendAll(const PointerList& other);
    // Drops the entries after the first count (a no-op when the list is not longer).
    void Truncate(size_t count);
    size_t Count() const { return count; }

private:
    const void** items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

#endif
