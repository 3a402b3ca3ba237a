#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <thread>
#include <vector>

#include "ComOut.h"
#include "ObjectLeakCheck.h"
#include "SetupWithMapperStub.h"
#include "TestClock.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

// Two different codes, so that a test can tell which pin's failure a state change returned.
constexpr HRESULT pinFailure = static_cast<HRESULT>(0x80040FA1);
constexpr HRESULT otherPinFailure = static_cast<HRESULT>(0x80040FA2);

// A test filter whose two inputs are connected (to pins of a second filter) and whose output is
// not, so that every state change shows which pins it told.
class FilterCoreTest : public ObjectLeakCheck {
protected:
    // The leak check starts before either filter exists. One output pin of the second filter
    // serves as peer to both inputs, which is enough here: the inputs only have to count as
    // connected.
    void SetUp() override
    {
        ObjectLeakCheck::SetUp();
        filter = new TestFilter;
        peerFilter = new TestFilter;
        filter->Pin(0)->AttachPeer(peerFilter->Pin(2)->PinInterface());
        filter->Pin(1)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    }
    void TearDown() override
    {
        // Both filters must be gone before the base class looks for leftovers. A test may already
        // have released the filter; resetting an empty pointer does nothing.
        filter.Reset();
        peerFilter.Reset();
        ObjectLeakCheck::TearDown();
    }

    TestPin* Pin(int index) const { return filter->Pin(index); }
    // The counters add up over the whole test, so each expectation is the previous one plus what
    // the last change added. In the long walk below, a run from stopped turns (1, 2, 1) into (2,
    // 3, 1).
    void ExpectPinCalls(int index, int activates, int runs, int deactivates) const
    {
        EXPECT_EQ(activates, Pin(index)->activateCalls.load()) << "pin " << index;
        EXPECT_EQ(runs, Pin(index)->runCalls.load()) << "pin " << index;
        EXPECT_EQ(deactivates, Pin(index)->deactivateCalls.load()) << "pin " << index;
    }
    FILTER_STATE StateReported() const
    {
        // Starts as a value that is no state at all, so a GetState that succeeded without writing
        // would show.
        FILTER_STATE reported = static_cast<FILTER_STATE>(-1);
        EXPECT_EQ(S_OK, filter->GetState(0, &reported));
        return reported;
    }

    ComPtr<TestFilter> filter;
    ComPtr<TestFilter> peerFilter;
};

TEST_F(FilterCoreTest, NewFilterIsStoppedWithoutClockGraphOrName)
{
    EXPECT_EQ(State_Stopped, StateReported());
    EXPECT_EQ(State_Stopped, filter->StateField().load());
    ComPtr<IReferenceClock> clock;
    EXPECT_EQ(S_OK, filter->GetSyncSource(clock.GetAddressOf()));
    EXPECT_EQ(nullptr, clock.Get());
    // An arbitrary value that must survive: without a clock the call fails and leaves the caller's
    // variable alone.
    REFERENCE_TIME now = 5;
    EXPECT_EQ(VFW_E_NO_CLOCK, filter->StreamTimeNow(&now));
    EXPECT_EQ(5, now);
    EXPECT_EQ(1, filter->PinListVersion());
    FILTER_INFO info;
    // Both fields are filled with rubbish first, so the checks below prove that QueryFilterInfo
    // wrote an empty name and a null graph rather than leaving them untouched.
    info.achName[0] = L'#';
    info.pGraph = reinterpret_cast<IFilterGraph*>(&info);
    EXPECT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_STREQ(L"", info.achName);
    EXPECT_EQ(nullptr, info.pGraph);
    CLSID classId = GUID_NULL;
    EXPECT_EQ(S_OK, filter->GetClassID(&classId));
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexTestFilter, classId));
    LPWSTR vendor = nullptr;
    EXPECT_EQ(E_NOTIMPL, filter->QueryVendorInfo(&vendor));
    EXPECT_EQ(nullptr, vendor);
}

