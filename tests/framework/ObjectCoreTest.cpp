/*
 * Checks the reference counting and interface queries that ObjectCore gives to COM objects, alone
 * and inside an aggregate. The Inner methods work on the object's own count, while calls through a
 * secondary interface go to the outer unknown, which is the object itself when no outer was given.
 * A new object starts at count zero, so a test takes a reference first, directly or through a
 * ComPtr, and the release that returns to zero destroys it. ProbeObject reports its destruction
 * through a counter in the test, which stays readable after the object is gone. TestFilter repeats
 * the checks on a filter with pins.
 */
#include <windows.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <thread>
#include <vector>

#include "ComOut.h"
#include "CountingUnknown.h"
#include "ObjectCore.h"
#include "ObjectLeakCheck.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

// The smallest object core with one secondary interface, telling the test when it is destroyed.
class ProbeObject : public ObjectCore, public IPersist {
public:
    // The counter is only pointed to, so it must outlive the object. A null outer makes the object
    // its own outer unknown.
    ProbeObject(IUnknown* outer, int* destructions) : ObjectCore(outer), destroyed(destructions) {}
    ~ProbeObject() override { ++*destroyed; }

    // Supplies the IUnknown methods that callers reach through IPersist and sends them to
    // outerUnknown, so in an aggregate they never touch this object's own count.
    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IPersist)) {
            // The cast selects the IPersist part of the object, whose address can differ from that
            // of the object. The reference is added through that same pointer and so lands on the
            // outer unknown.
            return HandOutInterface(static_cast<IPersist*>(this), out);
        }
        return ObjectCore::InnerQueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override
    {
        *out = GUID_NULL;
        return S_OK;
    }

private:
    int* const destroyed;
};

using ObjectCoreTest = ObjectLeakCheck;

TEST_F(ObjectCoreTest, FirstReferenceCountsOneAndItsReleaseDestroys)
{
    int destructions = 0;
    auto* object = new ProbeObject(nullptr, &destructions);
    EXPECT_EQ(1, LiveObjectsSinceStart());
    // No reference exists yet. The calls below take the count through 1, 2 and 1 to 0, and only
    // the last step destroys.
    EXPECT_EQ(0, object->ReferenceCount());
    EXPECT_EQ(object->InnerUnknownInterface(), object->OuterUnknown());

    EXPECT_EQ(1u, object->InnerAddRef());
    EXPECT_EQ(2u, object->InnerAddRef());
    EXPECT_EQ(1u, object->InnerRelease());
    EXPECT_EQ(0, destructions);
    EXPECT_EQ(0u, object->InnerRelease());
    EXPECT_EQ(1, destructions);
    EXPECT_EQ(0, LiveObjectsSinceStart());
}

// The factory's sequence: a reference, the query for the client's interface, the release.
TEST_F(ObjectCoreTest, CreationSequenceLeavesTheClientOneReferenceOrDestroysOnFailure)
{
    int destructions = 0;
    auto* object = new ProbeObject(nullptr, &destructions);
    // This reference keeps the object alive during the query. On success the count goes 1, 2, 1
    // and the client's reference remains; on refusal the closing release goes from 1 to 0 and
    // destroys the object.
    object->InnerAddRef();
    IPersist* persist = nullptr;
    EXPECT_EQ(S_OK, object->InnerQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
    object->InnerRelease();
    ASSERT_EQ(static_cast<IPersist*>(object), persist);
    EXPECT_EQ(1, object->ReferenceCount());
    EXPECT_EQ(0u, persist->Release());
    EXPECT_EQ(1, destructions);

    auto* refused = new ProbeObject(nullptr, &destructions);
    refused->InnerAddRef();
    // A non-null start value shows that the failed query itself writes null.
    IPin* pin = reinterpret_cast<IPin*>(&destructions);
    EXPECT_EQ(E_NOINTERFACE,
              refused->InnerQueryInterface(IID_IPin, reinterpret_cast<void**>(&pin)));
    EXPECT_EQ(nullptr, pin);
    EXPECT_EQ(0u, refused->InnerRelease());
    EXPECT_EQ(2, destructions);
}

TEST_F(ObjectCoreTest, FilterWithThreePinsCountsFourObjects)
{
    {
        // ComPtr adds a reference to a raw pointer, which takes the new filter from 0 to 1;
        // leaving the block releases it. The four objects are the filter and its three pins.
        ComPtr<TestFilter> filter(new TestFilter);
        EXPECT_EQ(4, LiveObjectsSinceStart());
    }
    EXPECT_EQ(0, LiveObjectsSinceStart());
}

// COM compares objects by their IUnknown pointer, so a query for it must give the same address
// whichever interface it starts from.
TEST_F(ObjectCoreTest, UnknownThroughEveryInterfaceIsTheOneInnerUnknown)
{
    ComPtr<TestFilter> filter(new TestFilter);
    IUnknown* const inner = filter->InnerUnknownInterface();
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, filter->BaseFilter()->QueryInterface(IID_IAMovieSetup, OutPointer(setup)));
    IUnknown* const throughEach[] = {filter->BaseFilter(), setup.Get(), inner};
    for (IUnknown* start : throughEach) {
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, start->QueryInterface(IID_IUnknown, OutPointer(unknown)));
        EXPECT_EQ(inner, unknown.Get());
    }

    int destructions = 0;
    {
        ComPtr<ProbeObject> probe(new ProbeObject(nullptr, &destructions));
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(
            S_OK,
            static_cast<IPersist*>(probe.Get())->QueryInterface(IID_IUnknown, OutPointer(unknown)));
        EXPECT_EQ(probe->InnerUnknownInterface(), unknown.Get());
    }
    EXPECT_EQ(1, destructions);
}

