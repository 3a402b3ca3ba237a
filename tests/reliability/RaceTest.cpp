// Calls that hand out or store several values at once, raced by another thread: what comes back
// is always one whole, never freed memory or a mix of two.
#include <windows.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ReliabilitySupport.h"

namespace {

using RaceTest = MixerTest;

constexpr DWORD kRaceMs = 2000;

// JoinFilterGraph frees and replaces the name while QueryFilterInfo copies it: every copy is one
// of the names given (or the empty one from before the first).
TEST_F(RaceTest, FilterInfoIsAWholeNameNeverFreedMemory)
{
    const auto mixer = NewMixer();
    ASSERT_TRUE(mixer);
    const std::wstring longName(120, L'L');
    const std::wstring shortName = L"short";
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (bool useLong = true; !done.load(); useLong = !useLong) {
            mixer->JoinFilterGraph(nullptr, (useLong ? longName : shortName).c_str());
        }
    });
    long long reads = 0;
    long long wrong = 0;
    const ULONGLONG deadline = GetTickCount64() + kRaceMs;
    while (GetTickCount64() < deadline) {
        FILTER_INFO info{};
        ASSERT_EQ(S_OK, mixer->QueryFilterInfo(&info));
        const std::wstring name = info.achName;
        if (name != longName && name != shortName && !name.empty()) {
            ++wrong;
        }
        if (info.pGraph != nullptr) {
            info.pGraph->Release();
        }
        ++reads;
    }
    done.store(true);
    joiner.join();
    EXPECT_GT(reads, 1000);
    EXPECT_EQ(0, wrong) << "of " << reads << " reads";
}

// NewSegment's three values are stored together: a reader under the pin's lock sees one
// segment's start, stop and rate, never parts of two.
TEST_F(RaceTest, SegmentIsStoredWhole)
{
    const auto mixer = NewMixer();
    ASSERT_TRUE(mixer);
    MixerInputPin* const pin = mixer->InputPin(0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (bool first = true; !done.load(); first = !first) {
            pin->PinInterface()->NewSegment(first ? 1 : 3, first ? 2 : 4, first ? 1.0 : 2.0);
        }
    });
    long long reads = 0;
    long long torn = 0;
    const ULONGLONG deadline = GetTickCount64() + kRaceMs;
    while (GetTickCount64() < deadline) {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        double rate = 0;
        {
            LockGuard guard(*pin->Lock());
            start = pin->SegmentStart();
            stop = pin->SegmentStop();
            rate = pin->SegmentRate();
        }
        const bool first = start == 1 && stop == 2 && rate == 1.0;
        const bool second = start == 3 && stop == 4 && rate == 2.0;
        const bool initial = start == 0 && stop == 0x7FFFFFFFFFFFFFFF && rate == 1.0;
        if (!first && !second && !initial) {
            ++torn;
        }
        ++reads;
    }
    done.store(true);
    writer.join();
    EXPECT_GT(reads, 1000);
    EXPECT_EQ(0, torn) << "of " << reads << " reads";
}

} // namespace
