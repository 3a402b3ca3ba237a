// The mixer's output, "PCM Out".
#ifndef TARNEX_FILTER_MIXEROUTPUTPIN_H
#define TARNEX_FILTER_MIXEROUTPUTPIN_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include "MediaTypeRecord.h"
#include "MixerEngine.h"
#include "MixerPushSource.h"
#include "MixerSeeking.h"
#include "OutputPinCore.h"

// Carries exactly the inputs' shared type, in one buffer of one second, and gives the engine its
// storage at each buffer negotiation; seeking through it reaches both inputs' sources. It is the
// engine's way downstream: the mixing thread takes its buffers with AcquireBuffer and delivers
// them, and end of stream and flushes, through the framework's streaming calls.
//
// Locks: Connect, AcceptsType, ProposeType and SizeBuffers take the filter lock (Connect holds
// it for the whole connection). SizeBuffers calls the engine's Prepare and StartThread under it,
// and FinishConnection its ApplyLoadedSettings within Connect: the filter lock is taken before
// the engine's locks. AcquireBuffer and the streaming calls run on the mixing thread (the
// flushes on the thread that flushes an input, with the engine's flush lock held) and take no
// lock of the filter's: only the framework's streaming lock, for a counted copy of the
// allocator or the downstream input, which is then called with no lock held.
class MixerOutputPin : public OutputPinCore {
public:
    // inputs: the filter's two input pins, whose connections decide whether this pin may
    // connect. They, sharedType and engine must outlive the pin. failure is not written.
    MixerOutputPin(FilterCore* filter, CriticalSection* filterLock, HRESULT* failure,
                   PinCore* const (&inputs)[2], MediaTypeRecord& sharedType, MixerEngine& engine);
    MixerOutputPin(const MixerOutputPin&) = delete;
    MixerOutputPin& operator=(const MixerOutputPin&) = delete;

    // IMediaSeeking (MixerSeeking), IAMPushSource and IAMLatency (MixerPushSource), then the
    // framework's interfaces.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    // VFW_E_NOT_CONNECTED while neither input is connected; otherwise the connection protocol.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type) override;
    // S_OK for the shared type exactly once both inputs are connected; VFW_E_NOT_CONNECTED
    // before, VFW_E_INVALID_MEDIA_TYPE for any other type.
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    // Position 0: the shared type; above: VFW_S_NO_MORE_ITEMS; below: E_INVALIDARG.
    HRESULT ProposeType(LONG position, MediaTypeRecord* type) override;
    // Has the engine prepare for the shared type's byte rate (rings emptied, gains back to 0.5),
    // asks for one buffer of one second, and starts the mixing thread. E_FAIL when the
    // allocator grants less; the engine's or the allocator's failure otherwise.
    HRESULT SizeBuffers(IMemAllocator* bufferAllocator, ALLOCATOR_PROPERTIES* properties) override;
    // The framework's allocator negotiation, then settings loaded from a saved graph: after the
    // last of its SizeBuffers calls, so that they serve the negotiation that holds.
    HRESULT FinishConnection(IPin* connectedPin) override;
    // The mixing thread's buffers. The platform's samples do not keep their allocator alive, so
    // the allocator of the sample handed out stays referenced until the mixing thread asks for
    // its next buffer (by then it has released this one) or the pin goes: a disconnection while
    // a sample is out can then not free the allocator under it.
    HRESULT AcquireBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                          DWORD flags) override;

private:
    bool BothInputsConnected() const;

    PinCore* const inputs[2];
    MediaTypeRecord& sharedType;
    MixerEngine& engine;
    MixerSeeking seeking;
    MixerPushSource pushSource;
    // The mixing thread's alone (and the destructor's, after the thread has ended).
    Microsoft::WRL::ComPtr<IMemAllocator> sampleAllocator;
};

#endif
