#ifndef TARNEX_TESTS_DOUBLES_TESTINPUTPIN_H
#define TARNEX_TESTS_DOUBLES_TESTINPUTPIN_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "InputPinCore.h"
#include "SampleLog.h"
#include "TypeAnswers.h"

// An input pin on InputPinCore that records what reaches it and can misbehave on purpose as a
// downstream peer: hide IMemInputPin, fail GetAllocator, hand out a given allocator, state
// allocator requirements, refuse ReceiveConnection or NotifyAllocator, answer Receive and
// ReceiveCanBlock as set. Counters and settings are public fields; unset ones keep the core's
// behaviour. Every Receive that is let through is recorded in log().
class TestInputPin : public InputPinCore {
public:
    TestInputPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name);
    ~TestInputPin() override;

    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    // The offered types in order, then VFW_S_NO_MORE_ITEMS.
    HRESULT ProposeType(LONG position, MediaTypeRecord* type) override;

    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connectingPin,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** out) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* newAllocator,
                                              BOOL readOnlyBuffers) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* out) override;
    // With checkReadyToReceive, a ReadyToReceive answer other than S_OK is returned unrecorded.
    // Otherwise the sample is recorded and the next of receiveAnswers (then receiveResult)
    // is returned.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    void OfferType(const AM_MEDIA_TYPE& type);
    // GetAllocator hands out this allocator (the pin keeps it as its own) instead of creating
    // the platform's; null goes back to the core's behaviour.
    void SetOfferedAllocator(IMemAllocator* offered);
    // GetAllocatorRequirements writes these and answers S_OK (instead of E_NOTIMPL).
    void SetRequirements(const ALLOCATOR_PROPERTIES& wanted);
    // Answers of the next Receive calls, in order; afterwards receiveResult.
    void SetReceiveAnswers(const std::vector<HRESULT>& answers);
    // Runs inside each recorded Receive, after the answer was chosen, on the delivering
    // thread: for tests that act while a sample is being delivered. Set it before streaming.
    void SetReceiveHook(std::function<void(IMediaSample*)> hook);
    void SetStreamError(bool value) { streamError.store(value); }
    // Waits for an EndOfStream call; false on timeout.
    bool WaitForEndOfStream(DWORD timeoutMs) const;
    const SampleLog& Log() const { return log; }
    SampleLog& Log() { return log; }
    IMemAllocator* LastNotifiedAllocator() const { return lastNotifiedAllocator.load(); }

    TypeAnswers accepting;
    std::atomic<bool> offerMemInputPin{true};
    std::atomic<HRESULT> getAllocatorResult{S_OK}; // a failure is returned at once
    // A failure is returned at once: for every allocator, or only for refusedAllocator.
    std::atomic<HRESULT> notifyAllocatorResult{S_OK};
    std::atomic<IMemAllocator*> refusedAllocator{nullptr};
    std::atomic<HRESULT> receiveConnectionResult{S_OK}; // a failure is returned at once
    std::atomic<HRESULT> receiveResult{S_OK};
    std::atomic<HRESULT> enumMediaTypesResult{S_OK}; // a failure is returned at once
    std::atomic<bool> checkReadyToReceive{false};
    std::atomic<bool> answerReceiveCanBlock{false}; // false: the core's answer
    std::atomic<HRESULT> receiveCanBlockAnswer{S_OK};

    std::atomic<int> receiveConnectionCalls{0};
    std::atomic<int> disconnectCalls{0};
    std::atomic<int> enumMediaTypesCalls{0};
    std::atomic<int> getAllocatorCalls{0};
    std::atomic<int> notifyAllocatorCalls{0};
    std::atomic<bool> lastNotifiedReadOnly{true};
    std::atomic<int> requirementsCalls{0};
    std::atomic<int> receiveCalls{0};
    std::atomic<int> receiveCanBlockCalls{0};
    std::atomic<int> endOfStreamCalls{0};
    std::atomic<int> beginFlushCalls{0};
    std::atomic<int> endFlushCalls{0};

private:
    SampleLog log;
    HANDLE endOfStreamEvent;
    std::mutex settingsMutex;
    std::vector<std::unique_ptr<MediaTypeRecord>> offeredTypes;
    IMemAllocator* offeredAllocator = nullptr; // not counted: the test owns it
    bool hasRequirements = false;
    ALLOCATOR_PROPERTIES requirements = {0, 0, 0, 0};
    std::vector<HRESULT> receiveAnswers;
    std::function<void(IMediaSample*)> receiveHook;
    size_t nextReceiveAnswer = 0;
    std::atomic<IMemAllocator*> lastNotifiedAllocator{nullptr};
};

#endif
