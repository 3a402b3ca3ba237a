// The engine's mixing thread: when a pass runs, what it takes and delivers, and what goes
// downstream around the ends of streams and flushes.
#include "EngineTest.h"

#include <vfwmsgs.h>

#include <atomic>
#include <thread>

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

std::vector<int16_t> Part(const std::vector<int16_t>& values, size_t first, size_t count)
{
    return {values.begin() + static_cast<std::ptrdiff_t>(first),
            values.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

class MixLoop : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(Provide(kByteRate), S_OK);
        StartMixing();
    }
};

// The thread starts only once both inputs hold their data, so that the two receives make one
// signal: with it running, the thread may take the first receive's signal after the second
// stored its data, and run a second pass for the second signal.
class HeldMixLoop : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(Provide(kByteRate), S_OK);
    }

    void PutBothThenStart(const std::vector<int16_t>& values0, const std::vector<int16_t>& values1)
    {
        Put(1, values1);
        Put(0, values0);
        StartMixing();
    }
};

TEST_F(MixLoop, PassFollowsADeliveryThatCompletesBothChunks)
{
    const std::vector<int16_t> a = Ramp(kChunk, 0);
    const std::vector<int16_t> b = Ramp(kChunk, 1000);
    Put(1, b);
    Put(0, Part(a, 0, kChunk / 2));
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 0) << "ring 0 short of a chunk";
    Put(0, Part(a, kChunk / 2, kChunk / 2));
    ASSERT_TRUE(port->WaitForForwards(1, 2000));

    // Ring 1 completing the pair: its delivery wakes the thread as well.
    const std::vector<int16_t> c = Ramp(kChunk, 2000);
    const std::vector<int16_t> d = Ramp(kChunk, -3000);
    Put(0, c);
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 1);
    Put(1, d);
    ASSERT_TRUE(port->WaitForForwards(2, 2000));

    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[0], HalfSum(a, b));
    EXPECT_EQ(forwarded[1], HalfSum(c, d));
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Fill(1), 0);
    EXPECT_EQ(port->EndOfStreamCalls(), 0);
    EXPECT_TRUE(port->AcquiredWithoutTimesOrFlags());
    EXPECT_TRUE(port->ForwardedWithoutTimes());
}

TEST_F(MixLoop, PassTakesOneSecondFromEachInputWithTheCurrentGains)
{
    struct Case {
        DWORD byteRate;
        int32_t chunk;
    };
    long forwards = 0;
    for (const Case& c : {Case{176400, 88200}, Case{8001, 4000}}) {
        SCOPED_TRACE(c.byteRate);
        ASSERT_EQ(Provide(c.byteRate), S_OK);
        putBytes[0] = putBytes[1] = 0;
        const std::vector<int16_t> input0 = Ramp(c.chunk + 5, -20000);
        ASSERT_EQ(engine->SetInputGain(0, 1.0), S_OK);
        ASSERT_EQ(engine->SetInputGain(1, 0.0), S_OK);
        Put(1, Ramp(c.chunk, 3));
        Put(0, input0);
        ASSERT_TRUE(port->WaitForForwards(++forwards, 2000));
        EXPECT_EQ(port->Forwarded().back(), Part(input0, 0, static_cast<size_t>(c.chunk)));
        EXPECT_EQ(Fill(0), 5);
        EXPECT_EQ(Fill(1), 0);
    }
}

TEST_F(MixLoop, StopRequestDuringWaitEndsThreadWithinAboutOneWaitStep)
{
    Sleep(250);
    EXPECT_FALSE(engine->ThreadExited());
    const ULONGLONG elapsed = MillisecondsOf([&] { engine->EndThread(); });
    EXPECT_TRUE(engine->ThreadExited());
    EXPECT_LT(elapsed, 500u);
}

TEST_F(HeldMixLoop, FailedAcquireKeepsTheRingsAndWaitsForTheNextSignal)
{
    port->SetAcquireResult(VFW_E_NOT_COMMITTED);
    PutBothThenStart(Ramp(2 * kChunk, 0), Ramp(2 * kChunk, 0));
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 1) << "retried without a new signal";
    EXPECT_EQ(Fill(0), 2 * kChunk);
    EXPECT_EQ(Fill(1), 2 * kChunk);
    engine->Wake();
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 2);

    // Once buffers come again, one signal mixes everything both rings hold.
    port->SetAcquireResult(S_OK);
    engine->Wake();
    ASSERT_TRUE(port->WaitForForwards(2, 2000));
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 2);
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Fill(1), 0);
}