TEST_F(FilterCoreTest, NullOutParametersAreRefused)
{
    EXPECT_EQ(E_POINTER, filter->GetClassID(nullptr));
    EXPECT_EQ(E_POINTER, filter->GetState(0, nullptr));
    EXPECT_EQ(E_POINTER, filter->GetSyncSource(nullptr));
    EXPECT_EQ(E_POINTER, filter->EnumPins(nullptr));
    EXPECT_EQ(E_POINTER, filter->FindPin(L"Input 0", nullptr));
    EXPECT_EQ(E_POINTER, filter->QueryFilterInfo(nullptr));
}

// Every row of the state table, in one walk; the unconnected output is never told.
TEST_F(FilterCoreTest, StateChangesTellEachConnectedPinOnce)
{
    EXPECT_EQ(S_OK, filter->Stop()); // stopped -> stopped: nobody
    ExpectPinCalls(0, 0, 0, 0);

    EXPECT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(State_Paused, StateReported());
    ExpectPinCalls(0, 1, 0, 0);
    ExpectPinCalls(1, 1, 0, 0);

    EXPECT_EQ(S_OK, filter->Pause()); // paused -> paused: nobody
    ExpectPinCalls(0, 1, 0, 0);

    EXPECT_EQ(S_OK, filter->Run(1000));
    EXPECT_EQ(State_Running, StateReported());
    EXPECT_EQ(1000, filter->StartTime());
    ExpectPinCalls(0, 1, 1, 0);
    ExpectPinCalls(1, 1, 1, 0);
    EXPECT_EQ(1000, Pin(1)->lastRunStart.load());

    EXPECT_EQ(S_OK, filter->Run(2500)); // running -> running: only the start time
    EXPECT_EQ(2500, filter->StartTime());
    ExpectPinCalls(0, 1, 1, 0);

    EXPECT_EQ(S_OK, filter->Pause()); // running -> paused: nobody
    EXPECT_EQ(State_Paused, StateReported());
    ExpectPinCalls(0, 1, 1, 0);

    EXPECT_EQ(S_OK, filter->Run(4000)); // paused -> running: OnRun only
    ExpectPinCalls(0, 1, 2, 0);
    EXPECT_EQ(4000, Pin(0)->lastRunStart.load());

    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(State_Stopped, StateReported());
    ExpectPinCalls(0, 1, 2, 1);
    ExpectPinCalls(1, 1, 2, 1);

    EXPECT_EQ(S_OK, filter->Run(7)); // stopped -> running: activate, then run
    ExpectPinCalls(0, 2, 3, 1);
    ExpectPinCalls(1, 2, 3, 1);
    EXPECT_EQ(S_OK, filter->Stop());
    ExpectPinCalls(1, 2, 3, 2);

    ExpectPinCalls(2, 0, 0, 0);
}

TEST_F(FilterCoreTest, FailedActivationLeavesTheFilterStopped)
{
    Pin(1)->activateResult = pinFailure;
    EXPECT_EQ(pinFailure, filter->Pause());
    EXPECT_EQ(State_Stopped, StateReported());
    ExpectPinCalls(0, 1, 0, 0); // activated before the failure, not undone
    ExpectPinCalls(1, 1, 0, 0);
    EXPECT_EQ(S_OK, filter->Stop()); // already stopped: no pin visited
    ExpectPinCalls(0, 1, 0, 0);
    ExpectPinCalls(1, 1, 0, 0);

    // Run stores its start time before anything can fail, and fails as Pause did.
    EXPECT_EQ(pinFailure, filter->Run(333));
    EXPECT_EQ(333, filter->StartTime());
    EXPECT_EQ(State_Stopped, StateReported());
    // The filter stayed stopped, so Run had to activate the pins afresh, which makes the second
    // activation; it failed again, so no pin was told to run.
    ExpectPinCalls(1, 2, 0, 0);
}

TEST_F(FilterCoreTest, FailedRunLeavesTheFilterPaused)
{
    ASSERT_EQ(S_OK, filter->Pause());
    Pin(0)->runResult = pinFailure;
    EXPECT_EQ(pinFailure, filter->Run(10));
    EXPECT_EQ(State_Paused, StateReported());
    ExpectPinCalls(0, 1, 1, 0);
    ExpectPinCalls(1, 1, 0, 0); // the walk stopped at the first failure
    // The filter is still paused after the failed Run, so this Stop is a real state change and not
    // the stopped-to-stopped case.
    EXPECT_EQ(S_OK, filter->Stop());
}

