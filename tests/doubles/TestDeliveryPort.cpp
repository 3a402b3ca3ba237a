/*
 * Plays the downstream side of a mixing loop: AcquireBuffer creates and remembers samples,
 * ForwardSample records their values, and the notifications append letters to one event string.
 * The lock guards the lists, the string and the hooks, while results and counters are atomics.
 * Hooks are copied under the lock and called outside it, so a hook may call back into the port.
 */
#include "TestDeliveryPort.h"

#include <vfwmsgs.h>

namespace {

bool PollUntilReached(const std::atomic<long>& counter, long count, DWORD timeoutMilliseconds)
{
    // The count is checked before the deadline, so a count already reached succeeds even with a
    // timeout of 0. Otherwise the wait can overrun by about one sleep.
    const ULONGLONG deadline = GetTickCount64() + timeoutMilliseconds;
    while (counter.load() < count) {
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

} // namespace

HRESULT TestDeliveryPort::AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* end, DWORD flags)
{
    ++acquireCalls;
    if (start || end || flags != 0) {
        plainRequests.store(false);
    }
    if (!sample) {
        return E_POINTER;
    }
    *sample = nullptr;
    const HRESULT result = acquireResult.load();
    if (FAILED(result)) {
        return result;
    }
    auto created = TestMediaSample::Create(bufferBytes.load());
    std::function<void(TestMediaSample&)> hook;
    {
        LockGuard guard(lock);
        // The port keeps its own reference for good, which is why AllSamplesReleased looks for a
        // count of exactly 1.
        handedOut.push_back(created);
        hook = acquireHook;
    }
    if (hook) {
        hook(*created.Get());
    }
    *sample = created.Detach();
    return S_OK;
}

HRESULT TestDeliveryPort::ForwardSample(IMediaSample* sample)
{
    std::function<void()> hook;
    {
        LockGuard guard(lock);
        hook = forwardHook;
    }
    if (hook) {
        hook();
    }
    // A null sample is counted but leaves no values and no event, so the count can exceed the
    // number of entries in Forwarded().
    if (!sample) {
        ++forwardCalls;
        return E_POINTER;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // A sample with only a start time also counts as timed, since only the not-set answer is let
    // through.
    if (sample->GetTime(&start, &end) != VFW_E_SAMPLE_TIME_NOT_SET) {
        untimedForwards.store(false);
    }
    // Holds only for samples of this type, such as those from AcquireBuffer; no check is made.
    auto* const ours = static_cast<TestMediaSample*>(sample);
    {
        LockGuard guard(lock);
        forwarded.push_back(ours->Values());
        events += 'S';
    }
    // Counted last, so a waiter sees the values once it sees the count.
    ++forwardCalls;
    // A forced failure is returned after the sample has been recorded and counted.
    return forwardResult.load();
}

HRESULT TestDeliveryPort::ForwardEndOfStream()
{
    {
        LockGuard guard(lock);
        events += 'E';
    }
    // Raised after the letter is stored, so once WaitForEndOfStream returns true, Events()
    // contains the 'E'.
    ++endOfStreamCalls;
    return S_OK;
}

HRESULT TestDeliveryPort::ForwardBeginFlush()
{
    {
        LockGuard guard(lock);
        events += 'B';
    }
    ++beginFlushCalls;
    return S_OK;
}

HRESULT TestDeliveryPort::ForwardEndFlush()
{
    {
        LockGuard guard(lock);
        events += 'F';
    }
    ++endFlushCalls;
    return S_OK;
}

std::string TestDeliveryPort::Events()
{
    LockGuard guard(lock);
    return events;
}

bool TestDeliveryPort::WaitForEndOfStream(long count, DWORD timeoutMilliseconds) const
{
    return PollUntilReached(endOfStreamCalls, count, timeoutMilliseconds);
}

void TestDeliveryPort::SetAcquireHook(std::function<void(TestMediaSample&)> hook)
{
    LockGuard guard(lock);
    acquireHook = std::move(hook);
}

void TestDeliveryPort::SetForwardHook(std::function<void()> hook)
{
    LockGuard guard(lock);
    forwardHook = std::move(hook);
}

std::vector<std::vector<int16_t>> TestDeliveryPort::Forwarded()
{
    LockGuard guard(lock);
    return forwarded;
}

bool TestDeliveryPort::AllSamplesReleased()
{
    LockGuard guard(lock);
    for (const auto& sample : handedOut) {
        if (sample->References() != 1) {
            return false;
        }
    }
    return true;
}

bool TestDeliveryPort::WaitForForwards(long count, DWORD timeoutMilliseconds) const
{
    return PollUntilReached(forwardCalls, count, timeoutMilliseconds);
}
