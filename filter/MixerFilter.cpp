#include "MixerFilter.h"

#include <new>

#include "CreateMixerFilter.h"
#include "MixerControl.h"
#include "StreamBoundaries.h"

namespace {

// Ten rounds of 200 ms: a waiting mixing thread sees the stop request within one 100 ms step.
constexpr int kStopRounds = 10;
constexpr DWORD kStopRoundMilliseconds = 200;
// After TerminateThread, which only starts the end of the thread.
constexpr DWORD kTerminationMilliseconds = 2000;

const wchar_t* const kInputPinNames[2] = {L"Mixer Input 0", L"Mixer Input 1"};

// The calling thread's last error as a failure, never as success.
HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

MixerFilter* MixerFilter::Create(IUnknown* outer, HRESULT* failure)
{
    MixerFilter* const filter = new (std::nothrow) MixerFilter(outer);
    HRESULT result = filter != nullptr ? filter->Initialize(failure) : E_OUTOFMEMORY;
    if (FAILED(result)) {
        delete filter; // it holds no reference yet
        if (failure != nullptr) {
            *failure = result;
        }
        return nullptr;
    }
    return filter;
}

MixerFilter::MixerFilter(IUnknown* outer) : FilterCore(outer, &filterLock, CLSID_TarnexMixer) {}

HRESULT MixerFilter::Initialize(HRESULT* failure)
{
    outputPin.reset(new (std::nothrow) MixerOutputPin(this, failure));
    if (!outputPin || outputPin->PinName() == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (int index = 0; index < 2; ++index) {
        inputPins[index].reset(new (std::nothrow)
                                   MixerInputPin(this, failure, kInputPinNames[index], index));
        if (!inputPins[index] || inputPins[index]->PinName() == nullptr) {
            return E_OUTOFMEMORY;
        }
        if (inputPins[index]->PacingEvent() == nullptr) {
            return inputPins[index]->PacingEventResult();
        }
    }
    // The private wake-up event, the private clock and the resample buffer.
    const HRESULT engineResult = InitializeEngineState(engine, &StateField());
    if (FAILED(engineResult)) {
        return engineResult;
    }
    binding.port = outputPin.get();
    mixThread = CreateThread(nullptr, 0, &MixThreadStart<MixerOutputPin>, &binding,
                             CREATE_SUSPENDED, nullptr);
    if (mixThread == nullptr) {
        return LastErrorResult();
    }
    // Under Wine without the right to raise priorities this fails; the mixer still works.
    SetThreadPriority(mixThread, THREAD_PRIORITY_TIME_CRITICAL);
    return S_OK;
}

MixerFilter::~MixerFilter()
{
    EndMixThread();
    // The clock goes before the pins: advises still pending on it set the pins' pacing events,
    // which must not be closed (and their handle values reused) while it can still fire them.
    engine.privateClock.Reset();
    inputPins[0].reset();
    engine.mixScratch[0].reset();
    inputPins[1].reset();
    engine.mixScratch[1].reset();
    outputPin.reset();
    // The rings, the event, the type and the locks go with the members.
}

void MixerFilter::EndMixThread()
{
    engine.stopRequested.store(true, std::memory_order_release);
    if (mixThread == nullptr) {
        return;
    }
    // A waiting thread sees the request at once rather than at the end of its wait step.
    if (engine.queueEvent != nullptr) {
        SetEvent(engine.queueEvent);
    }
    if (!IsStopped()) {
        // Normally the graph stops the filter first. Stopping here decommits the allocators, so
        // a mixing thread waiting for an output buffer gets its answer and sees the stop request
        // instead of being terminated inside the allocator.
        Stop();
    }
    if (!mixThreadStarted.exchange(true)) {
        // Never resumed: it sees the stop request at once and ends.
        ResumeThread(mixThread);
    }
    // The thread's own end, a moment after it has set threadExited: after that it runs nothing
    // of this filter's, nor of the module's code.
    bool ended = false;
    for (int round = 0; round < kStopRounds && !ended; ++round) {
        ended = WaitForSingleObject(mixThread, kStopRoundMilliseconds) == WAIT_OBJECT_0;
    }
    if (!ended) {
        // Stuck in a call that does not return (a downstream Receive that blocks for good).
        TerminateThread(mixThread, 0);
        WaitForSingleObject(mixThread, kTerminationMilliseconds);
    }
    CloseHandle(mixThread);
    mixThread = nullptr;
}

HRESULT STDMETHODCALLTYPE MixerFilter::InnerQueryInterface(REFIID iid, void** out)
{
    LockGuard guard(filterLock);
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IMixerControl)) {
        return HandOutInterface(static_cast<IMixerControl*>(this), out);
    }
    return FilterCore::InnerQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE MixerFilter::Stop()
{
    LockGuard guard(filterLock);
    const HRESULT stopped = FilterCore::Stop();
    // After the state change: a receive that passed its state test before it stores nothing.
    DiscardForStop(engine);
    for (const auto& pin : inputPins) {
        // The event is auto-reset: a producer that reaches the wait only after this returns at
        // once, as after a late advise.
        if (pin && pin->PacingEvent() != nullptr) {
            SetEvent(pin->PacingEvent());
        }
    }
    return stopped;
}

HRESULT STDMETHODCALLTYPE MixerFilter::Pause()
{
    LockGuard guard(filterLock);
    if (IsStopped()) {
        BeginStreams(engine);
    }
    return FilterCore::Pause();
}

LONG MixerFilter::PinCount()
{
    return 3;
}

PinCore* MixerFilter::PinAt(LONG index)
{
    if (index == 0 || index == 1) {
        return inputPins[index].get();
    }
    if (index == 2) {
        return outputPin.get();
    }
    return nullptr;
}

MixerInputPin* MixerFilter::InputPin(int index) const
{
    return index == 0 || index == 1 ? inputPins[index].get() : nullptr;
}

HRESULT STDMETHODCALLTYPE MixerFilter::SetInputGain(LONG index, double gain)
{
    return ::SetInputGain(engine, index, gain);
}

HRESULT STDMETHODCALLTYPE MixerFilter::AdjustInputOffset(LONG index, double amount)
{
    return ::AdjustInputOffset(engine, index, amount);
}

HRESULT MixerFilter::StartMixThread()
{
    if (mixThreadStarted.load(std::memory_order_acquire)) {
        return S_OK;
    }
    if (ResumeThread(mixThread) == static_cast<DWORD>(-1)) {
        return LastErrorResult();
    }
    mixThreadStarted.store(true, std::memory_order_release);
    return S_OK;
}

ObjectCore* CreateMixerFilter(IUnknown* outer, HRESULT* failure)
{
    return MixerFilter::Create(outer, failure);
}
