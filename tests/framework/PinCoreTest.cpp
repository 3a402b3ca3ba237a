/*
 * Checks PinCore through the pins of TestFilter: identity, connection state, media types, names,
 * default answers and above all who holds which reference. A pin has no count of its own; its
 * AddRef and Release reach the owning filter, so the tests read the filter's count to see what a
 * pin call handed out. The fixture makes two filters, one under test and one that lends its pins
 * as peers, and starts both at one reference. Where a call hands out a counted interface or
 * allocated memory, the test gives it back before it ends. AllocationFailer picks out allocations
 * by size, which is why some formats and names have unusual lengths.
 */
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <string>

#include "AllocationFailer.h"
#include "ComOut.h"
#include "CountingUnknown.h"
#include "ObjectLeakCheck.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

// An audio type whose 77-byte format block is a size nothing else allocates in these tests.
void FillOddType(MediaTypeRecord& record, IUnknown* attached)
{
    BYTE block[77];
    for (size_t i = 0; i < sizeof(block); ++i) {
        block[i] = static_cast<BYTE>(i);
    }
    AM_MEDIA_TYPE source;
    ClearType(&source);
    source.majortype = MEDIATYPE_Audio;
    source.subtype = MEDIASUBTYPE_PCM;
    source.formattype = FORMAT_WaveFormatEx;
    source.pUnk = attached;
    source.cbFormat = sizeof(block);
    // The block is on the stack and is gone when this helper returns; the record keeps its own
    // copy.
    source.pbFormat = block;
    ASSERT_EQ(S_OK, record.AssignType(source));
}

class PinCoreTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        // The base runs first so that the filters are created after the point from which live
        // objects are counted.
        ObjectLeakCheck::SetUp();
        filter = new TestFilter;
        peerFilter = new TestFilter;
    }
    void TearDown() override
    {
        // The filters go before the base's TearDown, so that their objects no longer exist when it
        // runs. Reset on a pointer that a test has already emptied does nothing.
        filter.Reset();
        peerFilter.Reset();
        ObjectLeakCheck::TearDown();
    }

    // The returned pointer carries no reference and is valid only while filter is set. Pins 0 and
    // 1 are inputs, pin 2 is the output.
    TestPin* Input() const { return filter->Pin(0); }
    TestPin* Output() const { return filter->Pin(2); }

    ComPtr<TestFilter> filter;
    ComPtr<TestFilter> peerFilter;
};

TEST_F(PinCoreTest, NewPinIsUnconnectedWithStartingValues)
{
    TestPin* const pin = Input();
    EXPECT_FALSE(pin->IsConnected());
    EXPECT_EQ(nullptr, pin->Peer());
    EXPECT_EQ(1, pin->TypeListVersion());
    EXPECT_EQ(0, pin->SegmentStart());
    // An unset stop time is the largest signed 64-bit value, so a new segment is open-ended.
    EXPECT_EQ(0x7FFFFFFFFFFFFFFF, pin->SegmentStop());
    EXPECT_EQ(1.0, pin->SegmentRate());
    EXPECT_FALSE(pin->StreamError());
    EXPECT_EQ(nullptr, pin->QualitySink());
    EXPECT_EQ(filter.Get(), pin->Filter());
    EXPECT_EQ(&filter->Lock(), pin->Lock());
    EXPECT_STREQ(L"Input 0", pin->PinName());
    EXPECT_EQ(PINDIR_INPUT, pin->Direction());
    EXPECT_EQ(PINDIR_OUTPUT, Output()->Direction());

    // The out variables start with wrong values, the pin itself and the opposite direction, so the
    // checks show that the calls really wrote them.
    IPin* connected = pin->PinInterface();
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&connected));
    EXPECT_EQ(nullptr, connected);
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    EXPECT_EQ(S_OK, pin->QueryDirection(&direction));
    EXPECT_EQ(PINDIR_INPUT, direction);
}

