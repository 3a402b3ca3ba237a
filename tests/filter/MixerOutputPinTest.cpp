#include <windows.h>
#include <mmreg.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MixerTestSupport.h"
#include "TestAllocator.h"
#include "TestMediaSample.h"
#include "TestSampleAllocator.h"

using Microsoft::WRL::ComPtr;

namespace {

using MixerOutputPinTest = MixerTest;

// The types a pin offers through its enumerator.
std::vector<MediaTypeRecord*> Offered(IPin* pin,
                                      std::vector<std::unique_ptr<MediaTypeRecord>>& keep)
{
    std::vector<MediaTypeRecord*> types;
    ComPtr<IEnumMediaTypes> list;
    EXPECT_EQ(S_OK, pin->EnumMediaTypes(list.GetAddressOf()));
    AM_MEDIA_TYPE* each = nullptr;
    while (list && list->Next(1, &each, nullptr) == S_OK) {
        keep.push_back(std::make_unique<MediaTypeRecord>());
        keep.back()->AssignType(*each);
        FreeAllocatedType(each);
        types.push_back(keep.back().get());
    }
    return types;
}

TEST_F(MixerOutputPinTest, ConnectsOnlyOnceAnInputIsConnected)
{
    DirectRig rig;
    IPin* const output = rig.mixer->OutputPin()->PinInterface();
    TestInputPin* const downstream = rig.sink->InputPin();
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->Connect(downstream->PinInterface(), nullptr));
    EXPECT_EQ(0, downstream->receiveConnectionCalls.load());
    EXPECT_EQ(0, downstream->enumMediaTypesCalls.load());

    // One input: the connection starts, but no type is good enough yet.
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    MediaTypeRecord shared;
    MakeType(2, 44100, &shared);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, rig.mixer->OutputPin()->AcceptsType(&shared));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->Connect(downstream->PinInterface(), nullptr));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, output->Connect(downstream->PinInterface(), &shared));
    EXPECT_EQ(0, downstream->receiveConnectionCalls.load());
    EXPECT_FALSE(rig.mixer->OutputPin()->IsConnected());
    EXPECT_FALSE(rig.mixer->Engine().ThreadStarted());

    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    ASSERT_EQ(S_OK, output->Connect(downstream->PinInterface(), nullptr));
    AM_MEDIA_TYPE connected;
    ASSERT_EQ(S_OK, output->ConnectionMediaType(&connected));
    EXPECT_TRUE(EqualsType(connected, shared));
    ReleaseTypeContents(&connected);
    EXPECT_TRUE(rig.mixer->Engine().ThreadStarted());
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, output->Connect(downstream->PinInterface(), nullptr));
}

TEST_F(MixerOutputPinTest, OffersAndAcceptsExactlyTheSharedType)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    MixerOutputPin* const output = rig.mixer->OutputPin();
    MediaTypeRecord shared;
    MakeType(2, 44100, &shared);

    MediaTypeRecord proposed;
    EXPECT_EQ(S_OK, output->ProposeType(0, &proposed));
    EXPECT_TRUE(proposed.EqualsType(shared));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, output->ProposeType(1, &proposed));
    EXPECT_EQ(E_INVALIDARG, output->ProposeType(-1, &proposed));
    std::vector<std::unique_ptr<MediaTypeRecord>> keep;
    const std::vector<MediaTypeRecord*> offered = Offered(output->PinInterface(), keep);
    ASSERT_EQ(1u, offered.size());
    EXPECT_TRUE(offered[0]->EqualsType(shared));

    MediaTypeRecord faster;
    MakeType(2, 48000, &faster);
    EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, output->AcceptsType(&faster));
    EXPECT_EQ(S_FALSE, output->QueryAccept(&faster));
    EXPECT_EQ(S_OK, output->AcceptsType(&shared));
    EXPECT_EQ(E_POINTER, output->AcceptsType(nullptr));
    // A downstream pin that wants another rate does not connect.
    EXPECT_TRUE(FAILED(output->Connect(rig.sink->InputPin()->PinInterface(), &faster)));
    EXPECT_FALSE(output->IsConnected());
    EXPECT_EQ(S_OK, output->Connect(rig.sink->InputPin()->PinInterface(), &shared));
}

