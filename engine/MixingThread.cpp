#include "MixingThread.h"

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

MixingThread::MixingThread(EngineCore& mixingCore, PassOutput& passOutput)
    : core(mixingCore), output(passOutput)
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
        while (!stopRequested.load(std::memory_order_acquire) && core.RunPass(output)) {
        }
    }
    exited.store(true, std::memory_order_release);
}

bool MixingThread::WaitForPass()
{
    while (!stopRequested.load(std::memory_order_acquire)) {
        const DWORD waited = WaitForSingleObject(wakeEvent.Get(), kWaitStepMilliseconds);
        if (waited == WAIT_OBJECT_0 && !stopRequested.load(std::memory_order_acquire) &&
            core.PlanPass().Runs()) {
            return true;
        }
    }
    return false;
}
