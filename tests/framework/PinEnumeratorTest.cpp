#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "ComOut.h"
#include "ObjectLeakCheck.h"
#include "PointerList.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

class PinEnumeratorTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        ObjectLeakCheck::SetUp();
        filter = new TestFilter;
        ASSERT_EQ(S_OK, filter->EnumPins(pins.GetAddressOf()));
    }
    void TearDown() override
    {
        pins.Reset();
        filter.Reset();
        ObjectLeakCheck::TearDown();
    }

    IPin* PinOf(int index) const { return filter->Pin(index)->PinInterface(); }
    // Fetches one pin; the reference is given back at once (the filter holds the pins anyway).
    IPin* NextOne(IEnumPins* from, HRESULT expected = S_OK)
    {
        IPin* pin = nullptr;
        ULONG fetched = 99;
        EXPECT_EQ(expected, from->Next(1, &pin, &fetched));
        EXPECT_EQ(expected == S_OK ? 1u : 0u, fetched);
        if (pin != nullptr) {
            pin->Release();
        }
        return pin;
    }

    ComPtr<TestFilter> filter;
    ComPtr<IEnumPins> pins;
};

TEST_F(PinEnumeratorTest, WalksThePinsInOrderWithReferences)
{
    EXPECT_EQ(2, filter->ReferenceCount()); // the enumerator holds the filter
    IPin* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, pins->Next(3, got, &fetched));
    EXPECT_EQ(3u, fetched);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PinOf(i), got[i]);
    }
    EXPECT_EQ(5, filter->ReferenceCount());
    for (IPin* pin : got) {
        pin->Release();
    }
    IPin* more = PinOf(0);
    fetched = 7;
    EXPECT_EQ(S_FALSE, pins->Next(1, &more, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(2, filter->ReferenceCount());
}

TEST_F(PinEnumeratorTest, ShortWalkReportsFalseWithTheCountDelivered)
{
    NextOne(pins.Get());
    IPin* got[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, pins->Next(4, got, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(PinOf(1), got[0]);
    EXPECT_EQ(PinOf(2), got[1]);
    got[0]->Release();
    got[1]->Release();
}

TEST_F(PinEnumeratorTest, CountArgumentsAreChecked)
{
    IPin* pin = nullptr;
    EXPECT_EQ(E_POINTER, pins->Next(1, nullptr, nullptr));
    EXPECT_EQ(E_INVALIDARG, pins->Next(2, &pin, nullptr));
    ULONG fetched = 5;
    EXPECT_EQ(S_FALSE, pins->Next(0, &pin, &fetched));
    EXPECT_EQ(0u, fetched);
    ASSERT_EQ(S_OK, pins->Next(1, &pin, nullptr)); // one without a count is allowed
    EXPECT_EQ(PinOf(0), pin);
    pin->Release();
    EXPECT_EQ(E_POINTER, pins->Clone(nullptr));
}

TEST_F(PinEnumeratorTest, ResetStartsAgainWithTheSamePins)
{
    NextOne(pins.Get());
    NextOne(pins.Get());
    EXPECT_EQ(S_OK, pins->Reset());
    EXPECT_EQ(PinOf(0), NextOne(pins.Get()));
    EXPECT_EQ(PinOf(1), NextOne(pins.Get()));
}

TEST_F(PinEnumeratorTest, CloneContinuesAndNeverRepeatsHandedOutPins)
{
    EXPECT_EQ(PinOf(0), NextOne(pins.Get()));
    ComPtr<IEnumPins> clone;
    ASSERT_EQ(S_OK, pins->Clone(clone.GetAddressOf()));
    EXPECT_EQ(3, filter->ReferenceCount());
    EXPECT_EQ(PinOf(1), NextOne(clone.Get()));

    // After a changed list the clone starts over, still without the pins already handed out.
    filter->SetPinListVersion(2);
    EXPECT_EQ(PinOf(2), NextOne(clone.Get()));
    EXPECT_EQ(nullptr, NextOne(clone.Get(), S_FALSE));
    // The source walks on by itself.
    EXPECT_EQ(PinOf(1), NextOne(pins.Get()));
}

TEST_F(PinEnumeratorTest, SkipMovesOnlyWithinTheRemainingPins)
{
    EXPECT_EQ(S_FALSE, pins->Skip(4));
    EXPECT_EQ(S_OK, pins->Skip(1));
    EXPECT_EQ(S_FALSE, pins->Skip(3)); // does not move
    EXPECT_EQ(PinOf(1), NextOne(pins.Get()));
    EXPECT_EQ(S_OK, pins->Skip(1)); // exactly what remains
    EXPECT_EQ(nullptr, NextOne(pins.Get(), S_FALSE));
    EXPECT_EQ(S_OK, pins->Skip(0));
    EXPECT_EQ(S_FALSE, pins->Skip(0xFFFFFFFFu));
}

TEST_F(PinEnumeratorTest, ChangedListPutsSkipAndCloneOutOfStepUntilNextOrReset)
{
    EXPECT_EQ(PinOf(0), NextOne(pins.Get()));
    filter->SetPinListVersion(5);
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Skip(1));
    IEnumPins* clone = pins.Get();
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Clone(&clone));
    EXPECT_EQ(nullptr, clone);
    // Next takes the new version and goes on with the pins not yet handed out.
    EXPECT_EQ(PinOf(1), NextOne(pins.Get()));
    EXPECT_EQ(S_OK, pins->Skip(1));
    EXPECT_EQ(nullptr, NextOne(pins.Get(), S_FALSE));

    filter->SetPinListVersion(6);
    EXPECT_EQ(S_OK, pins->Reset());
    EXPECT_EQ(S_OK, pins->Skip(1));
    EXPECT_EQ(PinOf(1), NextOne(pins.Get()));
}

// A filter whose count promises a pin it does not have: the walk fails, and the pins already
// placed in the caller's array are taken back, since a failed call hands out nothing.
TEST_F(PinEnumeratorTest, MissingPinFailsTheWalkWithoutHandingOutReferences)
{
    filter->SetReportedPinCount(4);
    ASSERT_EQ(S_OK, pins->Reset());
    IPin* got[4] = {};
    ULONG fetched = 9;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pins->Next(4, got, &fetched));
    EXPECT_EQ(0u, fetched);
    for (IPin* pin : got) {
        EXPECT_EQ(nullptr, pin);
    }
    EXPECT_EQ(2, filter->ReferenceCount());
    // The pins given back were not counted as handed out.
    filter->SetReportedPinCount(-1);
    filter->SetPinListVersion(2);
    EXPECT_EQ(PinOf(0), NextOne(pins.Get()));
}

