#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <string>
#include <thread>

#include "ComOut.h"
#include "CountingUnknown.h"
#include "CreateMixerFilter.h"
#include "GatedAllocator.h"
#include "MixerTestSupport.h"
#include "TestAllocator.h"

using Microsoft::WRL::ComPtr;

namespace {

// Milliseconds the work took.
template <class Work> ULONGLONG MillisecondsOf(Work&& work)
{
    const ULONGLONG start = GetTickCount64();
    work();
    return GetTickCount64() - start;
}

// A handle of the mixing thread's own, valid after the filter is gone.
HANDLE DuplicateThreadHandle(const MixerFilter* mixer)
{
    HANDLE copy = nullptr;
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), mixer->Engine().Thread(), GetCurrentProcess(),
                                &copy, SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0));
    return copy;
}

// The thread has ended, with the exit code its start routine returns.
void ExpectEnded(HANDLE thread)
{
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "the mixing thread still runs";
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(0u, exitCode);
    CloseHandle(thread);
}

using MixerFilterTest = MixerTest;

TEST_F(MixerFilterTest, PresentsItsThreePinsInOrder)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    EXPECT_EQ(3, mixer->PinCount());
    struct Expected {
        LONG index;
        const wchar_t* name;
        PIN_DIRECTION direction;
    };
    for (const Expected& expected :
         {Expected{0, L"Mixer Input 0", PINDIR_INPUT}, Expected{1, L"Mixer Input 1", PINDIR_INPUT},
          Expected{2, L"PCM Out", PINDIR_OUTPUT}}) {
        const std::string where = "pin " + std::to_string(expected.index);
        PinCore* const pin = mixer->PinAt(expected.index);
        ASSERT_NE(nullptr, pin) << where;
        EXPECT_STREQ(expected.name, pin->PinName()) << where;
        EXPECT_EQ(expected.direction, pin->Direction()) << where;
        ComPtr<IPin> found;
        ASSERT_EQ(S_OK, mixer->FindPin(expected.name, found.GetAddressOf())) << where;
        EXPECT_EQ(pin->PinInterface(), found.Get()) << where;
    }
    EXPECT_EQ(mixer->InputPin(0), mixer->PinAt(0));
    EXPECT_EQ(mixer->InputPin(1), mixer->PinAt(1));
    EXPECT_EQ(mixer->OutputPin(), mixer->PinAt(2));
    EXPECT_EQ(0, mixer->InputPin(0)->InputIndex());
    EXPECT_EQ(1, mixer->InputPin(1)->InputIndex());
    for (const LONG outside : {3, -1, 100}) {
        EXPECT_EQ(nullptr, mixer->PinAt(outside)) << outside;
    }
    // Pins count references on the filter: no reference of their own.
    const long before = mixer->ReferenceCount();
    mixer->OutputPin()->PinInterface()->AddRef();
    EXPECT_EQ(before + 1, mixer->ReferenceCount());
    mixer->OutputPin()->PinInterface()->Release();
}

