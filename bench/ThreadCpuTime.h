// CPU time of single threads of this process. Under Wine on Linux to the nanosecond, from the
// kernel's account of the thread's task (/proc/PID/task/TID/schedstat, read through Wine's Z:
// drive); elsewhere, or when the task cannot be found, from GetThreadTimes, which Wine counts
// in ticks of 10 ms.
#ifndef TARNEX_BENCH_THREADCPUTIME_H
#define TARNEX_BENCH_THREADCPUTIME_H

#include <windows.h>

#include <string>

#include "UniqueResource.h"

// Finds this process's Linux process id, or 0. Names the calling thread, which must be the
// process's first thread (its name is the process's name in /proc).
DWORD FindLinuxProcessId();

class ThreadCpuTime {
public:
    // Follows the thread with this id; linuxProcess as FindLinuxProcessId gave it (0: none).
    // Names the thread so as to find its task.
    ThreadCpuTime(DWORD threadId, DWORD linuxProcess);

    bool Opened() const { return static_cast<bool>(thread); }
    // Whether the figures come from the kernel's account (else GetThreadTimes).
    bool Precise() const { return static_cast<bool>(schedstat); }
    // Kernel and user time so far, in 100 ns units; -1 when it cannot be read (Wine forgets an
    // ended thread's times: read it while it runs).
    LONGLONG Now() const;
    DWORD ThreadId() const { return id; }

private:
    DWORD id;
    UniqueHandle thread;
    UniqueHandle schedstat;
};

#endif
