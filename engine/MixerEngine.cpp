#include "MixerEngine.h"

#include <uuids.h>
#include <vfwmsgs.h>

#include <cmath>
#include <limits>

#include "RateMath.h"
#include "Win32Failure.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

// The host's view of the engine's sizes (the public header) and the engine's own agree.
static_assert(ChunkValues(2 * 44100) * 2 == TARNEX_CHUNK_SECONDS * 2 * 44100);
static_assert(RingCapacityValues(2 * 44100) ==
              TARNEX_INPUT_BUFFER_SECONDS * static_cast<int64_t>(ChunkValues(2 * 44100)));

// The public method values are the core's.
static_assert(TARNEX_RESAMPLE_FRAMES == static_cast<LONG>(ResampleMethod::Frames));
static_assert(TARNEX_RESAMPLE_BANDLIMITED == static_cast<LONG>(ResampleMethod::BandLimited));

namespace {

// A producer is held back while its ring is more than half full.
constexpr double kPacingFullness = 0.5;
static_assert(2 * TARNEX_PACING_SECONDS == TARNEX_INPUT_BUFFER_SECONDS);

// The sample's times: true with both when it has them (VFW_S_NO_STOP_TIME is a success but
// carries a made-up end, so only S_OK counts).
bool SampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    return sample->GetTime(start, end) == S_OK;
}

// The sample's duration from its times; without both times (or with an end before the start)
// the duration of its length at the format's byte rate stands in.
REFERENCE_TIME SampleDuration(bool timed, REFERENCE_TIME start, REFERENCE_TIME end, long length,
                              uint32_t avgBytesPerSec)
{
    if (timed && end >= start) {
        const uint64_t difference = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
        if (difference <= static_cast<uint64_t>(std::numeric_limits<REFERENCE_TIME>::max())) {
            return static_cast<REFERENCE_TIME>(difference);
        }
    }
    return DurationOfBytes(length, avgBytesPerSec);
}

// The system clock starts its advise thread with the first advise. Released while that thread
// is still starting, Wine's clock never returns from Release; so the engine's first advise is
// made here and waited for, instead of on a receive that may come just before destruction.
void StartClockAdviseThread(IReferenceClock& clock)
{
    const UniqueHandle fired{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    if (!fired) {
        return;
    }
    REFERENCE_TIME now = 0;
    DWORD_PTR cookie = 0;
    if (SUCCEEDED(clock.GetTime(&now)) &&
        SUCCEEDED(clock.AdviseTime(now, 0, reinterpret_cast<HEVENT>(fired.Get()), &cookie))) {
        if (WaitForSingleObject(fired.Get(), 1000) != WAIT_OBJECT_0) {
            // Never let a late advise set whatever reuses the handle.
            clock.Unadvise(cookie);
        }
    }
}

} // namespace

