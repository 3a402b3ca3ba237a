// The engine core's lock: the platform's critical section in the DLL, the standard library's
// mutex in the native build, so that the core's locking also runs under the native sanitizers.
#ifndef TARNEX_ENGINE_ENGINELOCK_H
#define TARNEX_ENGINE_ENGINELOCK_H

#if defined(_WIN32)

#include "CriticalSection.h"

using EngineLock = CriticalSection;
using EngineLockGuard = LockGuard;

#else

#include <mutex>

class EngineLock {
public:
    EngineLock() = default;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

    void Enter() { mutex.lock(); }
    void Leave() { mutex.unlock(); }

private:
    std::mutex mutex;
};

class EngineLockGuard {
public:
    explicit EngineLockGuard(EngineLock& lockToHold) : lock(lockToHold) { lock.Enter(); }
    ~EngineLockGuard() { lock.Leave(); }
    EngineLockGuard(const EngineLockGuard&) = delete;
    EngineLockGuard& operator=(const EngineLockGuard&) = delete;

private:
    EngineLock& lock;
};

#endif

#endif
