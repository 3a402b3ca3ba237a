#include <windows.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "MixLoop.h"
#include "MixValues.h"
#include "MixerEngineState.h"
#include "ReceivePath.h"
#include "RecyclingDeliveryPort.h"
#include "TestMediaSample.h"

namespace {

constexpr DWORD kStereoBytesPerSecond = 176400;
constexpr int32_t kChunkValues = 88200;

std::vector<int16_t> Noise(size_t count, int16_t seed)
{
    std::vector<int16_t> values(count);
    int16_t value = seed;
    for (int16_t& v : values) {
        value = static_cast<int16_t>(value * 75 + 74);
        v = value;
    }
    return values;
}

// A 44.1 kHz stereo engine with the platform's system clock, inside a COM apartment.
class EngineAllocations : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        engine = std::make_unique<MixerEngineState>();
        ASSERT_EQ(InitializeEngineState(*engine, &filterState), S_OK);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = kStereoBytesPerSecond;
        format.nBlockAlign = 4;
        format.wBitsPerSample = 16;
        ASSERT_EQ(ProvideStorage(*engine, format), S_OK);
    }

    void TearDown() override
    {
        engine.reset();
        CoUninitialize();
    }

    std::atomic<FILTER_STATE> filterState{State_Running};
    std::unique_ptr<MixerEngineState> engine;
};

TEST_F(EngineAllocations, ReceiveCallsAllocateNothing)
{
    // Input 1 before input 0 has a rate, 10 ms buffers on both (input 1 resampled at 1.0001),
    // a buffer without times, and a one-second buffer on input 1.
    const auto tenMilliseconds0 = TestMediaSample::WithValues(Noise(882, 1), 0, 100000);
    const auto tenMilliseconds1 = TestMediaSample::WithValues(Noise(882, 2), 0, 100010);
    auto untimed = TestMediaSample::WithValues(Noise(882, 3), 0, 100000);
    untimed->ClearTimes();
    const auto oneSecond1 = TestMediaSample::WithValues(Noise(88200, 4), 0, 10000000);
    const HANDLE pacing0 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE pacing1 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(pacing0 && pacing1);

    const AllocationCount counted;
    EXPECT_EQ(ReceiveSample(*engine, 1, pacing1, tenMilliseconds1.Get()), S_OK);
    for (int call = 0; call < 200; ++call) {
        EXPECT_EQ(ReceiveSample(*engine, 0, pacing0, tenMilliseconds0.Get()), S_OK);
        EXPECT_EQ(ReceiveSample(*engine, 1, pacing1, tenMilliseconds1.Get()), S_OK);
    }
    EXPECT_EQ(ReceiveSample(*engine, 0, pacing0, untimed.Get()), S_OK);
    EXPECT_EQ(ReceiveSample(*engine, 1, pacing1, oneSecond1.Get()), S_OK);
    const uint64_t allocations = counted.Allocations();

    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(engine->rings[1].FillCount(), 88200) << "input 1 was resampled into its ring";
    // Let the clock's advises fire before the events go.
    Sleep(50);
    CloseHandle(pacing0);
    CloseHandle(pacing1);
}

TEST_F(EngineAllocations, MixingPassesAllocateNothing)
{
    constexpr int kPassesPerRound = 2;
    const std::vector<int16_t> chunk0 = Noise(kChunkValues, 5);
    const std::vector<int16_t> chunk1 = Noise(kChunkValues, 6);
    RecyclingDeliveryPort port(kChunkValues * 2);
    MixThreadBinding<RecyclingDeliveryPort> binding{engine.get(), &port};
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    const HANDLE thread =
        CreateThread(nullptr, 0, MixThreadStart<RecyclingDeliveryPort>, &binding, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const auto fillRings = [&] {
        LockGuard guard(engine->ringLock);
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            engine->rings[0].Write(chunk0.data(), kChunkValues);
            engine->rings[1].Write(chunk1.data(), kChunkValues);
        }
    };

    // A round with the default gains (the integer kernels), then one with gains for the
    // double-precision kernels; the loop waits for input 0's signal in between.
    const AllocationCount counted;
    fillRings();
    port.SignalAtForwards(kPassesPerRound, done);
    SetEvent(engine->queueEvent);
    const bool firstDelivered = WaitForSingleObject(done, 10000) == WAIT_OBJECT_0;
    engine->gains[0].store(0.7);
    engine->gains[1].store(0.3);
    fillRings();
    port.SignalAtForwards(2 * kPassesPerRound, done);
    SetEvent(engine->queueEvent);
    const bool allDelivered = WaitForSingleObject(done, 10000) == WAIT_OBJECT_0;
    const uint64_t allocations = counted.Allocations();

    engine->stopRequested.store(true);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    CloseHandle(done);

    ASSERT_TRUE(firstDelivered && allDelivered) << port.ForwardCalls() << " passes delivered";
    EXPECT_EQ(allocations, 0u);
    std::vector<int16_t> expected(kChunkValues);
    MixValuesScalar(chunk0.data(), chunk1.data(), 0.7, 0.3, expected.data(), kChunkValues);
    EXPECT_EQ(port.Sample().Values(), expected) << "the last pass mixed as defined";
}

} // namespace
