#include "EngineTest.h"

#include <vfwmsgs.h>

#include <thread>

#include "MixLoop.h"
#include "MixerControl.h"
#include "ReceivePath.h"
#include "TestDeliveryPort.h"

namespace {

constexpr DWORD kByteRate = 400; // a chunk of 200 values
constexpr int32_t kChunk = 200;
constexpr DWORD kQuiet = 300; // long enough for a wrongly started pass to show

// Values first, first + 1, ... (kept small so half gains never clip).
std::vector<int16_t> Ramp(int32_t count, int16_t first)
{
    std::vector<int16_t> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        values[static_cast<size_t>(i)] = static_cast<int16_t>(first + i);
    }
    return values;
}

std::vector<int16_t> HalfSum(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    std::vector<int16_t> sum(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        sum[i] = static_cast<int16_t>((a[i] + b[i]) * 0.5);
    }
    return sum;
}

class MixLoop : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(Provide(kByteRate), S_OK);
    }

    void TearDown() override
    {
        if (thread) {
            EXPECT_TRUE(StopLoop());
        }
        if (port) {
            EXPECT_TRUE(port->AllSamplesReleased());
        }
        EngineTest::TearDown();
    }

    void StartLoop(long bufferBytes = 2 * kChunk)
    {
        port = std::make_unique<TestDeliveryPort>(bufferBytes);
        binding = {engine.get(), port.get()};
        thread = CreateThread(nullptr, 0, &MixThreadStart<TestDeliveryPort>, &binding, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    }

    // Requests the stop and joins the thread; true when it ended by itself with exit code 0.
    bool StopLoop()
    {
        engine->stopRequested = true;
        const bool ended = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
        DWORD exitCode = 1;
        GetExitCodeThread(thread, &exitCode);
        CloseHandle(thread);
        thread = nullptr;
        return ended && exitCode == 0 && engine->threadExited.load();
    }

    // A delivery as the receive path makes it: input 0's wakes the loop, input 1's does not.
    void Deliver(int k, const std::vector<int16_t>& values)
    {
        WriteRing(k, values);
        if (k == 0) {
            SetEvent(engine->queueEvent);
        }
    }

    std::unique_ptr<TestDeliveryPort> port;
    MixThreadBinding<TestDeliveryPort> binding{};
    HANDLE thread = nullptr;
};

TEST_F(MixLoop, PassFollowsOnlyInputZerosSignalWithBothChunksPresent)
{
    StartLoop();
    const std::vector<int16_t> a = Ramp(kChunk, 0);
    const std::vector<int16_t> b = Ramp(kChunk, 1000);
    Deliver(1, b);
    Deliver(0, {a.begin(), a.begin() + kChunk / 2});
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 0) << "ring 0 short of a chunk";
    Deliver(0, {a.begin() + kChunk / 2, a.end()});
    ASSERT_TRUE(port->WaitForForwards(1, 2000));

    // Ring 1 completing the pair: the pass waits for input 0's next delivery.
    const std::vector<int16_t> c = Ramp(kChunk, 2000);
    const std::vector<int16_t> d = Ramp(kChunk, -3000);
    Deliver(0, c);
    Sleep(kQuiet);
    Deliver(1, d);
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 1);
    EXPECT_EQ(Fill(0), kChunk);
    EXPECT_EQ(Fill(1), kChunk);
    Deliver(0, {7});
    ASSERT_TRUE(port->WaitForForwards(2, 2000));

    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[0], HalfSum(a, b));
    EXPECT_EQ(forwarded[1], HalfSum(c, d));
    EXPECT_EQ(Fill(0), 1);
    EXPECT_EQ(Fill(1), 0);
    EXPECT_TRUE(port->AcquiredWithoutTimesOrFlags());
    EXPECT_TRUE(port->ForwardedWithoutTimes());
}

TEST_F(MixLoop, PassTakesOneSecondFromEachRingWithTheCurrentGains)
{
    struct Case {
        DWORD byteRate;
        int32_t chunk;
    };
    for (const Case& c : {Case{176400, 88200}, Case{8001, 4000}}) {
        SCOPED_TRACE(c.byteRate);
        ASSERT_EQ(Provide(c.byteRate), S_OK);
        const std::vector<int16_t> input0 = Ramp(c.chunk + 5, -20000);
        WriteRing(0, input0);
        WriteRing(1, Ramp(c.chunk, 3));
        ASSERT_EQ(SetInputGain(*engine, 0, 1.0), S_OK);
        ASSERT_EQ(SetInputGain(*engine, 1, 0.0), S_OK);
        auto sample = TestMediaSample::Create(static_cast<long>(c.byteRate));
        ASSERT_TRUE(MixChunkInto(*engine, sample.Get()));
        EXPECT_EQ(sample->GetActualDataLength(), 2 * c.chunk);
        EXPECT_EQ(sample->Values(), std::vector<int16_t>(input0.begin(), input0.begin() + c.chunk));
        EXPECT_EQ(Fill(0), 5);
        EXPECT_EQ(Fill(1), 0);
    }
}

TEST_F(MixLoop, StopRequestDuringWaitEndsThreadWithinAboutOneWaitStep)
{
    StartLoop();
    Sleep(250);
    EXPECT_FALSE(engine->threadExited.load());
    bool stopped = false;
    const ULONGLONG elapsed = MillisecondsOf([&] { stopped = StopLoop(); });
    EXPECT_TRUE(stopped);
    EXPECT_LT(elapsed, 500u);
}