TEST_F(FilterCoreTest, StopVisitsEveryPinAndReportsTheFirstFailure)
{
    ASSERT_EQ(S_OK, filter->Pause());
    // Both pins fail with different codes. Pin 0 is visited first, so its code is returned, yet
    // pin 1 is still deactivated and the filter still ends up stopped.
    Pin(0)->deactivateResult = pinFailure;
    Pin(1)->deactivateResult = otherPinFailure;
    EXPECT_EQ(pinFailure, filter->Stop());
    EXPECT_EQ(State_Stopped, StateReported());
    ExpectPinCalls(0, 1, 0, 1);
    ExpectPinCalls(1, 1, 0, 1);

    // With pin 0 succeeding, pin 1's failure becomes the first one, which shows that a failure
    // late in the walk is not lost.
    Pin(0)->deactivateResult = S_OK;
    ASSERT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(otherPinFailure, filter->Stop());
    ExpectPinCalls(0, 2, 0, 2);
}

TEST_F(FilterCoreTest, RunFromStoppedPausesThroughTheInterface)
{
    EXPECT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(1, filter->pauseCalls.load()); // the derived filter's Pause took part
    // The filter is already running, so this Run has no need to pause first and the count stays at
    // 1.
    EXPECT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(1, filter->pauseCalls.load());
    EXPECT_EQ(S_OK, filter->Stop());
}

// A test filter whose hooks record when they came: the state, and how many pin activations and
// deactivations there had been by then. OnLeavingStopped answers leavingResult.
class HookedFilter : public TestFilter {
public:
    std::vector<std::string> calls;
    HRESULT leavingResult = S_OK;

protected:
    HRESULT OnLeavingStopped() override
    {
        Record("leaving");
        return leavingResult;
    }
    void OnStopped() override { Record("stopped"); }

private:
    void Record(const char* hook)
    {
        int activations = 0;
        int deactivations = 0;
        for (LONG index = 0; index < PinCount(); ++index) {
            activations += Pin(index)->activateCalls.load();
            deactivations += Pin(index)->deactivateCalls.load();
        }
        calls.push_back(std::string(hook) + " in state " + std::to_string(State()) + " after " +
                        std::to_string(activations) + " activations, " +
                        std::to_string(deactivations) + " deactivations");
    }
};

// The hooks bracket the pins: leaving the stopped state, OnLeavingStopped comes before any pin
// is told, still stopped; entering it, OnStopped after every pin is inactive and the state
// stopped. Other state changes call neither.
TEST_F(FilterCoreTest, HooksComeBeforeTheActivationsAndAfterTheDeactivations)
{
    ComPtr<HookedFilter> hooked = new HookedFilter;
    hooked->Pin(0)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    hooked->Pin(1)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    EXPECT_EQ(S_OK, hooked->Stop());
    EXPECT_EQ(S_OK, hooked->Pause());
    EXPECT_EQ(S_OK, hooked->Pause());
    EXPECT_EQ(S_OK, hooked->Run(0));
    EXPECT_EQ(S_OK, hooked->Pause());
    EXPECT_EQ(S_OK, hooked->Stop());
    EXPECT_EQ(S_OK, hooked->Stop());
    EXPECT_EQ(S_OK, hooked->Run(0)); // from stopped: through Pause, hooks and all
    EXPECT_EQ(S_OK, hooked->Stop());
    const std::vector<std::string> expected = {
        "leaving in state 0 after 0 activations, 0 deactivations",
        "stopped in state 0 after 2 activations, 2 deactivations",
        "leaving in state 0 after 2 activations, 2 deactivations",
        "stopped in state 0 after 4 activations, 4 deactivations",
    };
    EXPECT_EQ(expected, hooked->calls);
}