TEST_F(HeldMixLoop, FailedDeliveryLosesItsChunkAndWaitsForTheNextSignal)
{
    port->SetForwardResult(VFW_E_NOT_CONNECTED);
    PutBothThenStart(Ramp(2 * kChunk, 0), Ramp(2 * kChunk, 0));
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 1);
    EXPECT_EQ(Fill(0), kChunk);
    EXPECT_EQ(Fill(1), kChunk);
}

TEST_F(HeldMixLoop, RingFoundShortUnderTheLockReleasesTheSampleUnsent)
{
    // Between the wait and the pass, a host drops half a second of input 0.
    port->SetAcquireHook(
        [this](TestMediaSample&) { EXPECT_EQ(engine->AdjustInputOffset(0, -0.25), S_OK); });
    PutBothThenStart(Ramp(kChunk, 0), Ramp(kChunk, 0));
    Sleep(kQuiet);
    EXPECT_EQ(port->AcquireCalls(), 1);
    EXPECT_EQ(port->ForwardCalls(), 0);
    EXPECT_TRUE(port->AllSamplesReleased());
    EXPECT_EQ(Fill(0), kChunk / 2);
    EXPECT_EQ(Fill(1), kChunk);

    port->SetAcquireHook(nullptr);
    Put(0, Ramp(kChunk / 2, 0));
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
}

TEST_F(HeldMixLoop, OutputBufferSmallerThanAChunkIsNotWritten)
{
    port->SetBufferBytes(2 * kChunk - 2);
    PutBothThenStart(Ramp(kChunk, 0), Ramp(kChunk, 0));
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
    const REFERENCE_TIME twoSeconds = 20000000;
    std::vector<int16_t> all[2];
    auto receive = [&](int k, int round) {
        const std::vector<int16_t> values =
            Ramp(2 * kChunk, static_cast<int16_t>(k * 5000 + round * 400));
        all[k].insert(all[k].end(), values.begin(), values.end());
        EXPECT_EQ(Receive(k, values, round * twoSeconds, (round + 1) * twoSeconds), S_OK);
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
        EXPECT_EQ(forwarded[j], Part(expected, j * kChunk, kChunk)) << "second " << j;
    }
}

// Storage replacement waits for a pass that is mixing, so the pass never uses freed scratch.
TEST_F(MixLoop, StorageReplacementWaitsForARunningPass)
{
    const HANDLE inPass = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->SetAcquireHook([&](TestMediaSample& sample) {
        sample.SetGetSizeHook([&] {
            SetEvent(inPass);
            WaitForSingleObject(release, 5000);
        });
    });
    const std::vector<int16_t> a = Ramp(kChunk, 10);
    const std::vector<int16_t> b = Ramp(kChunk, 20);
    Put(1, b);
    Put(0, a);
    ASSERT_EQ(WaitForSingleObject(inPass, 2000), WAIT_OBJECT_0);

    std::atomic<bool> replaced{false};
    std::thread negotiation([&] {
        EXPECT_EQ(engine->Prepare(PcmFormat(2 * kByteRate)), S_OK);
        replaced = true;
    });
    Sleep(kQuiet);
    EXPECT_FALSE(replaced.load());
    SetEvent(release);
    negotiation.join();
    EXPECT_TRUE(replaced.load());
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    EXPECT_EQ(port->Forwarded()[0], HalfSum(a, b));
    EXPECT_EQ(engine->Core().RingCapacity(0), 16 * 2 * static_cast<int32_t>(kByteRate));
    CloseHandle(inPass);
    CloseHandle(release);
}

// An input whose stream has ended adds what its ring holds and silence after it: the other
// input alone decides when a pass runs.
TEST_F(MixLoop, EndedInputAddsWhatItHoldsThenSilence)
{
    const std::vector<int16_t> a = Ramp(kChunk / 2, 10);
    const std::vector<int16_t> b = Ramp(2 * kChunk, 300);
    Put(0, a);
    engine->EndOfStream(0);
    Put(1, b);
    ASSERT_TRUE(port->WaitForForwards(2, 2000));
    Sleep(kQuiet);
    std::vector<int16_t> paddedA = a;
    paddedA.resize(2 * kChunk, 0);
    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    const std::vector<int16_t> expected = HalfSum(paddedA, b);
    EXPECT_EQ(forwarded[0], Part(expected, 0, kChunk));
    EXPECT_EQ(forwarded[1], Part(expected, kChunk, kChunk));
    EXPECT_EQ(port->EndOfStreamCalls(), 0) << "input 1 has not ended";
}