TEST_F(MixLoop, FailedAcquireKeepsTheRingsAndWaitsForTheNextSignal)
{
    StartLoop();
    port->SetAcquireResult(VFW_E_NOT_COMMITTED);
    Deliver(1, Ramp(2 * kChunk, 0));
    Deliver(0, Ramp(2 * kChunk, 0));
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 1) << "retried without a new signal";
    EXPECT_EQ(Fill(0), 2 * kChunk);
    EXPECT_EQ(Fill(1), 2 * kChunk);
    SetEvent(engine->queueEvent);
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 2);

    // Once buffers come again, one signal mixes everything both rings hold.
    port->SetAcquireResult(S_OK);
    SetEvent(engine->queueEvent);
    ASSERT_TRUE(port->WaitForForwards(2, 2000));
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 2);
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Fill(1), 0);
}

TEST_F(MixLoop, FailedDeliveryLosesItsChunkAndWaitsForTheNextSignal)
{
    StartLoop();
    port->SetForwardResult(VFW_E_NOT_CONNECTED);
    Deliver(1, Ramp(2 * kChunk, 0));
    Deliver(0, Ramp(2 * kChunk, 0));
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 1);
    EXPECT_EQ(Fill(0), kChunk);
    EXPECT_EQ(Fill(1), kChunk);
}

TEST_F(MixLoop, RingFoundShortUnderTheLockReleasesTheSampleUnsent)
{
    StartLoop();
    // Between the wait and the pass, a host drops half a second of input 0.
    port->SetAcquireHook(
        [this](TestMediaSample&) { EXPECT_EQ(AdjustInputOffset(*engine, 0, -0.25), S_OK); });
    Deliver(1, Ramp(kChunk, 0));
    Deliver(0, Ramp(kChunk, 0));
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 1);
    EXPECT_EQ(port->ForwardCalls(), 0);
    EXPECT_TRUE(port->AllSamplesReleased());
    EXPECT_EQ(Fill(0), kChunk / 2);
    EXPECT_EQ(Fill(1), kChunk);

    port->SetAcquireHook(nullptr);
    Deliver(0, Ramp(kChunk / 2, 0));
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
}

TEST_F(MixLoop, OutputBufferSmallerThanAChunkIsNotWritten)
{
    StartLoop(2 * kChunk - 2);
    Deliver(1, Ramp(kChunk, 0));
    Deliver(0, Ramp(kChunk, 0));
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 1);
    EXPECT_EQ(port->ForwardCalls(), 0);
    EXPECT_EQ(Fill(0), kChunk);
    EXPECT_EQ(Fill(1), kChunk);
}

// Input buffers of two seconds: each signal must lead to as many passes as the rings allow,
// or a second is stranded per buffer.
TEST_F(MixLoop, TwoSecondInputBuffersLoseNothing)
{
    StartLoop();
    const HANDLE pacing[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                              CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const REFERENCE_TIME twoSeconds = 20000000;
    std::vector<int16_t> all[2];
    auto receive = [&](int k, int round) {
        const std::vector<int16_t> values =
            Ramp(2 * kChunk, static_cast<int16_t>(k * 5000 + round * 400));
        all[k].insert(all[k].end(), values.begin(), values.end());
        auto sample =
            TestMediaSample::WithValues(values, round * twoSeconds, (round + 1) * twoSeconds);
        EXPECT_EQ(ReceiveSample(*engine, k, pacing[k], sample.Get()), S_OK);
    };
    const int rounds = 5;
    receive(0, 0);
    receive(1, 0);
    for (int round = 1; round < rounds; ++round) {
        receive(1, round);
        receive(0, round);
    }
    ASSERT_TRUE(port->WaitForForwards(2 * rounds, 3000));
    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), static_cast<size_t>(2 * rounds));
    const std::vector<int16_t> expected = HalfSum(all[0], all[1]);
    for (size_t j = 0; j < forwarded.size(); ++j) {
        EXPECT_TRUE(std::equal(forwarded[j].begin(), forwarded[j].end(),
                               expected.begin() + static_cast<long>(j) * kChunk))
            << "second " << j;
        EXPECT_EQ(forwarded[j].size(), static_cast<size_t>(kChunk));
    }
    CloseHandle(pacing[0]);
    CloseHandle(pacing[1]);
}

// Storage replacement waits for a pass that is mixing, so the pass never uses freed scratch.
TEST_F(MixLoop, StorageReplacementWaitsForARunningPass)
{
    const HANDLE inPass = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StartLoop();
    port->SetAcquireHook([&](TestMediaSample& sample) {
        sample.SetGetSizeHook([&] {
            SetEvent(inPass);
            WaitForSingleObject(release, 5000);
        });
    });
    const std::vector<int16_t> a = Ramp(kChunk, 10);
    const std::vector<int16_t> b = Ramp(kChunk, 20);
    Deliver(1, b);
    Deliver(0, a);
    ASSERT_EQ(WaitForSingleObject(inPass, 2000), WAIT_OBJECT_0);

    std::atomic<bool> replaced{false};
    std::thread negotiation([&] {
        EXPECT_EQ(Provide(2 * kByteRate), S_OK);
        replaced = true;
    });
    Sleep(kQuiet);
    EXPECT_FALSE(replaced.load());
    SetEvent(release);
    negotiation.join();
    EXPECT_TRUE(replaced.load());
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    EXPECT_EQ(port->Forwarded()[0], HalfSum(a, b));
    EXPECT_EQ(engine->rings[0].Capacity(), 16 * 2 * static_cast<int32_t>(kByteRate));
    CloseHandle(inPass);
    CloseHandle(release);
}

} // namespace
