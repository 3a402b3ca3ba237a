/*
 * Implements a hang guard and a deterministic two-input feeder for the mixer tests. The guard's
 * thread sleeps on an event that the destructor sets; a timeout ends the process instead. The
 * feeder derives samples from seed and second index, so expected output is recomputed, not
 * recorded.
 */
#include "ReliabilitySupport.h"

#include <cstdio>

#include "ExactMix.h"
#include "PcmType.h"

HangWatchdog::HangWatchdog(DWORD limit) : limitMs(limit)
{
    disarmed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (disarmed != nullptr) {
        thread = CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
    }
}

HangWatchdog::~HangWatchdog()
{
    if (disarmed != nullptr) {
        SetEvent(disarmed);
        if (thread != nullptr) {
            // Watch reads this object's members, so it must have returned before they go away.
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        CloseHandle(disarmed);
    }
}

DWORD WINAPI HangWatchdog::Watch(void* context)
{
    auto* const self = static_cast<HangWatchdog*>(context);
    if (WaitForSingleObject(self->disarmed, self->limitMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "hang: no progress for %lu ms at: %s\n", self->limitMs,
                     self->currentStage.load());
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

// Values are two bytes each: 32000 bytes per second give 16000 values, counted across channels.
SecondFeeder::SecondFeeder(DirectRig& feeding, int seed0, int seed1)
    : rig(feeding), seeds{seed0, seed1},
      second(static_cast<int32_t>(feeding.format.nAvgBytesPerSec / 2))
{
}

std::vector<int16_t> SecondFeeder::Values(int k, int index) const
{
    return Ramp(static_cast<size_t>(second), seeds[k] + index * 131, 7 + k);
}

HRESULT SecondFeeder::Prime()
{
    return Deliver(rig.mixer.Get(), 0, Values(0, 0), 0, 10'000'000);
}

HRESULT SecondFeeder::FeedNext()
{
    // With fedPasses 0, input 1 gets 0 to 10'000'000 and input 0 then gets 10'000'000 to
    // 20'000'000, in 100 ns units.
    const int index = fedPasses;
    const REFERENCE_TIME at = static_cast<REFERENCE_TIME>(index) * 10'000'000;
    HRESULT result = Deliver(rig.mixer.Get(), 1, Values(1, index), at, at + 10'000'000);
    if (SUCCEEDED(result)) {
        result =
            Deliver(rig.mixer.Get(), 0, Values(0, index + 1), at + 10'000'000, at + 20'000'000);
    }
    if (SUCCEEDED(result)) {
        ++fedPasses;
    }
    return result;
}

std::vector<BYTE> SecondFeeder::ExpectedPass(int index) const
{
    const std::vector<int16_t> first = Values(0, index);
    const std::vector<int16_t> other = Values(1, index);
    std::vector<int16_t> mixed(first.size());
    // The 0.5 gains must match the mixer's own.
    MixExpected(first.data(), other.data(), mixed.data(), mixed.size(), 0.5, 0.5);
    return PcmBytes(mixed);
}
