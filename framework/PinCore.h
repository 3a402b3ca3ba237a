// The generic pin: IPin's connection protocol and the pin's identity, for both directions.
#ifndef TARNEX_FRAMEWORK_PINCORE_H
#define TARNEX_FRAMEWORK_PINCORE_H

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <atomic>
#include <memory>

#include "CriticalSection.h"
#include "MediaTypeRecord.h"
#include "ObjectCore.h"
#include "WideString.h"

class FilterCore;

// The generic pin: IPin and IQualityControl over the pin's name, direction and connection.
// A pin has no reference count of its own: every reference goes to its filter, so the pin lives
// exactly as long as the filter, whose destructor destroys it. Never aggregated.
class PinCore : public ObjectCore, public IPin, public IQualityControl {
public:
    // lock: the filter lock, shared by all pins of the filter. failure is never written (kept for
    // the derived constructors' shape). name may be null; a copy is kept.
    PinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* failure, const wchar_t* name,
            PIN_DIRECTION pinDirection);

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE InnerAddRef() override;
    ULONG STDMETHODCALLTYPE InnerRelease() override;

    // What derived pins supply; the filter calls the three state operations on connected pins
    // with the filter lock held, the connection protocol the others with the pin's lock held.
    virtual LONG TypeListVersion();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate() = 0;
    virtual HRESULT OnRun(REFERENCE_TIME start);
    // S_OK when the type is acceptable.
    virtual HRESULT AcceptsType(const AM_MEDIA_TYPE* type) = 0;
    // Stores the type as the connection type; S_OK or E_OUTOFMEMORY.
    virtual HRESULT ApplyType(const AM_MEDIA_TYPE* type);
    // VFW_E_INVALID_DIRECTION when the other pin has this pin's direction.
    virtual HRESULT VerifyPeer(IPin* otherPin);
    // Undoes VerifyPeer and FinishConnection; safe when nothing was set up.
    virtual HRESULT TearDownConnection() = 0;
    virtual HRESULT FinishConnection(IPin* connectedPin);
    // The type at a position of the pin's own list; S_OK, VFW_S_NO_MORE_ITEMS past the end.
    // The default offers none.
    virtual HRESULT ProposeType(LONG position, MediaTypeRecord* type);

    // IPin. Connect, ReceiveConnection and Disconnect hold the lock for their whole work;
    // BeginFlush and EndFlush are the input and output cores'.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connectingPin,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** out) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* out) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                         double rate) override;
    // IQualityControl
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    IPin* PinInterface() { return static_cast<IPin*>(this); }
    // The connection as it stands; connected exactly when Peer() is not null.
    IPin* Peer() const { return peer.load(std::memory_order_acquire); }
    bool IsConnected() const { return Peer() != nullptr; }
    // The peer with a reference of the caller's own, so that a disconnection on another thread
    // cannot free it during a call; null when unconnected. No filter lock, no allocation.
    Microsoft::WRL::ComPtr<IPin> PeerReference();
    const wchar_t* PinName() const { return pinName.get(); }
    PIN_DIRECTION Direction() const { return direction; }
    FilterCore* Filter() const { return filter; }
    CriticalSection* Lock() const { return lock; }
    // Read under the lock.
    const MediaTypeRecord& ConnectionType() const { return connectionType; }
    IQualityControl* QualitySink() const { return qualitySink; }
    bool StreamError() const { return streamError.load(std::memory_order_acquire); }
    REFERENCE_TIME SegmentStart() const { return segmentStart; }
    REFERENCE_TIME SegmentStop() const { return segmentStop; }
    double SegmentRate() const { return segmentRate; }

protected:
    // Whether the owning filter is stopped, read without the filter lock.
    bool FilterIsStopped() const;

    // The connection protocol, with the lock held. AgreeType tries a complete type alone, else
    // both type lists; TryTypeList walks one list; AttemptConnection tries one type.
    HRESULT AgreeType(IPin* receivingPin, const AM_MEDIA_TYPE* type);
    HRESULT TryTypeList(IPin* receivingPin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* list);
    HRESULT AttemptConnection(IPin* receivingPin, const AM_MEDIA_TYPE* type);
    // S_FALSE when unconnected; a failed teardown leaves the pin connected.
    HRESULT ReleaseConnection();
    // Set and clear the peer under streamingLock; StorePeer adds the pin's reference (none for
    // null), the previous peer's is let go outside the small lock. DropPeer stores null.
    void StorePeer(IPin* connectedPin);
    void DropPeer();

    const std::unique_ptr<wchar_t[]> pinName;
    // The peer's reference. A pin whose peer disconnected only its own end still holds it, and
    // gives it back when it goes rather than keep the peer's filter alive for ever.
    Microsoft::WRL::ComPtr<IPin> heldPeer;
    // The same pointer, for IsConnected and Peer, which read it without any lock: a ComPtr cannot
    // be read atomically. Written only by StorePeer, with heldPeer.
    std::atomic<IPin*> peer{nullptr};
    // Guards the counted pointers that threads without the filter lock copy (`heldPeer` here, the
    // output core's allocator and downstream input): held only to swap one or to copy it and add
    // a reference, so a streaming thread never waits on the filter lock or on another call.
    // Taken after the filter lock, or alone; nothing else is taken under it, and it is never
    // held across a call out: what it hands out is called, and what it replaced is released,
    // after it is let go.
    CriticalSection streamingLock;
    const PIN_DIRECTION direction;
    // The filter lock (FilterCore's), shared by the filter's pins. Held by Connect,
    // ReceiveConnection and Disconnect for all their work (the derived pin's AcceptsType,
    // ApplyType, VerifyPeer, FinishConnection and TearDownConnection run inside), by the filter
    // around OnActivate, OnDeactivate and OnRun, and while the fields below are written or read:
    // connectionType, qualitySink and the segment. The peer is written under it and
    // streamingLock together.
    CriticalSection* const lock;
    // Set on an unrecoverable streaming error; cleared on deactivation and on EndFlush.
    std::atomic<bool> streamError{false};
    // Allows Connect and ReceiveConnection while the filter is not stopped.
    bool connectWhileActive = false;
    // Which list type agreement tries first: false the peer's, true the pin's own.
    bool ownTypesFirst = false;
    FilterCore* const filter;
    IQualityControl* qualitySink = nullptr; // not counted
    LONG typeListVersion = 1;
    MediaTypeRecord connectionType;
    REFERENCE_TIME segmentStart = 0;
    REFERENCE_TIME segmentStop = 0x7FFFFFFFFFFFFFFF;
    double segmentRate = 1.0;
};

#endif