// A failing OnLeavingStopped stops the change before any pin is told; a failing activation
// undoes OnLeavingStopped with OnStopped. Either way the filter stays stopped.
TEST_F(FilterCoreTest, AFailedLeavingOrActivationLeavesTheFilterStoppedAndUndone)
{
    ComPtr<HookedFilter> hooked = new HookedFilter;
    hooked->Pin(0)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    hooked->Pin(1)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    hooked->leavingResult = pinFailure;
    EXPECT_EQ(pinFailure, hooked->Pause());
    EXPECT_EQ(State_Stopped, hooked->State());
    EXPECT_EQ(pinFailure, hooked->Run(0));
    EXPECT_EQ(State_Stopped, hooked->State());
    EXPECT_EQ(0, hooked->Pin(0)->activateCalls.load());

    hooked->leavingResult = S_OK;
    hooked->Pin(1)->activateResult = otherPinFailure;
    EXPECT_EQ(otherPinFailure, hooked->Pause());
    EXPECT_EQ(State_Stopped, hooked->State());
    EXPECT_EQ(S_OK, hooked->Stop()); // already stopped: no second undo
    const std::vector<std::string> expected = {
        "leaving in state 0 after 0 activations, 0 deactivations",
        "leaving in state 0 after 0 activations, 0 deactivations",
        "leaving in state 0 after 0 activations, 0 deactivations",
        "stopped in state 0 after 2 activations, 0 deactivations",
    };
    EXPECT_EQ(expected, hooked->calls);
}

// A test filter whose running hooks record when they came: the state, and how many pin runs and
// deactivations there had been by then. OnStartRunning answers startResult.
class RunHookedFilter : public TestFilter {
public:
    std::vector<std::string> calls;
    HRESULT startResult = S_OK;

protected:
    HRESULT OnStartRunning(REFERENCE_TIME start) override
    {
        Record("start " + std::to_string(start));
        return startResult;
    }
    void OnStopRunning() override { Record("stop"); }

private:
    void Record(const std::string& hook)
    {
        int runs = 0;
        int deactivations = 0;
        for (LONG index = 0; index < PinCount(); ++index) {
            runs += Pin(index)->runCalls.load();
            deactivations += Pin(index)->deactivateCalls.load();
        }
        calls.push_back(hook + " in state " + std::to_string(State()) + " after " +
                        std::to_string(runs) + " runs, " + std::to_string(deactivations) +
                        " deactivations");
    }
};

// The running hooks bracket the running state: OnStartRunning with its start time before any pin
// is told to run, still paused; OnStopRunning first when a running filter pauses or stops. A
// failing OnStartRunning leaves the filter paused with no pin told; a failing pin's OnRun is
// undone with OnStopRunning.
TEST_F(FilterCoreTest, RunningHooksBracketTheRunningState)
{
    ComPtr<RunHookedFilter> hooked = new RunHookedFilter;
    hooked->Pin(0)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    hooked->Pin(1)->AttachPeer(peerFilter->Pin(2)->PinInterface());
    EXPECT_EQ(S_OK, hooked->Run(5));
    EXPECT_EQ(S_OK, hooked->Run(6)); // running already: no hook
    EXPECT_EQ(S_OK, hooked->Pause());
    EXPECT_EQ(S_OK, hooked->Pause());
    EXPECT_EQ(S_OK, hooked->Run(7));
    EXPECT_EQ(S_OK, hooked->Stop());
    hooked->startResult = pinFailure;
    EXPECT_EQ(pinFailure, hooked->Run(8));
    EXPECT_EQ(State_Paused, hooked->State());
    hooked->startResult = S_OK;
    hooked->Pin(1)->runResult = otherPinFailure;
    EXPECT_EQ(otherPinFailure, hooked->Run(9));
    EXPECT_EQ(State_Paused, hooked->State());
    EXPECT_EQ(S_OK, hooked->Stop()); // paused: no second undo
    const std::vector<std::string> expected = {
        "start 5 in state 1 after 0 runs, 0 deactivations",
        "stop in state 2 after 2 runs, 0 deactivations",
        "start 7 in state 1 after 2 runs, 0 deactivations",
        "stop in state 2 after 4 runs, 0 deactivations",
        "start 8 in state 1 after 4 runs, 2 deactivations",
        "start 9 in state 1 after 4 runs, 2 deactivations",
        "stop in state 1 after 6 runs, 2 deactivations",
    };
    EXPECT_EQ(expected, hooked->calls);
}

