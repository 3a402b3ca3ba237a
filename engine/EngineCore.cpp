#include "EngineCore.h"

#include <algorithm>
#include <cmath>

#include "RateMath.h"

namespace {

constexpr double kUnitsPerSecond = 1e7;

// Values per frame of the format: its channels.
int32_t ChannelsOf(uint32_t blockAlign)
{
    return static_cast<int32_t>(std::max<uint32_t>(blockAlign / 2, 1));
}

} // namespace

EngineCore::EngineCore()
    : placement(inputs, timeline, live), input1(ringLock, inputs[1], placement),
      pass(ringLock, inputs, timeline, live, placement),
      boundaries(ringLock, inputs, timeline, placement, pass)
{
}

EngineCore::Preparation EngineCore::Prepare(uint32_t byteRate, uint32_t blockAlign)
{
    if (byteRate == 0 || byteRate > kMaxAvgBytesPerSec) {
        return Preparation::UnusableRate;
    }
    // Whole frames, so that a shift or a silence held to the capacity never splits one (16 x the
    // byte rate is whole frames for every format whose byte rate is).
    const int64_t frameValues = ChannelsOf(blockAlign);
    const auto capacity =
        static_cast<int32_t>(RingCapacityValues(byteRate) / frameValues * frameValues);
    bool allocated = true;
    pass.WithoutPasses([&] {
        pass.SetStorageReady(false);
        {
            // A new stream: a receive begun before this stores nothing, and ended inputs take
            // data again. Before the accounting is reset below, so that a receive counting after
            // the reset sees the new generation and counts nothing.
            EngineLockGuard ringGuard(ringLock);
            for (InputStream& input : inputs) {
                input.Discard();
                input.SetEnded(false);
                input.SetNetOffset(0);
                input.ForgetRestart();
            }
            timeline.SetEndDelivered(false);
            timeline.SetPosition(0);
            timeline.SetStop(kNoStop);
        }
        avgBytesPerSec.store(byteRate, std::memory_order_relaxed);
        blockAlignBytes.store(blockAlign > 0 ? blockAlign : 2, std::memory_order_relaxed);
        allocated = input1.Prepare(blockAlign, capacity);
        pass.Release();
        {
            EngineLockGuard ringGuard(ringLock);
            for (InputStream& input : inputs) {
                allocated = input.Allocate(allocated ? capacity : 0) && allocated;
            }
        }
        const int32_t channels = ChannelsOf(blockAlign);
        allocated = allocated && pass.Allocate(capacity, byteRate, FramesPerSecond(), channels);
        {
            EngineLockGuard ringGuard(ringLock);
            placement.SetFormat(FramesPerSecond(), channels);
            placement.Restart();
        }
        for (int k = 0; k < 2; ++k) {
            pass.SetGain(k, 0.5);
        }
        rates.Reset();
        if (!allocated) {
            // No half-provided engine: without storage every operation knows to do nothing.
            pass.Release();
            EngineLockGuard ringGuard(ringLock);
            for (InputStream& input : inputs) {
                input.Allocate(0);
            }
            return;
        }
        pass.SetStorageReady(true);
    });
    return allocated ? Preparation::Ready : Preparation::OutOfMemory;
}

void EngineCore::BeginStreams()
{
    EngineLockGuard ringGuard(ringLock);
    for (int k = 0; k < 2; ++k) {
        inputs[k].SetEnded(false);
        // A seek made while stopped.
        if (inputs[k].RestartPending()) {
            inputs[k].Restart();
        }
    }
    timeline.SetEndDelivered(false);
    timeline.SetStreaming(true);
}

void EngineCore::EndStreams()
{
    EngineLockGuard ringGuard(ringLock);
    if (!timeline.ExchangeStreaming(false)) {
        // Already stopped: what the rings hold are offsets set since, for the next run.
        return;
    }
    for (InputStream& input : inputs) {
        input.Discard();
        // The offsets went with the rings; the next run's sources start where they were put.
        input.SetNetOffset(0);
        input.StopAligning();
    }
    live.SetLive(false);
}

