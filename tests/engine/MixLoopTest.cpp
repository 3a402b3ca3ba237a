#include "EngineTest.h"

#include <vfwmsgs.h>

#include <thread>

#include "MixLoop.h"
#include "MixerControl.h"
#include "ReceivePath.h"
#include "StreamBoundaries.h"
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

    // A delivery as the receive path makes it: stored, then the loop woken.
    void Deliver(int k, const std::vector<int16_t>& values)
    {
        WriteRing(k, values);
        SetEvent(engine->queueEvent);
    }

    std::unique_ptr<TestDeliveryPort> port;
    MixThreadBinding<TestDeliveryPort> binding{};
    HANDLE thread = nullptr;
};

TEST_F(MixLoop, PassFollowsASignalWithBothChunksPresent)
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

    // Ring 1 completing the pair: its delivery wakes the loop as well.
    const std::vector<int16_t> c = Ramp(kChunk, 2000);
    const std::vector<int16_t> d = Ramp(kChunk, -3000);
    Deliver(0, c);
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 1);
    Deliver(1, d);
    ASSERT_TRUE(port->WaitForForwards(2, 2000));

    // Filled without a signal: no pass until the next one.
    WriteRing(0, Ramp(kChunk, 1));
    WriteRing(1, Ramp(kChunk, 1));
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 2);
    EXPECT_EQ(Fill(0), kChunk);
    SetEvent(engine->queueEvent);
    ASSERT_TRUE(port->WaitForForwards(3, 2000));

    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 3u);
    EXPECT_EQ(forwarded[0], HalfSum(a, b));
    EXPECT_EQ(forwarded[1], HalfSum(c, d));
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Fill(1), 0);
    EXPECT_EQ(port->EndOfStreamCalls(), 0);
    EXPECT_TRUE(port->AcquiredWithoutTimesOrFlags());
    EXPECT_TRUE(port->ForwardedWithoutTimes());
}

// An input whose stream has ended adds what its ring holds and silence after it: the other
// input alone decides when a pass runs.
TEST_F(MixLoop, EndedInputAddsWhatItHoldsThenSilence)
{
    StartLoop();
    const std::vector<int16_t> a = Ramp(kChunk / 2, 10);
    const std::vector<int16_t> b = Ramp(2 * kChunk, 300);
    WriteRing(0, a);
    EndInputStream(*engine, 0);
    Deliver(1, b);
    ASSERT_TRUE(port->WaitForForwards(2, 2000));
    Sleep(kQuiet);
    std::vector<int16_t> paddedA = a;
    paddedA.resize(2 * kChunk, 0);
    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    const std::vector<int16_t> expected = HalfSum(paddedA, b);
    EXPECT_EQ(forwarded[0], std::vector<int16_t>(expected.begin(), expected.begin() + kChunk));
    EXPECT_EQ(forwarded[1], std::vector<int16_t>(expected.begin() + kChunk, expected.end()));
    EXPECT_EQ(port->EndOfStreamCalls(), 0) << "input 1 has not ended";
}

// Once both inputs have ended, the chunks either still holds go out, then the longer remainder
// in one shorter buffer, then end of stream, once; nothing comes after it.
TEST_F(MixLoop, BothEndedGiveTheRemainderInAShortBufferThenOneEndOfStream)
{
    StartLoop();
    const std::vector<int16_t> a = Ramp(kChunk + 30, 10);
    const std::vector<int16_t> b = Ramp(70, -500);
    WriteRing(0, a);
    WriteRing(1, b);
    EndInputStream(*engine, 0);
    EndInputStream(*engine, 1);
    ASSERT_TRUE(port->WaitForEndOfStream(1, 2000));
    SetEvent(engine->queueEvent);
    Sleep(kQuiet);
    EXPECT_EQ(port->Events(), "SSE");
    std::vector<int16_t> paddedB = b;
    paddedB.resize(a.size(), 0);
    const std::vector<int16_t> expected = HalfSum(a, paddedB);
    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[0], std::vector<int16_t>(expected.begin(), expected.begin() + kChunk));
    EXPECT_EQ(forwarded[1], std::vector<int16_t>(expected.begin() + kChunk, expected.end()));
    EXPECT_EQ(port->AcquireCalls(), 2);

    // Both empty: end of stream alone, without a buffer; a stopped filter holds it back.
    BeginStreams(*engine);
    filterState = State_Stopped;
    EndInputStream(*engine, 0); // refused while stopped
    EXPECT_FALSE(engine->inputEnded[0].load());
    filterState = State_Running;
    EndInputStream(*engine, 0);
    EndInputStream(*engine, 1);
    ASSERT_TRUE(port->WaitForEndOfStream(2, 2000));
    EXPECT_EQ(port->Events(), "SSEE");
    EXPECT_EQ(port->AcquireCalls(), 2);
}

// Both inputs ended as the filter stopped: no end of stream goes downstream while it is stopped.
TEST_F(MixLoop, EndOfStreamWaitsWhileTheFilterIsStopped)
{
    StartLoop();
    filterState = State_Stopped;
    engine->inputEnded[0] = true;
    engine->inputEnded[1] = true;
    SetEvent(engine->queueEvent);
    Sleep(kQuiet);
    EXPECT_EQ(port->EndOfStreamCalls(), 0);
    filterState = State_Paused;
    SetEvent(engine->queueEvent);
    ASSERT_TRUE(port->WaitForEndOfStream(1, 2000));
}

// Downstream hears of the first flush to begin and the last to end; no pass runs in between,
// and what the other input holds is mixed once the flushes are over.
TEST_F(MixLoop, FlushesOfBothInputsReachDownstreamOnceAndHoldThePasses)
{
    StartLoop();
    Deliver(0, Ramp(kChunk, 1));
    BeginInputFlush(*engine, 1, *port);
    BeginInputFlush(*engine, 0, *port);
    BeginInputFlush(*engine, 0, *port);
    EXPECT_EQ(Fill(0), 0);
    Deliver(1, Ramp(kChunk, 2));
    Deliver(0, Ramp(kChunk, 3));
    EndInputFlush(*engine, 1, *port);
    Sleep(kQuiet);
    EXPECT_EQ(port->Events(), "B") << "input 0 still flushes";
    EndInputFlush(*engine, 0, *port);
    EndInputFlush(*engine, 0, *port);
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    EXPECT_EQ(port->Events(), "BFS");
    EXPECT_EQ(port->Forwarded()[0], HalfSum(Ramp(kChunk, 3), Ramp(kChunk, 2)));
}

// A pass that took its values before a flush is delivered before downstream hears the flush's
// end, never after it.
TEST_F(MixLoop, FlushEndWaitsForAPassInDelivery)
{
    const HANDLE inPass = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    StartLoop();
    port->SetForwardHook([&] {
        SetEvent(inPass);
        WaitForSingleObject(release, 5000);
    });
    Deliver(1, Ramp(kChunk, 1));
    Deliver(0, Ramp(kChunk, 2));
    ASSERT_EQ(WaitForSingleObject(inPass, 2000), WAIT_OBJECT_0);
    BeginInputFlush(*engine, 0, *port);
    std::atomic<bool> ended{false};
    std::thread flushEnd([&] {
        EndInputFlush(*engine, 0, *port);
        ended = true;
    });
    Sleep(kQuiet);
    EXPECT_FALSE(ended.load());
    SetEvent(release);
    flushEnd.join();
    EXPECT_EQ(port->Events(), "BSF");
    CloseHandle(inPass);
    CloseHandle(release);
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
        ASSERT_EQ(MixPassInto(*engine, sample.Get()).values, c.chunk);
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