// Once both inputs have ended, the chunks either still holds go out, then the longer remainder
// in one shorter buffer, then end of stream, once; nothing comes after it.
TEST_F(MixLoop, BothEndedGiveTheRemainderInAShortBufferThenOneEndOfStream)
{
    const std::vector<int16_t> a = Ramp(kChunk + 30, 10);
    const std::vector<int16_t> b = Ramp(70, -500);
    Put(0, a);
    Put(1, b);
    engine->EndOfStream(0);
    engine->EndOfStream(1);
    ASSERT_TRUE(port->WaitForEndOfStream(1, 2000));
    engine->Wake();
    Sleep(kQuiet);
    EXPECT_EQ(port->Events(), "SSE");
    std::vector<int16_t> paddedB = b;
    paddedB.resize(a.size(), 0);
    const std::vector<int16_t> expected = HalfSum(a, paddedB);
    const auto forwarded = port->Forwarded();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[0], Part(expected, 0, kChunk));
    EXPECT_EQ(forwarded[1], Part(expected, kChunk, 30));
    EXPECT_EQ(port->AcquireCalls(), 2);

    // A new stream, whose inputs both end empty: end of stream alone, without a buffer.
    engine->EndStreams();
    engine->BeginStreams();
    engine->EndStreams();
    engine->EndOfStream(0); // refused while stopped
    EXPECT_FALSE(engine->Core().InputEnded(0));
    engine->BeginStreams();
    engine->EndOfStream(0);
    engine->EndOfStream(1);
    ASSERT_TRUE(port->WaitForEndOfStream(2, 2000));
    EXPECT_EQ(port->Events(), "SSEE");
    EXPECT_EQ(port->AcquireCalls(), 2);
}

// Both inputs ended, but the filter stopped before the end went downstream: nothing goes
// while it is stopped, and the next run is a new stream with an end of its own.
TEST_F(MixLoop, EndOfStreamWaitsWhileTheFilterIsStopped)
{
    const std::vector<int16_t> values = Ramp(kChunk / 2, 1);
    port->SetAcquireResult(VFW_E_NOT_COMMITTED);
    Put(0, values);
    engine->EndOfStream(0);
    engine->EndOfStream(1);
    Sleep(kQuiet);
    engine->EndStreams();
    port->SetAcquireResult(S_OK);
    engine->Wake();
    Sleep(kQuiet);
    EXPECT_EQ(port->EndOfStreamCalls(), 0);
    engine->BeginStreams();
    engine->Wake();
    Sleep(kQuiet);
    EXPECT_EQ(port->EndOfStreamCalls(), 0) << "the old stream's end";
    engine->EndOfStream(0);
    engine->EndOfStream(1);
    ASSERT_TRUE(port->WaitForEndOfStream(1, 2000));
    EXPECT_EQ(port->Events(), "E");
}

// Downstream hears of the first flush to begin and the last to end; no pass runs in between,
// not even one that silence put in a flushing input would allow, and what the other input holds
// is mixed once the flushes are over.
TEST_F(MixLoop, FlushesOfBothInputsReachDownstreamOnceAndHoldThePasses)
{
    Put(0, Ramp(kChunk, 1));
    engine->BeginFlush(1);
    engine->BeginFlush(0);
    engine->BeginFlush(0);
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Receive(0, Ramp(kChunk, 2), 0, 5000000), S_FALSE);
    engine->EndFlush(1);
    Put(1, Ramp(kChunk, 2));
    ASSERT_EQ(engine->AdjustInputOffset(0, 0.5), S_OK);
    engine->Wake();
    Sleep(kQuiet);
    EXPECT_EQ(port->Events(), "B") << "input 0 still flushes";
    engine->EndFlush(0);
    engine->EndFlush(0);
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    EXPECT_EQ(port->Events(), "BFS");
    EXPECT_EQ(port->Forwarded()[0], HalfSum(std::vector<int16_t>(kChunk, 0), Ramp(kChunk, 2)));
}

