#ifndef TARNEX_TESTS_DOUBLES_TESTFILTER_H
#define TARNEX_TESTS_DOUBLES_TESTFILTER_H

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

#include "CriticalSection.h"
#include "FilterCore.h"
#include "MediaTypeRecord.h"
#include "PinCore.h"

// A pin on the framework's bases that records what the framework asks of it and answers as
// configured. Its results and counters are public fields a test sets and reads.
class TestPin : public PinCore {
public:
    TestPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name,
            PIN_DIRECTION pinDirection);
    ~TestPin() override;

    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnRun(REFERENCE_TIME start) override;
    // acceptResult, or with acceptOnlyOffered VFW_E_TYPE_NOT_ACCEPTED for a type equal to none of
    // the offered ones.
    HRESULT AcceptsType(const AM_MEDIA_TYPE* type) override;
    HRESULT TearDownConnection() override;
    // The offered types in order, then VFW_S_NO_MORE_ITEMS (E_INVALIDARG for a negative position).
    HRESULT ProposeType(LONG position, MediaTypeRecord* type) override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // Makes the pin connected to other (counted) without a connection protocol; null disconnects.
    void AttachPeer(IPin* other);
    void OfferType(const AM_MEDIA_TYPE& type);
    void ClearOfferedTypes();
    void SetTypeListVersion(LONG newVersion) { typeListVersion = newVersion; }
    void SetStreamError(bool value) { streamError.store(value); }
    void SetConnectWhileActive(bool value) { connectWhileActive = value; }
    void SetOwnTypesFirst(bool value) { ownTypesFirst = value; }

    std::atomic<HRESULT> activateResult{S_OK};
    std::atomic<HRESULT> deactivateResult{S_OK};
    std::atomic<HRESULT> runResult{S_OK};
    std::atomic<HRESULT> acceptResult{S_OK};
    std::atomic<HRESULT> tearDownResult{S_OK};
    std::atomic<bool> acceptOnlyOffered{false};

    std::atomic<int> activateCalls{0};
    std::atomic<int> deactivateCalls{0};
    std::atomic<int> runCalls{0};
    std::atomic<REFERENCE_TIME> lastRunStart{0};
    std::atomic<int> acceptCalls{0};
    std::atomic<int> tearDownCalls{0};
    std::atomic<int> proposeCalls{0};
    std::atomic<int> beginFlushCalls{0};
    std::atomic<int> endFlushCalls{0};

private:
    std::vector<std::unique_ptr<MediaTypeRecord>> offeredTypes;
};

struct TestPinSpec {
    const wchar_t* name; // may be null: a nameless pin
    PIN_DIRECTION direction;
};

// {3C1E8F52-9A7B-4D26-8E0F-5B2A6C7D9E41}
constexpr CLSID CLSID_TarnexTestFilter = {
    0x3c1e8f52, 0x9a7b, 0x4d26, {0x8e, 0x0f, 0x5b, 0x2a, 0x6c, 0x7d, 0x9e, 0x41}};

// A filter on FilterCore with configurable test pins, standing in for the mixer. By default three
// pins: "Input 0" and "Input 1" (inputs) and "Output". Born with no reference, like every object
// core: hold it in a ComPtr<TestFilter> or take the first reference through InnerAddRef.
class TestFilter : public FilterCore {
public:
    explicit TestFilter(IUnknown* outer = nullptr);
    TestFilter(IUnknown* outer, std::initializer_list<TestPinSpec> pinSpecs);
    ~TestFilter() override;

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;
    const FilterSetupData* SetupData() override;

    // Counted, then FilterCore's.
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name) override;

    // The test pin at index (not a reference).
    TestPin* Pin(LONG index) const { return pins.at(static_cast<size_t>(index)).get(); }
    void SetPinListVersion(LONG newVersion) { pinListVersion = newVersion; }
    // What PinCount reports; -1 (the default) reports the pins that exist.
    void SetReportedPinCount(LONG count) { reportedPinCount = count; }
    void SetSetupData(const FilterSetupData* data) { setupData = data; }
    CriticalSection& Lock() { return filterLock; }

    std::atomic<int> stopCalls{0};
    std::atomic<int> pauseCalls{0};
    std::atomic<int> runCalls{0};
    std::atomic<int> setSyncSourceCalls{0};
    std::atomic<int> enumPinsCalls{0};
    std::atomic<int> queryFilterInfoCalls{0};
    std::atomic<int> joinFilterGraphCalls{0};

private:
    CriticalSection filterLock;
    std::vector<std::unique_ptr<TestPin>> pins;
    std::atomic<LONG> reportedPinCount{-1};
    const FilterSetupData* setupData = nullptr;
};

#endif