// Before any input has a type, the output offers the cleared type.
TEST_F(MixerOutputPinTest, OffersTheClearedTypeBeforeAnyInputHasOne)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    MediaTypeRecord proposed;
    ASSERT_EQ(S_OK, mixer->OutputPin()->ProposeType(0, &proposed));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, proposed.majortype));
    EXPECT_EQ(0u, proposed.cbFormat);
    EXPECT_EQ(nullptr, proposed.pbFormat);
}

// One buffer of one second; rings and scratch for 32 seconds; gains and rate accounting reset.
TEST_F(MixerOutputPinTest, SizeBuffersGivesTheEngineStorageForTheSharedRate)
{
    TestAllocator allocator;
    ASSERT_TRUE(allocator.Usable());
    {
        const ComPtr<MixerFilter> mixer = NewMixer();
        ASSERT_TRUE(mixer);
        MediaTypeRecord shared;
        MakeType(2, 44100, &shared);
        ASSERT_EQ(S_OK, mixer->InputPin(0)->AcceptsType(&shared));
        const EngineCore& engine = mixer->Engine().Core();
        ASSERT_EQ(S_OK, mixer->SetInputGain(0, 0.9));
        ASSERT_EQ(S_OK, mixer->SetInputGain(1, 0.1));

        ALLOCATOR_PROPERTIES request = {3, 1000, 8, 16};
        ASSERT_EQ(S_OK, mixer->OutputPin()->SizeBuffers(&allocator, &request));
        const ALLOCATOR_PROPERTIES asked = allocator.LastRequest();
        EXPECT_EQ(1, asked.cBuffers);
        EXPECT_EQ(176400, asked.cbBuffer);
        EXPECT_EQ(8, asked.cbAlign);
        EXPECT_EQ(16, asked.cbPrefix);
        EXPECT_EQ(176400u, engine.AvgBytesPerSec());
        for (int k = 0; k < 2; ++k) {
            const std::string where = "input " + std::to_string(k);
            EXPECT_EQ(2822400, engine.RingCapacity(k)) << where;
            EXPECT_EQ(0, engine.BufferedValues(k)) << where;
            EXPECT_EQ(0.5, engine.Gain(k)) << where;
            EXPECT_EQ(0.0, engine.ReceivedValues(k)) << where;
            EXPECT_EQ(0.0, engine.ReceivedDuration(k)) << where;
        }
        EXPECT_EQ(5644800u, static_cast<size_t>(engine.ScratchValues()) * sizeof(int16_t));
        EXPECT_TRUE(mixer->Engine().ThreadStarted());
        EXPECT_FALSE(MixThreadSuspended(mixer.Get()));
        EXPECT_EQ(E_POINTER, mixer->OutputPin()->SizeBuffers(nullptr, &request));
        EXPECT_EQ(E_POINTER, mixer->OutputPin()->SizeBuffers(&allocator, nullptr));
    }
    EXPECT_EQ(0, allocator.References());
}

// An allocator that grants less than a second fails the negotiation and starts nothing.
TEST_F(MixerOutputPinTest, SmallerBufferThanAskedFailsAndLeavesTheThreadHeld)
{
    TestAllocator allocator;
    ASSERT_TRUE(allocator.Usable());
    allocator.grantLimit = 100000;
    {
        const ComPtr<MixerFilter> mixer = NewMixer();
        ASSERT_TRUE(mixer);
        MediaTypeRecord shared;
        MakeType(2, 44100, &shared);
        ASSERT_EQ(S_OK, mixer->InputPin(1)->AcceptsType(&shared));
        ALLOCATOR_PROPERTIES request = {0, 0, 1, 0};
        EXPECT_EQ(E_FAIL, mixer->OutputPin()->SizeBuffers(&allocator, &request));
        EXPECT_EQ(176400, allocator.LastRequest().cbBuffer);
        EXPECT_FALSE(mixer->Engine().ThreadStarted());
        EXPECT_TRUE(MixThreadSuspended(mixer.Get()));

        // A refusal of the properties is passed on, and starts nothing either.
        allocator.grantLimit = 0;
        allocator.setPropertiesResult = VFW_E_BADALIGN;
        EXPECT_EQ(VFW_E_BADALIGN, mixer->OutputPin()->SizeBuffers(&allocator, &request));
        EXPECT_TRUE(MixThreadSuspended(mixer.Get()));
    }
    EXPECT_EQ(0, allocator.References());
}

