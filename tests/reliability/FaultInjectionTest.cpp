#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <thread>
#include <vector>

#include "ReliabilitySupport.h"
#include "TestAllocator.h"
#include "TestClock.h"

using Microsoft::WRL::ComPtr;

namespace {

using FaultInjectionTest = MixerTest;

const WAVEFORMATEX kFormat = PcmFormat(1, 8000);
constexpr size_t kSecondBytes = 16000;

// Streams `passes` seconds from a fresh start and expects exactly them at the sink, after what
// it had already received.
testing::AssertionResult StreamsExactly(DirectRig& rig, int seed, int passes)
{
    const size_t before = rig.sink->Received().Count();
    SecondFeeder feeder(rig, seed, seed + 1);
    HRESULT fed = feeder.Prime();
    for (int pass = 0; pass < passes && SUCCEEDED(fed); ++pass) {
        fed = feeder.FeedNext();
    }
    if (FAILED(fed)) {
        return testing::AssertionFailure() << "delivery failed: " << std::hex << fed;
    }
    const size_t wanted = (before + static_cast<size_t>(passes)) * kSecondBytes;
    if (!rig.sink->Received().WaitForBytes(wanted, 10000)) {
        return testing::AssertionFailure()
               << "only " << rig.sink->Received().TotalBytes() << " of " << wanted << " bytes";
    }
    const std::vector<ReceivedSample> received = rig.sink->Received().Samples();
    for (int pass = 0; pass < passes; ++pass) {
        if (received[before + pass].bytes != feeder.ExpectedPass(pass)) {
            return testing::AssertionFailure() << "pass " << pass << " differs";
        }
    }
    return testing::AssertionSuccess();
}

// Stopped, the output reconnected and running again: the mixer starts afresh and is exact.
testing::AssertionResult RecoversAfterReconnecting(DirectRig& rig, int seed)
{
    rig.StopAll();
    rig.DisconnectOutput();
    const HRESULT connected = rig.ConnectOutput();
    if (connected != S_OK) {
        return testing::AssertionFailure() << "reconnection failed: " << std::hex << connected;
    }
    const HRESULT ran = rig.RunAll();
    if (ran != S_OK) {
        return testing::AssertionFailure() << "run failed: " << std::hex << ran;
    }
    return StreamsExactly(rig, seed, 2);
}

struct AllocatorFault {
    const char* name;
    void (*inject)(TestAllocator& allocator);
    void (*clear)(TestAllocator& allocator);
};

// Faults of the downstream allocator at each of its calls. Each gives its documented answer
// (the negotiation falls back to an allocator of the output's own, a failed commit fails the
// state change, a failed decommit is reported, failed buffers cost no audio), and once the fault
// clears the mixer reconnects and streams exactly.
TEST_F(FaultInjectionTest, AllocatorFaultsGiveClearResultsAndTheMixerRecovers)
{
    HangWatchdog watchdog(60000);
    const AllocatorFault faults[] = {
        {"SetProperties fails", [](TestAllocator& a) { a.setPropertiesResult = E_FAIL; },
         [](TestAllocator& a) { a.setPropertiesResult = S_OK; }},
        {"Commit fails", [](TestAllocator& a) { a.commitResult = E_OUTOFMEMORY; },
         [](TestAllocator& a) { a.commitResult = S_OK; }},
        {"Decommit fails", [](TestAllocator& a) { a.decommitResult = E_UNEXPECTED; },
         [](TestAllocator& a) { a.decommitResult = S_OK; }},
        {"GetBuffer fails twice",
         [](TestAllocator& a) {
             a.failGetBufferFrom = a.getBufferCalls.load() + 1;
             a.failGetBufferCount = 2;
         },
         [](TestAllocator& a) { a.failGetBufferFrom = 0; }},
        {"grants less than a second", [](TestAllocator& a) { a.grantLimit = 1000; },
         [](TestAllocator& a) { a.grantLimit = 0; }},
    };
    int faultIndex = 0;
    for (const AllocatorFault& fault : faults) {
        const std::string where = fault.name;
        watchdog.Stage(fault.name);
        TestAllocator allocator;
        ASSERT_TRUE(allocator.Usable()) << where;
        {
            DirectRig rig(kFormat);
            rig.sink->InputPin()->SetOfferedAllocator(&allocator);
            ASSERT_EQ(S_OK, rig.ConnectInput(0)) << where;
            ASSERT_EQ(S_OK, rig.ConnectInput(1)) << where;
            const bool atNegotiation = faultIndex == 0 || faultIndex == 4;
            if (atNegotiation) {
                fault.inject(allocator);
            }
            ASSERT_EQ(S_OK, rig.ConnectOutput()) << where;
            IMemAllocator* const notified = rig.sink->InputPin()->LastNotifiedAllocator();
            if (atNegotiation) {
                // The downstream allocator could not serve: the output's own one is used.
                EXPECT_NE(static_cast<IMemAllocator*>(&allocator), notified) << where;
                ASSERT_EQ(S_OK, rig.RunAll()) << where;
                EXPECT_TRUE(StreamsExactly(rig, 3, 2)) << where;
                // Still running on the fallback while the fault lasts; cleared, the downstream
                // allocator is taken again.
                fault.clear(allocator);
                EXPECT_TRUE(RecoversAfterReconnecting(rig, 5)) << where;
                EXPECT_EQ(static_cast<IMemAllocator*>(&allocator),
                          rig.sink->InputPin()->LastNotifiedAllocator())
                    << where;
            } else if (faultIndex == 1) {
                fault.inject(allocator);
                EXPECT_EQ(E_OUTOFMEMORY, rig.mixer->Pause()) << where;
                fault.clear(allocator);
                EXPECT_TRUE(RecoversAfterReconnecting(rig, 5)) << where;
            } else if (faultIndex == 2) {
                ASSERT_EQ(S_OK, rig.RunAll()) << where;
                EXPECT_TRUE(StreamsExactly(rig, 3, 1)) << where;
                fault.inject(allocator);
                const HRESULT stopped = rig.mixer->Stop();
                EXPECT_TRUE(stopped == S_OK || stopped == E_UNEXPECTED)
                    << where << std::hex << stopped;
                EXPECT_EQ(State_Stopped, rig.mixer->State()) << where;
                fault.clear(allocator);
                EXPECT_TRUE(RecoversAfterReconnecting(rig, 5)) << where;
            } else {
                ASSERT_EQ(S_OK, rig.RunAll()) << where;
                fault.inject(allocator);
                // The refused buffers keep their chunks in the rings: the later passes bring
                // every second, in order.
                SecondFeeder feeder(rig, 7, 8);
                ASSERT_EQ(S_OK, feeder.Prime()) << where;
                for (int pass = 0; pass < 4; ++pass) {
                    ASSERT_EQ(S_OK, feeder.FeedNext()) << where;
                    Sleep(100);
                }
                fault.clear(allocator);
                EXPECT_TRUE(rig.sink->Received().WaitForBytes(2 * kSecondBytes, 10000)) << where;
                EXPECT_LE(allocator.getBufferCalls.load(), 8) << where << ": a busy loop";
                const std::vector<ReceivedSample> received = rig.sink->Received().Samples();
                for (size_t pass = 0; pass < received.size(); ++pass) {
                    EXPECT_EQ(feeder.ExpectedPass(static_cast<int>(pass)), received[pass].bytes)
                        << where << ", pass " << pass;
                }
                EXPECT_TRUE(RecoversAfterReconnecting(rig, 5)) << where;
            }
        }
        EXPECT_EQ(0, allocator.References()) << where;
        ++faultIndex;
    }
}

// A downstream Receive that fails loses that pass only; one that blocks for a while holds the
// mixing thread, and the audio that arrives meanwhile comes out afterwards, complete.
TEST_F(FaultInjectionTest, DownstreamFailuresAndStallsLoseNothingElse)
{
    HangWatchdog watchdog(60000);
    DirectRig rig(kFormat);
    rig.sink->InputPin()->SetReceiveAnswers({E_FAIL, S_OK, S_OK, S_OK, S_OK});
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, release);
    int deliveries = 0;
    rig.sink->InputPin()->SetReceiveHook([&](IMediaSample*) {
        // The second delivery stalls for up to 1.5 s.
        if (++deliveries == 2) {
            WaitForSingleObject(release, 1500);
        }
    });
    ASSERT_EQ(S_OK, rig.ConnectAll());
    ASSERT_EQ(S_OK, rig.RunAll());
    SecondFeeder feeder(rig, 9, 10);
    ASSERT_EQ(S_OK, feeder.Prime());
    for (int pass = 0; pass < 4; ++pass) {
        ASSERT_EQ(S_OK, feeder.FeedNext()) << pass;
        Sleep(50);
    }
    ASSERT_TRUE(rig.sink->Received().WaitForBytes(4 * kSecondBytes, 10000));
    const std::vector<ReceivedSample> received = rig.sink->Received().Samples();
    ASSERT_EQ(4u, received.size());
    // The failed pass was delivered (and refused); every pass is exact and in order.
    for (int pass = 0; pass < 4; ++pass) {
        EXPECT_EQ(feeder.ExpectedPass(pass), received[pass].bytes) << pass;
    }
    rig.sink->InputPin()->SetReceiveHook(nullptr);
    CloseHandle(release);
    EXPECT_TRUE(RecoversAfterReconnecting(rig, 11));
}

