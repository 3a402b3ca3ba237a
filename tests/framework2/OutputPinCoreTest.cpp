#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "PinPairTest.h"
#include "TestSampleAllocator.h"
#include "UniqueResource.h"

using Microsoft::WRL::ComPtr;

namespace {

using OutputPinCoreTest = PinPairTest;

// The output looks for IMemInputPin before it offers the connection, so the input's
// ReceiveConnection is never called and there is nothing to undo at that end.
TEST_F(OutputPinCoreTest, InputWithoutMemInputPinIsRefused)
{
    in->offerMemInputPin = false;
    EXPECT_EQ(E_NOINTERFACE, ConnectPair(&typeA));
    EXPECT_EQ(0, in->receiveConnectionCalls.load());
    EXPECT_FALSE(out->IsConnected());
    EXPECT_EQ(nullptr, out->DownstreamInput());
    EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter()));
}

// First choice: the input's own allocator, sized and told back to it.
TEST_F(OutputPinCoreTest, InputsOwnAllocatorIsTakenWhenItGrantsTheSize)
{
    in->SetOfferedAllocator(&allocator);
    // The test pin asks for these values when it sizes an allocator, so they must turn up in the
    // allocator's last request below.
    out->bufferCount = 3;
    out->bufferSize = 1000;
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    EXPECT_EQ(&allocator, out->Allocator());
    EXPECT_EQ(0, out->createDefaultCalls.load());
    const std::vector<SizeBuffersCall> calls = out->SizeBuffersCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(&allocator, calls[0].allocator);
    EXPECT_EQ(1, in->notifyAllocatorCalls.load());
    EXPECT_EQ(&allocator, in->LastNotifiedAllocator());
    EXPECT_FALSE(in->lastNotifiedReadOnly.load());
    EXPECT_EQ(2, allocator.References()); // the output's and the input's
    const ALLOCATOR_PROPERTIES asked = allocator.LastRequest();
    EXPECT_EQ(3, asked.cBuffers);
    EXPECT_EQ(1000, asked.cbBuffer);
}

// Second choice: a new default allocator, after the first choice failed at any of its steps.
// The refused allocator ends held by nobody; SizeBuffers sees the same record twice.
TEST_F(OutputPinCoreTest, DefaultAllocatorWhenTheInputsCannotBeUsed)
{
    // The steps stand in the order in which the negotiation takes them. Failing at each in turn
    // shows that the fallback starts from any of them.
    enum class FirstFails { GetAllocator, SetProperties, SmallerGrant, Notify };
    for (const FirstFails step : {FirstFails::GetAllocator, FirstFails::SetProperties,
                                  FirstFails::SmallerGrant, FirstFails::Notify}) {
        const std::string where = Describe(static_cast<int>(step));
        // Each round gets a new input pin, because the failure settings made on the previous one
        // would otherwise carry over.
        TestInputPin* const input = downstream->AddInputPin(L"Input");
        input->SetOfferedAllocator(&allocator);
        out->SetDefaultAllocator(&otherAllocator);
        // The output and the test allocators are shared by all rounds, so their counter and
        // failure settings are put back first. A grant limit of 0 means no limit.
        out->createDefaultCalls = 0;
        allocator.grantLimit = 0;
        allocator.setPropertiesResult = S_OK;
        if (step == FirstFails::GetAllocator) {
            input->getAllocatorResult = E_FAIL;
        } else if (step == FirstFails::SetProperties) {
            allocator.setPropertiesResult = VFW_E_BADALIGN;
        } else if (step == FirstFails::SmallerGrant) {
            allocator.grantLimit = 100; // less than asked: SizeBuffers refuses it
        } else {
            input->notifyAllocatorResult = VFW_E_BADALIGN;
            // Naming the refused allocator confines the refusal to it. Without this the input
            // would turn down the default allocator as well and the connection would fail.
            input->refusedAllocator = &allocator;
        }
        const size_t callsBefore = out->SizeBuffersCalls().size();
        ASSERT_EQ(S_OK, out->Connect(input->PinInterface(), &typeA)) << where;
        EXPECT_EQ(1, out->createDefaultCalls.load()) << where;
        EXPECT_EQ(&otherAllocator, out->Allocator()) << where;
        EXPECT_EQ(&otherAllocator, input->LastNotifiedAllocator()) << where;
        EXPECT_FALSE(input->lastNotifiedReadOnly.load()) << where;
        EXPECT_EQ(&otherAllocator, input->Allocator()) << where;
        const std::vector<SizeBuffersCall> calls = out->SizeBuffersCalls();
        // If the input hands out no allocator there is nothing to size, so SizeBuffers runs only
        // for the default one. In the other three cases it ran for the input's allocator before.
        const size_t expectedCalls = step == FirstFails::GetAllocator ? 1 : 2;
        ASSERT_EQ(callsBefore + expectedCalls, calls.size()) << where;
        EXPECT_EQ(&otherAllocator, calls.back().allocator) << where;
        if (expectedCalls == 2) {
            EXPECT_EQ(&allocator, calls[callsBefore].allocator) << where;
            // The record is passed on and not filled again, so the second sizing starts from the
            // count and size that the first one wrote into it.
            EXPECT_EQ(calls[callsBefore].record, calls.back().record) << where;
            // As the first sizing left it.
            EXPECT_EQ(out->bufferSize.load(), calls.back().properties.cbBuffer) << where;
            EXPECT_EQ(out->bufferCount.load(), calls.back().properties.cBuffers) << where;
        }
        // Whatever either end held on the refused allocator must be gone once the default one has
        // been agreed.
        EXPECT_EQ(0, allocator.References()) << where;
        EXPECT_EQ(2, otherAllocator.References()) << where; // both ends
        ASSERT_EQ(S_OK, out->Disconnect()) << where;
        // Disconnecting the output leaves the input connected and still holding the allocator, so
        // each end has to be disconnected before the count can reach 0.
        ASSERT_EQ(S_OK, input->Disconnect()) << where;
        EXPECT_EQ(0, otherAllocator.References()) << where;
    }
}

