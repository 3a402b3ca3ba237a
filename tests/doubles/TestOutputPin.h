#ifndef TARNEX_TESTS_DOUBLES_TESTOUTPUTPIN_H
#define TARNEX_TESTS_DOUBLES_TESTOUTPUTPIN_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "MediaTypeRecord.h"
#include "OutputPinCore.h"
#include "TypeAnswers.h"

// One SizeBuffers call as the pin saw it.
struct SizeBuffersCall {
    IMemAllocator* allocator;           // not counted
    ALLOCATOR_PROPERTIES properties;    // the record as it came in
    const ALLOCATOR_PROPERTIES* record; // where it came from
};

// An output pin on OutputPinCore that offers and accepts types as set, and sizes buffers as a
// concrete pin would: SizeBuffers asks for bufferCount buffers of bufferSize bytes with the
// record's alignment and prefix, and refuses (E_FAIL) an allocator that
// grants less. It can be told to fail SizeBuffers or CreateDefaultAllocator, or to hand out a
// given allocator as the default one. Counters and settings are public fields.
class TestOutputPin : public OutputPinCore {
public:
    TestOutputPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name);
    ~TestOutputPin() override;

    // IMediaSeeking when one is set (SetSeeking), then the core's interfaces.
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    // The offered types in order, then VFW_S_NO_MORE_ITEMS.
    HRESULT ProposeType(LONG position, MediaTypeRecord* type) override;
    HRESULT SizeBuffers(IMemAllocator* bufferAllocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT CreateDefaultAllocator(IMemAllocator** out) override;
    HRESULT TearDownConnection() override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connectingPin,
                                                const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;

    void OfferType(const AM_MEDIA_TYPE& type);
    void ClearOfferedTypes();
    // CreateDefaultAllocator hands out this allocator (with a reference) instead of creating
    // the platform's; null goes back to the core's behaviour.
    void SetDefaultAllocator(IMemAllocator* given);
    // Answers of the next SizeBuffers calls, in order (a failure is returned without sizing);
    // afterwards the sizing decides.
    void SetSizeBuffersAnswers(const std::vector<HRESULT>& answers);
    std::vector<SizeBuffersCall> SizeBuffersCalls() const;
    // Makes the pin connected to other (counted) without the connection protocol; null
    // disconnects. For peers that the protocol would refuse.
    void AttachPeer(IPin* other);
    // The agreed allocator with a reference of the caller's own (null when unconnected).
    Microsoft::WRL::ComPtr<IMemAllocator> AllocatorInUse() { return AllocatorReference(); }
    void SetConnectWhileActive(bool value) { connectWhileActive = value; }
    // The pin answers IMediaSeeking with this object (not counted: the test owns it); null for
    // none.
    void SetSeeking(IMediaSeeking* given) { seeking.store(given); }
    void SetOwnTypesFirst(bool value) { ownTypesFirst = value; }

    TypeAnswers accepting;
    std::atomic<LONG> bufferCount{1};
    std::atomic<LONG> bufferSize{4096};
    std::atomic<HRESULT> createDefaultResult{S_OK}; // a failure is returned at once

    std::atomic<int> createDefaultCalls{0};
    std::atomic<int> tearDownCalls{0};
    std::atomic<int> receiveConnectionCalls{0};
    std::atomic<int> disconnectCalls{0};
    std::atomic<int> enumMediaTypesCalls{0};

private:
    mutable std::mutex settingsMutex;
    std::vector<std::unique_ptr<MediaTypeRecord>> offeredTypes;
    IMemAllocator* defaultAllocator = nullptr; // not counted: the test owns it
    std::vector<HRESULT> sizeBuffersAnswers;
    size_t nextSizeBuffersAnswer = 0;
    std::vector<SizeBuffersCall> sizeBuffersCalls;
    std::atomic<IMediaSeeking*> seeking{nullptr};
};

#endif
