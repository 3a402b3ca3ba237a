/*
 * Implements an output pin that uses OutputPinCore's connection code while a test chooses the
 * offered types, buffer sizes, default allocator and scripted failures. Most of the counted
 * methods simply forward to the core, but SizeBuffers does the sizing itself and keeps a record of
 * its calls. InnerQueryInterface can present a seeking object supplied by the test. The lists and
 * the default allocator are used under settingsMutex.
 */
#include "TestOutputPin.h"

#include <uuids.h>

TestOutputPin::TestOutputPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name)
    : OutputPinCore(owner, pinLock, nullptr, name)
{
}

TestOutputPin::~TestOutputPin() = default;

HRESULT TestOutputPin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    return accepting.Answer(*type);
}

HRESULT TestOutputPin::ProposeType(LONG position, MediaTypeRecord* type)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    if (position < 0) {
        return E_INVALIDARG;
    }
    // After ClearOfferedTypes even position 0 ends up here, so the pin proposes nothing.
    if (static_cast<size_t>(position) >= offeredTypes.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return type->AssignType(*offeredTypes[static_cast<size_t>(position)]);
}

HRESULT TestOutputPin::SizeBuffers(IMemAllocator* bufferAllocator, ALLOCATOR_PROPERTIES* properties)
{
    {
        std::lock_guard<std::mutex> guard(settingsMutex);
        // Recorded before any scripted failure and before the sizes below are overwritten, so
        // refused calls leave an entry too.
        sizeBuffersCalls.push_back({bufferAllocator, *properties, properties});
        if (nextSizeBuffersAnswer < sizeBuffersAnswers.size()) {
            const HRESULT forced = sizeBuffersAnswers[nextSizeBuffersAnswer++];
            // A scripted success is used up without becoming the answer. With E_FAIL and then
            // S_OK, the first call fails without touching the allocator and the second goes on to
            // the real sizing.
            if (FAILED(forced)) {
                return forced;
            }
        }
    }
    // Only the count and size are replaced; alignment and prefix reach the allocator as the caller
    // gave them.
    properties->cBuffers = bufferCount.load();
    properties->cbBuffer = bufferSize.load();
    ALLOCATOR_PROPERTIES granted = {0, 0, 0, 0};
    const HRESULT result = bufferAllocator->SetProperties(properties, &granted);
    if (FAILED(result)) {
        return result;
    }
    // SetProperties can succeed and still grant less than was asked. A request for 4 buffers that
    // yields 3 fails here, while one that yields 5 passes.
    return granted.cbBuffer < properties->cbBuffer || granted.cBuffers < properties->cBuffers
               ? E_FAIL
               : S_OK;
}

HRESULT TestOutputPin::CreateDefaultAllocator(IMemAllocator** out)
{
    ++createDefaultCalls;
    const HRESULT forced = createDefaultResult.load();
    if (FAILED(forced)) {
        *out = nullptr;
        return forced;
    }
    {
        std::lock_guard<std::mutex> guard(settingsMutex);
        if (defaultAllocator != nullptr) {
            // The caller receives a reference of its own and must release it.
            defaultAllocator->AddRef();
            *out = defaultAllocator;
            return S_OK;
        }
    }
    return OutputPinCore::CreateDefaultAllocator(out);
}

HRESULT TestOutputPin::TearDownConnection()
{
    ++tearDownCalls;
    return OutputPinCore::TearDownConnection();
}

HRESULT STDMETHODCALLTYPE TestOutputPin::ReceiveConnection(IPin* connectingPin,
                                                           const AM_MEDIA_TYPE* type)
{
    ++receiveConnectionCalls;
    return OutputPinCore::ReceiveConnection(connectingPin, type);
}

HRESULT STDMETHODCALLTYPE TestOutputPin::Disconnect()
{
    ++disconnectCalls;
    return OutputPinCore::Disconnect();
}

HRESULT STDMETHODCALLTYPE TestOutputPin::EnumMediaTypes(IEnumMediaTypes** out)
{
    ++enumMediaTypesCalls;
    return OutputPinCore::EnumMediaTypes(out);
}

void TestOutputPin::OfferType(const AM_MEDIA_TYPE& type)
{
    auto record = std::make_unique<MediaTypeRecord>();
    record->AssignType(type);
    // Locked only after the record is built, so the copying of the type does not hold up other
    // threads.
    std::lock_guard<std::mutex> guard(settingsMutex);
    offeredTypes.push_back(std::move(record));
}

void TestOutputPin::ClearOfferedTypes()
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    offeredTypes.clear();
}

void TestOutputPin::SetDefaultAllocator(IMemAllocator* given)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    defaultAllocator = given;
}

void TestOutputPin::SetSizeBuffersAnswers(const std::vector<HRESULT>& answers)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    sizeBuffersAnswers = answers;
    // Without this reset, a new list would be read from wherever the old one had stopped.
    nextSizeBuffersAnswer = 0;
}

std::vector<SizeBuffersCall> TestOutputPin::SizeBuffersCalls() const
{
    // Returns a copy made under the lock, so a test can examine it while further SizeBuffers calls
    // add entries.
    std::lock_guard<std::mutex> guard(settingsMutex);
    return sizeBuffersCalls;
}

HRESULT STDMETHODCALLTYPE TestOutputPin::InnerQueryInterface(REFIID iid, void** out)
{
    // Loaded once, so the pointer that is checked is the one handed out, even if a test changes
    // the setting meanwhile.
    IMediaSeeking* const given = seeking.load();
    // Comes before the core's lookup, so the test's object takes precedence. A null out falls
    // through to the core.
    if (out != nullptr && given != nullptr && IsEqualIID(iid, IID_IMediaSeeking)) {
        given->AddRef();
        *out = given;
        return S_OK;
    }
    return OutputPinCore::InnerQueryInterface(iid, out);
}

void TestOutputPin::AttachPeer(IPin* other)
{
    // Sets or drops the peer directly; no type or allocator negotiation is started here.
    if (other != nullptr) {
        StorePeer(other);
    } else {
        DropPeer();
    }
}
