#include "EngineTest.h"

#include "RateMath.h"
#include "ReceivePath.h"
#include "TestMediaSample.h"

namespace {

using EngineState = EngineTest;

TEST_F(EngineState, InitialisationGivesEachEngineItsOwnUnnamedEventAndAClock)
{
    MixerEngineState other;
    ASSERT_EQ(InitializeEngineState(other, &filterState), S_OK);
    ASSERT_NE(engine->queueEvent, nullptr);
    ASSERT_NE(other.queueEvent, nullptr);

    // A wake-up for one mixer is not seen by another, and nothing is reachable by name.
    SetEvent(engine->queueEvent);
    EXPECT_EQ(WaitForSingleObject(other.queueEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(QueueEventSignalled());
    EXPECT_FALSE(QueueEventSignalled()) << "not auto-reset";
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"QueueEvent"), nullptr);

    ASSERT_TRUE(engine->privateClock);
    EXPECT_NE(engine->privateClock.Get(), other.privateClock.Get());
    REFERENCE_TIME now = 0;
    EXPECT_EQ(engine->privateClock->GetTime(&now), S_OK);
    EXPECT_NE(engine->resampleBuffer, nullptr);
    EXPECT_EQ(engine->filterState, &filterState);
    EXPECT_FALSE(engine->storageReady.load());
}

TEST_F(EngineState, StorageSizesRingsAndScratchAndResetsGainsAndAccounting)
{
    ASSERT_EQ(Provide(8000), S_OK);
    WriteRing(0, std::vector<int16_t>(100, 1));
    WriteRing(1, std::vector<int16_t>(50, 1));
    engine->gains[0] = 0.9;
    engine->gains[1] = 0.1;
    engine->receivedValues[0] = 7;
    engine->receivedDuration[1] = 9;
    engine->resamplePosition = 0.75;

    ASSERT_EQ(Provide(176400), S_OK);
    EXPECT_EQ(engine->avgBytesPerSec.load(), 176400u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(engine->rings[k].Capacity(), 2822400);
        EXPECT_EQ(Fill(k), 0);
        EXPECT_NE(engine->mixScratch[k], nullptr);
        EXPECT_EQ(engine->gains[k].load(), 0.5);
        EXPECT_EQ(engine->receivedValues[k].load(), 0.0);
        EXPECT_EQ(engine->receivedDuration[k].load(), 0.0);
    }
    EXPECT_EQ(engine->mixScratchValues, 2822400);
    EXPECT_EQ(engine->resamplePosition.load(), 0.0);
    EXPECT_EQ(engine->frameValues.load(), 2);
    EXPECT_TRUE(engine->storageReady.load());

    ASSERT_EQ(Provide(264600, 6), S_OK);
    EXPECT_EQ(engine->frameValues.load(), 3);
}

TEST_F(EngineState, UnusableByteRatesChangeNothing)
{
    ASSERT_EQ(Provide(8000), S_OK);
    WriteRing(0, std::vector<int16_t>(10, 1));
    for (DWORD rate : {DWORD{0}, DWORD{kMaxAvgBytesPerSec + 1}}) {
        EXPECT_EQ(Provide(rate), E_INVALIDARG) << rate;
        EXPECT_EQ(engine->avgBytesPerSec.load(), 8000u);
        EXPECT_EQ(engine->rings[0].Capacity(), 128000);
        EXPECT_EQ(Fill(0), 10);
        EXPECT_TRUE(engine->storageReady.load());
    }
}

TEST_F(EngineState, LackOfMemoryLeavesTheEngineWithoutStorage)
{
    if (sizeof(void*) > 4) {
        GTEST_SKIP() << "only a 32-bit process reliably cannot hold four 4 GB arrays";
    }
    ASSERT_EQ(Provide(8000), S_OK);
    EXPECT_EQ(Provide(kMaxAvgBytesPerSec), E_OUTOFMEMORY);
    EXPECT_FALSE(engine->storageReady.load());
    EXPECT_EQ(engine->mixScratchValues, 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(engine->rings[k].Capacity(), 0);
        EXPECT_EQ(engine->mixScratch[k], nullptr);
    }
    // Data arriving now is discarded, not written anywhere.
    auto sample = TestMediaSample::WithValues(std::vector<int16_t>(100, 5), 0, 1000);
    EXPECT_EQ(ReceiveSample(*engine, 0, nullptr, sample.Get()), S_OK);
    EXPECT_EQ(engine->receivedValues[0].load(), 0.0);
}

} // namespace