TEST_F(MixerFilterTest, AnswersItsInterfacesAndNothingElse)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    IUnknown* const baseFilter = mixer->BaseFilter();
    // A part of the filter: the pointer stays good once its reference is given back.
    IUnknown* pages = nullptr;
    ASSERT_EQ(S_OK, baseFilter->QueryInterface(IID_ISpecifyPropertyPages,
                                               reinterpret_cast<void**>(&pages)));
    pages->Release();
    struct Case {
        const char* name;
        IID iid;
        IUnknown* expected;
    };
    const Case cases[] = {
        {"IMixerControl", IID_IMixerControl, static_cast<IMixerControl*>(mixer.Get())},
        {"IMixerDrift", IID_IMixerDrift, mixer->Drift()},
        {"IMixerLive", IID_IMixerLive, mixer->Live()},
        {"IBaseFilter", IID_IBaseFilter, baseFilter},
        {"IMediaFilter", IID_IMediaFilter, baseFilter},
        {"IPersist", IID_IPersist, baseFilter},
        {"IAMovieSetup", IID_IAMovieSetup, static_cast<IAMovieSetup*>(mixer.Get())},
        {"IUnknown", IID_IUnknown, mixer->InnerUnknownInterface()},
        {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages, pages},
    };
    // Asked through each of the filter's interfaces: they all reach the same table.
    IUnknown* const askedThrough[] = {baseFilter,
                                      static_cast<IMixerControl*>(mixer.Get()),
                                      static_cast<IAMovieSetup*>(mixer.Get()),
                                      mixer->Drift(),
                                      mixer->Live(),
                                      pages};
    for (IUnknown* const through : askedThrough) {
        for (const Case& each : cases) {
            const std::string where = each.name;
            const long before = mixer->ReferenceCount();
            ComPtr<IUnknown> answer;
            ASSERT_EQ(S_OK, through->QueryInterface(each.iid, OutPointer(answer))) << where;
            EXPECT_EQ(each.expected, answer.Get()) << where;
            EXPECT_EQ(before + 1, mixer->ReferenceCount()) << where;
        }
        for (const IID& foreign :
             {IID_IPin, IID_IMemInputPin, IID_IReferenceClock, IID_IPropertyPage}) {
            void* answer = reinterpret_cast<void*>(1);
            EXPECT_EQ(E_NOINTERFACE, through->QueryInterface(foreign, &answer));
            EXPECT_EQ(nullptr, answer);
        }
        EXPECT_EQ(E_POINTER, through->QueryInterface(IID_IMixerControl, nullptr));
        EXPECT_EQ(E_POINTER, through->QueryInterface(IID_IMixerDrift, nullptr));
        EXPECT_EQ(E_POINTER, through->QueryInterface(IID_IMixerLive, nullptr));
        EXPECT_EQ(E_POINTER, through->QueryInterface(IID_IBaseFilter, nullptr));
    }
    EXPECT_EQ(1, mixer->ReferenceCount());
}

// A query waits while another thread holds the filter lock, as during a state change.
TEST_F(MixerFilterTest, QueryInterfaceHoldsTheFilterLock)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    std::atomic<bool> answered{false};
    std::thread asker;
    {
        LockGuard held(*mixer->FilterLock());
        asker = std::thread([&] {
            ComPtr<IMixerControl> control;
            mixer->QueryInterface(IID_IMixerControl, OutPointer(control));
            answered = true;
        });
        Sleep(150);
        EXPECT_FALSE(answered.load()) << "the query did not wait for the filter lock";
    }
    asker.join();
    EXPECT_TRUE(answered.load());
}

TEST_F(MixerFilterTest, IsTheMixerClassAndRegistersNothingItself)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    CLSID classId = GUID_NULL;
    ASSERT_EQ(S_OK, mixer->GetClassID(&classId));
    EXPECT_TRUE(IsEqualCLSID(CLSID_TarnexMixer, classId));
    EXPECT_EQ(E_POINTER, mixer->GetClassID(nullptr));
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, mixer->QueryInterface(IID_IAMovieSetup, OutPointer(setup)));
    EXPECT_EQ(S_FALSE, setup->Register());
    EXPECT_EQ(S_FALSE, setup->Unregister());
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, mixer->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
}

// Filter and three pins are the module's objects; all four go with the last reference.
TEST_F(MixerFilterTest, CountsFourObjectsPerFilterUntilReleased)
{
    ComPtr<MixerFilter> first = NewMixer();
    EXPECT_EQ(4, LiveObjectsSinceStart());
    ComPtr<MixerFilter> second = NewMixer();
    EXPECT_EQ(8, LiveObjectsSinceStart());
    first.Reset();
    EXPECT_EQ(4, LiveObjectsSinceStart());
    second.Reset();
    EXPECT_EQ(0, LiveObjectsSinceStart());
}

