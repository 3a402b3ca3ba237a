// What the mixer's inputs are connected to, as it starts running: whether each upstream output
// pin is a live push source, and the largest latency they report.
#ifndef TARNEX_FILTER_UPSTREAMSURVEY_H
#define TARNEX_FILTER_UPSTREAMSURVEY_H

#include <windows.h>
#include <strmif.h>

class PinCore;

struct UpstreamSurvey {
    // The platform's mark of a live source: IAMPushSource, without AM_PUSHSOURCECAPS_NOT_LIVE.
    bool livePush[2] = {false, false};
    // The largest IAMLatency either upstream pin reports, 100 ns units (0 when none does).
    REFERENCE_TIME latency = 0;
};

// Asks the peers of the two inputs; to be called without the filter lock, since the upstream
// filters may take their own.
UpstreamSurvey SurveyUpstream(PinCore* const (&inputs)[2]);

#endif