EngineCore::Ticket EngineCore::Admit(int k) const
{
    Ticket ticket;
    if (!IsInput(k)) {
        return ticket;
    }
    // The generation first: a stop after the tests below moves it on, so nothing of this
    // block reaches the emptied rings.
    ticket.generation = inputs[k].Generation();
    if (!timeline.Streaming()) {
        ticket.admission = Admission::Stopped;
    } else if (inputs[k].Flushing()) {
        ticket.admission = Admission::Flushing;
    } else if (inputs[k].Ended()) {
        ticket.admission = Admission::Ended;
    } else if (!HasStorage()) {
        ticket.admission = Admission::WithoutStorage;
    } else {
        ticket.admission = Admission::Open;
    }
    return ticket;
}

double EngineCore::FullnessOf(int k) const
{
    EngineLockGuard ringGuard(ringLock);
    return inputs[k].Fullness();
}

double EngineCore::Store(int k, const Ticket& ticket, const int16_t* values, int32_t count,
                         int64_t duration, int32_t skip)
{
    if (!IsInput(k) || ticket.admission != Admission::Open ||
        !rates.Count(k, inputs[k], ticket.generation, count, duration)) {
        return 0.0;
    }
    skip = std::min(std::max(skip, 0), count);
    values += skip;
    count -= skip;
    if (k == 0) {
        // Input 0 is the reference: its values go to its ring unchanged, straight from the block.
        EngineLockGuard ringGuard(ringLock);
        if (inputs[0].IsCurrent(ticket.generation)) {
            placement.Put(0, values, count);
        }
        return inputs[0].Fullness();
    }
    input1.Store(ticket.generation, values, count, rates.Ratio());
    return FullnessOf(1);
}

bool EngineCore::EndStream(int k)
{
    if (!IsInput(k)) {
        return false;
    }
    if (k == 1) {
        input1.EndStream();
    }
    EngineLockGuard ringGuard(ringLock);
    if (!timeline.Streaming() || inputs[k].Flushing()) {
        return false;
    }
    inputs[k].SetEnded(true);
    return true;
}

void EngineCore::BeginFlush(int k, PassOutput& output)
{
    if (IsInput(k)) {
        boundaries.BeginFlush(k, output);
    }
}

bool EngineCore::EndFlush(int k, PassOutput& output)
{
    return IsInput(k) && boundaries.EndFlush(k, output);
}

void EngineCore::PrepareRestart(int k, int64_t silenceValues, int64_t expectedStart)
{
    if (!IsInput(k)) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    inputs[k].PrepareRestart(silenceValues, expectedStart);
}

void EngineCore::CancelRestart(int k)
{
    if (!IsInput(k)) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    inputs[k].CancelRestart();
}

void EngineCore::SetStop(int64_t stopValues)
{
    EngineLockGuard ringGuard(ringLock);
    timeline.SetStop(stopValues);
}

void EngineCore::NewSegment(int k, int64_t start)
{
    if (!IsInput(k)) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    inputs[k].NewSegment(start);
}

void EngineCore::StartRunning(bool isLive, int64_t upstreamLatency)
{
    EngineLockGuard ringGuard(ringLock);
    live.SetLive(isLive);
    live.SetUpstreamLatency(upstreamLatency);
    live.ResetCounts();
    placement.Restart();
}

void EngineCore::Place(int k, const Ticket& ticket, const int64_t* start, bool discontinuity,
                       bool estimated)
{
    if (!IsInput(k) || ticket.admission != Admission::Open || !live.Live()) {
        return;
    }
    if (k == 1) {
        bool jumps = false;
        {
            EngineLockGuard ringGuard(ringLock);
            jumps = !estimated && inputs[1].IsCurrent(ticket.generation) &&
                    placement.Jumps(1, start, discontinuity);
        }
        if (jumps) {
            // What the resampling holds back belongs before the jump: it goes there, and the
            // resampling starts afresh on the block, where its stamp puts it.
            input1.EndStream();
        }
    }
    EngineLockGuard ringGuard(ringLock);
    if (inputs[k].IsCurrent(ticket.generation)) {
        placement.Place(k, start, discontinuity, estimated);
    }
}