HANDLE EnginePlatform::CreatePlainEvent()
{
    // Unnamed: a named event would be shared by every mixer in the session.
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

HRESULT EnginePlatform::CreateSystemClock(IReferenceClock** clock)
{
    return CoCreateInstance(CLSID_SystemClock, nullptr,
                            CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IReferenceClock,
                            reinterpret_cast<void**>(clock));
}

MixerEngine::MixerEngine() : mixing(core, output, graphClock) {}

HRESULT MixerEngine::Initialize(StreamingOutput& pin, const EnginePlatform& platform)
{
    if (mixing.Created()) {
        return E_UNEXPECTED;
    }
    output.Attach(pin);
    for (UniqueHandle& event : pacingEvents) {
        event.Reset(platform.createEvent());
        if (!event) {
            return LastErrorFailure();
        }
    }
    const HRESULT created = platform.createClock(clock.ReleaseAndGetAddressOf());
    if (FAILED(created) || !clock) {
        return FAILED(created) ? created : E_NOINTERFACE;
    }
    StartClockAdviseThread(*clock.Get());
    if (!core.Initialize()) {
        return E_OUTOFMEMORY;
    }
    return mixing.Create(platform.createEvent);
}

HRESULT MixerEngine::Prepare(const WAVEFORMATEX& format)
{
    switch (core.Prepare(format.nAvgBytesPerSec, format.nBlockAlign)) {
    case EngineCore::Preparation::Ready:
        return S_OK;
    case EngineCore::Preparation::UnusableRate:
        return E_INVALIDARG;
    case EngineCore::Preparation::OutOfMemory:
        break;
    }
    return E_OUTOFMEMORY;
}

void MixerEngine::EndStreams()
{
    core.EndStreams();
    for (std::atomic<bool>& input : unpaced) {
        input.store(false);
    }
    for (const UniqueHandle& event : pacingEvents) {
        // Auto-reset: a producer that reaches its wait only after this returns at once, as
        // after a late advise; a stopped filter refuses its data anyway, and its source must be
        // able to stop its thread.
        if (event) {
            SetEvent(event.Get());
        }
    }
}

void MixerEngine::StartRunning(IReferenceClock* clockOfGraph, REFERENCE_TIME start, bool live,
                               const bool (&liveUpstream)[2], REFERENCE_TIME upstreamLatency)
{
    for (int k = 0; k < 2; ++k) {
        unpaced[k].store(live && liveUpstream[k]);
    }
    graphClock.Start(clockOfGraph, start);
    core.StartRunning(live, upstreamLatency);
    Wake();
}

void MixerEngine::StopRunning()
{
    graphClock.Stop();
    Wake();
}

HRESULT MixerEngine::Receive(int k, IMediaSample* sample)
{
    REFERENCE_TIME now = 0;
    if (clock) {
        clock->GetTime(&now);
    }
    const bool knownInput = k == 0 || k == 1;
    const EngineCore::Ticket ticket = core.Admit(knownInput ? k : 0);
    if (ticket.admission == EngineCore::Admission::Stopped) {
        return E_FAIL;
    }
    if (!knownInput) {
        return E_INVALIDARG;
    }
    if (sample == nullptr) {
        return E_POINTER;
    }
    switch (ticket.admission) {
    case EngineCore::Admission::Flushing:
        return S_FALSE;
    case EngineCore::Admission::Ended:
        return VFW_E_SAMPLE_REJECTED_EOS;
    case EngineCore::Admission::WithoutStorage:
        return S_OK;
    case EngineCore::Admission::Stopped:
    case EngineCore::Admission::Open:
        break;
    }
    const long length = sample->GetActualDataLength();
    const int32_t count = length > 0 ? static_cast<int32_t>(length / 2) : 0;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || (data == nullptr && count > 0)) {
        // Nothing can be read from it: the sample is dropped.
        return S_OK;
    }
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    const bool timed = SampleTimes(sample, &start, &end);
    const REFERENCE_TIME duration =
        SampleDuration(timed, start, end, length, core.AvgBytesPerSec());
    // While live, placed by its stamp (and a discontinuity jumps); otherwise a restart aligns it.
    // An unstamped live block is taken to have ended as it arrived, which can only begin the
    // output's timeline: live output is stamped even when its sources are not.
    int64_t arrived = 0;
    const bool estimated = !timed && core.Live() && graphClock.StreamTime(&arrived);
    const int64_t estimatedStart = arrived - duration;
    core.Place(k, ticket, timed ? &start : (estimated ? &estimatedStart : nullptr),
               sample->IsDiscontinuity() == S_OK, estimated);
    const int32_t skip = core.AlignRestart(k, ticket, timed ? &start : nullptr, count);
    const double fullness =
        core.Store(k, ticket, reinterpret_cast<const int16_t*>(data), count, duration, skip);
    // Either input may complete what a pass needs.
    Wake();
    // A live source cannot wait: the deadlines drain its ring at the clock's pace.
    if (!unpaced[k].load()) {
        Pace(k, now, duration, fullness);
    }
    return S_OK;
}

void MixerEngine::Pace(int k, REFERENCE_TIME now, REFERENCE_TIME duration, double fullness)
{
    const HANDLE event = pacingEvents[k].Get();
    if (!clock || event == nullptr || fullness <= kPacingFullness) {
        return;
    }
    // The advise is made for this wait alone and taken back after it: advises left pending by
    // earlier receives would each end a later wait early, and a producer that delivers faster
    // than real time (a file's parser) would then never be held to the clock's pace.
    DWORD_PTR cookie = 0;
    const bool advised =
        SUCCEEDED(clock->AdviseTime(now, duration, reinterpret_cast<HEVENT>(event), &cookie));
    WaitForSingleObject(event, PacingTimeoutMilliseconds(duration));
    if (advised) {
        clock->Unadvise(cookie);
    }
    // An advise that fired after the wait ended must not end the next one. (A release by a stop
    // or a flush meanwhile was for this producer, which is leaving its wait anyway.)
    ResetEvent(event);
}

void MixerEngine::EndOfStream(int k)
{
    if (core.EndStream(k)) {
        Wake();
    }
}

void MixerEngine::BeginFlush(int k)
{
    core.BeginFlush(k, output);
    // A producer held back by pacing must return from Receive for its flush to go on.
    if ((k == 0 || k == 1) && pacingEvents[k]) {
        SetEvent(pacingEvents[k].Get());
    }
}