// The record SizeBuffers starts from: the input's requirements, or zeros with alignment 1.
TEST_F(OutputPinCoreTest, InputsRequirementsReachSizeBuffers)
{
    struct Case {
        bool stated;
        ALLOCATOR_PROPERTIES requirements;
        ALLOCATOR_PROPERTIES expected;
    };
    // An input that states nothing gives zeros with alignment 1. A stated alignment of 0 is raised
    // to 1 while the rest is kept, so {0, 0, 0, 4} becomes {0, 0, 1, 4}.
    const Case cases[] = {
        {false, {}, {0, 0, 1, 0}},
        {true, {2, 512, 16, 8}, {2, 512, 16, 8}},
        {true, {0, 0, 0, 4}, {0, 0, 1, 4}},
    };
    for (const Case& c : cases) {
        TestInputPin* const input = downstream->AddInputPin(L"Input");
        if (c.stated) {
            input->SetRequirements(c.requirements);
        }
        const size_t callsBefore = out->SizeBuffersCalls().size();
        ASSERT_EQ(S_OK, out->Connect(input->PinInterface(), &typeA));
        EXPECT_EQ(1, input->requirementsCalls.load());
        const std::vector<SizeBuffersCall> calls = out->SizeBuffersCalls();
        ASSERT_EQ(callsBefore + 1, calls.size());
        // These are the values as SizeBuffers received them, before it put in its own count and
        // size; the zeros expected in two of the rows depend on that.
        const ALLOCATOR_PROPERTIES& seen = calls.back().properties;
        EXPECT_EQ(c.expected.cBuffers, seen.cBuffers);
        EXPECT_EQ(c.expected.cbBuffer, seen.cbBuffer);
        EXPECT_EQ(c.expected.cbAlign, seen.cbAlign);
        EXPECT_EQ(c.expected.cbPrefix, seen.cbPrefix);
        // The alignment and prefix reach the allocator.
        ALLOCATOR_PROPERTIES granted = {};
        // Only alignment and prefix are compared, since the test pin chooses the buffer count and
        // size itself.
        ASSERT_EQ(S_OK, out->Allocator()->GetProperties(&granted));
        EXPECT_EQ(c.expected.cbAlign, granted.cbAlign);
        EXPECT_EQ(c.expected.cbPrefix, granted.cbPrefix);
        ASSERT_EQ(S_OK, out->Disconnect());
        ASSERT_EQ(S_OK, input->Disconnect());
    }
}

