/*
 * Drives the media type enumerator of a test pin through IEnumMediaTypes and checks its results,
 * its position and its references. Each test starts with a filter whose first pin offers one type
 * and an enumerator already taken from that pin. The reference count of the object attached to the
 * type shows whether copies are made and given back, and the filter's count shows what the
 * enumerators hold. Teardown lets go of the enumerator, the filter and the offered type in turn
 * before it checks for leftovers.
 */
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "AllocationFailer.h"
#include "ComOut.h"
#include "CountingUnknown.h"
#include "ObjectLeakCheck.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

const BYTE formatBlock[18] = {1, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0, 0, 0};

// The first input offers one audio type (with an attached object, to count its references).
class TypeEnumeratorTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        ObjectLeakCheck::SetUp();
        filter = new TestFilter;
        AM_MEDIA_TYPE type;
        ClearType(&type);
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        type.pUnk = &attached;
        type.cbFormat = sizeof(formatBlock);
        // The local type only borrows the constant block and the attached object, so it must not
        // be released itself; offered is the record that teardown releases.
        type.pbFormat = const_cast<BYTE*>(formatBlock);
        offered.AssignType(type);
        Pin()->OfferType(offered);
        ASSERT_EQ(S_OK, Pin()->EnumMediaTypes(types.GetAddressOf()));
    }
    void TearDown() override
    {
        // The enumerator goes first because it holds the filter, whose pin list holds another
        // reference on the attached object. The count can reach 0 only after the filter and the
        // offered type are both gone.
        types.Reset();
        filter.Reset();
        ReleaseTypeContents(&offered);
        EXPECT_EQ(0, attached.References());
        ObjectLeakCheck::TearDown();
    }

    TestPin* Pin() const { return filter->Pin(0); }

    // Declared first, so it is destroyed last, after the members that may still refer to it.
    CountingUnknown attached;
    MediaTypeRecord offered;
    ComPtr<TestFilter> filter;
    ComPtr<IEnumMediaTypes> types;
};

TEST_F(TypeEnumeratorTest, NextDeliversATaskMemoryCopyOfEachType)
{
    AM_MEDIA_TYPE* got[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, types->Next(2, got, &fetched));
    ASSERT_EQ(1u, fetched);
    ASSERT_NE(nullptr, got[0]);
    EXPECT_TRUE(offered.EqualsType(*got[0]));
    // The format block must be a separate one, because FreeAllocatedType frees it while the pin
    // goes on offering its own.
    EXPECT_NE(offered.pbFormat, got[0]->pbFormat);
    EXPECT_EQ(&attached, got[0]->pUnk);
    EXPECT_EQ(3, attached.References()); // the offer, the pin's list, the delivered type
    FreeAllocatedType(got[0]);
    EXPECT_EQ(2, attached.References());

    // The count starts at 5 to show that a walk at its end still writes 0.
    fetched = 5;
    AM_MEDIA_TYPE* none = nullptr;
    EXPECT_EQ(S_FALSE, types->Next(1, &none, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(nullptr, none);
}

TEST_F(TypeEnumeratorTest, CountArgumentsAreChecked)
{
    AM_MEDIA_TYPE* got[2] = {};
    EXPECT_EQ(E_POINTER, types->Next(1, nullptr, nullptr));
    // With more than one type asked for, the caller could not tell how many arrived without a
    // count. A single type needs none, since the result says it.
    EXPECT_EQ(E_INVALIDARG, types->Next(2, got, nullptr));
    ULONG fetched = 5;
    EXPECT_EQ(S_OK, types->Next(0, got, &fetched)); // nothing asked, nothing missing
    EXPECT_EQ(0u, fetched);
    ASSERT_EQ(S_OK, types->Next(1, got, nullptr));
    FreeAllocatedType(got[0]);
    EXPECT_EQ(E_POINTER, types->Clone(nullptr));
}

TEST_F(TypeEnumeratorTest, SkipAdvancesEvenPastTheEnd)
{
    // The result tells whether the last type skipped exists: from position 0, Skip(1) looks at
    // index 0, and the next Skip(1) at index 1, where there is none.
    EXPECT_EQ(S_OK, types->Skip(1)); // a type exists at index 0
    EXPECT_EQ(S_FALSE, types->Skip(1));
    AM_MEDIA_TYPE* got = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, types->Next(1, &got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, types->Reset());
    EXPECT_EQ(S_FALSE, types->Skip(2)); // moved to 2, nothing at index 1
    EXPECT_EQ(S_FALSE, types->Next(1, &got, &fetched));
    // From position 2 a 32-bit sum would wrap to 1, and a look at index 0 would then find a type.
    // The answer must still be S_FALSE.
    EXPECT_EQ(S_FALSE, types->Skip(0xFFFFFFFFu));
    EXPECT_EQ(S_OK, types->Skip(0));
}

TEST_F(TypeEnumeratorTest, ChangedListPutsTheEnumeratorOutOfStepUntilReset)
{
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_EQ(S_OK, types->Next(1, &got, nullptr));
    FreeAllocatedType(got);
    // Only the version changes here, not the types, so the results below come from the version
    // comparison alone.
    Pin()->SetTypeListVersion(2);

    ULONG fetched = 77;
    got = nullptr;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Next(1, &got, &fetched));
    EXPECT_EQ(77u, fetched); // left untouched
    EXPECT_EQ(nullptr, got);
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Skip(1));
    // Skipping nothing succeeds even while out of step.
    EXPECT_EQ(S_OK, types->Skip(0));
    // Starts as a valid pointer to show that the failing Clone overwrites it with null.
    IEnumMediaTypes* clone = types.Get();
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, types->Clone(&clone));
    EXPECT_EQ(nullptr, clone);

    EXPECT_EQ(S_OK, types->Reset());
    ASSERT_EQ(S_OK, types->Next(1, &got, &fetched)); // from index 0 again
    EXPECT_EQ(1u, fetched);
    FreeAllocatedType(got);
}

