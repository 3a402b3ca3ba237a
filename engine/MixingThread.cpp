#include "MixingThread.h"

#include <algorithm>

#include "Win32Failure.h"

namespace {

// A waiting mixing thread sees a stop request within one step.
constexpr DWORD kWaitStepMilliseconds = 100;
// Ten rounds of 200 ms for a running thread to end by itself.
constexpr int kStopRounds = 10;
constexpr DWORD kStopRoundMilliseconds = 200;
// After TerminateThread, which only starts the end of the thread.
constexpr DWORD kTerminationMilliseconds = 2000;

} // namespace

MixingThread::MixingThread(EngineCore& mixingCore, PassOutput& passOutput,
                           const StreamClock& graphClock)
    : core(mixingCore), output(passOutput), clock(graphClock)
{
}

HRESULT MixingThread::Create(HANDLE (*createEvent)())
{
    if (thread) {
        return E_UNEXPECTED;
    }
    wakeEvent.Reset(createEvent());
    if (!wakeEvent) {
        return LastErrorFailure();
    }
    thread.Reset(CreateThread(nullptr, 0, &Main, this, CREATE_SUSPENDED, nullptr));
    if (!thread) {
        return LastErrorFailure();
    }
    // Under Wine without the right to raise priorities this fails; the mixer still works.
    SetThreadPriority(thread.Get(), THREAD_PRIORITY_TIME_CRITICAL);
    return S_OK;
}

HRESULT MixingThread::Start()
{
    if (Started()) {
        return S_OK;
    }
    if (!thread) {
        return E_UNEXPECTED;
    }
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
        return LastErrorFailure();
    }
    started.store(true, std::memory_order_release);
    return S_OK;
}

void MixingThread::End()
{
    stopRequested.store(true, std::memory_order_release);
    if (!thread) {
        return;
    }
    // A waiting thread sees the request at once rather than at the end of its wait step.
    Wake();
    if (!started.exchange(true)) {
        // Never resumed: it sees the stop request at once and ends.
        ResumeThread(thread.Get());
    }
    // The thread's own end, a moment after it has set exited: after that it runs nothing of
    // this engine's, nor of the module's code.
    bool ended = false;
    for (int round = 0; round < kStopRounds && !ended; ++round) {
        ended = WaitForSingleObject(thread.Get(), kStopRoundMilliseconds) == WAIT_OBJECT_0;
    }
    if (!ended) {
        // Stuck in a call that does not return (a downstream Receive that blocks for good).
        TerminateThread(thread.Get(), 0);
        WaitForSingleObject(thread.Get(), kTerminationMilliseconds);
    }
    thread.Reset();
}

void MixingThread::Wake()
{
    if (wakeEvent) {
        SetEvent(wakeEvent.Get());
    }
}

DWORD WINAPI MixingThread::Main(void* mixingThread)
{
    static_cast<MixingThread*>(mixingThread)->Run();
    return 0;
}

void MixingThread::Run()
{
    while (WaitForPass()) {
        while (!stopRequested.load(std::memory_order_acquire) && core.RunPass(output, Now())) {
        }
    }
    exited.store(true, std::memory_order_release);
}

int64_t MixingThread::Now() const
{
    int64_t now = kNoTime;
    if (!core.Live() || !clock.StreamTime(&now)) {
        return kNoTime;
    }
    return now;
}

DWORD MixingThread::WaitMilliseconds() const
{
    const int64_t deadline = core.NextDeadline();
    const int64_t now = deadline != kNoTime ? Now() : kNoTime;
    if (now == kNoTime) {
        return kWaitStepMilliseconds;
    }
    constexpr int64_t kUnitsPerMillisecond = 10000;
    // Rounded up: a wait that ends early would only wait again.
    const int64_t remaining = (deadline - now + kUnitsPerMillisecond - 1) / kUnitsPerMillisecond;
    return static_cast<DWORD>(std::max<int64_t>(0, std::min<int64_t>(remaining, kWaitStepMilliseconds)));
}

bool MixingThread::WaitForPass()
{
    while (!stopRequested.load(std::memory_order_acquire)) {
        const DWORD waited = WaitForSingleObject(wakeEvent.Get(), WaitMilliseconds());
        if (stopRequested.load(std::memory_order_acquire)) {
            break;
        }
        // Not live, only a signal starts passes; live, a deadline does too.
        const int64_t now = Now();
        if ((waited == WAIT_OBJECT_0 || now != kNoTime) && core.PlanPass(now).Runs()) {
            return true;
        }
    }
    return false;
}
