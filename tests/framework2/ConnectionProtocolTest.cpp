#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <vector>

#include "PinPairTest.h"
#include "TestFilter.h"

using Microsoft::WRL::ComPtr;

namespace {

class ConnectionProtocolTest : public PinPairTest {
protected:
    // Both ends unconnected, no reference kept on the other filter, nothing of the output's
    // connection state left.
    void ExpectBothUnconnected()
    {
        EXPECT_FALSE(out->IsConnected());
        EXPECT_FALSE(in->IsConnected());
        EXPECT_EQ(nullptr, out->DownstreamInput());
        EXPECT_EQ(nullptr, out->Allocator());
        EXPECT_EQ(1u, ReferencesOf(upstream->BaseFilter()));
        EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter()));
    }
};

TEST_F(ConnectionProtocolTest, CompleteTypeConnectsBothEnds)
{
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    EXPECT_EQ(in->PinInterface(), out->Peer());
    EXPECT_EQ(out->PinInterface(), in->Peer());
    EXPECT_TRUE(out->ConnectionType().EqualsType(typeA));
    EXPECT_TRUE(in->ConnectionType().EqualsType(typeA));
    EXPECT_EQ(in->MemInputPinInterface(), out->DownstreamInput());
    EXPECT_NE(nullptr, out->Allocator());
    // Each end counts the other: the peer, and for the output also the downstream input.
    EXPECT_EQ(3u, ReferencesOf(downstream->BaseFilter()));
    EXPECT_EQ(2u, ReferencesOf(upstream->BaseFilter()));

    AM_MEDIA_TYPE agreed;
    ASSERT_EQ(S_OK, in->ConnectionMediaType(&agreed));
    EXPECT_TRUE(typeA.EqualsType(agreed));
    ReleaseTypeContents(&agreed);
}

TEST_F(ConnectionProtocolTest, NullReceivingPinOrTypeIsRefused)
{
    EXPECT_EQ(E_POINTER, out->Connect(nullptr, &typeA));
    EXPECT_EQ(E_POINTER, in->ReceiveConnection(nullptr, &typeA));
    EXPECT_EQ(E_POINTER, in->ReceiveConnection(out->PinInterface(), nullptr));
    EXPECT_EQ(0, out->tearDownCalls.load());
    ExpectBothUnconnected();
}

TEST_F(ConnectionProtocolTest, ConnectedPinRefusesAndCallsNothingOnTheOtherPin)
{
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    TestInputPin* const second = downstream->AddInputPin(L"Second");
    const int tearDownsBefore = out->tearDownCalls.load();
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out->Connect(second->PinInterface(), &typeA));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out->Connect(second->PinInterface(), nullptr));
    EXPECT_EQ(0, second->receiveConnectionCalls.load());
    EXPECT_EQ(0, second->enumMediaTypesCalls.load());
    EXPECT_EQ(0u, second->accepting.AskedCount());
    EXPECT_EQ(tearDownsBefore, out->tearDownCalls.load()); // the connection is left alone
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, in->ReceiveConnection(out->PinInterface(), &typeA));
    EXPECT_EQ(in->PinInterface(), out->Peer());
    EXPECT_EQ(out->PinInterface(), in->Peer());
}

