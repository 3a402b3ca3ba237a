// The filter lock and its scope guard.
#ifndef TARNEX_FRAMEWORK_CRITICALSECTION_H
#define TARNEX_FRAMEWORK_CRITICALSECTION_H

#include <windows.h>

// A re-entrant lock that lives as long as its owner.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section); }
    void Leave() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};

// Holds a lock for the rest of the scope, so no return path leaves it held.
class LockGuard {
public:
    explicit LockGuard(CriticalSection& lockToHold) : lock(lockToHold) { lock.Enter(); }
    ~LockGuard() { lock.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CriticalSection& lock;
};

#endif