TEST_F(FilterCoreTest, StreamTimeIsClockTimeMinusStartTime)
{
    // The clock lives on the stack and is gone before TearDown releases the filter, so the test
    // has to take it away from the filter before it ends.
    TestClock clock;
    clock.SetTime(50'000'000);
    ASSERT_EQ(S_OK, filter->SetSyncSource(&clock));
    ASSERT_EQ(S_OK, filter->Run(20'000'000));
    REFERENCE_TIME now = 0;
    EXPECT_EQ(S_OK, filter->StreamTimeNow(&now));
    // 50,000,000 less the start time of 20,000,000: three seconds in 100-nanosecond units.
    EXPECT_EQ(30'000'000, now);

    clock.SetGetTimeResult(E_UNEXPECTED);
    // Had the start time been subtracted despite the clock's failure, this would come out as
    // -19,999,877.
    now = 123;
    EXPECT_EQ(E_UNEXPECTED, filter->StreamTimeNow(&now));
    EXPECT_EQ(123, now); // not adjusted
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(S_OK, filter->SetSyncSource(nullptr));
    EXPECT_EQ(0, clock.References());
}

TEST_F(FilterCoreTest, SyncSourceIsCountedOnceAndGivenBack)
{
    TestClock first;
    TestClock second;
    EXPECT_EQ(S_OK, filter->SetSyncSource(&first));
    EXPECT_EQ(1, first.References());
    // Setting the same clock again must take the new reference before giving up the old one. The
    // other order would drop the count to zero for a moment, which destroys an ordinary COM
    // object.
    EXPECT_EQ(S_OK, filter->SetSyncSource(&first)); // the same clock again
    EXPECT_EQ(1, first.References());
    EXPECT_EQ(0, first.ReleasesToZero()); // it was never without the filter's reference

    IReferenceClock* got = nullptr;
    EXPECT_EQ(S_OK, filter->GetSyncSource(&got));
    EXPECT_EQ(&first, got);
    // One reference is the filter's and one the caller's, which the caller has to release.
    EXPECT_EQ(2, first.References());
    got->Release();

    EXPECT_EQ(S_OK, filter->SetSyncSource(&second));
    EXPECT_EQ(0, first.References());
    EXPECT_EQ(1, second.References());

    // Released here rather than in TearDown, while the clock still exists and its count can be
    // read.
    filter.Reset(); // the destructor gives the clock back
    EXPECT_EQ(0, second.References());
}

TEST_F(FilterCoreTest, FindPinMatchesTheWholeNameExactly)
{
    ComPtr<IPin> found;
    EXPECT_EQ(S_OK, filter->FindPin(L"Input 1", found.GetAddressOf()));
    EXPECT_EQ(Pin(1)->PinInterface(), found.Get());
    EXPECT_EQ(2, filter->ReferenceCount()); // the found pin carries a reference to the filter
    found.Reset();

    // Each name misses by one thing: letter case, a missing ending, a trailing space, or having no
    // characters at all.
    const wchar_t* const missing[] = {L"input 1", L"Input", L"Input 1 ", L""};
    for (const wchar_t* name : missing) {
        // Preset to a real pin so that the null afterwards shows FindPin cleared it. The preset is
        // a plain pointer without a reference, so overwriting it loses nothing.
        IPin* notFound = Pin(0)->PinInterface();
        EXPECT_EQ(VFW_E_NOT_FOUND, filter->FindPin(name, &notFound)) << name;
        EXPECT_EQ(nullptr, notFound) << name;
    }
    IPin* notFound = Pin(0)->PinInterface();
    EXPECT_EQ(VFW_E_NOT_FOUND, filter->FindPin(nullptr, &notFound));
    EXPECT_EQ(nullptr, notFound);
    EXPECT_EQ(1, filter->ReferenceCount());
}

