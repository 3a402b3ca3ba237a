#include "PinCore.h"

#include <objbase.h>

#include <new>

#include "FilterCore.h"
#include "TypeEnumerator.h"

PinCore::PinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* /*failure*/,
                 const wchar_t* name, PIN_DIRECTION pinDirection)
    // A name that cannot be copied leaves the pin nameless; construction goes on.
    : ObjectCore(nullptr), pinName(HeapWideStringCopy(name)), direction(pinDirection),
      lock(pinLock), filter(owner)
{
}

PinCore::~PinCore()
{
    // A pin whose peer disconnected only its own end still counts the peer; give it back rather
    // than keep the peer's filter alive for ever.
    IPin* const connected = peer.exchange(nullptr);
    if (connected != nullptr) {
        connected->Release();
    }
}

HRESULT STDMETHODCALLTYPE PinCore::InnerQueryInterface(REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IPin)) {
        return HandOutInterface(PinInterface(), out);
    }
    if (IsEqualIID(iid, IID_IQualityControl)) {
        return HandOutInterface(static_cast<IQualityControl*>(this), out);
    }
    return ObjectCore::InnerQueryInterface(iid, out);
}

ULONG STDMETHODCALLTYPE PinCore::InnerAddRef()
{
    return filter->BaseFilter()->AddRef();
}

ULONG STDMETHODCALLTYPE PinCore::InnerRelease()
{
    return filter->BaseFilter()->Release();
}

LONG PinCore::TypeListVersion()
{
    return typeListVersion;
}

HRESULT PinCore::OnActivate()
{
    return S_OK;
}

HRESULT PinCore::OnRun(REFERENCE_TIME)
{
    return S_OK;
}

HRESULT PinCore::ApplyType(const AM_MEDIA_TYPE* type)
{
    const HRESULT result = connectionType.AssignType(*type);
    return FAILED(result) ? result : S_OK;
}

HRESULT PinCore::VerifyPeer(IPin* otherPin)
{
    // Only an answer of the same direction fails; a failed query does not.
    PIN_DIRECTION otherDirection = PINDIR_INPUT;
    if (SUCCEEDED(otherPin->QueryDirection(&otherDirection)) && otherDirection == direction) {
        return VFW_E_INVALID_DIRECTION;
    }
    return S_OK;
}

HRESULT PinCore::FinishConnection(IPin*)
{
    return S_OK;
}

HRESULT PinCore::ProposeType(LONG, MediaTypeRecord*)
{
    return E_UNEXPECTED;
}

bool PinCore::FilterIsStopped() const
{
    return filter->IsStopped();
}

HRESULT STDMETHODCALLTYPE PinCore::Connect(IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinCore::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinCore::Disconnect()
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinCore::ConnectedTo(IPin** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    IPin* const connected = Peer();
    *out = connected;
    if (connected == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    connected->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::ConnectionMediaType(AM_MEDIA_TYPE* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    if (!IsConnected()) {
        ClearType(out);
        return VFW_E_NOT_CONNECTED;
    }
    // A format block that cannot be copied is reported, not handed out as a type without one;
    // the caller of a failed call frees nothing, so the copy keeps no reference either.
    const HRESULT result = CopyType(out, &connectionType);
    if (FAILED(result)) {
        ReleaseTypeContents(out);
        ClearType(out);
    }
    return result;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    info->pFilter = filter->BaseFilter();
    info->pFilter->AddRef();
    if (pinName) {
        CopyWideString(info->achName, pinName.get(), MAX_PIN_NAME);
    } else {
        info->achName[0] = L'\0';
    }
    info->dir = direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryDirection(PIN_DIRECTION* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = direction;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryId(LPWSTR* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    // A nameless pin has no identifier: FindPin could not find it by any string, so none is
    // made up for it.
    if (!pinName) {
        *out = nullptr;
        return E_FAIL;
    }
    return DuplicateWideString(pinName.get(), out);
}

HRESULT STDMETHODCALLTYPE PinCore::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr) {
        return E_POINTER;
    }
    const HRESULT result = AcceptsType(type);
    return FAILED(result) ? S_FALSE : result;
}

HRESULT STDMETHODCALLTYPE PinCore::EnumMediaTypes(IEnumMediaTypes** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = new (std::nothrow) TypeEnumerator(this, nullptr);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE PinCore::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinCore::EndOfStream()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                              double rate)
{
    segmentStart = start;
    segmentStop = stop;
    segmentRate = rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PinCore::SetSink(IQualityControl* sink)
{
    LockGuard guard(*lock);
    qualitySink = sink;
    return S_OK;
}