TEST_F(ObjectCoreTest, AggregatedObjectSendsSecondaryReferencesAndQueriesToTheOuterUnknown)
{
    CountingUnknown outer;
    int destructions = 0;
    auto* inner = new ProbeObject(&outer, &destructions);
    EXPECT_EQ(&outer, inner->OuterUnknown());
    EXPECT_EQ(0, outer.References()); // the outer unknown is not counted by the inner object
    // This is the aggregator's own hold on the inner object. It stays at 1 while clients come and
    // go, and only InnerRelease at the end gives it up.
    inner->InnerAddRef();

    // The aggregator asks the inner unknown; the reference handed out is the outer's.
    IPersist* persist = nullptr;
    ASSERT_EQ(S_OK, inner->InnerQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
    EXPECT_EQ(1, outer.References());
    EXPECT_EQ(1, inner->ReferenceCount());
    persist->AddRef();
    EXPECT_EQ(2, outer.References());
    EXPECT_EQ(1, inner->ReferenceCount());

    void* queried = nullptr;
    const int queriesBefore = outer.QueryCalls();
    // The answer is not looked at; what counts is that the question reached the outer unknown
    // unchanged.
    persist->QueryInterface(IID_IPin, &queried);
    EXPECT_EQ(queriesBefore + 1, outer.QueryCalls());
    EXPECT_TRUE(IsEqualIID(IID_IPin, outer.LastQueriedIid()));

    // The two releases pair with the query and the AddRef above. Had they reached the inner count
    // of 1, the first would have destroyed the object.
    persist->Release();
    persist->Release();
    EXPECT_EQ(0, outer.References());
    EXPECT_EQ(0, destructions);
    EXPECT_EQ(0u, inner->InnerRelease());
    EXPECT_EQ(1, destructions);
}

TEST_F(ObjectCoreTest, AggregatedFilterForwardsBaseFilterReferencesToTheOuterUnknown)
{
    CountingUnknown outer;
    auto* filter = new TestFilter(&outer);
    filter->InnerAddRef();
    IBaseFilter* baseFilter = nullptr;
    ASSERT_EQ(S_OK,
              filter->InnerQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&baseFilter)));
    EXPECT_EQ(1, outer.References());
    // A pin's reference is a reference to its filter, so it reaches the outer unknown too.
    filter->Pin(0)->PinInterface()->AddRef();
    EXPECT_EQ(2, outer.References());
    EXPECT_EQ(1, filter->ReferenceCount());
    filter->Pin(0)->PinInterface()->Release();
    baseFilter->Release();
    EXPECT_EQ(0, outer.References());
    EXPECT_EQ(0u, filter->InnerRelease());
}

TEST_F(ObjectCoreTest, NullOutParameterIsRefusedWithoutTakingAReference)
{
    int destructions = 0;
    ComPtr<ProbeObject> probe(new ProbeObject(nullptr, &destructions));
    ProbeObject* const object = probe.Get();
    // The list includes an interface the object lacks: it also gets E_POINTER, so the null check
    // comes before the lookup.
    const IID asked[] = {IID_IUnknown, IID_IPersist, IID_IPin};
    for (const IID& iid : asked) {
        EXPECT_EQ(E_POINTER, object->InnerQueryInterface(iid, nullptr));
        EXPECT_EQ(1, object->ReferenceCount());
    }

    CountingUnknown unknown;
    EXPECT_EQ(E_POINTER, HandOutInterface(&unknown, nullptr));
    EXPECT_EQ(0, unknown.References());
    void* out = nullptr;
    EXPECT_EQ(S_OK, HandOutInterface(&unknown, &out));
    EXPECT_EQ(static_cast<void*>(static_cast<IUnknown*>(&unknown)), out);
    EXPECT_EQ(1, unknown.References());
    unknown.Release();
}

TEST_F(ObjectCoreTest, MissingInterfaceLeavesNullAndTheCount)
{
    ComPtr<TestFilter> filter(new TestFilter);
    const long count = filter->ReferenceCount();
    void* out = filter.Get();
    EXPECT_EQ(E_NOINTERFACE, filter->BaseFilter()->QueryInterface(IID_IMemInputPin, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(count, filter->ReferenceCount());
}

// References from many threads at once through both kinds of entry: the count stays exact and
// the object is destroyed once, by the last release.
TEST_F(ObjectCoreTest, ConcurrentReferencesKeepAnExactCount)
{
    int destructions = 0;
    auto* object = new ProbeObject(nullptr, &destructions);
    // This reference keeps the count above zero throughout. Without it, any release that found no
    // other thread's reference would destroy the object in the middle of the run.
    object->InnerAddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([object, t] {
            for (int i = 0; i < 20000; ++i) {
                // Four threads use the inner methods and four go through IPersist. With no outer
                // unknown both routes change the same counter, 160000 pairs in all.
                if (t % 2 == 0) {
                    object->InnerAddRef();
                    object->InnerRelease();
                } else {
                    static_cast<IPersist*>(object)->AddRef();
                    static_cast<IPersist*>(object)->Release();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must have finished before the count is read, or a pair still in progress
        // could show as 2.
        thread.join();
    }
    EXPECT_EQ(1, object->ReferenceCount());
    EXPECT_EQ(0, destructions);
    EXPECT_EQ(0u, object->InnerRelease());
    EXPECT_EQ(1, destructions);
}

} // namespace