TEST_F(FilterCoreTest, FindPinPassesOverNamelessPins)
{
    // The nameless pin comes first, so the search has to get past it to reach the named one.
    ComPtr<TestFilter> mixed(
        new TestFilter(nullptr, {{nullptr, PINDIR_INPUT}, {L"Named", PINDIR_OUTPUT}}));
    ComPtr<IPin> found;
    EXPECT_EQ(S_OK, mixed->FindPin(L"Named", found.GetAddressOf()));
    EXPECT_EQ(mixed->Pin(1)->PinInterface(), found.Get());
    // A pin without a name is not the same as a pin with an empty one. The pin found above is
    // released before the call writes its answer.
    EXPECT_EQ(VFW_E_NOT_FOUND, mixed->FindPin(L"", found.ReleaseAndGetAddressOf()));
}

TEST_F(FilterCoreTest, LongFilterNameIsCutTo127Characters)
{
    const std::wstring name(200, L'F');
    EXPECT_EQ(S_OK, filter->JoinFilterGraph(nullptr, name.c_str()));
    // The filter keeps all 200 characters. Only the copy in FILTER_INFO is cut, since achName has
    // room for 128 including the terminating null. The name is also kept although no graph was
    // given with it.
    EXPECT_EQ(name, filter->FilterName());
    FILTER_INFO info;
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_EQ(std::wstring(127, L'F'), info.achName);
    EXPECT_EQ(nullptr, info.pGraph);
}

TEST_F(FilterCoreTest, JoiningAGraphHoldsItUncountedAndLeavingClearsIt)
{
    ComPtr<IFilterGraph> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IFilterGraph, OutPointer(graph)));
    // Release returns the count that is left, so a matched AddRef and Release reads the graph's
    // count without changing it.
    graph->AddRef();
    const ULONG graphReferences = graph->Release();

    EXPECT_EQ(S_OK, filter->JoinFilterGraph(graph.Get(), L"Joined"));
    EXPECT_EQ(graph.Get(), filter->Graph());
    ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEventSink, OutPointer(sink)));
    EXPECT_EQ(sink.Get(), filter->EventSink());
    // The event sink is an interface of the graph itself, so this reference goes before the count
    // is compared; what remains shows whether joining added one. A counted pointer would form a
    // cycle, because the graph holds its filters.
    sink.Reset();
    graph->AddRef();
    EXPECT_EQ(graphReferences, graph->Release());

    FILTER_INFO info;
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_STREQ(L"Joined", info.achName);
    EXPECT_EQ(graph.Get(), info.pGraph);
    graph->AddRef();
    EXPECT_EQ(graphReferences + 1, graph->Release()); // the caller's reference
    // QueryFilterInfo hands out a counted graph pointer, unlike the one the filter keeps, so each
    // successful call that returns a graph needs this Release.
    info.pGraph->Release();

    // Leaving comes before the local graph pointer is released at the end of the test; the
    // filter's uncounted pointers would otherwise outlive the graph.
    EXPECT_EQ(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    EXPECT_EQ(nullptr, filter->Graph());
    EXPECT_EQ(nullptr, filter->EventSink());
    EXPECT_EQ(nullptr, filter->FilterName());
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_STREQ(L"", info.achName);
    EXPECT_EQ(nullptr, info.pGraph);
}

TEST_F(FilterCoreTest, MediaFilterAndPersistAreTheBaseFilter)
{
    const IID asked[] = {IID_IBaseFilter, IID_IMediaFilter, IID_IPersist};
    for (const IID& iid : asked) {
        ComPtr<IUnknown> answer;
        ASSERT_EQ(S_OK, filter->InnerQueryInterface(iid, OutPointer(answer)));
        // IBaseFilter derives from IMediaFilter, and that from IPersist, so one pointer can answer
        // for all three.
        EXPECT_EQ(static_cast<IUnknown*>(filter->BaseFilter()), answer.Get());
    }
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, filter->BaseFilter()->QueryInterface(IID_IAMovieSetup, OutPointer(setup)));
    // IAMovieSetup is outside that chain, so the filter answers with a different base of the same
    // object. The request goes in through the IBaseFilter pointer to show that one leads to the
    // other.
    EXPECT_EQ(static_cast<IAMovieSetup*>(filter.Get()), setup.Get());
}

// The platform's own legacy mapper is created for the run; the procedure itself is this
// program's stub.
class FilterSetupTest : public FilterCoreTest {
protected:
    void SetUp() override
    {
        FilterCoreTest::SetUp();
        // The stub's record is static and would otherwise carry calls over from the test before.
        SetupWithMapperStub::Reset();
    }