TEST_F(PinCoreTest, NullOutParametersAreRefused)
{
    TestPin* const pin = Input();
    EXPECT_EQ(E_POINTER, pin->ConnectedTo(nullptr));
    EXPECT_EQ(E_POINTER, pin->ConnectionMediaType(nullptr));
    EXPECT_EQ(E_POINTER, pin->QueryPinInfo(nullptr));
    EXPECT_EQ(E_POINTER, pin->QueryDirection(nullptr));
    EXPECT_EQ(E_POINTER, pin->QueryId(nullptr));
    EXPECT_EQ(E_POINTER, pin->EnumMediaTypes(nullptr));
    EXPECT_EQ(E_POINTER, pin->QueryAccept(nullptr));
    // QueryAccept turned null away before asking the pin's own type check, and none of the refused
    // calls left a reference on the filter.
    EXPECT_EQ(0, pin->acceptCalls.load());
    EXPECT_EQ(1, filter->ReferenceCount());
}

TEST_F(PinCoreTest, PinReferencesAreTheFiltersReferences)
{
    IPin* const pin = Input()->PinInterface();
    pin->AddRef();
    EXPECT_EQ(2, filter->ReferenceCount());
    // A query on the pin also counts on the filter: the AddRef made 2, this makes 3, and the two
    // releases return to the 1 held by the fixture.
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(S_OK, pin->QueryInterface(IID_IQualityControl, OutPointer(quality)));
    EXPECT_EQ(3, filter->ReferenceCount());
    quality.Reset();
    pin->Release();
    EXPECT_EQ(1, filter->ReferenceCount());
    EXPECT_EQ(0, Input()->ReferenceCount()); // the pin counts nothing of its own
}

// A pin shares the filter's lifetime but not its identity. IUnknown leads to the pin's own inner
// unknown, and IBaseFilter cannot be reached from a pin.
TEST_F(PinCoreTest, UnknownThroughThePinIsThePinsOwnInnerUnknown)
{
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(S_OK,
              Input()->PinInterface()->QueryInterface(IID_IQualityControl, OutPointer(quality)));
    EXPECT_EQ(static_cast<IQualityControl*>(Input()), quality.Get());
    IUnknown* const starts[] = {Input()->PinInterface(), quality.Get()};
    for (IUnknown* start : starts) {
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(S_OK, start->QueryInterface(IID_IUnknown, OutPointer(unknown)));
        EXPECT_EQ(Input()->InnerUnknownInterface(), unknown.Get());
        EXPECT_NE(filter->InnerUnknownInterface(), unknown.Get());
    }
    ComPtr<IPin> pin;
    ASSERT_EQ(S_OK, quality->QueryInterface(IID_IPin, OutPointer(pin)));
    EXPECT_EQ(Input()->PinInterface(), pin.Get());
    void* none = quality.Get();
    EXPECT_EQ(E_NOINTERFACE, pin->QueryInterface(IID_IBaseFilter, &none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(PinCoreTest, UnconnectedPinReportsAClearedType)
{
    AM_MEDIA_TYPE type;
    // The pattern shows that the failing call still fills in every field, so a caller can release
    // the structure without checking the result first.
    std::memset(&type, 0x5A, sizeof(type));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, Input()->ConnectionMediaType(&type));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.majortype));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.formattype));
    EXPECT_EQ(TRUE, type.bFixedSizeSamples);
    EXPECT_EQ(FALSE, type.bTemporalCompression);
    EXPECT_EQ(1u, type.lSampleSize);
    EXPECT_EQ(nullptr, type.pUnk);
    EXPECT_EQ(0u, type.cbFormat);
    EXPECT_EQ(nullptr, type.pbFormat);
}