TEST_F(PinEnumeratorTest, ReferenceCountingAndInterfaces)
{
    EXPECT_EQ(2u, pins->AddRef());
    EXPECT_EQ(1u, pins->Release());
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(S_OK, pins->QueryInterface(IID_IUnknown, OutPointer(unknown)));
    EXPECT_EQ(static_cast<IUnknown*>(pins.Get()), unknown.Get());
    ComPtr<IEnumPins> same;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumPins, OutPointer(same)));
    EXPECT_EQ(pins.Get(), same.Get());
    void* other = pins.Get();
    EXPECT_EQ(E_NOINTERFACE, pins->QueryInterface(IID_IEnumMediaTypes, &other));
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(E_POINTER, pins->QueryInterface(IID_IEnumPins, nullptr));
    unknown.Reset();
    same.Reset();

    // The last release gives back the reference on the filter; enumerators are not module
    // objects of their own.
    EXPECT_EQ(4, LiveObjectsSinceStart());
    EXPECT_EQ(0u, pins.Detach()->Release());
    EXPECT_EQ(1, filter->ReferenceCount());
}

TEST(PointerList, KeepsPlainPointersInOrder)
{
    int items[100] = {};
    PointerList list;
    EXPECT_FALSE(list.Locate(&items[0]));
    for (int& item : items) {
        ASSERT_TRUE(list.Append(&item));
    }
    ASSERT_TRUE(list.Append(&items[3])); // the same pointer twice is allowed
    EXPECT_EQ(101u, list.Count());
    EXPECT_TRUE(list.Locate(&items[99]));
    EXPECT_FALSE(list.Locate(&list));

    PointerList copy;
    ASSERT_TRUE(copy.Append(&list));
    ASSERT_TRUE(copy.AppendAll(list));
    EXPECT_EQ(102u, copy.Count());
    EXPECT_TRUE(copy.Locate(&items[50]));
    ASSERT_TRUE(copy.AppendAll(copy)); // its own entries, once
    EXPECT_EQ(204u, copy.Count());

    copy.Truncate(1);
    EXPECT_EQ(1u, copy.Count());
    EXPECT_FALSE(copy.Locate(&items[0]));
    copy.Truncate(5);
    EXPECT_EQ(1u, copy.Count());
    list.Clear();
    EXPECT_EQ(0u, list.Count());
    EXPECT_FALSE(list.Locate(&items[0]));
    ASSERT_TRUE(list.Append(&items[0]));
    EXPECT_TRUE(list.Locate(&items[0]));
}

} // namespace