void MixerEngine::EndFlush(int k)
{
    if (core.EndFlush(k, output)) {
        Wake();
    }
}

void MixerEngine::EndSeek(int64_t positionValues, int64_t stopValues)
{
    core.EndSeek(positionValues, stopValues, output);
    Wake();
}

void MixerEngine::SetStop(int64_t stopValues)
{
    core.SetStop(stopValues);
    Wake();
}

OutputPlace MixerEngine::Place() const
{
    OutputPlace place;
    place.hasStorage = core.HasStorage();
    place.positionValues = core.OutputPosition();
    place.stopValues = core.StopPosition();
    for (int k = 0; k < 2; ++k) {
        place.netOffsetValues[k] = core.NetOffset(k);
    }
    place.framesPerSecond = core.FramesPerSecond();
    place.channelValues = core.ChannelValues();
    return place;
}

HRESULT MixerEngine::SetInputGain(LONG index, double gain)
{
    return core.SetGain(index, gain) ? S_OK : E_INVALIDARG;
}

HRESULT MixerEngine::AdjustInputOffset(LONG index, double amount)
{
    if ((index != 0 && index != 1) || !std::isfinite(amount)) {
        return E_INVALIDARG;
    }
    switch (core.AdjustOffset(index, amount)) {
    case EngineCore::Offset::Moved:
        return S_OK;
    case EngineCore::Offset::TooLarge:
        return TARNEX_S_OFFSET_TOO_LARGE;
    case EngineCore::Offset::WithoutStorage:
        break;
    }
    return VFW_E_NOT_CONNECTED;
}

HRESULT MixerEngine::SetResampling(LONG method)
{
    return core.SetResampleMethod(static_cast<ResampleMethod>(method)) ? S_OK : E_INVALIDARG;
}

HRESULT MixerEngine::GetResampling(LONG* method) const
{
    if (method == nullptr) {
        return E_POINTER;
    }
    *method = static_cast<LONG>(core.ResampleMethodInUse());
    return S_OK;
}

HRESULT MixerEngine::GetMeasuredRates(double* rate0, double* rate1) const
{
    if (rate0 == nullptr || rate1 == nullptr) {
        return E_POINTER;
    }
    *rate0 = core.MeasuredFrameRate(0);
    *rate1 = core.MeasuredFrameRate(1);
    return S_OK;
}

HRESULT MixerEngine::GetRatio(double* ratio) const
{
    if (ratio == nullptr) {
        return E_POINTER;
    }
    *ratio = core.CurrentRatio();
    return S_OK;
}

HRESULT MixerEngine::GetFrameCounts(LONGLONG* repeated, LONGLONG* dropped) const
{
    if (repeated == nullptr || dropped == nullptr) {
        return E_POINTER;
    }
    *repeated = core.RepeatedFrames();
    *dropped = core.DroppedFrames();
    return S_OK;
}

HRESULT MixerEngine::SetLiveMode(LONG mode)
{
    return IsKnownLiveMode(mode) && core.SetLiveMode(static_cast<LiveMode>(mode)) ? S_OK
                                                                                  : E_INVALIDARG;
}

HRESULT MixerEngine::GetLiveMode(LONG* mode) const
{
    if (mode == nullptr) {
        return E_POINTER;
    }
    *mode = static_cast<LONG>(core.LiveModeSetting());
    return S_OK;
}

HRESULT MixerEngine::IsLive(BOOL* live) const
{
    if (live == nullptr) {
        return E_POINTER;
    }
    *live = core.Live() ? TRUE : FALSE;
    return S_OK;
}

HRESULT MixerEngine::SetPassDuration(LONG milliseconds)
{
    return core.SetPassSetting(milliseconds) ? S_OK : E_INVALIDARG;
}

HRESULT MixerEngine::GetPassDuration(LONG* setting, LONG* inForce) const
{
    if (setting == nullptr || inForce == nullptr) {
        return E_POINTER;
    }
    *setting = core.PassSetting();
    *inForce = core.PassMilliseconds();
    return S_OK;
}

HRESULT MixerEngine::GetLatency(LONGLONG* latency) const
{
    if (latency == nullptr) {
        return E_POINTER;
    }
    *latency = core.Latency();
    return S_OK;
}

HRESULT MixerEngine::GetInputCounts(LONG index, LONGLONG* gapFrames, LONGLONG* lateFrames) const
{
    if (gapFrames == nullptr || lateFrames == nullptr) {
        return E_POINTER;
    }
    if (index != 0 && index != 1) {
        return E_INVALIDARG;
    }
    *gapFrames = core.GapFrames(index);
    *lateFrames = core.LateFrames(index);
    return S_OK;
}