TEST_F(PinCoreTest, ConnectedPinReportsPeerAndACopyOfItsType)
{
    CountingUnknown attached;
    MediaTypeRecord agreed;
    FillOddType(agreed, &attached);
    ASSERT_EQ(S_OK, Input()->ApplyType(&agreed));
    EXPECT_TRUE(Input()->ConnectionType().EqualsType(agreed));
    // One reference belongs to agreed and one to the pin's own copy of the type. The copy handed
    // out further down makes three until it is released.
    EXPECT_EQ(2, attached.References());
    IPin* const other = peerFilter->Pin(2)->PinInterface();
    Input()->AttachPeer(other);
    EXPECT_TRUE(Input()->IsConnected());
    EXPECT_EQ(2, peerFilter->ReferenceCount()); // the peer is counted

    IPin* connected = nullptr;
    EXPECT_EQ(S_OK, Input()->ConnectedTo(&connected));
    EXPECT_EQ(other, connected);
    EXPECT_EQ(3, peerFilter->ReferenceCount());
    // ConnectedTo hands out a counted pointer, so the caller has to release it; here that takes
    // the peer's filter from 3 back to 2.
    connected->Release();

    AM_MEDIA_TYPE copy;
    ASSERT_EQ(S_OK, Input()->ConnectionMediaType(&copy));
    EXPECT_TRUE(agreed.EqualsType(copy));
    EXPECT_NE(Input()->ConnectionType().pbFormat, copy.pbFormat);
    EXPECT_EQ(3, attached.References());
    ReleaseTypeContents(&copy);
    EXPECT_EQ(2, attached.References());
    // The filter's destruction releases the connection type and gives the peer back.
    filter.Reset();
    // Only agreed still holds the attached object, and only the fixture still holds the peer
    // filter.
    EXPECT_EQ(1, attached.References());
    EXPECT_EQ(1, peerFilter->ReferenceCount());
}

TEST_F(PinCoreTest, FailedFormatCopyIsReportedAndHandsOutNothing)
{
    AllocationFailer failer;
    ASSERT_TRUE(failer.Registered());
    CountingUnknown attached;
    MediaTypeRecord agreed;
    FillOddType(agreed, &attached);
    ASSERT_EQ(S_OK, Input()->ApplyType(&agreed));
    // The pin needs a peer here: an unconnected one answers VFW_E_NOT_CONNECTED and would not get
    // as far as copying the format block.
    Input()->AttachPeer(peerFilter->Pin(2)->PinInterface());

    // Armed after the type is filled and applied, since both steps allocate 77 bytes themselves.
    failer.FailAllocationsOfSize(77);
    AM_MEDIA_TYPE copy;
    EXPECT_EQ(E_OUTOFMEMORY, Input()->ConnectionMediaType(&copy));
    EXPECT_EQ(1, failer.FailedCount());
    // A bare CopyType keeps its reference when the block cannot be allocated. ConnectionMediaType
    // gives it back, so after a failure the caller has nothing to release.
    EXPECT_EQ(nullptr, copy.pUnk);
    EXPECT_EQ(0u, copy.cbFormat);
    EXPECT_EQ(nullptr, copy.pbFormat);
    EXPECT_EQ(2, attached.References()); // no reference went out with the failure

    MediaTypeRecord other;
    FillOddType(other, nullptr);
    failer.FailAllocationsOfSize(77);
    EXPECT_EQ(E_OUTOFMEMORY, Input()->ApplyType(&other));
    // The failed ApplyType does not keep the earlier type: the pin's reference to the attached
    // object is gone and only agreed's remains.
    EXPECT_EQ(1, attached.References());
}

TEST_F(PinCoreTest, PinInfoAndIdOfALongName)
{
    const std::wstring name(200, L'p');
    ComPtr<TestFilter> named(new TestFilter(nullptr, {{name.c_str(), PINDIR_OUTPUT}}));
    PIN_INFO info;
    ASSERT_EQ(S_OK, named->Pin(0)->QueryPinInfo(&info));
    // The name field of PIN_INFO holds 128 characters with the terminator, so 200 are cut to 127.
    // QueryId has no such limit and returns the whole name.
    EXPECT_EQ(std::wstring(127, L'p'), info.achName);
    EXPECT_EQ(PINDIR_OUTPUT, info.dir);
    EXPECT_EQ(named->BaseFilter(), info.pFilter);
    EXPECT_EQ(2, named->ReferenceCount());
    // QueryPinInfo counts the filter it returns. Without this release the filter would outlive its
    // ComPtr.
    info.pFilter->Release();

    LPWSTR id = nullptr;
    ASSERT_EQ(S_OK, named->Pin(0)->QueryId(&id));
    EXPECT_EQ(name, id);
    // The identifier is task memory that belongs to the caller.
    CoTaskMemFree(id);
}

