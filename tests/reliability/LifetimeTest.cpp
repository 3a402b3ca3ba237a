#include <windows.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "ModuleState.h"
#include "ReliabilitySupport.h"
#include "TestMediaSample.h"

using Microsoft::WRL::ComPtr;

namespace {

using LifetimeTest = MixerTest;

// A filter that never streamed ends its suspended thread at once, so a thousand come and go
// quickly and leave no object behind.
TEST_F(LifetimeTest, ThousandFiltersAreCreatedAndReleasedQuickly)
{
    constexpr int kFilters = 1000;
    const ULONGLONG took = ElapsedMs([] {
        for (int i = 0; i < kFilters; ++i) {
            ComPtr<MixerFilter> mixer = NewMixer();
            ASSERT_TRUE(mixer) << "filter " << i;
        }
    });
    std::printf("%d filters created and released in %llu ms\n", kFilters, took);
    EXPECT_EQ(0, LiveObjectsSinceStart());
    // Two seconds each without the prompt join would be over half an hour; a few milliseconds
    // each is usual, many more under a loaded machine.
    EXPECT_LT(took, 120000u);
}

// A producer held in the pacing wait by a long sample keeps its own reference; the host stops
// the filter and lets go. The producer must not stay blocked for the sample's whole duration,
// and the filter then goes with the producer's last reference.
TEST_F(LifetimeTest, StopReleasesAProducerHeldInThePacingWait)
{
    HangWatchdog watchdog(60000);
    auto rig = std::make_unique<DirectRig>(PcmFormat(1, 8000));
    ASSERT_EQ(S_OK, rig->ConnectAll());
    ASSERT_EQ(S_OK, rig->RunAll());
    const int32_t capacity = rig->mixer->Engine().Core().RingCapacity(0);
    // More than half the ring in one sample of twenty seconds: the producer then waits.
    const ComPtr<TestMediaSample> sample = TestMediaSample::WithValues(
        Ramp(static_cast<size_t>(capacity / 2 + 1000), 1), 0, 200'000'000);
    std::atomic<bool> returned{false};
    ComPtr<MixerFilter> producerReference = rig->mixer;
    std::thread producer([&, reference = std::move(producerReference)]() mutable {
        reference->InputPin(0)->Receive(sample.Get());
        returned.store(true);
        reference.Reset();
    });
    watchdog.Stage("producer entering the pacing wait");
    const ULONGLONG entered = GetTickCount64();
    while (Fill(rig->mixer.Get(), 0) < capacity / 2 && GetTickCount64() - entered < 10000) {
        Sleep(10);
    }
    Sleep(200);
    ASSERT_FALSE(returned.load()) << "the producer was not held by the pacing wait";
    watchdog.Stage("stopping and releasing the filter");
    const ULONGLONG stopped = GetTickCount64();
    ASSERT_EQ(S_OK, rig->StopAll());
    rig.reset();
    while (!returned.load() && GetTickCount64() - stopped < 30000) {
        Sleep(10);
    }
    const ULONGLONG heldAfterStop = GetTickCount64() - stopped;
    producer.join();
    EXPECT_LT(heldAfterStop, 3000u) << "the producer stayed in the pacing wait after Stop";
    EXPECT_EQ(1u, sample->References());
}

// The mixing thread is inside a downstream delivery that blocks; the host stops the filter,
// takes the connections down and releases it. Stopping does not wait for the delivery, and the
// release ends the thread within the bounded wait once the delivery returns.
TEST_F(LifetimeTest, FilterReleasedWhileItsDeliveryBlocksDownstream)
{
    HangWatchdog watchdog(60000);
    HANDLE releaseDelivery = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, releaseDelivery);
    HANDLE inDelivery = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, inDelivery);
    ULONGLONG stopTook = 0;
    ULONGLONG releaseTook = 0;
    {
        DirectRig rig(PcmFormat(1, 8000));
        rig.sink->InputPin()->SetReceiveHook([&](IMediaSample*) {
            SetEvent(inDelivery);
            // Bounded, so a fault shows as a failure and not as a stuck run.
            WaitForSingleObject(releaseDelivery, 20000);
        });
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());
        SecondFeeder feeder(rig, 1, 2);
        ASSERT_EQ(S_OK, feeder.Prime());
        ASSERT_EQ(S_OK, feeder.FeedNext());
        watchdog.Stage("waiting for the blocked delivery");
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inDelivery, 10000));
        watchdog.Stage("stopping the mixer under a blocked delivery");
        stopTook = ElapsedMs([&] { EXPECT_EQ(S_OK, rig.mixer->Stop()); });
        // The peers stop and let go; the delivery returns a moment later, on its own.
        std::thread releaser([&] {
            Sleep(300);
            SetEvent(releaseDelivery);
        });
        watchdog.Stage("tearing down under a blocked delivery");
        releaseTook = ElapsedMs([&] {
            rig.sink->InputPin()->SetReceiveHook(nullptr);
            rig.StopAll();
            rig.DisconnectOutput();
            rig.DisconnectInput(0);
            rig.DisconnectInput(1);
            rig.mixer.Reset();
        });
        releaser.join();
        rig.mixer = NewMixer();
    }
    CloseHandle(inDelivery);
    CloseHandle(releaseDelivery);
    EXPECT_LT(stopTook, 1000u) << "Stop waited for the downstream delivery";
    // Within the ten rounds of 200 ms, after the 300 ms the delivery is held.
    EXPECT_LT(releaseTook, 2600u);
}

// Filters released in every active state while data flows, many times over: nothing is left.
TEST_F(LifetimeTest, FiltersReleasedWhileStreamingLeaveNothing)
{
    HangWatchdog watchdog(60000);
    for (int round = 0; round < 20; ++round) {
        const bool running = round % 2 == 0;
        DirectRig rig(PcmFormat(1, 8000));
        ASSERT_EQ(S_OK, rig.ConnectAll()) << round;
        ASSERT_EQ(S_OK, running ? rig.RunAll() : rig.PauseAll()) << round;
        SecondFeeder feeder(rig, round, round + 1);
        ASSERT_EQ(S_OK, feeder.Prime()) << round;
        ASSERT_EQ(S_OK, feeder.FeedNext()) << round;
        // Sometimes mid-pass, sometimes after: the rig goes down either way.
        Sleep(static_cast<DWORD>(round % 3));
    }
    EXPECT_EQ(0, LiveObjectsSinceStart());
}

} // namespace
