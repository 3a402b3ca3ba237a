#include <windows.h>
#include <mmreg.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AllocationFailer.h"
#include "GuardedBlock.h"
#include "MixerTestSupport.h"
#include "TestMediaSample.h"

using Microsoft::WRL::ComPtr;

namespace {

// What a proposed type is made of; by default 16-bit stereo PCM at 44.1 kHz with the whole
// WAVEFORMATEX as its block.
struct Proposal {
    WAVEFORMATEX format = PcmFormat(2, 44100);
    ULONG blockSize = sizeof(WAVEFORMATEX);
    bool withBlock = true;
    GUID majortype = MEDIATYPE_Audio;
    GUID subtype = MEDIASUBTYPE_PCM;
    GUID formattype = FORMAT_WaveFormatEx;
};

// The proposal as a media type whose block (the format, then zeros) ends at unreadable memory.
class ProposedType {
public:
    explicit ProposedType(const Proposal& proposal)
    {
        std::vector<BYTE> bytes(proposal.blockSize);
        std::memcpy(bytes.data(), &proposal.format,
                    std::min<size_t>(bytes.size(), sizeof(proposal.format)));
        block = std::make_unique<GuardedBlock>(bytes.data(), bytes.size());
        ClearType(&type);
        type.majortype = proposal.majortype;
        type.subtype = proposal.subtype;
        type.formattype = proposal.formattype;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = proposal.format.nBlockAlign;
        type.cbFormat = proposal.withBlock ? proposal.blockSize : 0;
        type.pbFormat = proposal.withBlock ? block->Data() : nullptr;
    }

    AM_MEDIA_TYPE type;

private:
    std::unique_ptr<GuardedBlock> block;
};

struct TypeCase {
    const char* name;
    HRESULT expected;
    void (*shape)(Proposal& proposal);
};

const TypeCase typeCases[] = {
    {"16-bit stereo at 44.1 kHz", S_OK, [](Proposal&) {}},
    {"16-bit mono at 8 kHz, subtype not given", S_OK,
     [](Proposal& p) {
         p.format = PcmFormat(1, 8000);
         p.subtype = GUID_NULL;
     }},
    {"16-bit six channels at 96 kHz", S_OK, [](Proposal& p) { p.format = PcmFormat(6, 96000); }},
    {"block of 16 bytes, without cbSize", S_OK, [](Proposal& p) { p.blockSize = 16; }},
    {"byte rate 134,217,727", S_OK, [](Proposal& p) { p.format.nAvgBytesPerSec = 134217727; }},
    {"8 bits", E_INVALIDARG, [](Proposal& p) { p.format.wBitsPerSample = 8; }},
    {"tag 3 (floating point)", E_INVALIDARG, [](Proposal& p) { p.format.wFormatTag = 3; }},
    {"extensible tag", E_INVALIDARG, [](Proposal& p) { p.format.wFormatTag = 0xFFFE; }},
    {"not audio", E_INVALIDARG, [](Proposal& p) { p.majortype = MEDIATYPE_Video; }},
    {"other format type", E_INVALIDARG, [](Proposal& p) { p.formattype = FORMAT_VideoInfo; }},
    {"no format block", E_INVALIDARG, [](Proposal& p) { p.withBlock = false; }},
    {"block of 14 bytes", E_INVALIDARG, [](Proposal& p) { p.blockSize = 14; }},
    {"block of 0 bytes behind a pointer", E_INVALIDARG, [](Proposal& p) { p.blockSize = 0; }},
    {"byte rate 0", E_INVALIDARG, [](Proposal& p) { p.format.nAvgBytesPerSec = 0; }},
    {"byte rate 134,217,728", E_INVALIDARG,
     [](Proposal& p) { p.format.nAvgBytesPerSec = 134217728; }},
    {"byte rate 0xFFFFFFFF", E_INVALIDARG,
     [](Proposal& p) { p.format.nAvgBytesPerSec = 0xFFFFFFFF; }},
    {"no channels", E_INVALIDARG, [](Proposal& p) { p.format.nChannels = 0; }},
    {"block align 0", E_INVALIDARG, [](Proposal& p) { p.format.nBlockAlign = 0; }},
};

using MixerInputPinTest = MixerTest;

// With the other input unconnected, a type is judged on its own; an accepted one becomes the
// shared type, a refused one changes nothing. No block is read past its end.
TEST_F(MixerInputPinTest, TypeRuleAcceptsOnly16BitPcmWithUsableFields)
{
    for (int k = 0; k < 2; ++k) {
        for (const TypeCase& each : typeCases) {
            const std::string where = std::string(each.name) + " on input " + std::to_string(k);
            const ComPtr<MixerFilter> mixer = NewMixer();
            ASSERT_TRUE(mixer) << where;
            MediaTypeRecord baseline;
            MakeType(1, 22050, &baseline);
            ASSERT_EQ(S_OK, mixer->InputPin(1 - k)->AcceptsType(&baseline)) << where;

            Proposal proposal;
            each.shape(proposal);
            const ProposedType proposed(proposal);

            EXPECT_EQ(each.expected, mixer->InputPin(k)->AcceptsType(&proposed.type)) << where;
            const MediaTypeRecord& shared = mixer->SharedType();
            EXPECT_TRUE(shared.EqualsType(each.expected == S_OK ? proposed.type : baseline))
                << where;
            // QueryAccept reports a refusal as S_FALSE.
            EXPECT_EQ(each.expected == S_OK ? S_OK : S_FALSE,
                      mixer->InputPin(k)->QueryAccept(&proposed.type))
                << where;
        }
    }
}

TEST_F(MixerInputPinTest, NullTypeIsRefused)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    EXPECT_EQ(E_POINTER, mixer->InputPin(0)->AcceptsType(nullptr));
    EXPECT_EQ(E_POINTER, mixer->InputPin(1)->QueryAccept(nullptr));
}