TEST_F(PinCoreTest, PinInfoOfTheFirstInput)
{
    PIN_INFO info;
    ASSERT_EQ(S_OK, Input()->QueryPinInfo(&info));
    EXPECT_STREQ(L"Input 0", info.achName);
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    EXPECT_EQ(filter->BaseFilter(), info.pFilter);
    info.pFilter->Release();
}

// A nameless pin has no identifier: QueryId fails with E_FAIL and hands out nothing.
TEST_F(PinCoreTest, NamelessPinHasNoIdAndAnEmptyName)
{
    ComPtr<TestFilter> nameless(new TestFilter(nullptr, {{nullptr, PINDIR_INPUT}}));
    // The variable's own address serves as a non-null start value, so null afterwards must come
    // from QueryId.
    LPWSTR id = reinterpret_cast<LPWSTR>(&id);
    EXPECT_EQ(E_FAIL, nameless->Pin(0)->QueryId(&id));
    EXPECT_EQ(nullptr, id);
    PIN_INFO info;
    ASSERT_EQ(S_OK, nameless->Pin(0)->QueryPinInfo(&info));
    EXPECT_STREQ(L"", info.achName);
    info.pFilter->Release();
}

TEST_F(PinCoreTest, IdWithoutMemoryIsNull)
{
    AllocationFailer failer;
    ASSERT_TRUE(failer.Registered());
    // 45 characters: a copy of 92 bytes, a size nothing else asks for here.
    const std::wstring name(45, L'i');
    ComPtr<TestFilter> named(new TestFilter(nullptr, {{name.c_str(), PINDIR_INPUT}}));
    // The size includes the terminator: (45 + 1) * 2 = 92. Arming after construction leaves the
    // filter's own allocations alone.
    failer.FailAllocationsOfSize((name.size() + 1) * sizeof(wchar_t));
    LPWSTR id = reinterpret_cast<LPWSTR>(&id);
    EXPECT_EQ(E_OUTOFMEMORY, named->Pin(0)->QueryId(&id));
    EXPECT_EQ(1, failer.FailedCount());
    EXPECT_EQ(nullptr, id);
}

// Success codes pass through unchanged, even an unusual one such as VFW_S_NO_MORE_ITEMS. Any
// failure code in the table becomes S_FALSE, so a refused type reads as a plain no and not as an
// error.
TEST_F(PinCoreTest, QueryAcceptTurnsRefusalIntoFalse)
{
    MediaTypeRecord type;
    struct Case {
        HRESULT accepts;
        HRESULT answer;
    };
    const Case cases[] = {{S_OK, S_OK},
                          {S_FALSE, S_FALSE},
                          {VFW_S_NO_MORE_ITEMS, VFW_S_NO_MORE_ITEMS},
                          {E_FAIL, S_FALSE},
                          {VFW_E_TYPE_NOT_ACCEPTED, S_FALSE},
                          {E_INVALIDARG, S_FALSE}};
    for (const Case& c : cases) {
        Input()->acceptResult = c.accepts;
        EXPECT_EQ(c.answer, Input()->QueryAccept(&type)) << std::hex << c.accepts;
    }
    EXPECT_EQ(6, Input()->acceptCalls.load());
    EXPECT_FALSE(Input()->IsConnected());
}