int32_t EngineCore::AlignRestart(int k, const Ticket& ticket, const int64_t* start, int32_t count)
{
    if (!IsInput(k) || ticket.admission != Admission::Open) {
        return 0;
    }
    const uint32_t blockAlign = BlockAlign();
    const double framesPerUnit = static_cast<double>(AvgBytesPerSec()) / blockAlign / kUnitsPerSecond;
    EngineLockGuard ringGuard(ringLock);
    if (!inputs[k].IsCurrent(ticket.generation)) {
        return 0;
    }
    if (live.Live()) {
        // Placed by its stamps, its offset included, instead.
        inputs[k].StopAligning();
        return 0;
    }
    return inputs[k].Align(start, count, framesPerUnit, ChannelsOf(blockAlign));
}

double EngineCore::FramesPerSecond() const
{
    const uint32_t blockAlign = BlockAlign();
    return blockAlign > 0 ? static_cast<double>(AvgBytesPerSec()) / blockAlign : 0.0;
}

int64_t EngineCore::ChannelValues() const
{
    return ChannelsOf(BlockAlign());
}

void EngineCore::LoadSettings(const MixerSettings& settings)
{
    // The method, live mode and pass duration are no negotiation's: they hold from now until
    // changed.
    SetResampleMethod(static_cast<ResampleMethod>(settings.method));
    SetLiveMode(static_cast<LiveMode>(settings.liveMode));
    SetPassSetting(settings.passMilliseconds);
    EngineLockGuard ringGuard(ringLock);
    waitingSettings = settings;
    settingsWaiting = true;
}

MixerSettings EngineCore::Settings() const
{
    EngineLockGuard ringGuard(ringLock);
    MixerSettings settings = settingsWaiting ? waitingSettings : MixerSettings();
    settings.method = static_cast<int32_t>(ResampleMethodInUse());
    settings.liveMode = static_cast<int32_t>(LiveModeSetting());
    settings.passMilliseconds = PassSetting();
    if (settingsWaiting) {
        return settings;
    }
    const double framesPerSecond = FramesPerSecond();
    for (int k = 0; k < 2; ++k) {
        settings.gains[k] = pass.Gain(k);
        settings.offsetSeconds[k] =
            HasStorage() && framesPerSecond > 0
                ? static_cast<double>(inputs[k].NetOffset()) / ChannelValues() / framesPerSecond
                : 0.0;
    }
    return settings;
}

void EngineCore::ApplyWaitingSettings()
{
    EngineLockGuard ringGuard(ringLock);
    if (!settingsWaiting) {
        return;
    }
    settingsWaiting = false;
    for (int k = 0; k < 2; ++k) {
        SetGain(k, waitingSettings.gains[k]);
        inputs[k].StartShifted(waitingSettings.offsetSeconds[k], FramesPerSecond(),
                               ChannelValues());
    }
}

bool EngineCore::SetGain(int k, double gain)
{
    // A gain that is not a number would silence both inputs.
    if (!IsInput(k) || std::isnan(gain)) {
        return false;
    }
    pass.SetGain(k, std::min(1.0, std::max(0.0, gain)));
    return true;
}

EngineCore::Offset EngineCore::AdjustOffset(int k, double amount)
{
    EngineLockGuard ringGuard(ringLock);
    if (!IsInput(k) || !HasStorage()) {
        return Offset::WithoutStorage;
    }
    if (inputs[k].RestartPending() && !timeline.Streaming()) {
        // A seek made while stopped: its silence first, then this shift on top.
        inputs[k].Restart();
    }
    const int64_t before = inputs[k].NetOffset();
    if (!inputs[k].Shift(amount, static_cast<double>(AvgBytesPerSec()), ChannelValues())) {
        return Offset::TooLarge;
    }
    placement.Shifted(k, inputs[k].NetOffset() - before);
    return Offset::Moved;
}

double EngineCore::MeasuredFrameRate(int k) const
{
    return IsInput(k) ? rates.FrameRate(k, ChannelValues()) : 0.0;
}

int32_t EngineCore::RingCapacity(int k) const
{
    if (!IsInput(k)) {
        return 0;
    }
    EngineLockGuard ringGuard(ringLock);
    return inputs[k].Ring().Capacity();
}

std::vector<int16_t> EngineCore::CopyBuffered(int k) const
{
    std::vector<int16_t> values;
    if (!IsInput(k)) {
        return values;
    }
    EngineLockGuard ringGuard(ringLock);
    values.resize(static_cast<size_t>(inputs[k].Ring().FillCount()));
    inputs[k].Ring().Peek(values.data(), static_cast<int32_t>(values.size()));
    return values;
}
