/*
 * Implements a downstream pin that behaves as InputPinCore does until a test changes a setting,
 * and then fails or answers on demand during connection, allocator negotiation or streaming. Where
 * a failure can be forced, the override counts the call, returns the failure if one is set and
 * otherwise goes on to the base class. Receive is different: it logs the sample and picks the
 * answer itself. Single-value settings are atomics, while settingsMutex guards the offered types,
 * allocator, requirements, scripted answers and hook, which the test and a streaming thread may
 * touch at the same time.
 */
#include "TestInputPin.h"

// The event is manual-reset and starts unsignalled. Once EndOfStream sets it, it stays set, so a
// wait that starts late or is repeated succeeds at once; it cannot tell a second end of stream
// from the first.
TestInputPin::TestInputPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name)
    : InputPinCore(owner, pinLock, nullptr, name),
      endOfStreamEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

TestInputPin::~TestInputPin()
{
    // CreateEventW returns null on failure, and then there is no handle to close.
    if (endOfStreamEvent != nullptr) {
        CloseHandle(endOfStreamEvent);
    }
}

HRESULT STDMETHODCALLTYPE TestInputPin::InnerQueryInterface(REFIID iid, void** out)
{
    // This branch never reaches the base class, so it does its own null check and clears the
    // output, as COM requires of a failed query.
    if (!offerMemInputPin.load() && IsEqualIID(iid, IID_IMemInputPin)) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return InputPinCore::InnerQueryInterface(iid, out);
}

HRESULT TestInputPin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    return accepting.Answer(*type);
}