// Connection changes need a stopped filter; Disconnect says so even on an unconnected pin.
TEST_F(ConnectionProtocolTest, PausedOrRunningFilterRefusesConnectionChanges)
{
    for (const bool running : {false, true}) {
        const std::string where = Describe(running ? "running" : "paused");
        ASSERT_EQ(S_OK, running ? upstream->Run(0) : upstream->Pause()) << where;
        ASSERT_EQ(S_OK, running ? downstream->Run(0) : downstream->Pause()) << where;
        EXPECT_EQ(VFW_E_NOT_STOPPED, ConnectPair(&typeA)) << where;
        EXPECT_EQ(VFW_E_NOT_STOPPED, ConnectPair(nullptr)) << where;
        EXPECT_EQ(VFW_E_NOT_STOPPED, in->ReceiveConnection(out->PinInterface(), &typeA)) << where;
        EXPECT_EQ(VFW_E_NOT_STOPPED, out->Disconnect()) << where;
        EXPECT_EQ(VFW_E_NOT_STOPPED, in->Disconnect()) << where;
        EXPECT_EQ(1, in->receiveConnectionCalls.load()) << where; // only the direct call above
        in->receiveConnectionCalls = 0;
        EXPECT_EQ(0u, out->accepting.AskedCount()) << where;
        ExpectBothUnconnected();
        ASSERT_EQ(S_OK, upstream->Stop()) << where;
        ASSERT_EQ(S_OK, downstream->Stop()) << where;
    }
    EXPECT_EQ(S_FALSE, out->Disconnect());
    EXPECT_EQ(S_FALSE, in->Disconnect());
}

TEST_F(ConnectionProtocolTest, ConnectWhileActiveLetsAPausedPinConnect)
{
    ASSERT_EQ(S_OK, upstream->Pause());
    out->SetConnectWhileActive(true);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    EXPECT_TRUE(out->IsConnected());
    // Disconnect does not consult the flag.
    EXPECT_EQ(VFW_E_NOT_STOPPED, out->Disconnect());
    ASSERT_EQ(S_OK, upstream->Stop());
    EXPECT_EQ(S_OK, out->Disconnect());
}

// A complete type is the only candidate: no list is asked for, and a plain refusal becomes
// VFW_E_TYPE_NOT_ACCEPTED while any other failure is reported as it is.
TEST_F(ConnectionProtocolTest, CompleteTypeIsTriedAloneAndItsRefusalTranslated)
{
    struct Case {
        bool receiverRefuses; // else the connecting pin's own AcceptsType refuses
        HRESULT answer;
        HRESULT expected;
    };
    const Case cases[] = {
        {false, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED},
        {false, E_FAIL, VFW_E_TYPE_NOT_ACCEPTED},
        {false, S_FALSE, VFW_E_TYPE_NOT_ACCEPTED},
        {false, VFW_E_INVALIDMEDIATYPE, VFW_E_INVALIDMEDIATYPE},
        {false, E_OUTOFMEMORY, E_OUTOFMEMORY},
        {true, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED},
        {true, S_FALSE, VFW_E_TYPE_NOT_ACCEPTED},
        {true, VFW_E_INVALIDMEDIATYPE, VFW_E_INVALIDMEDIATYPE},
    };
    in->OfferType(typeB);
    out->OfferType(typeC);
    for (const Case& c : cases) {
        const std::string where =
            Describe(testing::Message()
                     << (c.receiverRefuses ? "receiver " : "connector ") << std::hex << c.answer);
        out->accepting.SetDefaultAnswer(c.receiverRefuses ? S_OK : c.answer);
        in->accepting.SetDefaultAnswer(c.receiverRefuses ? c.answer : S_OK);
        const int tearDownsBefore = out->tearDownCalls.load();
        EXPECT_EQ(c.expected, ConnectPair(&typeA)) << where;
        EXPECT_GT(out->tearDownCalls.load(), tearDownsBefore) << where;
        EXPECT_EQ(0, in->enumMediaTypesCalls.load()) << where;
        EXPECT_EQ(0, out->enumMediaTypesCalls.load()) << where;
        EXPECT_EQ(std::vector<GUID>{typeA.subtype}, out->accepting.AskedSubtypes()) << where;
        EXPECT_EQ(c.receiverRefuses ? 1 : 0, in->receiveConnectionCalls.load()) << where;
        ExpectBothUnconnected();
        out->accepting.ClearLog();
        in->receiveConnectionCalls = 0;
    }
}

