// The fixture of the engine's tests: an initialised engine, streaming, with a test output.
#ifndef TARNEX_TESTS_ENGINE_ENGINETEST_H
#define TARNEX_TESTS_ENGINE_ENGINETEST_H

#include <windows.h>
#include <mmreg.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MixerEngine.h"
#include "RateMath.h"
#include "TestDeliveryPort.h"
#include "TestMediaSample.h"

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

// An engine initialised with a test output (whose buffers hold two chunks of the byte rate last
// prepared), streaming, its mixing thread held until StartMixing, inside a COM apartment.
class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        port = std::make_unique<TestDeliveryPort>(0);
        engine = std::make_unique<MixerEngine>();
        ASSERT_EQ(engine->Initialize(*port), S_OK);
        engine->BeginStreams();
    }

    void TearDown() override
    {
        engine->EndThread();
        EXPECT_TRUE(port->AllSamplesReleased());
        engine.reset();
        port.reset();
        CoUninitialize();
    }

    HRESULT Provide(DWORD avgBytesPerSec, WORD blockAlign = 4)
    {
        port->SetBufferBytes(2 * ChunkValues(avgBytesPerSec));
        return engine->Prepare(PcmFormat(avgBytesPerSec, blockAlign));
    }

    void StartMixing() { ASSERT_EQ(engine->StartThread(), S_OK); }

    // A sample of these values and times to input k.
    HRESULT Receive(int k, const std::vector<int16_t>& values, REFERENCE_TIME start,
                    REFERENCE_TIME end)
    {
        const auto sample = TestMediaSample::WithValues(values, start, end);
        return engine->Receive(k, sample.Get());
    }

    // These values to input k, stamped with their exact length at the prepared byte rate (so
    // input 1 is kept as it comes), one after the other on each input.
    void Put(int k, const std::vector<int16_t>& values)
    {
        const uint32_t byteRate = engine->Core().AvgBytesPerSec();
        const int64_t start = DurationOfBytes(putBytes[k], byteRate);
        putBytes[k] += static_cast<int64_t>(values.size()) * 2;
        ASSERT_EQ(Receive(k, values, start, DurationOfBytes(putBytes[k], byteRate)), S_OK);
    }

    int32_t Fill(int k) const { return engine->Core().BufferedValues(k); }
    std::vector<int16_t> Buffered(int k) const { return engine->Core().CopyBuffered(k); }
    double Values(int k) const { return engine->Core().ReceivedValues(k); }
    double Duration(int k) const { return engine->Core().ReceivedDuration(k); }

    std::unique_ptr<TestDeliveryPort> port;
    std::unique_ptr<MixerEngine> engine;
    int64_t putBytes[2] = {0, 0};
};

// Milliseconds elapsed while running work.
template <class Work> ULONGLONG MillisecondsOf(Work&& work)
{
    const ULONGLONG start = GetTickCount64();
    work();
    return GetTickCount64() - start;
}

#endif
