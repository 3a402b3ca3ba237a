#ifndef TARNEX_TESTS_DOUBLES_PERFORMANCETIME_H
#define TARNEX_TESTS_DOUBLES_PERFORMANCETIME_H

#include <windows.h>

// The performance counter, and spans of it in 100 ns units (without overflow for long runs).
inline LONGLONG PerformanceCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

inline LONGLONG CounterSpan(LONGLONG ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG perSecond = frequency.QuadPart;
    return (ticks / perSecond) * 10000000 + (ticks % perSecond) * 10000000 / perSecond;
}

#endif