// A type whose subtype alone is GUID_NULL is complete.
TEST_F(ConnectionProtocolTest, TypeWithoutSubtypeIsComplete)
{
    MediaTypeRecord noSubtype;
    MakeAudioType(&noSubtype, GUID_NULL);
    in->OfferType(typeB);
    ASSERT_EQ(S_OK, ConnectPair(&noSubtype));
    EXPECT_EQ(0, in->enumMediaTypesCalls.load());
    EXPECT_EQ(0, out->enumMediaTypesCalls.load());
    EXPECT_TRUE(out->ConnectionType().EqualsType(noSubtype));
}

// A pattern of major type and subtype only: both lists are walked, and only the types that
// match are attempted.
TEST_F(ConnectionProtocolTest, PatternIsMatchedAgainstBothLists)
{
    MediaTypeRecord pcmPattern;
    MakeAudioType(&pcmPattern, MEDIASUBTYPE_PCM, GUID_NULL);
    MediaTypeRecord pcmFromReceiver;
    MakeAudioType(&pcmFromReceiver, MEDIASUBTYPE_PCM);
    MediaTypeRecord pcmOwn;
    MakeAudioType(&pcmOwn, MEDIASUBTYPE_PCM, FORMAT_None);
    in->OfferType(typeA);
    in->OfferType(pcmFromReceiver);
    out->OfferType(typeB);
    out->OfferType(pcmOwn);

    out->accepting.SetDefaultAnswer(E_FAIL);
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, ConnectPair(&pcmPattern));
    EXPECT_EQ(1, in->enumMediaTypesCalls.load());
    EXPECT_EQ(1, out->enumMediaTypesCalls.load());
    EXPECT_EQ((std::vector<GUID>{MEDIASUBTYPE_PCM, MEDIASUBTYPE_PCM}),
              out->accepting.AskedSubtypes());
    ExpectBothUnconnected();

    out->accepting.ClearLog();
    out->accepting.SetDefaultAnswer(S_OK);
    ASSERT_EQ(S_OK, ConnectPair(&pcmPattern));
    EXPECT_EQ(std::vector<GUID>{MEDIASUBTYPE_PCM}, out->accepting.AskedSubtypes());
    EXPECT_TRUE(out->ConnectionType().EqualsType(pcmFromReceiver));
    EXPECT_TRUE(in->ConnectionType().EqualsType(pcmFromReceiver));
}

// Without a type, the receiving pin's list comes first, then the own list (the other way with
// ownTypesFirst); the first attempt that succeeds ends the walk.
TEST_F(ConnectionProtocolTest, PassOrderFollowsOwnTypesFirst)
{
    struct Case {
        bool ownTypesFirst;
        std::vector<GUID> asked;
    };
    const Case cases[] = {
        {false, {typeA.subtype, typeB.subtype, typeC.subtype, typeD.subtype}},
        {true, {typeC.subtype, typeD.subtype}},
    };
    in->OfferType(typeA);
    in->OfferType(typeB);
    out->OfferType(typeC);
    out->OfferType(typeD);
    out->accepting.SetDefaultAnswer(E_FAIL);
    out->accepting.SetAnswer(typeD, S_OK);
    for (const Case& c : cases) {
        const std::string where =
            Describe(c.ownTypesFirst ? "own types first" : "receiver's types first");
        out->SetOwnTypesFirst(c.ownTypesFirst);
        out->accepting.ClearLog();
        ASSERT_EQ(S_OK, ConnectPair(nullptr)) << where;
        EXPECT_EQ(c.asked, out->accepting.AskedSubtypes()) << where;
        EXPECT_TRUE(out->ConnectionType().EqualsType(typeD)) << where;
        EXPECT_TRUE(in->ConnectionType().EqualsType(typeD)) << where;
        ASSERT_EQ(S_OK, out->Disconnect()) << where;
        ASSERT_EQ(S_OK, in->Disconnect()) << where;
    }
}

