/*
 * Tests how an input pin creates, hands out, accepts, decommits and releases its allocator, how it
 * passes an array of samples to Receive, and how it answers for blocking and readiness. The tests
 * share a fixture with an upstream output pin and a downstream input pin, either joined by
 * ConnectPair or driven from one end alone. The fixture's two test allocators count references,
 * commits and decommits, so ownership is checked by exact numbers. Pins pass their references on
 * to their filter, which is why the filter's count is the one read for anything held on a pin.
 */
#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <vector>

#include "ComOut.h"
#include "MemoryAllocator.h"
#include "PinPairTest.h"

using Microsoft::WRL::ComPtr;

namespace {

// Samples of the platform's own allocator, for calls that need real ones.
class PlatformSamples {
public:
    // Properties have to be set before Commit, and GetBuffer works only after it. The allocator
    // gets exactly as many buffers as the loop takes, so GetBuffer never has to wait for one. Each
    // buffer has 16 bytes and sample i is given length i + 1, so count must not exceed 16.
    explicit PlatformSamples(int count)
    {
        EXPECT_EQ(S_OK, CreateMemoryAllocator(allocator.GetAddressOf()));
        ALLOCATOR_PROPERTIES wanted = {count, 16, 1, 0};
        ALLOCATOR_PROPERTIES granted = {};
        EXPECT_EQ(S_OK, allocator->SetProperties(&wanted, &granted));
        EXPECT_EQ(S_OK, allocator->Commit());
        for (int i = 0; i < count; ++i) {
            IMediaSample* sample = nullptr;
            EXPECT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
            sample->SetActualDataLength(1 + i); // tells them apart in the log
            // The vector takes over the reference that GetBuffer returned. Raw pointers are kept
            // because ReceiveMultiple needs a plain contiguous array of them.
            samples.push_back(sample);
        }
    }
    // The samples go back first, so that Decommit finds none outstanding.
    ~PlatformSamples()
    {
        for (IMediaSample* sample : samples) {
            sample->Release();
        }
        allocator->Decommit();
    }
    // The pointers are lent: they stay valid only as long as this object lives, and the caller
    // must not release them.
    IMediaSample** Array() { return samples.data(); }

private:
    ComPtr<IMemAllocator> allocator;
    std::vector<IMediaSample*> samples;
};

using InputPinCoreTest = PinPairTest;

TEST_F(InputPinCoreTest, InterfacesOfTheInputPin)
{
    ComPtr<IMemInputPin> memInput;
    ASSERT_EQ(S_OK, in->PinInterface()->QueryInterface(IID_IMemInputPin, OutPointer(memInput)));
    EXPECT_EQ(in->MemInputPinInterface(), memInput.Get());
    ComPtr<IPin> backToPin;
    ASSERT_EQ(S_OK, memInput->QueryInterface(IID_IPin, OutPointer(backToPin)));
    EXPECT_EQ(in->PinInterface(), backToPin.Get());
    // The three are the fixture's own reference, memInput and backToPin.
    EXPECT_EQ(3u, ReferencesOf(downstream->BaseFilter())); // references go to the filter
    backToPin.Reset();
    memInput.Reset();

    // The sevens are a marker: a refused call must leave the caller's record as it was. Naming the
    // class in the call bypasses virtual dispatch, so the base implementation answers and not an
    // override in the test pin.
    ALLOCATOR_PROPERTIES untouched = {7, 7, 7, 7};
    EXPECT_EQ(E_NOTIMPL, in->InputPinCore::GetAllocatorRequirements(&untouched));
    EXPECT_EQ(7, untouched.cBuffers);
    EXPECT_EQ(7, untouched.cbPrefix);
    EXPECT_EQ(S_OK, in->EndOfStream());
    EXPECT_EQ(E_POINTER, in->Notify(nullptr, Quality{}));
    EXPECT_EQ(S_OK, in->Notify(upstream->BaseFilter(), Quality{}));
    EXPECT_EQ(E_POINTER, in->GetAllocator(nullptr));
}

// No allocator is offered or notified here, so the first GetAllocator has to create one. The pin
// stores it, and the second call hands out the same object with one more reference for the caller.
TEST_F(InputPinCoreTest, GetAllocatorMakesOneAllocatorAndKeepsIt)
{
    ComPtr<IMemAllocator> first;
    ASSERT_EQ(S_OK, in->GetAllocator(first.GetAddressOf()));
    ASSERT_NE(nullptr, first.Get());
    EXPECT_EQ(first.Get(), in->Allocator());
    EXPECT_EQ(2u, ReferencesOf(first.Get())); // the pin's and ours
    ComPtr<IMemAllocator> second;
    ASSERT_EQ(S_OK, in->GetAllocator(second.GetAddressOf()));
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(3u, ReferencesOf(first.Get()));
    // It is the platform's memory allocator: it takes properties and hands out samples.
    ALLOCATOR_PROPERTIES wanted = {1, 64, 1, 0};
    ALLOCATOR_PROPERTIES granted = {};
    EXPECT_EQ(S_OK, first->SetProperties(&wanted, &granted));
    EXPECT_EQ(64, granted.cbBuffer);
}

// The pin holds one reference to whichever allocator it was last told of. The counts go from 1 on
// the first allocator, still 1 after the repeat, to 0 on the first and 1 on the second after the
// exchange.
TEST_F(InputPinCoreTest, NotifyAllocatorMovesThePinsReference)
{
    EXPECT_EQ(S_OK, in->NotifyAllocator(&allocator, TRUE));
    EXPECT_EQ(&allocator, in->Allocator());
    EXPECT_TRUE(in->ReadOnly());
    EXPECT_EQ(1, allocator.References());
    // Only the reference count stays put: the read-only flag still follows the new argument, as
    // the check below shows.
    EXPECT_EQ(S_OK, in->NotifyAllocator(&allocator, FALSE)); // the same one: no change
    EXPECT_EQ(1, allocator.References());
    EXPECT_FALSE(in->ReadOnly());
    EXPECT_EQ(S_OK, in->NotifyAllocator(&otherAllocator, FALSE));
    EXPECT_EQ(0, allocator.References());
    EXPECT_EQ(1, otherAllocator.References());
    // Null is refused before anything is replaced, so the pin still holds the second allocator
    // with one reference.
    EXPECT_EQ(E_POINTER, in->NotifyAllocator(nullptr, FALSE));
    EXPECT_EQ(&otherAllocator, in->Allocator());
    EXPECT_EQ(1, otherAllocator.References());
    // GetAllocator now hands out the notified one.
    ComPtr<IMemAllocator> handed;
    ASSERT_EQ(S_OK, in->GetAllocator(handed.GetAddressOf()));
    EXPECT_EQ(&otherAllocator, handed.Get());
    // Our own reference has to go first, or the zero expected after the filter's destruction could
    // not be reached.
    handed.Reset();
    // The destruction of the filter gives the reference back without decommitting.
    downstream.Reset();
    EXPECT_EQ(0, otherAllocator.References());
    EXPECT_EQ(0, otherAllocator.decommitCalls.load());
    // The reset above destroyed the filter together with its pin, so the fixture's pointer to that
    // pin is dangling until both are made anew.
    downstream = new TestStreamFilter;
    in = downstream->AddInputPin(L"In");
}

// ReceiveMultiple hands the samples to Receive one by one. The processed count covers only those
// answered with S_OK, whereas the sample that ends the run still counts as a Receive call. With
// answers S_OK, S_FALSE, S_OK, the result is S_FALSE with 1 processed after 2 calls, and the third
// sample is never offered.
TEST_F(InputPinCoreTest, ReceiveMultipleStopsAtTheFirstAnswerOtherThanOk)
{
    struct Case {
        std::vector<HRESULT> answers;
        LONG count;
        HRESULT expected;
        LONG processed;
        int receiveCalls;
    };
    // A count of zero or below is an empty batch: it succeeds, calls Receive not once and sets the
    // processed count to 0.
    const Case cases[] = {
        {{S_OK, S_OK, S_OK}, 3, S_OK, 3, 3},
        {{S_OK, S_FALSE, S_OK}, 3, S_FALSE, 1, 2},
        {{VFW_E_WRONG_STATE}, 3, VFW_E_WRONG_STATE, 0, 1},
        {{S_OK, S_OK, E_FAIL}, 3, E_FAIL, 2, 3},
        {{}, 0, S_OK, 0, 0},
        {{}, -2, S_OK, 0, 0},
    };
    PlatformSamples samples(3);
    for (const Case& c : cases) {
        const std::string where = Describe(
            testing::Message() << "count " << c.count << ", expected " << std::hex << c.expected);
        in->SetReceiveAnswers(c.answers);
        in->receiveCalls = 0;
        in->Log().Clear();
        // Starting at -1 proves that the count is written in every case, including those that
        // process nothing.
        LONG processed = -1;
        EXPECT_EQ(c.expected, in->ReceiveMultiple(samples.Array(), c.count, &processed)) << where;
        EXPECT_EQ(c.processed, processed) << where;
        EXPECT_EQ(c.receiveCalls, in->receiveCalls.load()) << where;
        const std::vector<ReceivedSample> seen = in->Log().Samples();
        ASSERT_EQ(static_cast<size_t>(c.receiveCalls), seen.size()) << where;
        for (size_t i = 0; i < seen.size(); ++i) {
            // Sample i was made i + 1 bytes long, so the logged length gives its place in the
            // array.
            EXPECT_EQ(i + 1, seen[i].bytes.size()) << "samples in array order, " << where;
        }
    }
    LONG processed = -1;
    // Both null pointers have to be refused before the first sample is delivered, so the call
    // counter must not move.
    const int callsBefore = in->receiveCalls.load();
    EXPECT_EQ(E_POINTER, in->ReceiveMultiple(nullptr, 1, &processed));
    EXPECT_EQ(E_POINTER, in->ReceiveMultiple(samples.Array(), 1, nullptr));
    EXPECT_EQ(callsBefore, in->receiveCalls.load());
}

// ReceiveCanBlock asks the downstream pins of the filter's outputs.
TEST_F(InputPinCoreTest, ReceiveCanBlockFollowsTheFiltersOutputs)
{
    // A filter in the middle: one input, two outputs, each output with its own downstream pin.
    ComPtr<TestStreamFilter> middle(new TestStreamFilter);
    TestInputPin* const middleIn = middle->AddInputPin(L"In");
    TestOutputPin* const first = middle->AddOutputPin(L"First");
    TestOutputPin* const second = middle->AddOutputPin(L"Second");
    TestInputPin* const firstDown = downstream->AddInputPin(L"First down");
    TestInputPin* const secondDown = downstream->AddInputPin(L"Second down");
    TestInputPin* const withoutMemInput = downstream->AddInputPin(L"No IMemInputPin");
    withoutMemInput->offerMemInputPin = false;
    firstDown->answerReceiveCanBlock = true;
    secondDown->answerReceiveCanBlock = true;

    EXPECT_EQ(S_OK, middleIn->ReceiveCanBlock()); // no connected output

    ASSERT_EQ(S_OK, first->Connect(firstDown->PinInterface(), &typeA));
    // The answer is S_FALSE only if the downstream pin of each connected output says S_FALSE. Any
    // other answer, a failure included, counts as may block: S_FALSE with S_OK gives S_OK, and
    // E_FAIL alone gives S_OK as well.
    struct Case {
        HRESULT firstAnswer;
        bool secondConnected;
        HRESULT secondAnswer;
        HRESULT expected;
    };
    // The rows with only the first output connected have to come first, because the loop connects
    // the second output and never disconnects it.
    const Case cases[] = {
        {S_FALSE, false, S_OK, S_FALSE},   {S_OK, false, S_OK, S_OK},   {E_FAIL, false, S_OK, S_OK},
        {S_FALSE, true, S_FALSE, S_FALSE}, {S_FALSE, true, S_OK, S_OK}, {S_OK, true, S_FALSE, S_OK},
    };
    for (const Case& c : cases) {
        const std::string where =
            Describe(testing::Message() << std::hex << c.firstAnswer << " " << c.secondConnected
                                        << " " << c.secondAnswer);
        if (c.secondConnected && !second->IsConnected()) {
            ASSERT_EQ(S_OK, second->Connect(secondDown->PinInterface(), &typeA)) << where;
        }
        firstDown->receiveCanBlockAnswer = c.firstAnswer;
        secondDown->receiveCanBlockAnswer = c.secondAnswer;
        EXPECT_EQ(c.expected, middleIn->ReceiveCanBlock()) << where;
    }
    // An output whose downstream pin has no IMemInputPin may block.
    firstDown->receiveCanBlockAnswer = S_FALSE;
    secondDown->receiveCanBlockAnswer = S_FALSE;
    ASSERT_EQ(S_OK, second->Disconnect());
    ASSERT_EQ(S_OK, secondDown->Disconnect());
    // The peer is set directly because Connect refuses a pin that has no IMemInputPin, so this
    // state cannot be reached by a normal connection.
    second->AttachPeer(withoutMemInput->PinInterface());
    EXPECT_EQ(S_OK, middleIn->ReceiveCanBlock());
    second->AttachPeer(nullptr);
    // With the peer gone the second output no longer counts, and the first output's S_FALSE
    // decides alone.
    EXPECT_EQ(S_FALSE, middleIn->ReceiveCanBlock());
    // No references were kept by asking.
    EXPECT_EQ(3u, ReferencesOf(downstream->BaseFilter())); // ours + first's peer and input
    ASSERT_EQ(S_OK, first->Disconnect());
    // Each end drops only its own side. Until the input disconnects too, it holds a reference on
    // the middle filter, and the count of 1 below would not be reached.
    ASSERT_EQ(S_OK, firstDown->Disconnect());
    EXPECT_EQ(1u, ReferencesOf(middle->BaseFilter()));
}

// Several conditions can hold at once, and the order of the checks decides the answer: stopped
// first, then flushing, then stream error.
TEST_F(InputPinCoreTest, FlushingAndStreamErrorDecideReadyToReceive)
{
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    EXPECT_EQ(VFW_E_WRONG_STATE, in->ReadyToReceive());
    EXPECT_EQ(S_OK, in->BeginFlush());
    EXPECT_TRUE(in->IsFlushing());
    EXPECT_EQ(VFW_E_WRONG_STATE, in->ReadyToReceive()); // stopped wins over flushing
    EXPECT_EQ(S_OK, in->EndFlush());

    ASSERT_EQ(S_OK, downstream->Run(0));
    EXPECT_EQ(S_OK, in->ReadyToReceive());
    EXPECT_EQ(S_OK, in->BeginFlush());
    EXPECT_EQ(S_FALSE, in->ReadyToReceive());
    in->SetStreamError(true);
    EXPECT_EQ(S_FALSE, in->ReadyToReceive()); // flushing first
    EXPECT_EQ(S_OK, in->EndFlush());          // clears both
    EXPECT_FALSE(in->StreamError());
    EXPECT_EQ(S_OK, in->ReadyToReceive());
    // Set again without a flush in progress, the error is no longer hidden behind the flushing
    // answer.
    in->SetStreamError(true);
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, in->ReadyToReceive());
}