// When both choices fail, the second's failure is reported and nothing is held.
TEST_F(OutputPinCoreTest, BothChoicesFailingLeavesNothingHeld)
{
    struct Case {
        const char* name;
        HRESULT createDefault;
        std::vector<HRESULT> sizeBuffers;
        HRESULT expected;
    };
    // The first row fails the input's allocator through a small grant and then has no default to
    // fall back on. The second scripts two different refusals, so that VFW_E_SIZENOTSET rather
    // than E_FAIL shows whose failure is reported. The third lets both sizings pass and refuses
    // both notifications.
    const Case cases[] = {
        {"no default allocator", E_OUTOFMEMORY, {}, E_OUTOFMEMORY},
        {"default refused by SizeBuffers", S_OK, {E_FAIL, VFW_E_SIZENOTSET}, VFW_E_SIZENOTSET},
        {"both notifications refused", S_OK, {}, VFW_E_BADALIGN},
    };
    for (const Case& c : cases) {
        const std::string where = Describe(c.name);
        TestInputPin* const input = downstream->AddInputPin(L"Input");
        input->SetOfferedAllocator(&allocator);
        out->SetDefaultAllocator(&otherAllocator);
        out->createDefaultResult = c.createDefault;
        out->SetSizeBuffersAnswers(c.sizeBuffers);
        // The expected result doubles as the switch for the third row. No single allocator is
        // named as refused, so the refusal applies to the input's and the default one alike.
        const bool refuseNotifications = c.expected == VFW_E_BADALIGN;
        input->notifyAllocatorResult = refuseNotifications ? VFW_E_BADALIGN : S_OK;
        // A limit of 1 is less than the pin asks for and rules out the input's allocator; 0 lifts
        // the limit for the other rows.
        allocator.grantLimit = c.createDefault == E_OUTOFMEMORY ? 1 : 0;
        EXPECT_EQ(c.expected, out->Connect(input->PinInterface(), &typeA)) << where;
        EXPECT_FALSE(out->IsConnected()) << where;
        EXPECT_FALSE(input->IsConnected()) << where;
        EXPECT_EQ(nullptr, out->Allocator()) << where;
        EXPECT_EQ(nullptr, out->DownstreamInput()) << where;
        EXPECT_EQ(0, allocator.References()) << where;
        EXPECT_EQ(0, otherAllocator.References()) << where;
        // Only the fixture's reference is left: the failed connection gave back both the peer and
        // its IMemInputPin.
        EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter())) << where;
    }
}

// Pause commits once, Stop decommits and keeps, Disconnect decommits again and releases.
TEST_F(OutputPinCoreTest, StateChangesCommitAndDecommitTheAgreedAllocator)
{
    // With the input refusing to hand out an allocator, the output has to take the default one, so
    // the test knows which object to watch.
    in->getAllocatorResult = E_FAIL;
    out->SetDefaultAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    ASSERT_EQ(&allocator, out->Allocator());
    EXPECT_EQ(0, allocator.commitCalls.load());
    ASSERT_EQ(S_OK, upstream->Pause());
    EXPECT_EQ(1, allocator.commitCalls.load());
    ASSERT_EQ(S_OK, upstream->Run(0));
    // Going from running back to paused is no new activation, so the count stays at 1. Only
    // leaving the stopped state commits.
    ASSERT_EQ(S_OK, upstream->Pause());
    EXPECT_EQ(1, allocator.commitCalls.load());
    EXPECT_EQ(0, allocator.decommitCalls.load());
    ASSERT_EQ(S_OK, upstream->Stop());
    EXPECT_EQ(1, allocator.decommitCalls.load());
    EXPECT_EQ(&allocator, out->Allocator());
    ASSERT_EQ(S_OK, upstream->Pause()); // the next run commits it again
    EXPECT_EQ(2, allocator.commitCalls.load());
    ASSERT_EQ(S_OK, upstream->Stop());
    EXPECT_EQ(2, allocator.decommitCalls.load());
    // The disconnection decommits without regard to the earlier Stop, which makes this the third
    // decommit against two commits.
    ASSERT_EQ(S_OK, out->Disconnect());
    EXPECT_EQ(3, allocator.decommitCalls.load());
    EXPECT_EQ(nullptr, out->Allocator());
    EXPECT_EQ(nullptr, out->DownstreamInput());
    EXPECT_EQ(1, allocator.References()); // the input's, until it disconnects
}

