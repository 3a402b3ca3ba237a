#ifndef TARNEX_TESTS_RELIABILITY_RELIABILITYSUPPORT_H
#define TARNEX_TESTS_RELIABILITY_RELIABILITYSUPPORT_H

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "MixerTestSupport.h"

// Ends the process with a report when it is not disarmed within the limit, so that a hang
// fails the test (with where it was) instead of stalling the whole run.
class HangWatchdog {
public:
    explicit HangWatchdog(DWORD limitMs);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    void Stage(const char* stage) { currentStage.store(stage); }

private:
    static DWORD WINAPI Watch(void* self);

    const DWORD limitMs;
    std::atomic<const char*> currentStage{"start"};
    HANDLE disarmed = nullptr;
    HANDLE thread = nullptr;
};

// Milliseconds the call took.
template <typename Call> ULONGLONG ElapsedMs(Call call)
{
    const ULONGLONG start = GetTickCount64();
    call();
    return GetTickCount64() - start;
}

// Feeds the rig second by second so that each mixing pass is exact: input 0 runs one second
// ahead (its delivery wakes the mixing thread once input 1's second is in), and both inputs'
// times follow their lengths, so input 1 keeps input 0's rate exactly. The rig must be paused or
// running with everything connected, freshly negotiated (gains 0.5, rings empty).
class SecondFeeder {
public:
    SecondFeeder(DirectRig& rig, int seed0, int seed1);

    // Input 0's first second.
    HRESULT Prime();
    // Input 1's next second, then input 0's one after: one more pass can mix.
    HRESULT FeedNext();
    // Values of one second of the rig's format.
    int32_t SecondValues() const { return second; }
    // The output bytes of pass `index` (0 for the first one).
    std::vector<BYTE> ExpectedPass(int index) const;

private:
    std::vector<int16_t> Values(int k, int index) const;

    DirectRig& rig;
    const int seeds[2];
    const int32_t second;
    int fedPasses = 0;
};

#endif