// A pass that took its values before a flush is delivered before downstream hears the flush's
// end, never after it.
TEST_F(MixLoop, FlushEndWaitsForAPassInDelivery)
{
    const HANDLE inPass = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->SetForwardHook([&] {
        SetEvent(inPass);
        WaitForSingleObject(release, 5000);
    });
    Put(1, Ramp(kChunk, 1));
    Put(0, Ramp(kChunk, 2));
    ASSERT_EQ(WaitForSingleObject(inPass, 2000), WAIT_OBJECT_0);
    engine->BeginFlush(0);
    std::atomic<bool> ended{false};
    std::thread flushEnd([&] {
        engine->EndFlush(0);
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

// A seek holds every pass from its start to its end: the input whose source has restarted
// already never meets what the other held from before the seek, and downstream sees one flush.
TEST_F(MixLoop, SeekHoldsPassesUntilItEnds)
{
    const std::vector<int16_t> fresh0 = Ramp(kChunk, 10);
    const std::vector<int16_t> stale1 = Ramp(kChunk, 500);
    const std::vector<int16_t> fresh1 = Ramp(kChunk, 900);
    engine->BeginSeek();
    engine->PrepareRestart(0, 0, 0);
    engine->PrepareRestart(1, 0, 0);
    engine->BeginFlush(0);
    engine->EndFlush(0);
    putBytes[0] = 0;
    Put(0, fresh0);
    Put(1, stale1);
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 0) << "a pass ran during the seek";
    engine->BeginFlush(1);
    engine->EndFlush(1);
    putBytes[1] = 0;
    Put(1, fresh1);
    Sleep(kQuiet);
    EXPECT_EQ(port->ForwardCalls(), 0) << "a pass ran before the seek ended";
    engine->EndSeek(0, kNoStop);
    ASSERT_TRUE(port->WaitForForwards(1, 2000));
    EXPECT_EQ(port->Forwarded()[0], HalfSum(fresh0, fresh1));
    EXPECT_EQ(port->BeginFlushCalls(), 1);
    EXPECT_EQ(port->EndFlushCalls(), 1);
}

// An input whose source did not flush for the seek (it had nothing to flush, or flushes no
// one) is emptied when the seek ends: nothing of what it held is mixed after it.
TEST_F(MixLoop, SeekEmptiesAnInputWhoseSourceDidNotFlush)
{
    Put(1, Ramp(kChunk / 2, 500));
    engine->BeginSeek();
    engine->PrepareRestart(0, 0, 0);
    engine->PrepareRestart(1, 0, 0);
    engine->BeginFlush(0);
    engine->EndFlush(0);
    engine->EndSeek(0, kNoStop);
    EXPECT_EQ(Fill(1), 0);
}

struct RestartCase {
    const char* name;
    int64_t silenceValues;       // put in front by the seek (a delay not yet reached)
    std::vector<int64_t> starts; // of the blocks, relative to the segment, in frames
    std::vector<int16_t> buffered;
};

// After a seek, the source's first blocks are laid against the position asked for: what lies
// before it is left out, a gap before its first value becomes silence, whole blocks before it
// are dropped. Two channels at 100 frames a second; the seek asks for frame 50, the source's
// segment starts there.
class SeekRestart : public EngineTest, public testing::WithParamInterface<RestartCase> {};

TEST_P(SeekRestart, FirstBlocksAreAlignedToThePosition)
{
    const RestartCase& c = GetParam();
    ASSERT_EQ(Provide(kByteRate), S_OK);
    constexpr REFERENCE_TIME kFrame = 100'000;
    constexpr REFERENCE_TIME kPosition = 50 * kFrame;
    engine->BeginSeek();
    engine->PrepareRestart(0, c.silenceValues, kPosition);
    engine->BeginFlush(0);
    engine->EndFlush(0);
    engine->NewSegment(0, kPosition);
    int16_t next = 1;
    for (const int64_t start : c.starts) {
        // Blocks of four frames: 1, 2, 3, ... in both channels.
        std::vector<int16_t> values;
        for (int frame = 0; frame < 4; ++frame, ++next) {
            values.push_back(next);
            values.push_back(next);
        }
        ASSERT_EQ(Receive(0, values, start * kFrame, (start + 4) * kFrame), S_OK);
    }
    EXPECT_EQ(Buffered(0), c.buffered);
    engine->EndSeek(50 * 2, kNoStop);
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, SeekRestart,
    testing::Values(RestartCase{"OnThePosition", 0, {0}, {1, 1, 2, 2, 3, 3, 4, 4}},
                    RestartCase{"TwoFramesEarly", 0, {-2}, {3, 3, 4, 4}},
                    RestartCase{
                        "ThreeFramesLate", 0, {3}, {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
                    RestartCase{"AWholeBlockEarly", 0, {-6, -2}, {7, 7, 8, 8}},
                    RestartCase{"BehindADelay", 4, {0}, {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
                    RestartCase{"OnlyTheFirstBlockIsLaid",
                                0,
                                {0, 9},
                                {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

} // namespace