TEST_F(OutputPinCoreTest, RefusedCommitFailsThePause)
{
    in->getAllocatorResult = E_FAIL;
    out->SetDefaultAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    // The refusal can be set after connecting, because connecting does not commit. Pause then
    // returns the allocator's own error and the filter stays stopped.
    allocator.commitResult = E_OUTOFMEMORY;
    EXPECT_EQ(E_OUTOFMEMORY, upstream->Pause());
    EXPECT_EQ(State_Stopped, upstream->State());
}

// The decommit comes before any release in the disconnection. When it is refused, the peer, the
// allocator and the downstream interface are all still in place and the connection remains usable.
TEST_F(OutputPinCoreTest, RefusedDecommitKeepsTheConnectionWhole)
{
    in->getAllocatorResult = E_FAIL;
    out->SetDefaultAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    allocator.decommitResult = VFW_E_BUFFERS_OUTSTANDING;
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, out->Disconnect());
    EXPECT_TRUE(out->IsConnected());
    EXPECT_EQ(&allocator, out->Allocator());
    EXPECT_EQ(in->MemInputPinInterface(), out->DownstreamInput());
    // Once the allocator agrees, the same call goes through, which shows that the refused attempt
    // left nothing half undone.
    allocator.decommitResult = S_OK;
    EXPECT_EQ(S_OK, out->Disconnect());
}

TEST_F(OutputPinCoreTest, UnconnectedPinHasNothingToStreamOrForward)
{
    // The pointer is never followed. It only has to be non-null, so that the check below proves
    // that a failing AcquireBuffer clears the caller's variable.
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(&allocator); // any non-null value
    EXPECT_EQ(E_NOINTERFACE, out->AcquireBuffer(&sample, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, sample);
    // The null sample does no harm here, because the missing connection is reported before the
    // sample is used.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ForwardSample(nullptr));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ForwardEndOfStream());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ForwardBeginFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ForwardEndFlush());
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ForwardNewSegment(0, 10, 1.0));
    // Called directly, since a filter's state change is not needed to see the answer. Both report
    // the missing allocator, whereas tearing down a connection that was never set up succeeds.
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, out->OnActivate());
    EXPECT_EQ(VFW_E_NO_ALLOCATOR, out->OnDeactivate());
    EXPECT_EQ(S_OK, out->TearDownConnection()); // nothing set up: harmless
}

// End of stream and flushes travel downstream and so arrive at input pins; an output pin answers
// them with E_UNEXPECTED. NewSegment is the exception: the output accepts it and stores the three
// values.
TEST_F(OutputPinCoreTest, OutputPinTakesNoStreamNotifications)
{
    EXPECT_EQ(E_UNEXPECTED, out->EndOfStream());
    EXPECT_EQ(E_UNEXPECTED, out->BeginFlush());
    EXPECT_EQ(E_UNEXPECTED, out->EndFlush());
    EXPECT_EQ(E_NOTIMPL, out->Notify(upstream->BaseFilter(), Quality{}));
    EXPECT_EQ(S_OK, out->NewSegment(5, 50, 2.0));
    EXPECT_EQ(5, out->SegmentStart());
    EXPECT_EQ(50, out->SegmentStop());
    EXPECT_EQ(2.0, out->SegmentRate());
    ComPtr<IMemInputPin> none;
    EXPECT_EQ(E_NOINTERFACE, out->PinInterface()->QueryInterface(
                                 IID_IMemInputPin, reinterpret_cast<void**>(none.GetAddressOf())));
}

