// The graph's reference clock as the engine reads it while the filter runs: stream time, the
// clock's time less the start time of the last Run.
//
// Its clock and start time are set and cleared by the filter's state changes and read by the
// mixing thread and the receive path, under its own small lock, which is taken last of all and
// never held across a call to the clock: a reader takes a counted copy of the clock under it.
#ifndef TARNEX_ENGINE_STREAMCLOCK_H
#define TARNEX_ENGINE_STREAMCLOCK_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include <cstdint>

#include "CriticalSection.h"

class StreamClock {
public:
    // The filter runs on clock (may be null) from start on.
    void Start(IReferenceClock* clock, REFERENCE_TIME start);
    // The filter no longer runs: no stream time until the next Start.
    void Stop();
    // The stream time now; false while not running or without a clock.
    bool StreamTime(int64_t* now) const;

private:
    mutable CriticalSection clockLock;
    Microsoft::WRL::ComPtr<IReferenceClock> clock;
    REFERENCE_TIME startTime = 0;
};

#endif