// Stop deactivates a connected input: stream error and flushing cleared, allocator
// decommitted and kept.
TEST_F(InputPinCoreTest, StopDecommitsTheInputsAllocatorAndClearsItsFlags)
{
    in->SetOfferedAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    ASSERT_EQ(&allocator, in->Allocator());
    ASSERT_EQ(S_OK, downstream->Pause());
    EXPECT_EQ(0, allocator.commitCalls.load()); // the input pin does not commit
    in->BeginFlush();
    in->SetStreamError(true);
    // Counted as a difference, so that only the decommit made by Stop matters. The upstream filter
    // was never started, so that one comes from the input.
    const int decommitsBefore = allocator.decommitCalls.load();
    EXPECT_EQ(S_OK, downstream->Stop());
    EXPECT_EQ(decommitsBefore + 1, allocator.decommitCalls.load());
    EXPECT_FALSE(in->IsFlushing());
    EXPECT_FALSE(in->StreamError());
    EXPECT_EQ(&allocator, in->Allocator());
}

// A connected input without an allocator: Stop reports VFW_E_NO_ALLOCATOR and still stops;
// the stream error is cleared, flushing is not.
TEST_F(InputPinCoreTest, StopOfAnInputWithoutAllocatorReportsIt)
{
    // Calling the input end directly skips the output's allocator negotiation, which leaves the
    // pin connected but without an allocator.
    ASSERT_EQ(S_OK, in->ReceiveConnection(out->PinInterface(), &typeA));
    ASSERT_EQ(nullptr, in->Allocator());
    ASSERT_EQ(S_OK, downstream->Pause());
    in->BeginFlush();
    in->SetStreamError(true);
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, downstream->Stop());
    EXPECT_EQ(State_Stopped, downstream->State());
    EXPECT_TRUE(in->IsFlushing());
    EXPECT_FALSE(in->StreamError());
    EXPECT_EQ(S_OK, in->Disconnect()); // nothing to tear down
}