TEST_F(OutputPinCoreTest, StreamingCallsReachTheAllocatorAndTheDownstreamPin)
{
    in->getAllocatorResult = E_FAIL;
    out->SetDefaultAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    IMediaSample* sample = nullptr;
    // Not yet committed: the allocator's answer comes back unchanged.
    const HRESULT uncommitted = out->AcquireBuffer(&sample, nullptr, nullptr, 0);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, uncommitted);
    ASSERT_EQ(S_OK, upstream->Pause());
    ASSERT_EQ(S_OK, downstream->Pause());
    ASSERT_EQ(S_OK, out->AcquireBuffer(&sample, nullptr, nullptr, 0));
    ASSERT_NE(nullptr, sample);
    // The refused call before Pause counts too, so the request did reach the allocator both times.
    EXPECT_EQ(2, allocator.getBufferCalls.load());
    // Both streaming calls hold a reference of their own during the call.
    EXPECT_EQ(3, allocator.referencesInGetBuffer.load()); // output, input, and the call's
    sample->SetActualDataLength(3);
    ULONG downstreamReferences = 0;
    // The hook runs inside Receive, the only moment at which the reference taken by ForwardSample
    // can be counted.
    in->SetReceiveHook(
        [&](IMediaSample*) { downstreamReferences = ReferencesOf(downstream->BaseFilter()); });
    // S_FALSE is neither S_OK nor a failure, so an answer that was rounded to either on the way
    // back would show.
    in->SetReceiveAnswers({S_FALSE});
    EXPECT_EQ(S_FALSE, out->ForwardSample(sample)); // the downstream answer, unchanged
    EXPECT_EQ(4u, downstreamReferences);            // ours, peer, downstream input, the call's
    EXPECT_EQ(1u, in->Log().Count());
    EXPECT_EQ(1u, ReferencesOf(sample)); // the caller keeps its own reference, no more
    sample->Release();

    EXPECT_EQ(S_OK, out->ForwardBeginFlush());
    EXPECT_EQ(1, in->beginFlushCalls.load());
    EXPECT_EQ(S_OK, out->ForwardEndFlush());
    EXPECT_EQ(1, in->endFlushCalls.load());
    EXPECT_EQ(S_OK, out->ForwardEndOfStream());
    EXPECT_EQ(1, in->endOfStreamCalls.load());
    // The output gets other values than those forwarded next. The input must end with 100, 200 and
    // 1.5, which proves that ForwardNewSegment passes its arguments and not the stored segment.
    ASSERT_EQ(S_OK, out->NewSegment(1, 2, 0.5));
    EXPECT_EQ(S_OK, out->ForwardNewSegment(100, 200, 1.5));
    EXPECT_EQ(100, in->SegmentStart());
    EXPECT_EQ(200, in->SegmentStop());
    EXPECT_EQ(1.5, in->SegmentRate());
}

// A disconnection while a sample is being forwarded cannot free the downstream pin under the
// call: the call's own reference keeps it until Receive returns.
TEST_F(OutputPinCoreTest, DisconnectionDuringForwardSampleFreesNothingUnderIt)
{
    in->getAllocatorResult = E_FAIL;
    out->SetDefaultAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    ASSERT_EQ(S_OK, upstream->Pause());
    ASSERT_EQ(S_OK, downstream->Pause());
    IMediaSample* sample = nullptr;
    ASSERT_EQ(S_OK, out->AcquireBuffer(&sample, nullptr, nullptr, 0));
    ULONG referencesAfterDisconnect = 0;
    // The hook plays the part of a second thread at the worst moment, while Receive is still
    // running. Because everything happens on one thread, the result is the same on each run.
    in->SetReceiveHook([&](IMediaSample*) {
        // Stop and Disconnect both decommit while the sample is still out, and neither may wait
        // for it: its release comes only after this hook has returned, so waiting here would never
        // end.
        EXPECT_EQ(S_OK, upstream->Stop());
        EXPECT_EQ(S_OK, out->Disconnect());
        referencesAfterDisconnect = ReferencesOf(downstream->BaseFilter());
    });
    EXPECT_EQ(S_OK, out->ForwardSample(sample));
    // Disconnecting gave back the peer and the IMemInputPin, which takes the count from 4 to 2.
    // The call's reference goes when ForwardSample returns, leaving 1.
    EXPECT_EQ(2u, referencesAfterDisconnect); // ours and the call's
    EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter()));
    sample->Release();
    // The hook captures local variables by reference, so the pin must not keep it beyond this
    // test.
    in->SetReceiveHook(nullptr);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ForwardSample(sample));
}

