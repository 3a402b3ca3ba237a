// The generic output pin: connection, allocator agreement and the calls that stream downstream.
#ifndef TARNEX_FRAMEWORK_OUTPUTPINCORE_H
#define TARNEX_FRAMEWORK_OUTPUTPINCORE_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include "PinCore.h"
#include "StreamingOutput.h"

// The generic output pin: takes the downstream pin's IMemInputPin when connecting, agrees an
// allocator with it, commits and decommits that allocator with the filter's state, and hands
// out empty buffers and passes samples and stream notifications downstream. The concrete pin
// supplies its types and SizeBuffers.
class OutputPinCore : public PinCore, public StreamingOutput {
public:
    // lock: the filter lock. failure is never written.
    OutputPinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* failure,
                  const wchar_t* name);

    // Commits, respectively decommits (keeping), the allocator; VFW_E_NO_ALLOCATOR without one.
    // Called by the filter's Pause and Stop with its lock held.
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    // The direction test, then takes the other pin's IMemInputPin (E_NOINTERFACE without one).
    HRESULT VerifyPeer(IPin* otherPin) override;
    // Decommits and releases the allocator, then releases the downstream input; a failed
    // decommit keeps both and is returned.
    HRESULT TearDownConnection() override;
    // Negotiates the allocator with the downstream input.
    HRESULT FinishConnection(IPin* connectedPin) override;

    // First the input's own allocator, then a new default one, each sized by SizeBuffers and
    // told to the input (read-only false). On success *out holds the one reference; on failure
    // null and the failure of the second choice.
    virtual HRESULT NegotiateAllocator(IMemInputPin* input, IMemAllocator** out);
    // The concrete pin's: sets the buffer count and size on the allocator and returns S_OK when
    // what the allocator granted will do. properties comes with the input's cbAlign (at least
    // 1) and cbPrefix; it may be called twice in one negotiation with the same record.
    virtual HRESULT SizeBuffers(IMemAllocator* bufferAllocator,
                                ALLOCATOR_PROPERTIES* properties) = 0;
    // The streaming calls, from the filter's own thread: no filter lock, no allocation; each
    // holds its own reference on the allocator, respectively the downstream input, for the call.
    // AcquireBuffer: E_NOINTERFACE without an allocator (null *sample), else GetBuffer's answer.
    HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                          DWORD flags) override;
    // VFW_E_NOT_CONNECTED without a downstream input, else its Receive's answer. The sample's
    // reference stays with the caller.
    HRESULT ForwardSample(IMediaSample* sample) override;
    // A new platform memory allocator.
    virtual HRESULT CreateDefaultAllocator(IMemAllocator** out);
    // To the connected pin's IPin, with the arguments unchanged; VFW_E_NOT_CONNECTED when
    // unconnected.
    HRESULT ForwardEndOfStream() override;
    HRESULT ForwardBeginFlush() override;
    HRESULT ForwardEndFlush() override;
    virtual HRESULT ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // IPin: an output pin takes no stream notifications (E_UNEXPECTED).
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // Read under the lock.
    IMemAllocator* Allocator() const { return allocator.Get(); }
    IMemInputPin* DownstreamInput() const { return downstreamInput.Get(); }

protected:
    // Counted copies taken under streamingLock, for the streaming calls.
    Microsoft::WRL::ComPtr<IMemAllocator> AllocatorReference();
    Microsoft::WRL::ComPtr<IMemInputPin> DownstreamInputReference();
    // Replace a field under streamingLock with the reference given; the previous one is let go
    // outside the small lock. A pin destroyed while connected lets both go with it (without
    // decommitting), so it keeps neither the allocator nor the downstream filter alive.
    void StoreAllocator(Microsoft::WRL::ComPtr<IMemAllocator> agreed);
    void StoreDownstreamInput(Microsoft::WRL::ComPtr<IMemInputPin> input);

    // Written with the filter lock and then streamingLock held (the connection protocol), read
    // under either: the streaming calls take only streamingLock, for a counted copy, and call
    // the allocator and the downstream input without any lock. The filter lock is held while
    // the allocator is negotiated, committed and decommitted.
    Microsoft::WRL::ComPtr<IMemAllocator> allocator;
    Microsoft::WRL::ComPtr<IMemInputPin> downstreamInput;
};

#endif