// The graph's clock (the sync source) failing its GetTime, refusing advises, and released by its
// owner while the filter holds it: the filter keeps its own reference, reports the clock's
// failure as stream time, mixes on (pacing uses its private clock), and lets the clock go.
TEST_F(FaultInjectionTest, FailingSyncSourceIsHeldReportedAndReleased)
{
    TestClock clock;
    {
        DirectRig rig(kFormat);
        {
            ComPtr<IReferenceClock> owner(&clock);
            ASSERT_EQ(S_OK, rig.mixer->SetSyncSource(owner.Get()));
        }
        EXPECT_EQ(1, clock.References()) << "the filter holds no reference of its own";
        EXPECT_EQ(0, clock.ReleasesToZero());
        clock.SetGetTimeResult(E_FAIL);
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());
        REFERENCE_TIME now = 0;
        EXPECT_TRUE(FAILED(rig.mixer->StreamTimeNow(&now)));
        EXPECT_TRUE(StreamsExactly(rig, 13, 2));
        clock.SetGetTimeResult(S_OK);
        clock.SetTime(50'000'000);
        EXPECT_EQ(S_OK, rig.mixer->StreamTimeNow(&now));
        EXPECT_TRUE(RecoversAfterReconnecting(rig, 15));
        ComPtr<IReferenceClock> reported;
        ASSERT_EQ(S_OK, rig.mixer->GetSyncSource(&reported));
        EXPECT_EQ(static_cast<IReferenceClock*>(&clock), reported.Get());
        reported.Reset();
        ASSERT_EQ(S_OK, rig.StopAll());
        EXPECT_EQ(S_OK, rig.mixer->SetSyncSource(nullptr));
        EXPECT_EQ(0, clock.References());
        ASSERT_EQ(S_OK, rig.mixer->SetSyncSource(&clock));
    }
    // The filter's last release gives the clock back too.
    EXPECT_EQ(0, clock.References());
    EXPECT_EQ(2, clock.ReleasesToZero());
}

} // namespace