// Aggregated, every interface of the filter counts on the outer object.
TEST_F(MixerFilterTest, AggregatedFilterCountsOnItsOuterObject)
{
    CountingUnknown outer;
    HRESULT failure = S_OK;
    ObjectCore* const inner = CreateMixerFilter(&outer, &failure);
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(S_OK, failure);
    inner->InnerAddRef();
    IMixerControl* control = nullptr;
    ASSERT_EQ(S_OK,
              inner->InnerQueryInterface(IID_IMixerControl, reinterpret_cast<void**>(&control)));
    EXPECT_EQ(1, outer.References());
    ComPtr<IPin> pin;
    auto* const mixer = static_cast<MixerFilter*>(inner);
    ASSERT_EQ(S_OK, mixer->FindPin(L"PCM Out", pin.GetAddressOf()));
    EXPECT_EQ(2, outer.References());
    pin.Reset();
    // Queries go to the outer object too, which answers only IUnknown.
    void* answer = nullptr;
    EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(IID_IBaseFilter, &answer));
    EXPECT_EQ(1, outer.QueryCalls());
    control->Release();
    EXPECT_EQ(0, outer.References());
    EXPECT_EQ(0u, inner->InnerRelease());
}

// Without COM the private clock cannot be made, and without events the engine cannot wake or
// pace: the filter is not made either, and says why, never with S_OK (also where the platform
// leaves no reason in the last error).
TEST(MixerFilterConstruction, FailsWholeWhenItsClockOrEventsCannotBeMade)
{
    const long objectsAtStart = TheModuleState().activeObjectCount.load();
    HRESULT failure = S_OK;
    ObjectCore* made = reinterpret_cast<ObjectCore*>(1);
    // A thread of its own: no apartment exists in the process while this test runs.
    std::thread([&] { made = CreateMixerFilter(nullptr, &failure); }).join();
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(CO_E_NOTINITIALIZED, failure);
    EXPECT_EQ(objectsAtStart, TheModuleState().activeObjectCount.load());

    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EnginePlatform noEvent;
    noEvent.createEvent = [] {
        SetLastError(ERROR_SUCCESS);
        return HANDLE{nullptr};
    };
    failure = S_OK;
    EXPECT_EQ(nullptr, MixerFilter::Create(nullptr, &failure, noEvent));
    EXPECT_EQ(E_FAIL, failure);
    EXPECT_EQ(objectsAtStart, TheModuleState().activeObjectCount.load());
    CoUninitialize();
}

// D9: a never-started mixing thread is resumed with the stop request and joined at once.
TEST_F(MixerFilterTest, UnconnectedFilterIsDestroyedAtOnce)
{
    for (const FILTER_STATE state : {State_Stopped, State_Paused, State_Running}) {
        const std::string where = "state " + std::to_string(state);
        ComPtr<MixerFilter> mixer = NewMixer();
        ASSERT_TRUE(mixer) << where;
        EXPECT_FALSE(mixer->Engine().ThreadStarted()) << where;
        EXPECT_TRUE(MixThreadSuspended(mixer.Get())) << where;
        if (state == State_Paused) {
            ASSERT_EQ(S_OK, mixer->Pause()) << where;
        } else if (state == State_Running) {
            ASSERT_EQ(S_OK, mixer->Run(0)) << where;
        }
        const HANDLE thread = DuplicateThreadHandle(mixer.Get());
        const ULONGLONG took = MillisecondsOf([&] { mixer.Reset(); });
        EXPECT_LT(took, 1000u) << "destruction waited for a thread that never ran" << where;
        ExpectEnded(thread);
    }
}

// A started thread that waits for data ends by itself on the stop request: threadExited comes
// from the thread itself, and destruction then finds it ended.
TEST_F(MixerFilterTest, StartedThreadEndsByItselfOnTheStopRequest)
{
    HANDLE thread = nullptr;
    {
        DirectRig rig;
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());
        EXPECT_TRUE(rig.mixer->Engine().ThreadStarted());
        EXPECT_FALSE(MixThreadSuspended(rig.mixer.Get()));
        // It has mixed, and waits again.
        const int32_t second = static_cast<int32_t>(rig.format.nAvgBytesPerSec / 2);
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(second, 1), 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(second, 2), 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(4, 3), 10'000'000, 10'000'000 + 226));
        EXPECT_TRUE(rig.sink->Received().WaitForBytes(rig.format.nAvgBytesPerSec, 10000));
        MixerEngine& engine = rig.mixer->Engine();
        EXPECT_FALSE(engine.ThreadExited());
        thread = DuplicateThreadHandle(rig.mixer.Get());
        engine.EndThread();
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
        // Set by the thread itself: it was not ended by force.
        EXPECT_TRUE(engine.ThreadExited());
        ASSERT_EQ(S_OK, rig.StopAll());
        rig.DisconnectOutput();
        rig.DisconnectInput(0);
        rig.DisconnectInput(1);
        EXPECT_EQ(1, rig.mixer->ReferenceCount());
        rig.mixer.Reset();
        // The rig's destructor copes with a mixer already gone.
        rig.mixer = NewMixer();
    }
    ExpectEnded(thread);
}