// Which failure Connect reports when no type connects: a telling failure (anything but
// E_FAIL, E_INVALIDARG and VFW_E_TYPE_NOT_ACCEPTED) is kept, the first within one list and
// the last across the two passes; a pass whose list cannot be had records nothing.
TEST_F(ConnectionProtocolTest, TellingFailuresDecideTheResult)
{
    const HRESULT x = VFW_E_INVALIDMEDIATYPE;
    const HRESULT y = E_OUTOFMEMORY;
    struct Case {
        const char* name;
        bool ownTypesFirst;
        std::vector<const MediaTypeRecord*> receiverTypes;
        std::vector<const MediaTypeRecord*> ownTypes;
        bool receiverListFails;
        HRESULT expected;
    };
    // Answers: A gives x, B gives y, C and D plain refusals.
    const Case cases[] = {
        {"only plain refusals", false, {&typeC}, {&typeD}, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"x, then an empty own list", false, {&typeA}, {}, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"an empty own list, then x", true, {&typeA}, {}, false, x},
        {"x, then plain refusals", false, {&typeA}, {&typeC}, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"first in a list wins", true, {&typeC, &typeA, &typeB}, {}, false, x},
        {"the last pass wins", false, {&typeA}, {&typeD, &typeB}, false, y},
        {"no receiver list, own x", false, {&typeB}, {&typeA}, true, x},
        {"own x, no receiver list", true, {&typeB}, {&typeA}, true, x},
    };
    for (const Case& c : cases) {
        const std::string where = Describe(c.name);
        out->accepting.ClearAnswers();
        out->accepting.SetDefaultAnswer(E_FAIL);
        out->accepting.SetAnswer(typeA, x);
        out->accepting.SetAnswer(typeB, y);
        out->accepting.SetAnswer(typeD, E_INVALIDARG);
        in->accepting.SetDefaultAnswer(VFW_E_TYPE_NOT_ACCEPTED); // never reached
        out->ClearOfferedTypes();
        for (const MediaTypeRecord* type : c.ownTypes) {
            out->OfferType(*type);
        }
        // The receiving pin's list is fixed per filter: a new receiving pin for each case.
        TestInputPin* const receiver = downstream->AddInputPin(L"Receiver");
        for (const MediaTypeRecord* type : c.receiverTypes) {
            receiver->OfferType(*type);
        }
        receiver->enumMediaTypesResult = c.receiverListFails ? E_FAIL : S_OK;
        out->SetOwnTypesFirst(c.ownTypesFirst);
        EXPECT_EQ(c.expected, out->Connect(receiver->PinInterface(), nullptr)) << where;
        EXPECT_EQ(0, receiver->receiveConnectionCalls.load()) << where;
        EXPECT_FALSE(out->IsConnected()) << where;
        EXPECT_EQ(nullptr, out->DownstreamInput()) << where;
        EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter())) << where;
    }
}

// The receiving pin's failure in ReceiveConnection is an attempt's outcome like any other.
TEST_F(ConnectionProtocolTest, ReceiverRefusalIsAnAttemptsOutcome)
{
    in->OfferType(typeA);
    in->OfferType(typeB);
    in->accepting.SetAnswer(typeA, E_INVALIDARG);
    ASSERT_EQ(S_OK, ConnectPair(nullptr));
    EXPECT_EQ(2, in->receiveConnectionCalls.load());
    EXPECT_TRUE(in->ConnectionType().EqualsType(typeB));
    ASSERT_EQ(S_OK, out->Disconnect());
    ASSERT_EQ(S_OK, in->Disconnect());

    in->receiveConnectionResult = VFW_E_NO_TRANSPORT;
    EXPECT_EQ(VFW_E_NO_TRANSPORT, ConnectPair(&typeA));
    ExpectBothUnconnected();
}

// FinishConnection failing after the receiver accepted: the receiver is told once to
// disconnect, and nothing of the attempt stays.
TEST_F(ConnectionProtocolTest, FinishConnectionFailureDisconnectsTheReceiverOnce)
{
    in->getAllocatorResult = E_FAIL;
    out->createDefaultResult = E_OUTOFMEMORY;
    EXPECT_EQ(E_OUTOFMEMORY, ConnectPair(&typeA));
    EXPECT_EQ(1, in->receiveConnectionCalls.load());
    EXPECT_EQ(1, in->disconnectCalls.load());
    ExpectBothUnconnected();

    in->OfferType(typeA);
    in->OfferType(typeB);
    out->OfferType(typeC);
    in->disconnectCalls = 0;
    EXPECT_EQ(E_OUTOFMEMORY, ConnectPair(nullptr)); // a telling failure in both passes
    EXPECT_EQ(3, in->disconnectCalls.load());       // once per accepted attempt
    ExpectBothUnconnected();
}