TEST_F(TypeEnumeratorTest, CloneContinuesAtTheSamePosition)
{
    AM_MEDIA_TYPE second;
    ClearType(&second);
    second.majortype = MEDIATYPE_Audio;
    second.formattype = FORMAT_None;
    // Offered after the enumerator was created and without a version change, yet both walks below
    // deliver it: the enumerator reads the pin's current list. FORMAT_None tells this type from
    // the first.
    Pin()->OfferType(second);
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_EQ(S_OK, types->Next(1, &got, nullptr));
    FreeAllocatedType(got);

    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(S_OK, types->Clone(clone.GetAddressOf()));
    // One reference each for the fixture, the source and the clone.
    EXPECT_EQ(3, filter->ReferenceCount());
    ASSERT_EQ(S_OK, clone->Next(1, &got, nullptr));
    EXPECT_TRUE(IsEqualGUID(FORMAT_None, got->formattype));
    FreeAllocatedType(got);
    ASSERT_EQ(S_OK, types->Next(1, &got, nullptr)); // the source walks on by itself
    EXPECT_TRUE(IsEqualGUID(FORMAT_None, got->formattype));
    FreeAllocatedType(got);
}

TEST_F(TypeEnumeratorTest, NoMemoryForTheStructureStopsTheWalk)
{
    AllocationFailer failer;
    ASSERT_TRUE(failer.Registered());
    // The failure is chosen by size, so it hits the AM_MEDIA_TYPE structure and not the 18-byte
    // format block.
    failer.FailAllocationsOfSize(sizeof(AM_MEDIA_TYPE));
    // A non-null start value proves that Next itself clears the slot.
    AM_MEDIA_TYPE* got[1] = {reinterpret_cast<AM_MEDIA_TYPE*>(&failer)};
    ULONG fetched = 3;
    EXPECT_EQ(S_FALSE, types->Next(1, got, &fetched));
    EXPECT_EQ(1, failer.FailedCount());
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(nullptr, got[0]);
    EXPECT_EQ(2, attached.References()); // the proposed copy was given back
}

TEST_F(TypeEnumeratorTest, ReferencesGoThroughThePinToTheFilter)
{
    // The fixture holds one reference and the enumerator the other.
    EXPECT_EQ(2, filter->ReferenceCount());
    EXPECT_EQ(2u, types->AddRef());
    EXPECT_EQ(1u, types->Release());
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, types->QueryInterface(IID_IUnknown, OutPointer(unknown)));
    EXPECT_EQ(static_cast<IUnknown*>(types.Get()), unknown.Get());
    void* other = types.Get();
    EXPECT_EQ(E_NOINTERFACE, types->QueryInterface(IID_IEnumPins, &other));
    EXPECT_EQ(nullptr, other);
    unknown.Reset();
    // Detach leaves the fixture's pointer empty, so this Release is the last one and teardown does
    // not release again.
    EXPECT_EQ(0u, types.Detach()->Release());
    EXPECT_EQ(1, filter->ReferenceCount());
}

TEST_F(TypeEnumeratorTest, PinWithoutTypesOffersNone)
{
    ComPtr<IEnumMediaTypes> none;
    // SetUp gives a type to pin 0 only, so this list is empty: creating the enumerator still
    // succeeds, and the first Next reports the end.
    ASSERT_EQ(S_OK, filter->Pin(2)->EnumMediaTypes(none.GetAddressOf()));
    AM_MEDIA_TYPE* got = nullptr;
    ULONG fetched = 1;
    EXPECT_EQ(S_FALSE, none->Next(1, &got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_FALSE, none->Skip(1));
}

} // namespace