// Once one input is connected, the other takes exactly the shared type, whatever else it is.
TEST_F(MixerInputPinTest, SecondInputMustMatchTheFirstExactly)
{
    DirectRig rig(PcmFormat(2, 44100));
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    MediaTypeRecord first;
    MakeType(2, 44100, &first);
    ASSERT_TRUE(rig.mixer->SharedType().EqualsType(first));

    MediaTypeRecord faster;
    MakeType(2, 48000, &faster);
    MediaTypeRecord mono;
    MakeType(1, 44100, &mono);
    MediaTypeRecord longerBlock;
    ASSERT_EQ(S_OK, longerBlock.AssignType(first));
    // The same format with two bytes of extra data: the whole block is compared.
    {
        std::vector<BYTE> bytes(sizeof(WAVEFORMATEX) + 2, 0);
        WAVEFORMATEX format = PcmFormat(2, 44100);
        format.cbSize = 2;
        std::memcpy(bytes.data(), &format, sizeof(format));
        AM_MEDIA_TYPE plain = first;
        plain.cbFormat = static_cast<ULONG>(bytes.size());
        plain.pbFormat = bytes.data();
        ASSERT_EQ(S_OK, longerBlock.AssignType(plain));
    }
    MediaTypeRecord otherSubtype;
    ASSERT_EQ(S_OK, otherSubtype.AssignType(first));
    otherSubtype.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    for (const AM_MEDIA_TYPE* refused :
         {static_cast<const AM_MEDIA_TYPE*>(&faster), static_cast<const AM_MEDIA_TYPE*>(&mono),
          static_cast<const AM_MEDIA_TYPE*>(&longerBlock),
          static_cast<const AM_MEDIA_TYPE*>(&otherSubtype)}) {
        EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, rig.mixer->InputPin(1)->AcceptsType(refused));
        EXPECT_EQ(S_FALSE, rig.mixer->InputPin(1)->QueryAccept(refused));
        EXPECT_TRUE(rig.mixer->SharedType().EqualsType(first));
    }
    EXPECT_EQ(S_OK, rig.mixer->InputPin(1)->AcceptsType(&first));

    // A source of another rate cannot connect; one of the same format can.
    rig.sources[1]->SetFormat(PcmFormat(2, 48000));
    EXPECT_TRUE(FAILED(rig.ConnectInput(1)));
    EXPECT_FALSE(rig.mixer->InputPin(1)->IsConnected());
    rig.sources[1]->SetFormat(PcmFormat(2, 44100));
    EXPECT_EQ(S_OK, rig.ConnectInput(1));
    EXPECT_TRUE(rig.mixer->SharedType().EqualsType(first));
}