// Without a type the engine can size from, nothing is asked of the allocator.
TEST_F(MixerOutputPinTest, SizeBuffersWithoutAUsableTypeAsksNothing)
{
    TestAllocator allocator;
    ASSERT_TRUE(allocator.Usable());
    {
        const ComPtr<MixerFilter> mixer = NewMixer();
        ASSERT_TRUE(mixer);
        ALLOCATOR_PROPERTIES request = {0, 0, 1, 0};
        EXPECT_EQ(E_INVALIDARG, mixer->OutputPin()->SizeBuffers(&allocator, &request));
        EXPECT_EQ(0, allocator.setPropertiesCalls.load());
        EXPECT_FALSE(mixer->Engine().ThreadStarted());
        EXPECT_FALSE(mixer->Engine().Core().HasStorage());
    }
    EXPECT_EQ(0, allocator.References());
}

// A downstream allocator that grants too little is dropped for the platform's own.
TEST_F(MixerOutputPinTest, NegotiationFallsBackWhenTheDownstreamAllocatorGrantsTooLittle)
{
    TestAllocator limited;
    ASSERT_TRUE(limited.Usable());
    limited.grantLimit = 100000;
    {
        DirectRig rig;
        rig.sink->InputPin()->SetOfferedAllocator(&limited);
        ASSERT_EQ(S_OK, rig.ConnectAll());
        EXPECT_EQ(1, limited.setPropertiesCalls.load());
        IMemAllocator* const agreed = rig.mixer->OutputPin()->Allocator();
        ASSERT_NE(nullptr, agreed);
        EXPECT_NE(static_cast<IMemAllocator*>(&limited), agreed);
        ALLOCATOR_PROPERTIES properties = {0, 0, 0, 0};
        ASSERT_EQ(S_OK, agreed->GetProperties(&properties));
        EXPECT_EQ(1, properties.cBuffers);
        EXPECT_EQ(176400, properties.cbBuffer);
        EXPECT_TRUE(rig.mixer->Engine().ThreadStarted());
        rig.StopAll();
        rig.DisconnectOutput();
        rig.sink->InputPin()->SetOfferedAllocator(nullptr);
    }
    EXPECT_EQ(0, limited.References());
}

// Every buffer negotiation starts the mix afresh: gains set before it, audio buffered before it
// and the rate measured before it are gone.
TEST_F(MixerOutputPinTest, ReconnectionResetsGainsAndDropsBufferedAudio)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectInput(0));
    ASSERT_EQ(S_OK, rig.ConnectInput(1));
    ASSERT_EQ(S_OK, rig.mixer->SetInputGain(0, 0.9));
    ASSERT_EQ(S_OK, rig.mixer->SetInputGain(1, 0.2));
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    const EngineCore& engine = rig.mixer->Engine().Core();
    EXPECT_EQ(0.5, engine.Gain(0));
    EXPECT_EQ(0.5, engine.Gain(1));

    ASSERT_EQ(S_OK, rig.mixer->Run(0));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(20000, 1), 0, 1133786));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(20000, 2), 0, 1133786));
    ASSERT_EQ(S_OK, rig.mixer->AdjustInputOffset(1, 0.01));
    ASSERT_EQ(S_OK, rig.mixer->SetInputGain(0, 0.7));
    EXPECT_EQ(20000, Fill(rig.mixer.Get(), 0));
    EXPECT_EQ(20000 + 1764, Fill(rig.mixer.Get(), 1));
    ASSERT_EQ(S_OK, rig.mixer->Stop());
    // A stopped filter holds no audio; the silence of an offset set now it holds until the
    // reconnection.
    ASSERT_EQ(S_OK, rig.mixer->AdjustInputOffset(1, 0.01));
    EXPECT_EQ(1764, Fill(rig.mixer.Get(), 1));

    rig.DisconnectOutput();
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    for (int k = 0; k < 2; ++k) {
        const std::string where = "input " + std::to_string(k);
        EXPECT_EQ(0, Fill(rig.mixer.Get(), k)) << where;
        EXPECT_EQ(0.5, engine.Gain(k)) << where;
        EXPECT_EQ(0.0, engine.ReceivedValues(k)) << where;
        EXPECT_EQ(0.0, engine.ReceivedDuration(k)) << where;
    }
    // Nothing of the old audio comes out after the reconnection: only what arrives now.
    ASSERT_EQ(S_OK, rig.RunAll());
    const std::vector<int16_t> second0 = Ramp(88200, 100, 3);
    const std::vector<int16_t> second1 = Ramp(88200, -50, 5);
    ASSERT_EQ(S_OK,
              Deliver(rig.mixer.Get(), 1, second1, 0, 10'000'000)); // not stored: input 0 first
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, second0, 0, 10'000'000));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, second1, 10'000'000, 20'000'000));
    ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(2, 0), 10'000'000, 10'000'113));
    ASSERT_TRUE(rig.sink->Received().WaitForBytes(176400, 10000));
    const std::vector<ReceivedSample> received = rig.sink->Received().Samples();
    ASSERT_EQ(1u, received.size());
    ASSERT_EQ(176400u, received[0].bytes.size());
    const auto* mixed = reinterpret_cast<const int16_t*>(received[0].bytes.data());
    for (size_t i = 0; i < second0.size(); ++i) {
        const int16_t expected = static_cast<int16_t>(second0[i] * 0.5 + second1[i] * 0.5);
        ASSERT_EQ(expected, mixed[i]) << "value " << i;
    }
}

