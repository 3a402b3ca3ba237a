#include "EngineTest.h"

#include <thread>

namespace {

using EngineState = EngineTest;

// Each engine wakes only its own mixing thread, through an event nothing else can reach by name:
// two engines mixing at once each deliver what they were given.
TEST_F(EngineState, EachEngineWakesOnlyItsOwnThread)
{
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"QueueEvent"), nullptr);
    TestDeliveryPort otherPort(200);
    MixerEngine other;
    ASSERT_EQ(other.Initialize(otherPort), S_OK);
    other.BeginStreams();
    ASSERT_EQ(Provide(200), S_OK);
    ASSERT_EQ(other.Prepare(PcmFormat(200)), S_OK);
    StartMixing();
    ASSERT_EQ(other.StartThread(), S_OK);
    // Input 1 first on both, then input 0's delivery completes one engine's pass, then the
    // other's: were the wake-up shared, the other thread could take it and leave the pass
    // waiting.
    for (int round = 1; round <= 20; ++round) {
        const std::vector<int16_t> chunk(100, static_cast<int16_t>(round));
        const auto sample = TestMediaSample::WithValues(chunk, 0, 5000000);
        Put(1, chunk);
        ASSERT_EQ(other.Receive(1, sample.Get()), S_OK);
        Put(0, chunk);
        ASSERT_TRUE(port->WaitForForwards(round, 2000)) << "round " << round;
        ASSERT_EQ(other.Receive(0, sample.Get()), S_OK);
        ASSERT_TRUE(otherPort.WaitForForwards(round, 2000)) << "round " << round;
    }
    other.EndThread();
    EXPECT_TRUE(otherPort.AllSamplesReleased());
}

TEST_F(EngineState, StorageSizesRingsAndScratchAndResetsGainsAndAccounting)
{
    ASSERT_EQ(Provide(8000), S_OK);
    Put(0, std::vector<int16_t>(100, 1));
    Put(1, std::vector<int16_t>(50, 1));
    ASSERT_EQ(engine->SetInputGain(0, 0.9), S_OK);
    ASSERT_EQ(engine->SetInputGain(1, 0.1), S_OK);

    ASSERT_EQ(Provide(176400), S_OK);
    const EngineCore& core = engine->Core();
    EXPECT_EQ(core.AvgBytesPerSec(), 176400u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(core.RingCapacity(k), 2822400);
        EXPECT_EQ(Fill(k), 0);
        EXPECT_EQ(core.Gain(k), 0.5);
        EXPECT_EQ(Values(k), 0.0);
        EXPECT_EQ(Duration(k), 0.0);
    }
    EXPECT_EQ(core.ScratchValues(), 2822400);
    EXPECT_EQ(core.ResamplePosition(), 0.0);
    EXPECT_EQ(core.FrameValues(), 2);
    EXPECT_TRUE(core.HasStorage());

    ASSERT_EQ(Provide(264600, 6), S_OK);
    EXPECT_EQ(core.FrameValues(), 3);
}

TEST_F(EngineState, UnusableByteRatesChangeNothing)
{
    ASSERT_EQ(Provide(8000), S_OK);
    Put(0, std::vector<int16_t>(10, 1));
    for (DWORD rate : {DWORD{0}, DWORD{kMaxAvgBytesPerSec + 1}}) {
        EXPECT_EQ(engine->Prepare(PcmFormat(rate)), E_INVALIDARG) << rate;
        EXPECT_EQ(engine->Core().AvgBytesPerSec(), 8000u);
        EXPECT_EQ(engine->Core().RingCapacity(0), 128000);
        EXPECT_EQ(Fill(0), 10);
        EXPECT_TRUE(engine->Core().HasStorage());
    }
}

TEST_F(EngineState, LackOfMemoryLeavesTheEngineWithoutStorage)
{
    if (sizeof(void*) > 4) {
        GTEST_SKIP() << "only a 32-bit process reliably cannot hold four 4 GB arrays";
    }
    ASSERT_EQ(Provide(8000), S_OK);
    EXPECT_EQ(engine->Prepare(PcmFormat(kMaxAvgBytesPerSec)), E_OUTOFMEMORY);
    EXPECT_FALSE(engine->Core().HasStorage());
    EXPECT_EQ(engine->Core().ScratchValues(), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(engine->Core().RingCapacity(k), 0);
    }
    // Data arriving now is discarded, not written anywhere.
    EXPECT_EQ(Receive(0, std::vector<int16_t>(100, 5), 0, 1000), S_OK);
    EXPECT_EQ(Values(0), 0.0);
}

// The engine's platform objects, made to fail: its initialisation fails, never with S_OK, also
// when the platform leaves no reason in the last error.
TEST(EngineConstruction, FailsWhenItsEventsOrClockCannotBeMade)
{
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    struct Case {
        const char* what;
        EnginePlatform platform;
        HRESULT expected;
    };
    EnginePlatform noEvent;
    noEvent.createEvent = [] {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return HANDLE{nullptr};
    };
    EnginePlatform noEventNoReason;
    noEventNoReason.createEvent = [] {
        SetLastError(ERROR_SUCCESS);
        return HANDLE{nullptr};
    };
    EnginePlatform noClock;
    noClock.createClock = [](IReferenceClock** clock) {
        *clock = nullptr;
        return REGDB_E_CLASSNOTREG;
    };
    const Case cases[] = {
        {"no event", noEvent, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
        {"no event, no last error", noEventNoReason, E_FAIL},
        {"no clock", noClock, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        TestDeliveryPort port(0);
        MixerEngine engine;
        EXPECT_EQ(engine.Initialize(port, c.platform), c.expected) << c.what;
        EXPECT_EQ(engine.StartThread(), E_UNEXPECTED) << c.what;
    }
    CoUninitialize();
}

} // namespace
