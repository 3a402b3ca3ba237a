// The generic input pin: IMemInputPin over the agreed allocator, and the receiving state.
#ifndef TARNEX_FRAMEWORK_INPUTPINCORE_H
#define TARNEX_FRAMEWORK_INPUTPINCORE_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <atomic>

#include "PinCore.h"

// The generic input pin: IMemInputPin over the allocator agreed with the upstream pin, and the
// flushing and stream-error flags a receiving pin tests. Receive is the concrete pin's.
class InputPinCore : public PinCore, public IMemInputPin {
public:
    // lock: the filter lock. failure is never written.
    InputPinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* failure,
                 const wchar_t* name);

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    // Clears the stream error and flushing, and decommits the allocator (kept);
    // VFW_E_NO_ALLOCATOR when none is held. Called by the filter's Stop with its lock held.
    HRESULT OnDeactivate() override;
    // Decommits and releases the allocator; a failed decommit keeps it and is returned.
    HRESULT TearDownConnection() override;
    // The state test for a concrete Receive, without a lock: VFW_E_WRONG_STATE while the filter
    // is stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a stream error, else S_OK.
    // A pin whose Receive and EndOfStream ask it refuses what comes between BeginFlush and
    // EndFlush, as the platform's pins do (tarnexmix's sink does). A pin that keeps its own
    // flush state (the mixer's inputs, in the engine, with their rings) still goes through
    // BeginFlush and EndFlush here, so IsFlushing tells of its flush too.
    virtual HRESULT ReadyToReceive();

    // IMemInputPin. GetAllocator makes the platform's memory allocator the first time and keeps
    // a reference of the pin's own; NotifyAllocator replaces the allocator held.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* newAllocator,
                                              BOOL readOnlyBuffers) override;
    // E_NOTIMPL: the upstream pin chooses the properties alone.
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) override;
    // Each sample to Receive in order, stopping at the first answer other than S_OK, which is
    // returned; processed counts those received before it. E_POINTER for a null array or count.
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count,
                                              LONG* processed) override;
    // S_FALSE only when the filter has a connected output and every downstream input pin
    // answers S_FALSE; otherwise S_OK, or a failure of asking a pin's direction.
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;
    // IPin: set, respectively clear, the flushing flag under the lock (EndFlush also clears the
    // stream error); nothing is passed downstream.
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    // IQualityControl: E_POINTER for a null sender, else S_OK; the message is not acted on.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

    IMemInputPin* MemInputPinInterface() { return static_cast<IMemInputPin*>(this); }
    // Read under the lock.
    IMemAllocator* Allocator() const { return allocator.Get(); }
    bool ReadOnly() const { return readOnly; }
    bool IsFlushing() const { return flushing.load(std::memory_order_acquire); }

protected:
    // Under the filter lock (GetAllocator, NotifyAllocator, the state calls and the teardown),
    // which is held while the allocator is decommitted. A pin destroyed with one lets it go
    // without decommitting it.
    Microsoft::WRL::ComPtr<IMemAllocator> allocator;
    bool readOnly = false;
    // Written under the filter lock (BeginFlush, EndFlush, OnDeactivate), read by streaming
    // threads without it (ReadyToReceive, IsFlushing).
    std::atomic<bool> flushing{false};
};

#endif