// A streaming thread keeps acquiring and forwarding while the graph thread connects, runs,
// stops and disconnects over and over: every call answers, and nothing is left behind.
TEST_F(OutputPinCoreTest, StreamingThreadSurvivesConnectionChanges)
{
    constexpr int kRounds = 200;
    in->getAllocatorResult = E_FAIL;
    // A new test allocator for each connection, all outliving every sample: the platform's
    // samples do not keep their allocator alive, and a sample may still be out when the
    // connection goes (its allocator then refuses new properties until it comes back).
    std::vector<std::unique_ptr<TestAllocator>> allocators;
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread streamer([&] {
        while (!done.load()) {
            IMediaSample* sample = nullptr;
            // Failure is normal here: between rounds the output has no allocator, or has one that
            // is not committed. The loop simply tries again.
            if (SUCCEEDED(out->AcquireBuffer(&sample, nullptr, nullptr, 0))) {
                // An input that is stopped answers with something other than S_OK, and such
                // samples are not counted as delivered.
                if (out->ForwardSample(sample) == S_OK) {
                    ++delivered;
                }
                // AcquireBuffer's reference belongs to this thread whatever the forwarding
                // answered. A sample kept back would stay missing from its allocator.
                sample->Release();
            }
            // This runs into the same connection changes without needing a sample. The result is
            // ignored, since having no connection is expected part of the time.
            out->ForwardNewSegment(0, 1, 1.0);
        }
    });
    // A failing ASSERT returns from the test at once, and destroying a thread that is still
    // joinable ends the process. Declared last, this object is destroyed first, so the thread is
    // joined before the flag, the allocators and the thread object go.
    struct JoinOnExit {
        std::atomic<bool>& done;
        std::thread& thread;
        ~JoinOnExit()
        {
            done = true;
            thread.join();
        }
    } joinOnExit{done, streamer};

    for (int round = 0; round < kRounds; ++round) {
        allocators.push_back(std::make_unique<TestAllocator>());
        out->SetDefaultAllocator(allocators.back().get());
        ASSERT_EQ(S_OK, ConnectPair(&typeA));
        // The downstream filter is paused first, so that its input can receive as soon as the
        // upstream Pause commits the allocator. Stopping goes the other way round and cuts off the
        // supply of samples first.
        ASSERT_EQ(S_OK, downstream->Pause());
        ASSERT_EQ(S_OK, upstream->Pause());
        // Every tenth round, 20 of the 200, gives the streamer about a millisecond; the others
        // only yield. This varies the point at which the stop catches it.
        Sleep(round % 10 == 0 ? 1 : 0);
        // The short rounds may all pass without a delivery. Only the last one, round 199, waits,
        // and for at most 2000 sleeps, so a stream that never works fails the test instead of
        // hanging it.
        for (int waited = 0; round == kRounds - 1 && delivered.load() == 0 && waited < 2000;
             ++waited) {
            Sleep(1); // the last round lasts until something got through
        }
        ASSERT_EQ(S_OK, upstream->Stop());
        ASSERT_EQ(S_OK, downstream->Stop());
        ASSERT_EQ(S_OK, out->Disconnect());
        ASSERT_EQ(S_OK, in->Disconnect());
    }
    // The test allocators die with this function while the pin lives on in the fixture, so the pin
    // must not be left set to the last of them.
    out->SetDefaultAllocator(nullptr);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(static_cast<size_t>(delivered.load()), in->Log().Count());
}

// An allocator that notes its last release and every call that comes after it. The first AddRef
// on the watched thread takes its time: it waits (up to kLateAddRefMs) for the last release
// before it counts, as a thread would that lost the processor between reading a pin's allocator
// and adding its reference. Within that wait a reference taken under the pin's own lock holds
// the pin's release back; one read without it lets the release go first.
class LateAddRefAllocator final : public TestSampleAllocator {
public:
    static constexpr DWORD kLateAddRefMs = 500;

    void WatchThread(DWORD threadId) { watchedThread = threadId; }
    bool WaitForLateAddRef(DWORD timeoutMs) const
    {
        return WaitForSingleObject(lateAddRefBegun.Get(), timeoutMs) == WAIT_OBJECT_0;
    }
    int CallsAfterLastRelease() const { return callsAfterLastRelease.load(); }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        const DWORD self = GetCurrentThreadId();
        if (watchedThread.load() == self && watchedThread.exchange(0) == self) {
            SetEvent(lateAddRefBegun.Get());
            WaitForSingleObject(lastReleased.Get(), kLateAddRefMs);
        }
        NoteCall();
        return TestSampleAllocator::AddRef();
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        NoteCall();
        const ULONG left = TestSampleAllocator::Release();
        if (left == 0) {
            gone = true;
            SetEvent(lastReleased.Get());
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                        REFERENCE_TIME* end, DWORD flags) override
    {
        NoteCall();
        return TestSampleAllocator::GetBuffer(sample, start, end, flags);
    }

private:
    void NoteCall()
    {
        if (gone.load()) {
            ++callsAfterLastRelease;
        }
    }