TEST_F(PinCoreTest, VerifyPeerRefusesOnlyTheSameDirection)
{
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, Input()->VerifyPeer(peerFilter->Pin(1)->PinInterface()));
    EXPECT_EQ(S_OK, Input()->VerifyPeer(peerFilter->Pin(2)->PinInterface()));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, Output()->VerifyPeer(peerFilter->Pin(2)->PinInterface()));
    EXPECT_EQ(S_OK, Output()->VerifyPeer(peerFilter->Pin(0)->PinInterface()));
    // Asking a peer for its direction leaves no reference behind on its filter.
    EXPECT_EQ(1, peerFilter->ReferenceCount());
}

TEST_F(PinCoreTest, DefaultsOfTheVirtualOperations)
{
    PinCore* const pin = Input();
    MediaTypeRecord proposed;
    // The base's ProposeType offers nothing; the test pin's override offers its list.
    EXPECT_EQ(E_UNEXPECTED, pin->PinCore::ProposeType(0, &proposed));
    EXPECT_EQ(S_OK, pin->PinCore::OnActivate());
    EXPECT_EQ(S_OK, pin->PinCore::OnRun(5));
    EXPECT_EQ(S_OK, pin->PinCore::FinishConnection(nullptr));
    EXPECT_EQ(1, pin->PinCore::TypeListVersion());
}

TEST_F(PinCoreTest, StreamOperationsOfTheCore)
{
    TestPin* const pin = Input();
    EXPECT_EQ(S_OK, pin->NewSegment(100, 900, 0.5));
    EXPECT_EQ(100, pin->SegmentStart());
    EXPECT_EQ(900, pin->SegmentStop());
    EXPECT_EQ(0.5, pin->SegmentRate());
    EXPECT_EQ(S_OK, pin->EndOfStream());
    IPin* pins[1] = {nullptr};
    ULONG count = 1;
    EXPECT_EQ(E_NOTIMPL, pin->QueryInternalConnections(pins, &count));
    // The unsupported call leaves both arguments as they were; the caller must go by the result
    // and not by the count of 1.
    EXPECT_EQ(nullptr, pins[0]);
    EXPECT_EQ(1u, count);
    Quality quality = {};
    EXPECT_EQ(E_NOTIMPL, pin->Notify(filter->BaseFilter(), quality));

    // The sink is held without a reference.
    IQualityControl* const sink = static_cast<IQualityControl*>(peerFilter->Pin(2));
    EXPECT_EQ(S_OK, pin->SetSink(sink));
    EXPECT_EQ(sink, pin->QualitySink());
    EXPECT_EQ(1, peerFilter->ReferenceCount());
    // Null withdraws the sink. Because the pin adds no reference, whoever set a sink must withdraw
    // it before the sink goes away.
    EXPECT_EQ(S_OK, pin->SetSink(nullptr));
    EXPECT_EQ(nullptr, pin->QualitySink());
}

TEST_F(PinCoreTest, EnumeratorOfTheTypesHoldsTheFilter)
{
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, Input()->EnumMediaTypes(&types));
    ASSERT_NE(nullptr, types);
    EXPECT_EQ(2, filter->ReferenceCount());
    // The enumerator has a count of its own, which ends here at 0, and with that it returns the
    // one reference it held on the filter.
    EXPECT_EQ(0u, types->Release());
    EXPECT_EQ(1, filter->ReferenceCount());
}

// A pin whose peer dropped only its own end still counts that peer; destroying the pin's filter
// gives it back instead of keeping the peer's filter alive.
TEST_F(PinCoreTest, DestroyedPinGivesItsPeerBack)
{
    Input()->AttachPeer(peerFilter->Pin(2)->PinInterface());
    // A plain pointer, because the fixture's reference is about to go. It is usable only until
    // filter is reset.
    TestFilter* const peer = peerFilter.Get();
    peerFilter.Reset(); // the test's reference; the connection still holds the peer's filter
    EXPECT_EQ(1, peer->ReferenceCount());
    // Two filters with three pins each make eight. Resetting filter destroys its pins, the input
    // pin releases its peer, and that last reference takes the peer filter and its pins along.
    EXPECT_EQ(8, LiveObjectsSinceStart());
    filter.Reset();
    EXPECT_EQ(0, LiveObjectsSinceStart());
}

} // namespace