HRESULT TestInputPin::ProposeType(LONG position, MediaTypeRecord* type)
{
    // Held through the copy, so OfferType cannot grow the vector while one of its records is being
    // read.
    std::lock_guard<std::mutex> guard(settingsMutex);
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (static_cast<size_t>(position) >= offeredTypes.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return type->AssignType(*offeredTypes[static_cast<size_t>(position)]);
}

HRESULT STDMETHODCALLTYPE TestInputPin::ReceiveConnection(IPin* connectingPin,
                                                          const AM_MEDIA_TYPE* type)
{
    ++receiveConnectionCalls;
    const HRESULT forced = receiveConnectionResult.load();
    // Only failure codes are forced. A success code such as S_FALSE set here is ignored, and the
    // core decides.
    if (FAILED(forced)) {
        return forced;
    }
    return InputPinCore::ReceiveConnection(connectingPin, type);
}

HRESULT STDMETHODCALLTYPE TestInputPin::Disconnect()
{
    ++disconnectCalls;
    return InputPinCore::Disconnect();
}

HRESULT STDMETHODCALLTYPE TestInputPin::EnumMediaTypes(IEnumMediaTypes** out)
{
    ++enumMediaTypesCalls;
    const HRESULT forced = enumMediaTypesResult.load();
    if (FAILED(forced)) {
        // The forced failure also works for a null out; otherwise the caller's pointer is cleared
        // so that no stale value remains.
        if (out != nullptr) {
            *out = nullptr;
        }
        return forced;
    }
    return InputPinCore::EnumMediaTypes(out);
}

HRESULT STDMETHODCALLTYPE TestInputPin::EndOfStream()
{
    ++endOfStreamCalls;
    // Set after the count and before the core runs. A test woken by WaitForEndOfStream therefore
    // sees at least one call, but must not assume that the core has finished handling it.
    SetEvent(endOfStreamEvent);
    return InputPinCore::EndOfStream();
}

HRESULT STDMETHODCALLTYPE TestInputPin::BeginFlush()
{
    ++beginFlushCalls;
    return InputPinCore::BeginFlush();
}

HRESULT STDMETHODCALLTYPE TestInputPin::EndFlush()
{
    ++endFlushCalls;
    return InputPinCore::EndFlush();
}

HRESULT STDMETHODCALLTYPE TestInputPin::GetAllocator(IMemAllocator** out)
{
    ++getAllocatorCalls;
    const HRESULT forced = getAllocatorResult.load();
    if (FAILED(forced)) {
        return forced;
    }
    {
        // The pin's lock is taken first and settingsMutex second. Code that needs both must keep
        // this order, or two threads could each wait for the other. Both are released before the
        // core is called.
        LockGuard guard(*lock);
        std::lock_guard<std::mutex> settingsGuard(settingsMutex);
        // Only an empty slot is filled: an allocator the pin already holds stays, even if
        // SetOfferedAllocator has named another one since.
        if (offeredAllocator != nullptr && !allocator) {
            allocator = offeredAllocator;
        }
    }
    return InputPinCore::GetAllocator(out);
}

HRESULT STDMETHODCALLTYPE TestInputPin::NotifyAllocator(IMemAllocator* newAllocator,
                                                        BOOL readOnlyBuffers)
{
    ++notifyAllocatorCalls;
    // Stored before any refusal, so a refused allocator is remembered too. The pointer carries no
    // reference, so use it for comparison only.
    lastNotifiedAllocator = newAllocator;
    lastNotifiedReadOnly = readOnlyBuffers != FALSE;
    const HRESULT forced = notifyAllocatorResult.load();
    IMemAllocator* const refused = refusedAllocator.load();
    // A null refusedAllocator makes the failure apply to every allocator. If the result is E_FAIL
    // and refusedAllocator names the first of two allocators, the first gets E_FAIL and the second
    // goes on to the core. While the result is a success code, refusedAllocator has no effect.
    if (FAILED(forced) && (refused == nullptr || refused == newAllocator)) {
        return forced;
    }
    return InputPinCore::NotifyAllocator(newAllocator, readOnlyBuffers);
}

HRESULT STDMETHODCALLTYPE TestInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out)
{
    ++requirementsCalls;
    std::lock_guard<std::mutex> guard(settingsMutex);
    if (!hasRequirements) {
        return InputPinCore::GetAllocatorRequirements(out);
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = requirements;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestInputPin::Receive(IMediaSample* sample)
{
    ++receiveCalls;
    // A null sample is counted, but it is not logged and uses up no scripted answer.
    if (sample == nullptr) {
        return E_POINTER;
    }
    if (checkReadyToReceive.load()) {
        const HRESULT ready = ReadyToReceive();
        // Compared with S_OK rather than tested with FAILED, because S_FALSE, DirectShow's answer
        // while flushing, must also turn the sample away. Such a call runs no hook and uses up no
        // scripted answer.
        if (ready != S_OK) {
            return ready;
        }
    }
    log.Record(sample);
    HRESULT answer = receiveResult.load();
    std::function<void(IMediaSample*)> hook;
    {
        std::lock_guard<std::mutex> guard(settingsMutex);
        // With the answers S_OK and E_FAIL set, the first two recorded samples get those in turn
        // and the third gets receiveResult.
        if (nextReceiveAnswer < receiveAnswers.size()) {
            answer = receiveAnswers[nextReceiveAnswer++];
        }
        // Copied under the lock but run after its release, so the hook may block, or call setters
        // such as SetReceiveAnswers, without deadlocking on settingsMutex.
        hook = receiveHook;
    }
    if (hook) {
        hook(sample);
    }
    return answer;
}

HRESULT STDMETHODCALLTYPE TestInputPin::ReceiveCanBlock()
{
    ++receiveCanBlockCalls;
    // A separate flag is needed because any code, S_OK included, can be the forced answer.
    if (answerReceiveCanBlock.load()) {
        return receiveCanBlockAnswer.load();
    }
    return InputPinCore::ReceiveCanBlock();
}

void TestInputPin::OfferType(const AM_MEDIA_TYPE& type)
{
    auto record = std::make_unique<MediaTypeRecord>();
    record->AssignType(type);
    std::lock_guard<std::mutex> guard(settingsMutex);
    offeredTypes.push_back(std::move(record));
}

void TestInputPin::SetOfferedAllocator(IMemAllocator* offered)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    offeredAllocator = offered;
}

void TestInputPin::SetRequirements(const ALLOCATOR_PROPERTIES& wanted)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    // No setter clears this flag, so once requirements are given the pin states them for the rest
    // of its life.
    hasRequirements = true;
    requirements = wanted;
}

void TestInputPin::SetReceiveAnswers(const std::vector<HRESULT>& answers)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    receiveAnswers = answers;
    // Starts the new list at its first answer; the old position would skip entries or miss a short
    // list entirely.
    nextReceiveAnswer = 0;
}

void TestInputPin::SetReceiveHook(std::function<void(IMediaSample*)> hook)
{
    std::lock_guard<std::mutex> guard(settingsMutex);
    receiveHook = std::move(hook);
}

bool TestInputPin::WaitForEndOfStream(DWORD timeoutMs) const
{
    // A timeout of 0 just polls. A failed wait returns false, the same as a timeout.
    return WaitForSingleObject(endOfStreamEvent, timeoutMs) == WAIT_OBJECT_0;
}