// A filter that has mixed is destroyed promptly, its thread ended.
TEST_F(MixerFilterTest, FilterThatHasMixedIsDestroyedPromptly)
{
    HANDLE thread = nullptr;
    ULONGLONG took = 0;
    {
        DirectRig rig;
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());
        const int32_t second = static_cast<int32_t>(rig.format.nAvgBytesPerSec / 2);
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(second, 1), 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(second, 2), 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(4, 3), 10'000'000, 10'000'000 + 226));
        EXPECT_TRUE(rig.sink->Received().WaitForBytes(rig.format.nAvgBytesPerSec, 10000));
        ASSERT_EQ(S_OK, rig.StopAll());
        rig.DisconnectOutput();
        rig.DisconnectInput(0);
        rig.DisconnectInput(1);
        thread = DuplicateThreadHandle(rig.mixer.Get());
        EXPECT_EQ(1, rig.mixer->ReferenceCount());
        took = MillisecondsOf([&] { rig.mixer.Reset(); });
        rig.mixer = NewMixer();
    }
    // Normally within the first round; the bound of the wait is ten rounds of 200 ms.
    EXPECT_LT(took, 5000u);
    ExpectEnded(thread);
}

// Released while still running or paused, with the thread started and the output's allocator
// committed: the filter stops itself, so its thread is not left inside the allocator.
TEST_F(MixerFilterTest, FilterReleasedWhileActiveStopsAndEndsItsThread)
{
    for (const bool running : {true, false}) {
        const std::string where = running ? "running" : "paused";
        HANDLE thread = nullptr;
        ULONGLONG took = 0;
        {
            DirectRig rig;
            ASSERT_EQ(S_OK, rig.ConnectAll()) << where;
            ASSERT_EQ(S_OK, running ? rig.RunAll() : rig.PauseAll()) << where;
            const int32_t second = static_cast<int32_t>(rig.format.nAvgBytesPerSec / 2);
            ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(second, 1), 0, 10'000'000)) << where;
            ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(second * 3, 2), 0, 30'000'000))
                << where;
            ASSERT_EQ(S_OK,
                      Deliver(rig.mixer.Get(), 0, Ramp(second * 2, 3), 10'000'000, 30'000'000))
                << where;
            EXPECT_TRUE(rig.sink->Received().WaitForBytes(rig.format.nAvgBytesPerSec, 10000))
                << where;
            // Only the peers stop and let go of the mixer; the mixer itself stays active.
            ASSERT_EQ(S_OK, rig.sink->Stop()) << where;
            ASSERT_EQ(S_OK, rig.sources[0]->Stop()) << where;
            ASSERT_EQ(S_OK, rig.sources[1]->Stop()) << where;
            ASSERT_EQ(S_OK, rig.sink->InputPin()->Disconnect()) << where;
            ASSERT_EQ(S_OK, rig.sources[0]->OutputPin()->Disconnect()) << where;
            ASSERT_EQ(S_OK, rig.sources[1]->OutputPin()->Disconnect()) << where;
            EXPECT_EQ(running ? State_Running : State_Paused, rig.mixer->State()) << where;
            EXPECT_EQ(1, rig.mixer->ReferenceCount()) << where;
            thread = DuplicateThreadHandle(rig.mixer.Get());
            took = MillisecondsOf([&] { rig.mixer.Reset(); });
            rig.mixer = NewMixer();
        }
        EXPECT_LT(took, 5000u) << where;
        ExpectEnded(thread);
    }
}

