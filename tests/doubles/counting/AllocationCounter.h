#ifndef TARNEX_TESTS_DOUBLES_ALLOCATIONCOUNTER_H
#define TARNEX_TESTS_DOUBLES_ALLOCATIONCOUNTER_H

#include <cstdint>

// Counts the calls of the global operator new, every form, on every thread of the program.
// A program gets the counting operators by linking the library tarnex_allocation_counter, which
// compiles them into the program itself (replacing operator new must happen exactly once).
uint64_t AllocationsSoFar();

// The allocations made since construction.
class AllocationCount {
public:
    AllocationCount() : start(AllocationsSoFar()) {}
    uint64_t Allocations() const { return AllocationsSoFar() - start; }

private:
    uint64_t start;
};

#endif
