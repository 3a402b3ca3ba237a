// A lock and a condition for threads that hand turns to each other many times a second.
// On Windows they are the platform's slim reader/writer lock and condition variable, which wait
// within the process; this toolchain's standard ones wait on kernel objects, which costs a
// round trip to the kernel (under Wine, to its server) per wait and per wake-up. Elsewhere they
// are the standard ones.
#ifndef TARNEXMIX_SLIMSYNC_H
#define TARNEXMIX_SLIMSYNC_H

#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#endif

// Lockable: use it with std::lock_guard and std::unique_lock.
class SlimMutex {
public:
    SlimMutex() = default;
    SlimMutex(const SlimMutex&) = delete;
    SlimMutex& operator=(const SlimMutex&) = delete;

#ifdef _WIN32
    void lock()
    {
        AcquireSRWLockExclusive(&srw);
    }
    void unlock()
    {
        ReleaseSRWLockExclusive(&srw);
    }

private:
    friend class SlimCondition;
    SRWLOCK srw = SRWLOCK_INIT;
#else
    void lock()
    {
        mutex.lock();
    }
    void unlock()
    {
        mutex.unlock();
    }

private:
    friend class SlimCondition;
    std::mutex mutex;
#endif
};

class SlimCondition {
public:
    SlimCondition() = default;
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    // Waits, with the lock held, until done() holds.
    template <typename Done> void Wait(std::unique_lock<SlimMutex>& lock, Done done)
    {
        while (!done()) {
            WaitOnce(lock);
        }
    }

    void NotifyAll()
    {
#ifdef _WIN32
        WakeAllConditionVariable(&condition);
#else
        condition.notify_all();
#endif
    }

private:
    // One wait, which may also end spuriously.
    void WaitOnce(std::unique_lock<SlimMutex>& lock)
    {
#ifdef _WIN32
        SleepConditionVariableSRW(&condition, &lock.mutex()->srw, INFINITE, 0);
#else
        std::unique_lock<std::mutex> inner(lock.mutex()->mutex, std::adopt_lock);
        condition.wait(inner);
        inner.release();
#endif
    }

#ifdef _WIN32
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
#else
    std::condition_variable condition;
#endif
};

#endif
