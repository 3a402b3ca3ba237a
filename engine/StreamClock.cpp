/*
 * Holds the clock and its start time under one lock, so that a reader gets a matching pair, and
 * calls the clock only outside it.
 */
#include "StreamClock.h"

void StreamClock::Start(IReferenceClock* graphClock, REFERENCE_TIME start)
{
    Microsoft::WRL::ComPtr<IReferenceClock> previous = graphClock;
    {
        LockGuard guard(clockLock);
        clock.Swap(previous);
        startTime = start;
    }
    // The previous clock goes here, outside the lock.
}

void StreamClock::Stop()
{
    Microsoft::WRL::ComPtr<IReferenceClock> previous;
    {
        LockGuard guard(clockLock);
        // The empty clock alone marks the stopped state; startTime keeps its old value.
        clock.Swap(previous);
    }
}

bool StreamClock::StreamTime(int64_t* now) const
{
    Microsoft::WRL::ComPtr<IReferenceClock> running;
    REFERENCE_TIME start = 0;
    {
        LockGuard guard(clockLock);
        running = clock;
        start = startTime;
    }
    REFERENCE_TIME time = 0;
    // On failure *now is left unchanged.
    if (!running || FAILED(running->GetTime(&time))) {
        return false;
    }
    *now = time - start;
    return true;
}