// A connected input keeps its type and the shared one: QueryAccept on it answers for exactly its
// connection's type. Once disconnected, with the other input unconnected too, it judges a type
// on its own again and an accepted one becomes the shared type.
TEST_F(MixerInputPinTest, ConnectedInputKeepsItsTypeAndTheSharedOne)
{
    DirectRig rig(PcmFormat(2, 44100));
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    MediaTypeRecord first;
    MakeType(2, 44100, &first);
    MediaTypeRecord replacement;
    MakeType(1, 48000, &replacement);
    EXPECT_EQ(S_FALSE, rig.mixer->InputPin(0)->QueryAccept(&replacement));
    EXPECT_EQ(S_OK, rig.mixer->InputPin(0)->QueryAccept(&first));
    EXPECT_TRUE(rig.mixer->SharedType().EqualsType(first));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, rig.mixer->InputPin(1)->AcceptsType(&replacement));
    EXPECT_EQ(S_OK, rig.mixer->InputPin(1)->AcceptsType(&first));

    // A block size without a block is refused by either input, and nothing reads through it.
    AM_MEDIA_TYPE blockless = first;
    blockless.pbFormat = nullptr;
    EXPECT_EQ(S_FALSE, rig.mixer->InputPin(0)->QueryAccept(&blockless));
    EXPECT_EQ(S_FALSE, rig.mixer->InputPin(1)->QueryAccept(&blockless));

    rig.DisconnectInput(0);
    EXPECT_TRUE(rig.mixer->SharedType().EqualsType(first));
    EXPECT_EQ(S_OK, rig.mixer->InputPin(0)->QueryAccept(&replacement));
    EXPECT_TRUE(rig.mixer->SharedType().EqualsType(replacement));
}

// D12: a type that cannot be stored is refused for lack of memory, and the shared type stays.
TEST_F(MixerInputPinTest, TypeThatCannotBeStoredIsRefusedWithOutOfMemory)
{
    AllocationFailer failer;
    if (!failer.Registered()) {
        GTEST_SKIP() << "the malloc spy could not be registered";
    }
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    MediaTypeRecord baseline;
    MakeType(2, 44100, &baseline);
    ASSERT_EQ(S_OK, mixer->InputPin(0)->AcceptsType(&baseline));

    // A block of an unusual size (40 bytes: 22 of extra data), so only its copy fails.
    Proposal proposal;
    proposal.format = PcmFormat(2, 32000);
    proposal.format.cbSize = 22;
    proposal.blockSize = sizeof(WAVEFORMATEX) + 22;
    const ProposedType proposed(proposal);
    failer.FailAllocationsOfSize(sizeof(WAVEFORMATEX) + 22);
    EXPECT_EQ(E_OUTOFMEMORY, mixer->InputPin(1)->AcceptsType(&proposed.type));
    EXPECT_EQ(1, failer.FailedCount());
    EXPECT_TRUE(mixer->SharedType().EqualsType(baseline));
    ASSERT_NE(nullptr, mixer->SharedType().pbFormat);

    failer.FailAllocationsOfSize(sizeof(WAVEFORMATEX) + 22);
    EXPECT_EQ(S_FALSE, mixer->InputPin(1)->QueryAccept(&proposed.type));
    EXPECT_TRUE(mixer->SharedType().EqualsType(baseline));

    EXPECT_EQ(S_OK, mixer->InputPin(1)->AcceptsType(&proposed.type));
    EXPECT_TRUE(mixer->SharedType().EqualsType(proposed.type));
}

// Each input feeds its own ring, and only while the filter is not stopped.
TEST_F(MixerInputPinTest, ReceiveFeedsTheInputsRingUnlessStopped)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    const std::vector<int16_t> values = Ramp(1000, 5);
    EXPECT_EQ(E_FAIL, Deliver(rig.mixer.Get(), 0, values, 0, 56689));
    EXPECT_EQ(0, Fill(rig.mixer.Get(), 0));
    ASSERT_EQ(S_OK, rig.mixer->Pause());
    EXPECT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, values, 0, 56689));
    EXPECT_EQ(1000, Fill(rig.mixer.Get(), 0));
    EXPECT_EQ(0, Fill(rig.mixer.Get(), 1));
    EXPECT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, values, 0, 56689));
    EXPECT_EQ(1000, Fill(rig.mixer.Get(), 1));
    EXPECT_EQ(1000.0, rig.mixer->Engine().Core().ReceivedValues(1));
    // The queued samples went through ReceiveMultiple's loop too.
    ComPtr<TestMediaSample> samples[2] = {TestMediaSample::WithValues(values, 56689, 113378),
                                          TestMediaSample::WithValues(values, 113378, 170067)};
    IMediaSample* batch[2] = {samples[0].Get(), samples[1].Get()};
    LONG processed = 0;
    EXPECT_EQ(S_OK, rig.mixer->InputPin(0)->ReceiveMultiple(batch, 2, &processed));
    EXPECT_EQ(2, processed);
    EXPECT_EQ(3000, Fill(rig.mixer.Get(), 0));
}