    std::atomic<DWORD> watchedThread{0};
    std::atomic<bool> gone{false};
    std::atomic<int> callsAfterLastRelease{0};
    const UniqueHandle lateAddRefBegun{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    const UniqueHandle lastReleased{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// A streaming thread acquires buffers while the graph thread reconnects the output, each time
// with a new allocator: the acquiring call's reference is taken under the pin's lock, so the
// disconnection's release of the allocator comes after it, never between the call reading the
// allocator and counting its reference. The output's is the allocator's last reference each
// time (the input end lets go first), so a release that came first would be its last, and the
// call's AddRef a call on an allocator already let go.
TEST_F(OutputPinCoreTest, AcquireBufferHoldsItsAllocatorAgainstAReconnection)
{
    constexpr int kRounds = 4;
    in->getAllocatorResult = E_FAIL;
    // Outlive every call on them: the watch needs no memory to be freed to see a late call.
    std::vector<std::unique_ptr<LateAddRefAllocator>> allocators;
    std::atomic<bool> done{false};
    std::atomic<int> acquired{0};
    std::atomic<DWORD> streamerId{0};
    std::thread streamer([&] {
        streamerId = GetCurrentThreadId();
        while (!done.load()) {
            IMediaSample* sample = nullptr;
            if (SUCCEEDED(out->AcquireBuffer(&sample, nullptr, nullptr, 0))) {
                ++acquired;
                sample->Release();
            }
        }
    });
    struct JoinOnExit {
        std::atomic<bool>& done;
        std::thread& thread;
        ~JoinOnExit()
        {
            done = true;
            if (thread.joinable()) {
                thread.join();
            }
        }
    } joinOnExit{done, streamer};
    while (streamerId.load() == 0) {
        Sleep(1);
    }

    for (int round = 0; round < kRounds; ++round) {
        allocators.push_back(std::make_unique<LateAddRefAllocator>());
        LateAddRefAllocator& allocator = *allocators.back();
        out->SetDefaultAllocator(&allocator);
        ASSERT_EQ(S_OK, ConnectPair(&typeA)) << "round " << round;
        ASSERT_EQ(S_OK, in->Disconnect()) << "round " << round;
        ASSERT_EQ(S_OK, upstream->Pause()) << "round " << round;
        const int acquiredBefore = acquired.load();
        for (int waited = 0; acquired.load() == acquiredBefore && waited < 10000; ++waited) {
            Sleep(1);
        }
        ASSERT_GT(acquired.load(), acquiredBefore) << "round " << round << ": no buffer";
        allocator.WatchThread(streamerId.load());
        ASSERT_TRUE(allocator.WaitForLateAddRef(10000)) << "round " << round;
        ASSERT_EQ(S_OK, upstream->Stop()) << "round " << round;
        ASSERT_EQ(S_OK, out->Disconnect()) << "round " << round;
    }
    out->SetDefaultAllocator(nullptr);
    done = true;
    streamer.join();
    for (size_t n = 0; n < allocators.size(); ++n) {
        EXPECT_EQ(0, allocators[n]->References()) << "allocator " << n;
        EXPECT_EQ(0, allocators[n]->CallsAfterLastRelease())
            << "allocator " << n << " was called after its last release";
    }
}

// A filter released while its output is still connected gives back what the output held.
TEST_F(OutputPinCoreTest, DestroyedOutputGivesBackItsReferences)
{
    in->getAllocatorResult = E_FAIL;
    out->SetDefaultAllocator(&allocator);
    ASSERT_EQ(S_OK, ConnectPair(&typeA));
    // The input's connection holds a reference on the upstream filter. Unless it is dropped here,
    // the reset below would not be the last release and the output would not be destroyed.
    ASSERT_EQ(S_OK, in->Disconnect()); // only the input end lets go
    EXPECT_EQ(1u, ReferencesOf(upstream->BaseFilter()));
    // These are the fixture's own reference and the two that the output holds on its peer and on
    // the peer's IMemInputPin. Destroying the output must return exactly those two.
    EXPECT_EQ(3u, ReferencesOf(downstream->BaseFilter()));
    upstream.Reset();
    EXPECT_EQ(1u, ReferencesOf(downstream->BaseFilter()));
    // The input released its share when it disconnected, so the last one to go was the destroyed
    // output's.
    EXPECT_EQ(0, allocator.References());
    // The output pin went with its filter, so the fixture gets a new pair in place of the dangling
    // pointer.
    upstream = new TestStreamFilter;
    out = upstream->AddOutputPin(L"Out");
}

} // namespace
