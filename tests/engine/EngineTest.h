#ifndef TARNEX_TESTS_ENGINE_ENGINETEST_H
#define TARNEX_TESTS_ENGINE_ENGINETEST_H

#include <windows.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "MixerEngineState.h"

// 16-bit PCM at the given block size and byte rate.
inline WAVEFORMATEX PcmFormat(DWORD avgBytesPerSec, WORD blockAlign = 4)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(blockAlign / 2);
    format.nSamplesPerSec = avgBytesPerSec / blockAlign;
    format.nAvgBytesPerSec = avgBytesPerSec;
    format.nBlockAlign = blockAlign;
    format.wBitsPerSample = 16;
    return format;
}

// An initialised engine with its own filter state (running), inside a COM apartment.
class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        engine = std::make_unique<MixerEngineState>();
        ASSERT_EQ(InitializeEngineState(*engine, &filterState), S_OK);
    }

    void TearDown() override
    {
        engine.reset();
        CoUninitialize();
    }

    HRESULT Provide(DWORD avgBytesPerSec, WORD blockAlign = 4)
    {
        return ProvideStorage(*engine, PcmFormat(avgBytesPerSec, blockAlign));
    }

    void WriteRing(int k, const std::vector<int16_t>& values)
    {
        LockGuard guard(engine->ringLock);
        engine->rings[k].Write(values.data(), static_cast<int32_t>(values.size()));
    }

    // Takes everything ring k holds.
    std::vector<int16_t> DrainRing(int k)
    {
        LockGuard guard(engine->ringLock);
        std::vector<int16_t> values(static_cast<size_t>(engine->rings[k].FillCount()));
        engine->rings[k].Read(values.data(), static_cast<int32_t>(values.size()));
        return values;
    }

    int32_t Fill(int k) const { return engine->rings[k].FillCount(); }

    bool QueueEventSignalled() const
    {
        return WaitForSingleObject(engine->queueEvent, 0) == WAIT_OBJECT_0;
    }

    std::atomic<FILTER_STATE> filterState{State_Running};
    std::unique_ptr<MixerEngineState> engine;
};

// Milliseconds elapsed while running work.
template <class Work> ULONGLONG MillisecondsOf(Work&& work)
{
    const ULONGLONG start = GetTickCount64();
    work();
    return GetTickCount64() - start;
}

#endif
