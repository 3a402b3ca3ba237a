#ifndef TARNEX_TESTS_TESTDELIVERYPORT_H
#define TARNEX_TESTS_TESTDELIVERYPORT_H

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "StreamingOutput.h"
#include "TestMediaSample.h"

// Stands in for an output pin as the mixing loop's delivery port: hands out fresh samples of a
// fixed size (or a chosen failure), records every forwarded sample's values and the stream
// notifications passed on, and keeps every sample it handed out so a test can check they were
// all released. Thread-safe.
class TestDeliveryPort final : public StreamingOutput {
public:
    explicit TestDeliveryPort(long bufferBytes) : bufferBytes(bufferBytes) {}

    HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                          DWORD flags) override;
    HRESULT ForwardSample(IMediaSample* sample) override;
    // Counted, and noted among the forwards (Events()); S_OK.
    HRESULT ForwardEndOfStream() override;
    HRESULT ForwardBeginFlush() override;
    HRESULT ForwardEndFlush() override;

    // The size of the samples handed out from now on.
    void SetBufferBytes(long bytes) { bufferBytes.store(bytes); }
    void SetAcquireResult(HRESULT result) { acquireResult.store(result); }
    void SetForwardResult(HRESULT result) { forwardResult.store(result); }
    // Runs inside AcquireBuffer, after the sample is made (on the caller's thread).
    void SetAcquireHook(std::function<void(TestMediaSample&)> hook);
    // Runs first in ForwardSample (on the caller's thread), before the sample is noted.
    void SetForwardHook(std::function<void()> hook);

    long AcquireCalls() const { return acquireCalls.load(); }
    long ForwardCalls() const { return forwardCalls.load(); }
    // AcquireBuffer was only ever asked without times and with flags 0.
    bool AcquiredWithoutTimesOrFlags() const { return plainRequests.load(); }
    // Values of each forwarded sample, in order.
    std::vector<std::vector<int16_t>> Forwarded();
    long EndOfStreamCalls() const { return endOfStreamCalls.load(); }
    long BeginFlushCalls() const { return beginFlushCalls.load(); }
    long EndFlushCalls() const { return endFlushCalls.load(); }
    // What went downstream, in order: 'S' a sample, 'E' end of stream, 'B' and 'F' the begin
    // and end of a flush.
    std::string Events();
    // Polls until end of stream was passed on count times; false on timeout.
    bool WaitForEndOfStream(long count, DWORD timeoutMilliseconds) const;
    // Every forwarded sample carried no times.
    bool ForwardedWithoutTimes() const { return untimedForwards.load(); }
    // Every handed-out sample is back to the port's own reference.
    bool AllSamplesReleased();
    // Polls until at least count samples were forwarded; false on timeout.
    bool WaitForForwards(long count, DWORD timeoutMilliseconds) const;

private:
    std::atomic<long> bufferBytes;
    std::atomic<HRESULT> acquireResult{S_OK};
    std::atomic<HRESULT> forwardResult{S_OK};
    std::atomic<long> acquireCalls{0};
    std::atomic<long> forwardCalls{0};
    std::atomic<long> endOfStreamCalls{0};
    std::atomic<long> beginFlushCalls{0};
    std::atomic<long> endFlushCalls{0};
    std::atomic<bool> plainRequests{true};
    std::atomic<bool> untimedForwards{true};
    CriticalSection lock;
    std::function<void(TestMediaSample&)> acquireHook;
    std::function<void()> forwardHook;
    std::vector<Microsoft::WRL::ComPtr<TestMediaSample>> handedOut;
    std::vector<std::vector<int16_t>> forwarded;
    std::string events;
};

#endif
