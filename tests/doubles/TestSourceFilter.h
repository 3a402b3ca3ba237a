#ifndef TARNEX_TESTS_DOUBLES_TESTSOURCEFILTER_H
#define TARNEX_TESTS_DOUBLES_TESTSOURCEFILTER_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "SampleLog.h"
#include "TestStreamFilter.h"

// {8A4E2C7B-1D5F-4B36-A0C9-7E3F6B2D8A15}
constexpr CLSID CLSID_TarnexTestSourceFilter = {
    0x8a4e2c7b, 0x1d5f, 0x4b36, {0xa0, 0xc9, 0x7e, 0x3f, 0x6b, 0x2d, 0x8a, 0x15}};

// A push source of given 16-bit PCM data. Its one output pin "Out" (a TestOutputPin, so on
// OutputPinCore) offers and accepts exactly the PCM type of the set format and asks its
// allocator for bufferCount buffers of the largest buffer size. Leaving the stopped state
// starts a streaming thread of its own, which cuts the data into buffers of the set sizes
// (the last size repeating, the final buffer shorter), stamps each with exact times, passes
// them on with AcquireBuffer and ForwardSample, and ends with EndOfStream. Stop ends the
// delivery (the decommitted allocator stops the thread); the thread is joined by the next
// Pause and by the destructor, never while the graph may still be waiting downstream.
//
// Times: a buffer holding bytes [a, b) of the data runs from TimeAt(a) to TimeAt(b), that is
// startTime + offset * 10^7 / nAvgBytesPerSec rounded down. The first buffer is marked as a
// discontinuity, every buffer as a sync point.
class TestSourceFilter : public TestStreamFilter {
public:
    TestSourceFilter();
    ~TestSourceFilter() override;

    // Settings, before the filter leaves the stopped state (the format before connecting).
    // Default: PcmFormat(2, 44100), no data, buffers of 4096 bytes, start time 0, times set,
    // EndOfStream sent, 4 buffers.
    void SetFormat(const WAVEFORMATEX& format);
    void SetData(const std::vector<int16_t>& values);
    void SetBytes(const std::vector<BYTE>& bytes);
    // Sizes in bytes, each above 0.
    void SetBufferSizes(const std::vector<LONG>& sizes);
    void SetStartTime(REFERENCE_TIME first);
    // The byte rate the time stamps follow instead of the format's (0: the format's); the type
    // offered stays the format's. A source whose clock drifts against the others.
    void SetStampByteRate(DWORD bytesPerSecond);
    void SetTimeStamps(bool stamped);
    void SetEndOfStream(bool send);
    void SetBufferCount(LONG count);
    // The first delivery waits until `other` (which outlives this source's delivery) has
    // forwarded a sample, or the delivery is stopped: a fixed order of the first buffers, which
    // a graph without a clock leaves to the scheduler otherwise.
    void StartAfter(const TestSourceFilter* other);

    TestOutputPin* OutputPin() const { return output; }
    REFERENCE_TIME TimeAt(unsigned long long offset) const;
    std::vector<BYTE> Bytes() const;

    // Leaving the stopped state starts the delivery, after the allocator was committed.
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;

    // Waits until the streaming thread has finished: everything delivered (and EndOfStream
    // sent), or the delivery ended early. False on timeout.
    bool WaitUntilDelivered(DWORD timeoutMs) const;
    bool DeliveredAll() const { return deliveredAll.load(); }
    // S_OK, or the answer other than S_OK of AcquireBuffer or ForwardSample that ended it.
    HRESULT DeliveryResult() const { return deliveryResult.load(); }
    HRESULT EndOfStreamResult() const { return endOfStreamResult.load(); }
    // Every sample as it was forwarded.
    const SampleLog& Sent() const { return sent; }
    int DeliveryRuns() const { return deliveryRuns.load(); }
    // Samples forwarded since the filter was made.
    long Forwarded() const { return forwarded.load(); }

private:
    struct Settings {
        WAVEFORMATEX format;
        std::vector<BYTE> bytes;
        std::vector<LONG> bufferSizes;
        REFERENCE_TIME startTime;
        DWORD stampByteRate;
        bool timeStamps;
        bool endOfStream;
        const TestSourceFilter* startAfter;
    };
    void Deliver(const Settings& settings);
    static DWORD StampRate(const Settings& settings);
    void JoinStreamer();

    TestOutputPin* const output;
    mutable std::mutex settingsMutex;
    Settings settings;
    std::thread streamer;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> deliveredAll{false};
    std::atomic<HRESULT> deliveryResult{S_OK};
    std::atomic<HRESULT> endOfStreamResult{S_FALSE};
    std::atomic<int> deliveryRuns{0};
    std::atomic<long> forwarded{0};
    SampleLog sent;
    HANDLE finishedEvent;
};

#endif
