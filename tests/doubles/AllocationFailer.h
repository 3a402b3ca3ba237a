#ifndef TARNEX_TESTS_DOUBLES_ALLOCATIONFAILER_H
#define TARNEX_TESTS_DOUBLES_ALLOCATIONFAILER_H

#include <windows.h>
#include <objidl.h>

// Makes chosen task-memory allocations (CoTaskMemAlloc) fail, through the COM runtime's malloc
// spy, for the lifetime of the object. Only allocations of the armed size on the arming thread
// fail, so other task memory of the process is left alone; pick a size nothing else on that
// thread asks for during the test.
class AllocationFailer {
public:
    AllocationFailer();
    ~AllocationFailer();
    AllocationFailer(const AllocationFailer&) = delete;
    AllocationFailer& operator=(const AllocationFailer&) = delete;

    // Whether the spy could be registered (only one may be registered in a process).
    bool Registered() const { return registered; }
    // The next `times` allocations of exactly `size` bytes on the calling thread fail.
    void FailAllocationsOfSize(SIZE_T size, int times = 1);
    // Allocations failed so far.
    int FailedCount() const;

private:
    class Spy;
    Spy* spy;
    bool registered = false;
};

#endif
