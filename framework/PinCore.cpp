// The generic pin: type agreement, connection and disconnection, and pin information.
#include "PinCore.h"

#include <objbase.h>

#include "Enumerators.h"
#include "FilterCore.h"

namespace {

// A failure that says more than "not this type": it is reported when no type connects.
bool IsTellingFailure(HRESULT result)
{
    return FAILED(result) && result != E_FAIL && result != E_INVALIDARG &&
           result != VFW_E_TYPE_NOT_ACCEPTED;
}

// What a connection reports for an AcceptsType answer other than S_OK.
HRESULT RefusalOf(HRESULT answer)
{
    return SUCCEEDED(answer) || answer == E_FAIL || answer == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED
                                                                           : answer;
}

} // namespace

PinCore::PinCore(FilterCore* owner, CriticalSection* pinLock, HRESULT* /*failure*/,
                 const wchar_t* name, PIN_DIRECTION pinDirection)
    // A name that cannot be copied leaves the pin nameless; construction goes on.
    : ObjectCore(nullptr), pinName(HeapWideStringCopy(name)), direction(pinDirection),
      lock(pinLock), filter(owner)
{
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

Microsoft::WRL::ComPtr<IPin> PinCore::PeerReference()
{
    LockGuard guard(streamingLock);
    return heldPeer;
}

void PinCore::StorePeer(IPin* connectedPin)
{
    Microsoft::WRL::ComPtr<IPin> replaced(connectedPin);
    {
        LockGuard guard(streamingLock);
        heldPeer.Swap(replaced);
        peer.store(heldPeer.Get(), std::memory_order_release);
    }
    // `replaced` now holds the previous peer and lets it go here, outside the small lock.
}

void PinCore::DropPeer()
{
    StorePeer(nullptr);
}

HRESULT STDMETHODCALLTYPE PinCore::Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type)
{
    if (receivingPin == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!FilterIsStopped() && !connectWhileActive) {
        return VFW_E_NOT_STOPPED;
    }
    const HRESULT result = AgreeType(receivingPin, type);
    if (FAILED(result)) {
        TearDownConnection();
        return result;
    }
    return S_OK;
}

HRESULT PinCore::AgreeType(IPin* receivingPin, const AM_MEDIA_TYPE* type)
{
    if (type != nullptr && !IsIncompleteType(*type)) {
        return AttemptConnection(receivingPin, type);
    }
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    const int receivingListPass = ownTypesFirst ? 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
        IPin* const listOwner = pass == receivingListPass ? receivingPin : PinInterface();
        Microsoft::WRL::ComPtr<IEnumMediaTypes> list;
        // A list that cannot be had is passed over, and its failure is not recorded.
        if (FAILED(listOwner->EnumMediaTypes(list.GetAddressOf())) || !list) {
            continue;
        }
        const HRESULT passResult = TryTypeList(receivingPin, type, list.Get());
        list.Reset();
        if (SUCCEEDED(passResult)) {
            return S_OK;
        }
        // The last pass's telling failure wins.
        if (IsTellingFailure(passResult)) {
            result = passResult;
        }
    }
    return result;
}

HRESULT PinCore::TryTypeList(IPin* receivingPin, const AM_MEDIA_TYPE* pattern,
                             IEnumMediaTypes* list)
{
    const HRESULT resetResult = list->Reset();
    if (FAILED(resetResult)) {
        return resetResult;
    }
    HRESULT recorded = S_OK; // no failure recorded yet
    for (;;) {
        AM_MEDIA_TYPE* fetched = nullptr;
        ULONG fetchedCount = 0;
        const HRESULT nextResult = list->Next(1, &fetched, &fetchedCount);
        if (nextResult != S_OK || fetched == nullptr) {
            // The walk ends here; a type handed over with the end is not tried, but freed.
            if (fetchedCount == 1) {
                FreeAllocatedType(fetched);
            }
            break;
        }
        HRESULT outcome = VFW_E_NO_ACCEPTABLE_TYPES;
        if (pattern == nullptr || MatchesType(*fetched, *pattern)) {
            outcome = AttemptConnection(receivingPin, fetched);
            // Within one list the first telling failure wins.
            if (IsTellingFailure(outcome) && recorded == S_OK) {
                recorded = outcome;
            }
        }
        FreeAllocatedType(fetched);
        if (SUCCEEDED(outcome)) {
            return S_OK;
        }
    }
    return recorded != S_OK ? recorded : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinCore::AttemptConnection(IPin* receivingPin, const AM_MEDIA_TYPE* type)
{
    HRESULT result = VerifyPeer(receivingPin);
    if (FAILED(result)) {
        TearDownConnection();
        return result;
    }
    result = AcceptsType(type);
    if (result != S_OK) {
        result = RefusalOf(result);
    } else {
        StorePeer(receivingPin);
        result = ApplyType(type);
        if (SUCCEEDED(result)) {
            result = receivingPin->ReceiveConnection(PinInterface(), type);
        }
        if (SUCCEEDED(result)) {
            result = FinishConnection(receivingPin);
            if (FAILED(result)) {
                // The receiver accepted already: it must not stay connected to us.
                receivingPin->Disconnect();
            }
        }
        if (SUCCEEDED(result)) {
            return S_OK;
        }
    }
    TearDownConnection();
    DropPeer();
    return result;
}

HRESULT STDMETHODCALLTYPE PinCore::ReceiveConnection(IPin* connectingPin, const AM_MEDIA_TYPE* type)
{
    if (connectingPin == nullptr || type == nullptr) {
        return E_POINTER;
    }
    LockGuard guard(*lock);
    if (IsConnected()) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!FilterIsStopped() && !connectWhileActive) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT result = VerifyPeer(connectingPin);
    if (FAILED(result)) {
        TearDownConnection();
        return result;
    }
    result = AcceptsType(type);
    if (result != S_OK) {
        TearDownConnection();
        return RefusalOf(result);
    }
    StorePeer(connectingPin);
    result = ApplyType(type);
    if (SUCCEEDED(result)) {
        result = FinishConnection(connectingPin);
    }
    if (FAILED(result)) {
        DropPeer();
        TearDownConnection();
        return result;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::Disconnect()
{
    LockGuard guard(*lock);
    if (!FilterIsStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    return ReleaseConnection();
}

HRESULT PinCore::ReleaseConnection()
{
    if (!IsConnected()) {
        return S_FALSE;
    }
    const HRESULT result = TearDownConnection();
    if (FAILED(result)) {
        return result;
    }
    DropPeer();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinCore::ConnectedTo(IPin** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    // Counted under the small lock: a streaming thread may ask while another disconnects.
    *out = PeerReference().Detach();
    return *out != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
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
    *out = NewTypeEnumerator(this);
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
    // The three belong together: a reader under the lock never sees two segments mixed.
    LockGuard guard(*lock);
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