// The output takes no stream notifications.
// A receive held inside its step, past its state test and before it stores, while the filter
// stops, the output reconnects and the filter runs again: the sample lands nowhere, neither in
// the new rings nor in the new rate accounting.
TEST_F(MixerOutputPinTest, ReceiveHeldAcrossAReconnectionStoresNothing)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    for (int k = 0; k < 2; ++k) {
        const std::string where = "input " + std::to_string(k);
        ASSERT_EQ(S_OK, rig.mixer->Run(0)) << where;
        const ComPtr<TestMediaSample> sample =
            TestMediaSample::WithValues(Ramp(20000, k + 1), 0, 1133786);
        bool fired = false;
        sample->SetGetTimeHook([&] {
            if (std::exchange(fired, true)) {
                return;
            }
            EXPECT_EQ(S_OK, rig.StopAll()) << where;
            rig.DisconnectOutput();
            EXPECT_EQ(S_OK, rig.ConnectOutput()) << where;
            EXPECT_EQ(S_OK, rig.mixer->Run(0)) << where;
        });
        EXPECT_EQ(S_OK, rig.mixer->InputPin(k)->Receive(sample.Get())) << where;
        EXPECT_TRUE(rig.mixer->OutputPin()->IsConnected()) << where;
        EXPECT_EQ(0, Fill(rig.mixer.Get(), k)) << where;
        EXPECT_EQ(0.0, rig.mixer->Engine().Core().ReceivedValues(k)) << where;
        EXPECT_EQ(0.0, rig.mixer->Engine().Core().ReceivedDuration(k)) << where;
        ASSERT_EQ(S_OK, rig.StopAll()) << where;
    }
}

TEST_F(MixerOutputPinTest, StreamNotificationsAreUnexpected)
{
    DirectRig rig;
    ASSERT_EQ(S_OK, rig.ConnectAll());
    IPin* const output = rig.mixer->OutputPin()->PinInterface();
    EXPECT_EQ(E_UNEXPECTED, output->EndOfStream());
    EXPECT_EQ(E_UNEXPECTED, output->BeginFlush());
    EXPECT_EQ(E_UNEXPECTED, output->EndFlush());
    EXPECT_EQ(0, rig.sink->InputPin()->beginFlushCalls.load());
    EXPECT_EQ(0, rig.sink->InputPin()->endOfStreamCalls.load());
}

