#ifndef TARNEX_FILTER_MIXEROUTPUTPIN_H
#define TARNEX_FILTER_MIXEROUTPUTPIN_H

#include <windows.h>
#include <strmif.h>

#include "OutputPinCore.h"

class MixerFilter;

// The mixer's output "PCM Out": carries exactly the inputs' shared type, in one buffer of one
// second, and gives the engine its storage at each buffer negotiation. The mixing thread takes
// its buffers with AcquireBuffer and delivers them with ForwardSample.
class MixerOutputPin : public OutputPinCore {
public:
    // failure is not written.
    MixerOutputPin(MixerFilter* filter, HRESULT* failure);
    ~MixerOutputPin() override;
    MixerOutputPin(const MixerOutputPin&) = delete;
    MixerOutputPin& operator=(const MixerOutputPin&) = delete;

    // VFW_E_NOT_CONNECTED while neither input is connected; otherwise the connection protocol.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type) override;
    // S_OK for the shared type exactly once both inputs are connected; VFW_E_NOT_CONNECTED
    // before, VFW_E_INVALID_MEDIA_TYPE for any other type.
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    // Position 0: the shared type; above: VFW_S_NO_MORE_ITEMS; below: E_INVALIDARG.
    HRESULT ProposeType(LONG position, MediaTypeRecord* type) override;
    // Gives the engine new storage for the shared type's byte rate (emptying the rings, gains
    // back to 0.5), asks for one buffer of one second, and starts the mixing thread. E_FAIL when
    // the allocator grants less; the engine's or the allocator's failure otherwise.
    HRESULT SizeBuffers(IMemAllocator* bufferAllocator, ALLOCATOR_PROPERTIES* properties) override;

private:
    MixerFilter* const mixer;
};

#endif
