// A lock and a condition for threads that hand turns to each other many times a second.
// On Windows they are the platform's slim reader/writer lock and condition variable, which wait
// within the process; this toolchain's standard ones wait on kernel objects, which costs a
// round trip to the kernel (under Wine, to its server) per wait and per wake-up. Elsewhere they
// are the standard ones.
#ifndef TARNEXMIX_SLIMSYNC_H
#define TARNEXMIX_SLIMSYNC_H

#include <algorithm>
#include <chrono>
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
            WaitOnce(lock, kForever);
        }
    }

    // The same for at most `timeout`; returns done() at the end.
    template <typename Done>
    bool WaitFor(std::unique_lock<SlimMutex>& lock, std::chrono::milliseconds timeout, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return done();
            }
            WaitOnce(lock, left);
        }
        return true;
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
    static constexpr std::chrono::milliseconds kForever{-1};

    // One wait, which may also end early or spuriously.
    void WaitOnce(std::unique_lock<SlimMutex>& lock, std::chrono::milliseconds timeout)
    {
#ifdef _WIN32
        const DWORD milliseconds =
            timeout.count() < 0
                ? INFINITE
                : static_cast<DWORD>(std::min<long long>(timeout.count(), 0x7FFFFFFF));
        SleepConditionVariableSRW(&condition, &lock.mutex()->srw, milliseconds, 0);
#else
        std::unique_lock<std::mutex> inner(lock.mutex()->mutex, std::adopt_lock);
        if (timeout.count() < 0) {
            condition.wait(inner);
        } else {
            condition.wait_for(inner, timeout);
        }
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
