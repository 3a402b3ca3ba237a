#include <windows.h>
#include <objbase.h>
#include <control.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "ComOut.h"
#include "ObjectLeakCheck.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

// The platform's own filter graph manager drives the test filter: what it calls and how it
// counts must suit the framework, and nothing may stay behind once the graph is gone.
class FilterGraphTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        ObjectLeakCheck::SetUp();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IFilterGraph, OutPointer(graph)));
        filter = new TestFilter;
    }
    void TearDown() override
    {
        graph.Reset();
        if (filter) {
            EXPECT_EQ(1, filter->ReferenceCount()) << "the graph left a reference behind";
            EXPECT_EQ(nullptr, filter->Graph());
        }
        filter.Reset();
        ObjectLeakCheck::TearDown();
    }

    // The graph's identity, to compare with the pointer the filter was given.
    IUnknown* GraphIdentity() const
    {
        ComPtr<IUnknown> identity;
        EXPECT_EQ(S_OK, graph->QueryInterface(IID_IUnknown, OutPointer(identity)));
        return identity.Get(); // the graph lives on in `graph`
    }
    IUnknown* IdentityOf(IUnknown* object) const
    {
        ComPtr<IUnknown> identity;
        EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, OutPointer(identity)));
        return identity.Get();
    }

    ComPtr<IFilterGraph> graph;
    ComPtr<TestFilter> filter;
};

TEST_F(FilterGraphTest, AddFindEnumerateAndRemove)
{
    ASSERT_EQ(S_OK, graph->AddFilter(filter->BaseFilter(), L"Test Filter"));
    EXPECT_EQ(1, filter->joinFilterGraphCalls.load());
    ASSERT_NE(nullptr, filter->Graph());
    EXPECT_EQ(GraphIdentity(), IdentityOf(filter->Graph()));
    EXPECT_NE(nullptr, filter->EventSink());
    EXPECT_STREQ(L"Test Filter", filter->FilterName());
    EXPECT_GT(filter->ReferenceCount(), 1); // the graph holds the filter
    FILTER_INFO info;
    ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_STREQ(L"Test Filter", info.achName);
    ASSERT_NE(nullptr, info.pGraph);
    EXPECT_EQ(GraphIdentity(), IdentityOf(info.pGraph));
    info.pGraph->Release();

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(S_OK, graph->FindFilterByName(L"Test Filter", found.GetAddressOf()));
    EXPECT_EQ(filter->BaseFilter(), found.Get());
    found.Reset();

    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(S_OK, graph->EnumFilters(filters.GetAddressOf()));
    int seen = 0;
    IBaseFilter* each = nullptr;
    while (filters->Next(1, &each, nullptr) == S_OK) {
        seen += each == filter->BaseFilter() ? 1 : 0;
        each->Release();
    }
    EXPECT_EQ(1, seen);
    filters.Reset();

    const long referencesInGraph = filter->ReferenceCount();
    ASSERT_EQ(S_OK, graph->RemoveFilter(filter->BaseFilter()));
    EXPECT_EQ(nullptr, filter->Graph());
    EXPECT_EQ(nullptr, filter->EventSink());
    EXPECT_EQ(nullptr, filter->FilterName());
    EXPECT_EQ(referencesInGraph - 1, filter->ReferenceCount());
    EXPECT_EQ(1, filter->ReferenceCount());
}

TEST_F(FilterGraphTest, SameNameTwiceGetsTheGraphsOwnName)
{
    ComPtr<TestFilter> second(new TestFilter);
    ASSERT_EQ(S_OK, graph->AddFilter(filter->BaseFilter(), L"Twin"));
    const HRESULT added = graph->AddFilter(second->BaseFilter(), L"Twin");
    ASSERT_TRUE(SUCCEEDED(added));
    ASSERT_NE(nullptr, second->FilterName());
    EXPECT_STRNE(L"Twin", second->FilterName()); // the graph names the newcomer itself
    FILTER_INFO info;
    ASSERT_EQ(S_OK, second->QueryFilterInfo(&info));
    EXPECT_STREQ(second->FilterName(), info.achName);
    ASSERT_NE(nullptr, info.pGraph);
    info.pGraph->Release();
    ASSERT_EQ(S_OK, graph->RemoveFilter(second->BaseFilter()));
    EXPECT_EQ(1, second->ReferenceCount());
}

// Running the graph sets the graph's clock on the filter and walks it through its states.
TEST_F(FilterGraphTest, GraphRunsAndStopsTheFilter)
{
    ASSERT_EQ(S_OK, graph->AddFilter(filter->BaseFilter(), L"Runner"));
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, OutPointer(control)));
    const HRESULT ran = control->Run();
    ASSERT_TRUE(SUCCEEDED(ran)) << std::hex << ran;
    OAFilterState graphState = State_Stopped;
    EXPECT_EQ(S_OK, control->GetState(5000, &graphState));
    EXPECT_EQ(State_Running, graphState);
    EXPECT_EQ(State_Running, filter->State());
    EXPECT_GE(filter->runCalls.load(), 1);
    {
        LockGuard guard(filter->Lock());
        ASSERT_NE(nullptr, filter->SyncSource());
    }
    REFERENCE_TIME streamTime = -1;
    EXPECT_EQ(S_OK, filter->StreamTimeNow(&streamTime));
    // The graph starts streams a little ahead of its clock; allow a generous second either way.
    EXPECT_GT(streamTime, -10'000'000);
    EXPECT_LT(streamTime, 10'000'000);

    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(State_Stopped, filter->State());
    control.Reset();
    ASSERT_EQ(S_OK, graph->RemoveFilter(filter->BaseFilter()));
    EXPECT_GE(filter->enumPinsCalls.load(), 1); // the graph walked the pins, and let go of them
    {
        LockGuard guard(filter->Lock());
        EXPECT_EQ(nullptr, filter->SyncSource()); // the graph's clock went with the graph
    }
    // The pins were never connected: no state change reached them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, filter->Pin(i)->activateCalls.load());
        EXPECT_EQ(0, filter->Pin(i)->deactivateCalls.load());
    }
}

// A running graph released with the filter still in it lets go of the filter and its clock by
// itself.
TEST_F(FilterGraphTest, ReleasedGraphLeavesNoReferenceBehind)
{
    ASSERT_EQ(S_OK, graph->AddFilter(filter->BaseFilter(), L"Abandoned"));
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, OutPointer(control)));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    control.Reset();
    graph.Reset();
    EXPECT_EQ(1, filter->ReferenceCount());
    EXPECT_EQ(nullptr, filter->Graph());
    EXPECT_EQ(nullptr, filter->EventSink());
    LockGuard guard(filter->Lock());
    EXPECT_EQ(nullptr, filter->SyncSource());
}

} // namespace
