/*
 * Implements a filter and its pins that count the framework's calls and give the answers a test
 * has configured. The counted pin callbacks answer from the pin's own fields without calling the
 * base class, while the counted filter methods forward to FilterCore, so its real behaviour still
 * runs. The filter owns its pins and gives them its own lock, and callers reach them by index
 * through PinCount and PinAt.
 */
#include "TestFilter.h"

#include <new>

TestPin::TestPin(FilterCore* owner, CriticalSection* pinLock, const wchar_t* name,
                 PIN_DIRECTION pinDirection)
    : PinCore(owner, pinLock, nullptr, name, pinDirection)
{
}

TestPin::~TestPin() = default;

HRESULT TestPin::OnActivate()
{
    ++activateCalls;
    return activateResult.load();
}

HRESULT TestPin::OnDeactivate()
{
    ++deactivateCalls;
    return deactivateResult.load();
}

HRESULT TestPin::OnRun(REFERENCE_TIME start)
{
    ++runCalls;
    lastRunStart = start;
    return runResult.load();
}

HRESULT TestPin::AcceptsType(const AM_MEDIA_TYPE* type)
{
    ++acceptCalls;
    // Passing this check still leads to acceptResult, so a failure set there refuses offered types
    // as well. With nothing offered, every type is refused.
    if (acceptOnlyOffered.load()) {
        bool offered = false;
        for (const auto& candidate : offeredTypes) {
            offered = offered || candidate->EqualsType(*type);
        }
        if (!offered) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    return acceptResult.load();
}

HRESULT TestPin::TearDownConnection()
{
    ++tearDownCalls;
    return tearDownResult.load();
}

HRESULT TestPin::ProposeType(LONG position, MediaTypeRecord* type)
{
    ++proposeCalls;
    // Tested before the cast below: as a size_t, -1 would become a huge position and answer
    // VFW_S_NO_MORE_ITEMS instead of E_INVALIDARG.
    if (position < 0) {
        return E_INVALIDARG;
    }
    // With two offered types, positions 0 and 1 are copied out and 2 ends the list.
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller must compare with S_OK rather than use
    // SUCCEEDED.
    if (static_cast<size_t>(position) >= offeredTypes.size()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return type->AssignType(*offeredTypes[static_cast<size_t>(position)]);
}

HRESULT STDMETHODCALLTYPE TestPin::BeginFlush()
{
    ++beginFlushCalls;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestPin::EndFlush()
{
    ++endFlushCalls;
    return S_OK;
}

void TestPin::AttachPeer(IPin* other)
{
    StorePeer(other);
}

void TestPin::OfferType(const AM_MEDIA_TYPE& type)
{
    auto record = std::make_unique<MediaTypeRecord>();
    record->AssignType(type);
    // The list has no lock of its own, so change it only while no other thread can be in
    // AcceptsType or ProposeType.
    offeredTypes.push_back(std::move(record));
}

void TestPin::ClearOfferedTypes()
{
    offeredTypes.clear();
}

TestFilter::TestFilter(IUnknown* outer)
    : TestFilter(
          outer,
          {{L"Input 0", PINDIR_INPUT}, {L"Input 1", PINDIR_INPUT}, {L"Output", PINDIR_OUTPUT}})
{
}

// The base class is constructed before filterLock, so FilterCore's constructor may keep the lock's
// address but must not enter it.
TestFilter::TestFilter(IUnknown* outer, std::initializer_list<TestPinSpec> pinSpecs)
    : FilterCore(outer, &filterLock, CLSID_TarnexTestFilter)
{
    // The order of the specs becomes the pin index: with the default list, PinAt(0) and PinAt(1)
    // are the inputs and PinAt(2) is the output.
    for (const TestPinSpec& spec : pinSpecs) {
        pins.push_back(std::make_unique<TestPin>(this, &filterLock, spec.name, spec.direction));
    }
}

TestFilter::~TestFilter() = default;

LONG TestFilter::PinCount()
{
    // Read once, so the check and the returned value agree even if a test changes the setting
    // meanwhile. With three real pins, -1 reports 3, 0 reports none and 5 reports two that do not
    // exist.
    const LONG reported = reportedPinCount.load();
    return reported >= 0 ? reported : static_cast<LONG>(pins.size());
}

PinCore* TestFilter::PinAt(LONG index)
{
    // Checks against the real list, not the reported count, so an index that exists only in an
    // inflated count gets null.
    if (index < 0 || static_cast<size_t>(index) >= pins.size()) {
        return nullptr;
    }
    return pins[static_cast<size_t>(index)].get();
}

const FilterSetupData* TestFilter::SetupData()
{
    return setupData;
}

HRESULT STDMETHODCALLTYPE TestFilter::Stop()
{
    // Counted before forwarding, here and in the methods below, so calls that the base class fails
    // are counted too.
    ++stopCalls;
    return FilterCore::Stop();
}

HRESULT STDMETHODCALLTYPE TestFilter::Pause()
{
    ++pauseCalls;
    return FilterCore::Pause();
}

HRESULT STDMETHODCALLTYPE TestFilter::Run(REFERENCE_TIME start)
{
    ++runCalls;
    return FilterCore::Run(start);
}

HRESULT STDMETHODCALLTYPE TestFilter::SetSyncSource(IReferenceClock* clock)
{
    ++setSyncSourceCalls;
    return FilterCore::SetSyncSource(clock);
}

HRESULT STDMETHODCALLTYPE TestFilter::EnumPins(IEnumPins** out)
{
    ++enumPinsCalls;
    return FilterCore::EnumPins(out);
}

HRESULT STDMETHODCALLTYPE TestFilter::QueryFilterInfo(FILTER_INFO* info)
{
    ++queryFilterInfoCalls;
    return FilterCore::QueryFilterInfo(info);
}

HRESULT STDMETHODCALLTYPE TestFilter::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR name)
{
    ++joinFilterGraphCalls;
    return FilterCore::JoinFilterGraph(newGraph, name);
}