// A refused decommit stops the disconnection before anything is released, so the same call can be
// made again once the buffers are back.
TEST_F(InputPinCoreTest, DisconnectWithARefusedDecommitKeepsTheConnection)
{
    in->SetOfferedAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    ASSERT_EQ(S_OK, out->Disconnect());
    // This is set only after the output has disconnected, because that end decommits the allocator
    // too and would be refused itself. The output's reference is gone by now, which leaves the
    // input's as the single one counted below.
    allocator.decommitResult = VFW_E_BUFFERS_OUTSTANDING;
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, in->Disconnect());
    EXPECT_TRUE(in->IsConnected());
    EXPECT_EQ(&allocator, in->Allocator());
    EXPECT_EQ(1, allocator.References());
    allocator.decommitResult = S_OK;
    EXPECT_EQ(S_OK, in->Disconnect());
    EXPECT_FALSE(in->IsConnected());
    EXPECT_EQ(nullptr, in->Allocator());
    EXPECT_EQ(0, allocator.References());
}

// When the connection fails after the input handed out its allocator, the disconnection it is
// told of decommits and releases that allocator.
TEST_F(InputPinCoreTest, FailedConnectionLeavesTheInputNoAllocator)
{
    in->SetOfferedAllocator(&allocator);
    // Two refusals are needed: the first meets the input's allocator and the second the default
    // one that the output tries next.
    out->SetSizeBuffersAnswers({E_FAIL, E_FAIL});
    EXPECT_EQ(E_FAIL, ConnectPair(&typeA));
    EXPECT_FALSE(in->IsConnected());
    EXPECT_EQ(nullptr, in->Allocator());
    EXPECT_EQ(1, allocator.decommitCalls.load());
    EXPECT_EQ(0, allocator.References());
}

} // namespace