    // The filter passes on this very address, as the registration test checks, so the data must
    // last as long as the filter uses it. TearDown releases the filter before the fixture's
    // members are destroyed.
    const FilterSetupData setupData = {&CLSID_TarnexTestFilter, L"Test Filter", MERIT_DO_NOT_USE, 0,
                                       nullptr};
};

TEST_F(FilterSetupTest, WithoutSetupDataNothingIsRegistered)
{
    EXPECT_EQ(S_FALSE, filter->Register());
    EXPECT_EQ(S_FALSE, filter->Unregister());
    EXPECT_EQ(0, SetupWithMapperStub::calls);
}

TEST_F(FilterSetupTest, RegisterRunsTheProcedureWithTheMapperAndAlwaysSucceeds)
{
    filter->SetSetupData(&setupData);
    const HRESULT answers[] = {S_OK, E_FAIL, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)};
    for (HRESULT answer : answers) {
        // Sets the stub's answer and clears its record, so the single call expected below belongs
        // to this round alone.
        SetupWithMapperStub::Reset(answer);
        EXPECT_EQ(S_OK, filter->Register());
        EXPECT_EQ(1, SetupWithMapperStub::calls);
        EXPECT_EQ(&setupData, SetupWithMapperStub::lastSetup);
        EXPECT_TRUE(SetupWithMapperStub::lastMapperGiven);
        EXPECT_EQ(TRUE, SetupWithMapperStub::lastRegistering);
    }
}

TEST_F(FilterSetupTest, UnregisterReportsTheProcedureExceptFileNotFound)
{
    filter->SetSetupData(&setupData);
    struct Case {
        HRESULT answer;
        HRESULT reported;
    };
    // 0x80070002 is the HRESULT for a file that was not found, and it alone is turned into
    // success: there was nothing left to remove. Its neighbour, path not found, and S_FALSE pass
    // through unchanged, which shows that the exception is no wider than that one code.
    const Case cases[] = {
        {S_OK, S_OK},
        {S_FALSE, S_FALSE},
        {static_cast<HRESULT>(0x80070002), S_OK},
        {E_FAIL, E_FAIL},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)}};
    for (const Case& c : cases) {
        SetupWithMapperStub::Reset(c.answer);
        EXPECT_EQ(c.reported, filter->Unregister()) << std::hex << c.answer;
        EXPECT_EQ(1, SetupWithMapperStub::calls);
        EXPECT_EQ(FALSE, SetupWithMapperStub::lastRegistering);
    }
}

// The caller's apartment survives registration: on this multithreaded thread the filter's
// CoInitialize fails, so it must not uninitialise; on a thread without COM it initialises and
// uninitialises its own.
TEST_F(FilterSetupTest, RegistrationLeavesTheCallersApartmentAsItWas)
{
    filter->SetSetupData(&setupData);
    EXPECT_EQ(S_OK, filter->Register());
    EXPECT_EQ(S_OK, filter->Unregister());
    // Joining again answers S_FALSE only while the thread is still initialised; one CoUninitialize
    // too many in the filter would make it S_OK. S_FALSE counts as a success too, so it needs its
    // own CoUninitialize.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(S_FALSE, again); // still in the multithreaded apartment
    if (SUCCEEDED(again)) {
        CoUninitialize();
    }

    HRESULT afterwards = E_UNEXPECTED;
    HRESULT registered = E_UNEXPECTED;
    std::thread bare([&] {
        registered = filter->Register();
        // If Register had left the thread in a single-threaded apartment, this would fail with
        // RPC_E_CHANGED_MODE.
        afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(afterwards)) {
            CoUninitialize();
        }
    });
    // The results are written by the other thread and may be read only once it has finished.
    bare.join();
    EXPECT_EQ(S_OK, registered);
    EXPECT_EQ(S_OK, afterwards); // the filter's own apartment was left again
    // Register and Unregister on this thread, and Register on the other.
    EXPECT_EQ(3, SetupWithMapperStub::calls);
}

} // namespace