TEST_F(ConnectionProtocolTest, SameDirectionIsRefusedOnBothSides)
{
    TestOutputPin* const otherOutput = downstream->AddOutputPin(L"Other out");
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, out->Connect(otherOutput->PinInterface(), &typeA));
    EXPECT_EQ(0, otherOutput->receiveConnectionCalls.load());
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, otherOutput->ReceiveConnection(out->PinInterface(), &typeA));
    TestInputPin* const otherInput = upstream->AddInputPin(L"Other in");
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, in->ReceiveConnection(otherInput->PinInterface(), &typeA));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, otherInput->Connect(in->PinInterface(), &typeA));
    EXPECT_FALSE(otherOutput->IsConnected());
    EXPECT_FALSE(otherInput->IsConnected());
    ExpectBothUnconnected();
}

// An input pin may initiate: the output end then negotiates the allocator while receiving.
TEST_F(ConnectionProtocolTest, InputPinCanInitiate)
{
    ASSERT_EQ(S_OK, in->Connect(out->PinInterface(), &typeA));
    EXPECT_EQ(1, out->receiveConnectionCalls.load());
    EXPECT_EQ(in->MemInputPinInterface(), out->DownstreamInput());
    ASSERT_NE(nullptr, out->Allocator());
    EXPECT_EQ(out->Allocator(), in->LastNotifiedAllocator());
    ASSERT_EQ(S_OK, in->Disconnect());
    ASSERT_EQ(S_OK, out->Disconnect());

    // The receiving output fails to finish: it keeps nothing, and the initiator ends
    // unconnected with that failure.
    in->getAllocatorResult = E_FAIL;
    out->createDefaultResult = E_OUTOFMEMORY;
    const int tearDownsBefore = out->tearDownCalls.load();
    EXPECT_EQ(E_OUTOFMEMORY, in->Connect(out->PinInterface(), &typeA));
    EXPECT_GT(out->tearDownCalls.load(), tearDownsBefore);
    ExpectBothUnconnected();
}

TEST_F(ConnectionProtocolTest, DisconnectReleasesOneEndOnly)
{
    EXPECT_EQ(S_FALSE, out->Disconnect());
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    EXPECT_EQ(S_OK, out->Disconnect());
    IPin* connected = in->PinInterface();
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectedTo(&connected));
    EXPECT_EQ(nullptr, connected);
    EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter()));
    // The other end was not told.
    EXPECT_TRUE(in->IsConnected());
    EXPECT_EQ(2u, ReferencesOf(upstream->BaseFilter()));
    EXPECT_EQ(S_OK, in->Disconnect());
    EXPECT_EQ(S_FALSE, in->Disconnect());
}

// A failed teardown keeps the pin connected and the failure is reported.
TEST_F(ConnectionProtocolTest, FailedTeardownKeepsTheConnection)
{
    ComPtr<TestFilter> plain(new TestFilter);
    TestPin* const pin = plain->Pin(2);
    ASSERT_EQ(S_OK, pin->Connect(in->PinInterface(), &typeA));
    pin->tearDownResult = VFW_E_BUFFERS_OUTSTANDING;
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, pin->Disconnect());
    EXPECT_TRUE(pin->IsConnected());
    pin->tearDownResult = S_OK;
    EXPECT_EQ(S_OK, pin->Disconnect());
    EXPECT_EQ(S_OK, in->Disconnect());
    EXPECT_EQ(1u, ReferencesOf(plain->BaseFilter()));
}

} // namespace
