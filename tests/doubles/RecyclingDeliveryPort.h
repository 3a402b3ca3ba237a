#ifndef TARNEX_TESTS_DOUBLES_RECYCLINGDELIVERYPORT_H
#define TARNEX_TESTS_DOUBLES_RECYCLINGDELIVERYPORT_H

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <atomic>

#include "StreamingOutput.h"
#include "TestMediaSample.h"

// A mixing loop's delivery port that hands out one sample, made at construction, again and
// again, and keeps nothing of what is forwarded: a pass through it allocates nothing, so it can
// stand in while allocations or time are measured. Counts forwards, and sets an event once a
// chosen count is reached. One mixing thread at a time.
class RecyclingDeliveryPort final : public StreamingOutput {
public:
    explicit RecyclingDeliveryPort(long bufferBytes);

    HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                          DWORD flags) override;
    HRESULT ForwardSample(IMediaSample* sample) override;
    // Nothing follows the port: S_OK.
    HRESULT ForwardEndOfStream() override { return S_OK; }
    HRESULT ForwardBeginFlush() override { return S_OK; }
    HRESULT ForwardEndFlush() override { return S_OK; }

    // While held, AcquireBuffer answers VFW_E_TIMEOUT, as an allocator whose buffers are all out.
    void Hold(bool held) { holding.store(held); }
    // Sets event when the forward count reaches count (counted from construction).
    void SignalAtForwards(long count, HANDLE event);
    long ForwardCalls() const { return forwardCalls.load(); }
    // The one sample, for its data length and values after a pass.
    TestMediaSample& Sample() { return *sample.Get(); }

private:
    Microsoft::WRL::ComPtr<TestMediaSample> sample;
    std::atomic<long> forwardCalls{0};
    std::atomic<bool> holding{false};
    std::atomic<long> signalCount{0};
    std::atomic<HANDLE> signalEvent{nullptr};
};

#endif