// D10: a new negotiation waits for a mixing pass in progress before it replaces the storage
// the pass mixes from, and the pass delivers what it read.
TEST_F(MixerOutputPinTest, SizeBuffersWaitsForAMixingPassInProgress)
{
    TestSampleAllocator samples;
    TestAllocator replacement;
    ASSERT_TRUE(replacement.Usable());
    {
        DirectRig rig;
        rig.sink->InputPin()->SetOfferedAllocator(&samples);
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());

        // The pass stops inside the sample's GetSize, which it asks while holding the storage.
        const HANDLE inPass = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> hooked{false};
        samples.SetSampleHook([&](TestMediaSample& sample) {
            if (!hooked.exchange(true)) {
                sample.SetGetSizeHook([&] {
                    SetEvent(inPass);
                    WaitForSingleObject(letGo, 10000);
                });
            }
        });
        const std::vector<int16_t> first = Ramp(88200, 1, 3);
        const std::vector<int16_t> second = Ramp(88200, 2, 5);
        // Nothing is delivered once the pass can start: the held pass also holds the rings,
        // so a later block would wait for it.
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, first, 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, second, 0, 10'000'000));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inPass, 10000));

        std::atomic<bool> sized{false};
        HRESULT sizedResult = E_FAIL;
        std::thread negotiation([&] {
            ALLOCATOR_PROPERTIES request = {0, 0, 1, 0};
            sizedResult = rig.mixer->OutputPin()->SizeBuffers(&replacement, &request);
            sized = true;
        });
        Sleep(200);
        EXPECT_FALSE(sized.load()) << "the storage was replaced under a running pass";
        SetEvent(letGo);
        negotiation.join();
        EXPECT_EQ(S_OK, sizedResult);
        ASSERT_TRUE(rig.sink->Received().WaitForBytes(176400, 10000));
        const std::vector<BYTE> bytes = rig.sink->Received().AllBytes();
        const auto* mixed = reinterpret_cast<const int16_t*>(bytes.data());
        for (size_t i = 0; i < first.size(); ++i) {
            ASSERT_EQ(static_cast<int16_t>(first[i] * 0.5 + second[i] * 0.5), mixed[i]) << i;
        }
        CloseHandle(inPass);
        CloseHandle(letGo);
        rig.StopAll();
        rig.DisconnectOutput();
        rig.sink->InputPin()->SetOfferedAllocator(nullptr);
    }
    EXPECT_EQ(0, samples.References());
    EXPECT_EQ(0, replacement.References());
}

} // namespace

namespace {

// Delivers one second of both inputs and the small buffer of input 0 whose signal starts a pass.
void DeliverOneSecond(MixerFilter* mixer, REFERENCE_TIME start)
{
    const std::vector<int16_t> second = Ramp(88200, 9, 3);
    ASSERT_EQ(S_OK, Deliver(mixer, 0, second, start, start + 10'000'000));
    ASSERT_EQ(S_OK, Deliver(mixer, 1, second, start, start + 10'000'000));
    ASSERT_EQ(S_OK, Deliver(mixer, 0, Ramp(2, 0), start + 10'000'000, start + 10'000'113));
}

} // namespace

// The platform's media samples do not keep their allocator alive. When the output is
// disconnected while the mixing thread still holds a sample (inside a downstream delivery),
// the mixing thread's reference keeps the allocator for that sample; afterwards the mixer
// connects and mixes again, and nothing is left held once the filter goes.
TEST_F(MixerOutputPinTest, DisconnectionWhileASampleIsOutLeavesItsAllocatorAlive)
{
    TestAllocator offered; // outlives the filters that hold it
    ASSERT_TRUE(offered.Usable());
    const HANDLE inDelivery = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE mayReturn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(inDelivery && mayReturn && returned);
    {
        DirectRig rig;
        rig.sink->InputPin()->SetOfferedAllocator(&offered);
        ASSERT_EQ(S_OK, rig.ConnectAll());
        std::atomic<int> deliveries{0};
        rig.sink->InputPin()->SetReceiveHook([&](IMediaSample*) {
            if (deliveries.fetch_add(1) == 0) {
                SetEvent(inDelivery);
                WaitForSingleObject(mayReturn, 20000);
                SetEvent(returned);
            }
        });
        ASSERT_EQ(S_OK, rig.RunAll());
        DeliverOneSecond(rig.mixer.Get(), 0);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inDelivery, 10000));

        ASSERT_EQ(S_OK, rig.StopAll());
        rig.DisconnectOutput(); // both pins have let go of the allocator
        EXPECT_EQ(1, offered.References()) << "the sample still out keeps its allocator";
        SetEvent(mayReturn);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(returned, 10000));

        ASSERT_EQ(S_OK, rig.ConnectOutput());
        ASSERT_EQ(S_OK, rig.RunAll());
        DeliverOneSecond(rig.mixer.Get(), 20'000'000);
        EXPECT_TRUE(rig.sink->Received().WaitForBytes(2 * 176400, 10000))
            << "the second connection delivers a second buffer";
        EXPECT_EQ(S_OK, rig.StopAll());
    }
    EXPECT_EQ(0, offered.References()) << "nothing holds the allocator once the filters are gone";
    CloseHandle(inDelivery);
    CloseHandle(mayReturn);
    CloseHandle(returned);
}
