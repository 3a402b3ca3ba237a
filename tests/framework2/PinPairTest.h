#ifndef TARNEX_TESTS_FRAMEWORK2_PINPAIRTEST_H
#define TARNEX_TESTS_FRAMEWORK2_PINPAIRTEST_H

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "CaseDescription.h"
#include "MediaTypeRecord.h"
#include "ObjectLeakCheck.h"
#include "PcmType.h"
#include "TestAllocator.h"
#include "TestStreamFilter.h"

// Distinct audio subtypes, so that each test type can be told apart by its subtype.
inline GUID TestSubtype(unsigned char number)
{
    return {0x7e570000u + number, 0x1a2b, 0x4c3d, {0x8e, 0x9f, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
}

// An audio type with the given subtype and format type; a PCM wave format block when the
// format type is FORMAT_WaveFormatEx.
inline void MakeAudioType(MediaTypeRecord* type, const GUID& subtype,
                          const GUID& formatType = FORMAT_WaveFormatEx)
{
    WAVEFORMATEX format = PcmFormat(2, 44100);
    AM_MEDIA_TYPE source;
    ClearType(&source);
    source.majortype = MEDIATYPE_Audio;
    source.subtype = subtype;
    source.formattype = formatType;
    if (IsEqualGUID(formatType, FORMAT_WaveFormatEx)) {
        source.cbFormat = sizeof(format);
        source.pbFormat = reinterpret_cast<BYTE*>(&format);
    }
    ASSERT_EQ(S_OK, type->AssignType(source));
}

// The reference count of a COM object, read by adding and dropping one.
inline ULONG ReferencesOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// An upstream filter with one output pin and a downstream filter with one input pin, both
// streaming test pins on the framework's cores, and two test allocators that outlive them.
// Every test ends with both ends disconnected, no object of the module left and no reference
// on the allocators.
class PinPairTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        ObjectLeakCheck::SetUp();
        ASSERT_TRUE(allocator.Usable());
        ASSERT_TRUE(otherAllocator.Usable());
        upstream = new TestStreamFilter;
        downstream = new TestStreamFilter;
        out = upstream->AddOutputPin(L"Out");
        in = downstream->AddInputPin(L"In");
        MakeAudioType(&typeA, TestSubtype(0xA));
        MakeAudioType(&typeB, TestSubtype(0xB));
        MakeAudioType(&typeC, TestSubtype(0xC));
        MakeAudioType(&typeD, TestSubtype(0xD));
    }
    void TearDown() override
    {
        allocator.decommitResult = S_OK;
        otherAllocator.decommitResult = S_OK;
        upstream->Stop();
        downstream->Stop();
        EXPECT_TRUE(SUCCEEDED(out->Disconnect()));
        EXPECT_TRUE(SUCCEEDED(in->Disconnect()));
        EXPECT_EQ(1u, ReferencesOf(upstream->BaseFilter())) << "a reference on the upstream filter";
        EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter())) << "a reference on the downstream";
        upstream.Reset();
        downstream.Reset();
        EXPECT_EQ(0, allocator.References()) << "a reference on the test allocator";
        EXPECT_EQ(0, otherAllocator.References()) << "a reference on the other test allocator";
        ObjectLeakCheck::TearDown();
    }

    // Connects out to in with the type, the way the graph's ConnectDirect would.
    HRESULT ConnectPair(const AM_MEDIA_TYPE* type)
    {
        return out->Connect(in->PinInterface(), type);
    }

    TestAllocator allocator;
    TestAllocator otherAllocator;
    Microsoft::WRL::ComPtr<TestStreamFilter> upstream;
    Microsoft::WRL::ComPtr<TestStreamFilter> downstream;
    TestOutputPin* out = nullptr;
    TestInputPin* in = nullptr;
    MediaTypeRecord typeA;
    MediaTypeRecord typeB;
    MediaTypeRecord typeC;
    MediaTypeRecord typeD;
};

#endif
