// The filter's mixing thread: created held, let run once the output has its buffers, then pass
// after pass of the engine core while one may run, woken by receives, ends of stream and the
// ends of flushes and seeks, and while live also by the next pass's deadline on the graph's
// clock.
//
// Its fields are its own: the stop and exit flags are atomic, the handles are set once before
// the thread starts and released after it has ended.
#ifndef TARNEX_ENGINE_MIXINGTHREAD_H
#define TARNEX_ENGINE_MIXINGTHREAD_H

#include <windows.h>

#include <atomic>

#include "EngineCore.h"
#include "StreamClock.h"
#include "PassOutput.h"
#include "UniqueResource.h"

class MixingThread {
public:
    // core, output and clock must outlive the thread (End, at the latest the destructor).
    MixingThread(EngineCore& core, PassOutput& output, const StreamClock& clock);
    ~MixingThread() { End(); }
    MixingThread(const MixingThread&) = delete;
    MixingThread& operator=(const MixingThread&) = delete;

    // The wake-up event, made with createEvent (unnamed: a named one would be shared by every
    // mixer in the session), and the thread, held, at THREAD_PRIORITY_TIME_CRITICAL where the
    // platform allows it. E_UNEXPECTED the second time.
    HRESULT Create(HANDLE (*createEvent)());
    bool Created() const { return static_cast<bool>(thread); }
    // Lets the thread run; later calls change nothing.
    HRESULT Start();
    // Asks the thread to end and waits for it: a held thread ends at once, a running one sees
    // the request within one wait step (up to ten rounds of 200 ms are given), and only a
    // thread stuck in a call that never returns is ended by force.
    void End();
    // Lets the thread look again whether a pass may run.
    void Wake();

    bool Started() const { return started.load(std::memory_order_acquire); }
    bool Exited() const { return exited.load(std::memory_order_acquire); }
    // The thread (null once ended), for looking at it.
    HANDLE Handle() const { return thread.Get(); }

private:
    static DWORD WINAPI Main(void* mixingThread);
    // After each signal, pass after pass while one may run and the previous was delivered.
    void Run();
    // Until a signal comes (or, while live, a deadline) while a pass may run; false once the
    // thread is to end.
    bool WaitForPass();
    // The stream time, while live and running; kNoTime otherwise.
    int64_t Now() const;
    // How long to wait for a signal: one step, or less when a deadline comes sooner.
    DWORD WaitMilliseconds() const;

    EngineCore& core;
    PassOutput& output;
    const StreamClock& clock;
    UniqueHandle wakeEvent;
    UniqueHandle thread;
    std::atomic<bool> started{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> exited{false};
};

#endif