// A stopped filter holds no data: Stop empties both rings. An offset set after the stop is kept
// for the next run.
TEST_F(MixerInputPinTest, StopEmptiesTheRingsAndKeepsLaterOffsets)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    ASSERT_EQ(S_OK, rig.mixer->Pause());
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(1000, 5), 0, 56689));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(600, 5), 0, 34013));
    ASSERT_EQ(S_OK, rig.mixer->Stop());
    EXPECT_EQ(0, Fill(rig.mixer.Get(), 0));
    EXPECT_EQ(0, Fill(rig.mixer.Get(), 1));
    ASSERT_EQ(S_OK, rig.mixer->AdjustInputOffset(1, 0.25));
    ASSERT_EQ(S_OK, rig.mixer->Pause());
    EXPECT_EQ(static_cast<int32_t>(rig.format.nAvgBytesPerSec / 4), Fill(rig.mixer.Get(), 1));
}

// A flush empties its input's ring; downstream hears BeginFlush when the first input begins to
// flush and EndFlush when the last ends. After end of stream on both inputs, end of stream goes
// downstream once, and the ended inputs refuse data. New segments go no further.
TEST_F(MixerInputPinTest, FlushesAndEndOfStreamReachDownstreamOnce)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    ASSERT_EQ(S_OK, rig.RunAll());
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(500, 1), 0, 28344));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(300, 1), 0, 17006));
    TestInputPin* const downstream = rig.sink->InputPin();
    IPin* const input0 = rig.mixer->InputPin(0)->PinInterface();
    IPin* const input1 = rig.mixer->InputPin(1)->PinInterface();
    EXPECT_EQ(S_OK, input0->NewSegment(0, 10'000'000, 1.0));
    EXPECT_EQ(S_OK, input0->BeginFlush());
    EXPECT_EQ(0, Fill(rig.mixer.Get(), 0));
    EXPECT_EQ(300, Fill(rig.mixer.Get(), 1));
    EXPECT_EQ(S_OK, input1->BeginFlush());
    EXPECT_EQ(0, Fill(rig.mixer.Get(), 1));
    EXPECT_EQ(1, downstream->beginFlushCalls.load());
    EXPECT_EQ(S_FALSE, Deliver(rig.mixer.Get(), 0, Ramp(500, 1), 0, 28344));
    EXPECT_EQ(S_OK, input0->EndFlush());
    EXPECT_EQ(0, downstream->endFlushCalls.load());
    EXPECT_EQ(S_OK, input1->EndFlush());
    EXPECT_EQ(1, downstream->endFlushCalls.load());

    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(500, 1), 0, 28344));
    EXPECT_EQ(S_OK, input0->EndOfStream());
    EXPECT_EQ(VFW_E_SAMPLE_REJECTED_EOS, Deliver(rig.mixer.Get(), 0, Ramp(500, 1), 0, 28344));
    EXPECT_EQ(S_OK, input1->EndOfStream());
    ASSERT_TRUE(rig.sink->WaitForEndOfStream(5000));
    EXPECT_EQ(S_OK, input1->EndOfStream());
    Sleep(200);
    EXPECT_EQ(1, downstream->endOfStreamCalls.load());
    // The 500 values of input 0, with silence for input 1, in one short buffer.
    const std::vector<ReceivedSample> samples = rig.sink->Received().Samples();
    ASSERT_EQ(1u, samples.size());
    EXPECT_EQ(1000u, samples[0].bytes.size());
    EXPECT_EQ(0, downstream->SegmentStart());
    EXPECT_EQ(0x7FFFFFFFFFFFFFFF, downstream->SegmentStop());
}

// End of stream on an unconnected input changes nothing.
TEST_F(MixerInputPinTest, EndOfStreamOnAnUnconnectedInputChangesNothing)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    ASSERT_EQ(S_OK, mixer->Pause());
    EXPECT_EQ(S_OK, mixer->InputPin(0)->EndOfStream());
    EXPECT_FALSE(mixer->Engine().Core().InputEnded(0));
    ASSERT_EQ(S_OK, mixer->Stop());
}

} // namespace