// Released while its thread waits for an output buffer that will not come: stopping itself
// decommits the allocator, so the thread gets its answer and ends instead of being terminated
// inside the allocator after the whole bounded wait.
TEST_F(MixerFilterTest, FilterReleasedWhileItsThreadWaitsForABufferUnblocksIt)
{
    GatedAllocator outputBuffers;
    ASSERT_TRUE(outputBuffers.Usable());
    HANDLE thread = nullptr;
    ULONGLONG took = 0;
    {
        DirectRig rig;
        rig.sink->InputPin()->SetOfferedAllocator(&outputBuffers);
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());
        // The peers let go; the mixer keeps running with its output allocator committed.
        ASSERT_EQ(S_OK, rig.sink->Stop());
        ASSERT_EQ(S_OK, rig.sources[0]->Stop());
        ASSERT_EQ(S_OK, rig.sources[1]->Stop());
        ASSERT_EQ(S_OK, rig.sink->InputPin()->Disconnect());
        ASSERT_EQ(S_OK, rig.sources[0]->OutputPin()->Disconnect());
        ASSERT_EQ(S_OK, rig.sources[1]->OutputPin()->Disconnect());
        rig.sink->InputPin()->SetOfferedAllocator(nullptr);
        ASSERT_EQ(S_OK, outputBuffers.Commit());
        const int32_t second = static_cast<int32_t>(rig.format.nAvgBytesPerSec / 2);
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(second, 1), 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(second, 2), 0, 10'000'000));
        ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(4, 3), 10'000'000, 10'000'000 + 226));
        ASSERT_TRUE(outputBuffers.WaitUntilHeld(10000)) << "the pass did not ask for a buffer";
        EXPECT_EQ(State_Running, rig.mixer->State());
        EXPECT_EQ(1, rig.mixer->ReferenceCount());
        thread = DuplicateThreadHandle(rig.mixer.Get());
        took = MillisecondsOf([&] { rig.mixer.Reset(); });
        rig.mixer = NewMixer();
    }
    EXPECT_LT(took, 1500u) << "the thread was left waiting until it was terminated";
    ExpectEnded(thread);
    EXPECT_EQ(0, outputBuffers.Passed());
    EXPECT_EQ(0, outputBuffers.References());
}

// The inputs take the new stream from the start of a pause, before the output's allocator is
// committed; a pause that then fails leaves them stopped again, holding nothing.
TEST_F(MixerFilterTest, InputsOpenBeforeThePinsActivateAndCloseWhenThePauseFails)
{
    TestAllocator allocator;
    ASSERT_TRUE(allocator.Usable());
    {
        DirectRig rig;
        rig.sink->InputPin()->SetOfferedAllocator(&allocator);
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(static_cast<IMemAllocator*>(&allocator),
                  rig.sink->InputPin()->LastNotifiedAllocator());
        MixerFilter* const mixer = rig.mixer.Get();
        HRESULT duringCommit = E_UNEXPECTED;
        allocator.commitHook = [&] { duringCommit = Deliver(mixer, 0, Ramp(64, 1), 0, 1000); };

        ASSERT_EQ(S_OK, mixer->Pause());
        EXPECT_EQ(S_OK, duringCommit);
        EXPECT_EQ(64, Fill(mixer, 0));
        ASSERT_EQ(S_OK, mixer->Stop());
        EXPECT_EQ(0, Fill(mixer, 0));

        allocator.commitResult = E_OUTOFMEMORY;
        duringCommit = E_UNEXPECTED;
        EXPECT_EQ(E_OUTOFMEMORY, mixer->Pause());
        EXPECT_EQ(State_Stopped, mixer->State());
        EXPECT_EQ(S_OK, duringCommit);                              // taken while it paused,
        EXPECT_EQ(0, Fill(mixer, 0));                               // let go when it failed,
        EXPECT_EQ(E_FAIL, Deliver(mixer, 0, Ramp(64, 1), 0, 1000)); // and refused since
        allocator.commitHook = nullptr;
        allocator.commitResult = S_OK;
    }
    EXPECT_EQ(0, allocator.References());
}

} // namespace
