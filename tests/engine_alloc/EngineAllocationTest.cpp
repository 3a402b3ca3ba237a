#include <windows.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "MixValues.h"
#include "MixerEngine.h"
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

// A 44.1 kHz stereo engine with the platform's system clock, streaming, its mixing thread
// running on an output that recycles one sample, inside a COM apartment.
class EngineAllocations : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        port = std::make_unique<RecyclingDeliveryPort>(kChunkValues * 2);
        engine = std::make_unique<MixerEngine>();
        ASSERT_EQ(engine->Initialize(*port), S_OK);
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = kStereoBytesPerSecond;
        format.nBlockAlign = 4;
        format.wBitsPerSample = 16;
        ASSERT_EQ(engine->Prepare(format), S_OK);
        ASSERT_EQ(engine->StartThread(), S_OK);
        engine->BeginStreams();
    }

    void TearDown() override
    {
        engine->EndThread();
        engine.reset();
        port.reset();
        CoUninitialize();
    }

    std::unique_ptr<RecyclingDeliveryPort> port;
    std::unique_ptr<MixerEngine> engine;
};

TEST_F(EngineAllocations, ReceiveCallsAllocateNothing)
{
    // Input 1 before input 0 has a rate, 10 ms buffers on both (input 1 resampled at 1.0001),
    // a buffer without times, and a one-second buffer on input 1. The output holds its buffer
    // back, so everything stays in the rings.
    const auto tenMilliseconds0 = TestMediaSample::WithValues(Noise(882, 1), 0, 100000);
    const auto tenMilliseconds1 = TestMediaSample::WithValues(Noise(882, 2), 0, 100010);
    auto untimed = TestMediaSample::WithValues(Noise(882, 3), 0, 100000);
    untimed->ClearTimes();
    const auto oneSecond1 = TestMediaSample::WithValues(Noise(88200, 4), 0, 10000000);
    port->Hold(true);

    const AllocationCount counted;
    EXPECT_EQ(engine->Receive(1, tenMilliseconds1.Get()), S_OK);
    for (int call = 0; call < 200; ++call) {
        EXPECT_EQ(engine->Receive(0, tenMilliseconds0.Get()), S_OK);
        EXPECT_EQ(engine->Receive(1, tenMilliseconds1.Get()), S_OK);
    }
    EXPECT_EQ(engine->Receive(0, untimed.Get()), S_OK);
    EXPECT_EQ(engine->Receive(1, oneSecond1.Get()), S_OK);
    const uint64_t allocations = counted.Allocations();

    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(engine->Core().BufferedValues(1), 88200) << "input 1 was resampled into its ring";
}

TEST_F(EngineAllocations, MixingPassesAllocateNothing)
{
    constexpr int kPassesPerRound = 2;
    const auto chunk0 = TestMediaSample::WithValues(Noise(kChunkValues, 5), 0, 10000000);
    const auto chunk1 = TestMediaSample::WithValues(Noise(kChunkValues, 6), 0, 10000000);
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    // The output holds its buffer back while the inputs are given their chunks, then one
    // wake-up lets the passes run.
    const auto round = [&](long forwardsBefore) {
        port->Hold(true);
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            EXPECT_EQ(engine->Receive(0, chunk0.Get()), S_OK);
            EXPECT_EQ(engine->Receive(1, chunk1.Get()), S_OK);
        }
        port->SignalAtForwards(forwardsBefore + kPassesPerRound, done);
        port->Hold(false);
        engine->Wake();
        return WaitForSingleObject(done, 10000) == WAIT_OBJECT_0;
    };

    // A round with the default gains (the integer kernels), then one with gains for the
    // double-precision kernels.
    const AllocationCount counted;
    const bool firstDelivered = round(0);
    ASSERT_EQ(engine->SetInputGain(0, 0.7), S_OK);
    ASSERT_EQ(engine->SetInputGain(1, 0.3), S_OK);
    const bool allDelivered = round(kPassesPerRound);
    const uint64_t allocations = counted.Allocations();
    CloseHandle(done);

    ASSERT_TRUE(firstDelivered && allDelivered) << port->ForwardCalls() << " passes delivered";
    EXPECT_EQ(allocations, 0u);
    std::vector<int16_t> expected(kChunkValues);
    MixValuesScalar(chunk0->Values().data(), chunk1->Values().data(), 0.7, 0.3, expected.data(),
                    kChunkValues);
    EXPECT_EQ(port->Sample().Values(), expected) << "the last pass mixed as defined";
}

// While live the passes stamp their buffers, run by deadline when an input is quiet, and place
// each input's buffers by their stamps: none of that allocates either.
TEST_F(EngineAllocations, LivePassesAllocateNothing)
{
    Microsoft::WRL::ComPtr<IReferenceClock> clock;
    ASSERT_EQ(EnginePlatform::CreateSystemClock(clock.GetAddressOf()), S_OK);
    REFERENCE_TIME now = 0;
    ASSERT_EQ(clock->GetTime(&now), S_OK);
    ASSERT_EQ(engine->SetPassDuration(20), S_OK);
    // Two seconds of stream time have passed: the deadlines of what follows are all due.
    constexpr REFERENCE_TIME kTenMs = 100000;
    const bool liveUpstream[2] = {true, true};
    engine->StartRunning(clock.Get(), now - 200 * kTenMs, true, liveUpstream, kTenMs);
    std::vector<Microsoft::WRL::ComPtr<TestMediaSample>> blocks[2];
    for (int k = 0; k < 2; ++k) {
        for (int n = 0; n < 100; ++n) {
            blocks[k].push_back(TestMediaSample::WithValues(Noise(882, static_cast<int16_t>(n + k)),
                                                            n * kTenMs, (n + 1) * kTenMs));
        }
    }
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    // Both inputs for the first half second, then input 0 alone: the passes of the second half
    // run at their deadlines.
    port->SignalAtForwards(45, done);
    const AllocationCount counted;
    for (int n = 0; n < 100; ++n) {
        EXPECT_EQ(engine->Receive(0, blocks[0][n].Get()), S_OK);
        if (n < 50) {
            EXPECT_EQ(engine->Receive(1, blocks[1][n].Get()), S_OK);
        }
    }
    const bool delivered = WaitForSingleObject(done, 10000) == WAIT_OBJECT_0;
    const uint64_t allocations = counted.Allocations();
    CloseHandle(done);

    ASSERT_TRUE(delivered) << port->ForwardCalls() << " passes delivered";
    EXPECT_EQ(allocations, 0u);
    BOOL live = FALSE;
    ASSERT_EQ(engine->IsLive(&live), S_OK);
    EXPECT_TRUE(live);
    LONGLONG gap = 0;
    LONGLONG late = 0;
    ASSERT_EQ(engine->GetInputCounts(1, &gap, &late), S_OK);
    EXPECT_GT(gap, 0) << "input 1's quiet half was given silence at its deadlines";
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(port->Sample().GetTime(&start, &stop), S_OK) << "the passes were stamped";
    engine->StopRunning();
}

} // namespace
