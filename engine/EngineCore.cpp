#include "EngineCore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "FrameResampler.h"
#include "MixValues.h"
#include "RateMath.h"
#include "ValueStorage.h"

namespace {

void AddRelaxed(std::atomic<double>& total, double amount)
{
    // Only this input's own thread writes its totals; others merely read them.
    total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

// Reads count values of the ring into scratch; positions the ring lacks are silence. Under the
// ring lock.
void TakeValues(SampleRing& ring, int16_t* scratch, int32_t count)
{
    const int32_t held = std::min(ring.FillCount(), count);
    ring.Read(scratch, held);
    std::memset(scratch + held, 0, static_cast<size_t>(count - held) * sizeof(int16_t));
}

// Values per frame of the format: its channels.
int32_t ChannelsOf(uint32_t blockAlign)
{
    return static_cast<int32_t>(std::max<uint32_t>(blockAlign / 2, 1));
}

std::unique_ptr<SincResampler> MakeSincResampler(int32_t channels)
{
    try {
        return std::make_unique<SincResampler>(channels);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Beyond a factor of two either way input 1's time stamps are broken rather than drifting; the
// frame method, whose work per block the ring bounds, resamples such blocks.
constexpr double kWidestBandLimitedRatio = 2.0;

} // namespace

bool EngineCore::Initialize()
{
    if (!resampleBuffer) {
        resampleBuffer = AllocateValues(kResampleBufferValues);
    }
    return resampleBuffer != nullptr;
}

EngineCore::Preparation EngineCore::Prepare(uint32_t byteRate, uint32_t blockAlign)
{
    if (byteRate == 0 || byteRate > kMaxAvgBytesPerSec) {
        return Preparation::UnusableRate;
    }
    const int32_t capacity = static_cast<int32_t>(RingCapacityValues(byteRate));

    EngineLockGuard storageGuard(storageLock);
    storageReady.store(false, std::memory_order_release);
    {
        // A new stream: a receive begun before this stores nothing, and ended inputs take data
        // again. Before the accounting is reset below, so that a receive counting after the
        // reset sees the new generation and counts nothing.
        EngineLockGuard ringGuard(ringLock);
        for (int k = 0; k < 2; ++k) {
            inputGeneration[k].fetch_add(1);
            inputEnded[k].store(false);
        }
        endOfStreamDelivered.store(false);
    }
    avgBytesPerSec.store(byteRate, std::memory_order_relaxed);
    blockAlignBytes.store(blockAlign > 0 ? blockAlign : 2, std::memory_order_relaxed);
    {
        EngineLockGuard ringGuard(ringLock);
        outputPosition.store(0);
        stopPosition.store(kNoStop);
        for (int k = 0; k < 2; ++k) {
            netOffset[k].store(0);
            restarts[k] = Restart{};
        }
    }
    frameValues.store(ResampleFrameValues(blockAlign), std::memory_order_relaxed);
    resamplePosition.store(0.0, std::memory_order_relaxed);
    bool allocated = true;
    {
        // The band-limited resampler for the format's channels, made here so that no receive
        // allocates. The method chosen stays.
        EngineLockGuard resampleGuard(resampleLock);
        const int32_t channels = ChannelsOf(blockAlign);
        if (!input1.sinc || input1.sinc->Channels() != channels || !input1.silence) {
            input1.silence.reset();
            input1.sinc = MakeSincResampler(channels);
            if (input1.sinc) {
                input1.silence = AllocateValues(int64_t{kHandoverFrames} * channels);
            }
            if (input1.silence) {
                std::fill_n(input1.silence.get(), kHandoverFrames * channels, int16_t{0});
            }
            allocated = input1.silence != nullptr;
        }
        input1.started = false;
        input1.mono = channels == 1;
        currentRatio.store(1.0, std::memory_order_relaxed);
        repeatedFrames.store(0, std::memory_order_relaxed);
        droppedFrames.store(0, std::memory_order_relaxed);
    }
    mixScratchValues = 0;
    for (int k = 0; k < 2; ++k) {
        mixScratch[k].reset();
        {
            EngineLockGuard ringGuard(ringLock);
            allocated = rings[k].Allocate(allocated ? capacity : 0) && allocated;
        }
        if (allocated) {
            mixScratch[k] = AllocateValues(capacity);
            allocated = mixScratch[k] != nullptr;
        }
        gains[k].store(0.5, std::memory_order_relaxed);
        EngineLockGuard rateGuard(rateLock);
        receivedValues[k].store(0.0, std::memory_order_relaxed);
        receivedDuration[k].store(0.0, std::memory_order_relaxed);
    }
    if (!allocated) {
        // No half-provided engine: without storage every operation knows to do nothing.
        for (int k = 0; k < 2; ++k) {
            mixScratch[k].reset();
            EngineLockGuard ringGuard(ringLock);
            rings[k].Allocate(0);
        }
        return Preparation::OutOfMemory;
    }
    mixScratchValues = capacity;
    storageReady.store(true, std::memory_order_release);
    return Preparation::Ready;
}

void EngineCore::DiscardInput(int k)
{
    inputGeneration[k].fetch_add(1);
    rings[k].Read(nullptr, rings[k].FillCount());
    if (k == 1) {
        resamplePosition.store(0.0, std::memory_order_relaxed);
    }
}

void EngineCore::BeginStreams()
{
    EngineLockGuard ringGuard(ringLock);
    inputEnded[0].store(false);
    inputEnded[1].store(false);
    endOfStreamDelivered.store(false);
    for (int k = 0; k < 2; ++k) {
        // A seek made while stopped.
        if (restarts[k].pending) {
            ApplyRestart(k);
        }
    }
    streaming.store(true);
}

void EngineCore::ApplyRestart(int k)
{
    DiscardInput(k);
    Restart& restart = restarts[k];
    restart.pending = false;
    restart.aligning = true;
    rings[k].Write(nullptr, static_cast<int32_t>(
                                std::min<int64_t>(restart.silenceValues, rings[k].Capacity())));
}

void EngineCore::EndStreams()
{
    EngineLockGuard ringGuard(ringLock);
    if (!streaming.exchange(false)) {
        // Already stopped: what the rings hold are offsets set since, for the next run.
        return;
    }
    for (int k = 0; k < 2; ++k) {
        DiscardInput(k);
        // The offsets went with the rings; the next run's sources start where they were put.
        netOffset[k].store(0);
        restarts[k].aligning = false;
    }
}

EngineCore::Ticket EngineCore::Admit(int k) const
{
    Ticket ticket;
    if (!IsInput(k)) {
        return ticket;
    }
    // The generation first: a stop after the tests below moves it on, so nothing of this
    // block reaches the emptied rings.
    ticket.generation = inputGeneration[k].load();
    if (!streaming.load()) {
        ticket.admission = Admission::Stopped;
    } else if (inputFlushing[k].load()) {
        ticket.admission = Admission::Flushing;
    } else if (inputEnded[k].load()) {
        ticket.admission = Admission::Ended;
    } else if (!HasStorage()) {
        ticket.admission = Admission::WithoutStorage;
    } else {
        ticket.admission = Admission::Open;
    }
    return ticket;
}

bool EngineCore::IsCurrent(int k, uint32_t generation) const
{
    return inputGeneration[k].load() == generation;
}

double EngineCore::Fullness(int k) const
{
    const SampleRing& ring = rings[k];
    if (ring.Capacity() == 0) {
        return 0.0;
    }
    return static_cast<double>(ring.FillCount()) / static_cast<double>(ring.Capacity());
}

double EngineCore::Store(int k, const Ticket& ticket, const int16_t* values, int32_t count,
                         int64_t duration, int32_t skip)
{
    if (!IsInput(k) || ticket.admission != Admission::Open) {
        return 0.0;
    }
    {
        EngineLockGuard rateGuard(rateLock);
        if (!IsCurrent(k, ticket.generation)) {
            return 0.0;
        }
        AddRelaxed(receivedDuration[k], static_cast<double>(duration));
        AddRelaxed(receivedValues[k], static_cast<double>(count));
    }
    skip = std::min(std::max(skip, 0), count);
    if (k == 1) {
        return StoreResampled(ticket, values + skip, count - skip);
    }
    // Input 0 is the reference: its values go to its ring unchanged, straight from the block.
    EngineLockGuard ringGuard(ringLock);
    if (IsCurrent(0, ticket.generation)) {
        rings[0].Write(values + skip, count - skip);
    }
    return Fullness(0);
}

double EngineCore::StoreResampled(const Ticket& ticket, const int16_t* values, int32_t count)
{
    double ratio = 0.0;
    {
        EngineLockGuard rateGuard(rateLock);
        ratio = MeasuredRatio(receivedValues[0].load(std::memory_order_relaxed),
                              receivedDuration[0].load(std::memory_order_relaxed),
                              receivedValues[1].load(std::memory_order_relaxed),
                              receivedDuration[1].load(std::memory_order_relaxed));
    }
    // Without a usable ratio (input 1's own duration or values are 0) the values stay counted
    // but none is stored.
    if (!IsUsableRatio(ratio) || !resampleBuffer) {
        EngineLockGuard ringGuard(ringLock);
        return Fullness(1);
    }
    EngineLockGuard resampleGuard(resampleLock);
    currentRatio.store(ratio, std::memory_order_relaxed);
    const uint32_t generation = ticket.generation;
    const ResampleMethod wanted = MethodFor(ratio);
    const int32_t frameSize = frameValues.load(std::memory_order_relaxed);
    if (!input1.started || input1.generation != generation) {
        // A new stream on input 1: it starts with the method chosen.
        input1.started = true;
        input1.generation = generation;
        input1.method = wanted;
        input1.holdsValue = false;
        if (wanted == ResampleMethod::BandLimited) {
            StartBandLimited(resamplePosition.load(std::memory_order_relaxed) * frameSize /
                                 input1.sinc->Channels(),
                             ratio);
        }
    }
    if (input1.method == ResampleMethod::Frames &&
        !StoreHeldValue(generation, values, count, ratio)) {
        EngineLockGuard ringGuard(ringLock);
        return Fullness(1);
    }
    if (input1.method == ResampleMethod::Frames && wanted == ResampleMethod::BandLimited) {
        // Switching on: the frame method takes the block's first frames, and the band-limited
        // output, started on the block itself, takes over where the frame method's next frame
        // lies, with real frames all around it: nothing is repeated or left out.
        const int32_t channels = input1.sinc->Channels();
        const int32_t handover =
            std::min(kHandoverFrames * channels, count) / frameSize * frameSize;
        if (StoreFrames(generation, values, handover, ratio)) {
            const double next = resamplePosition.load(std::memory_order_relaxed);
            StartBandLimited(static_cast<double>(handover) / channels + next * frameSize / channels,
                             ratio);
            input1.method = ResampleMethod::BandLimited;
            StoreBandLimited(generation, values, count / channels, ratio);
        }
    } else if (input1.method == ResampleMethod::BandLimited && wanted == ResampleMethod::Frames) {
        // Switching off: the frames the band-limited output still holds back come out first,
        // looking ahead into the block; the frame method goes on from the block's start.
        const int32_t channels = input1.sinc->Channels();
        if (DrainBandLimited(generation, values, count / channels, ratio)) {
            // Its next frame, kHandoverFrames frames of look-ahead taken, is the frame method's.
            const double next = input1.sinc->NextOutputPosition() + kHandoverFrames;
            {
                // Not over the fresh start of a stream that a flush or stop began meanwhile.
                EngineLockGuard ringGuard(ringLock);
                if (IsCurrent(1, generation)) {
                    resamplePosition.store(std::max(next, 0.0) * channels / frameSize,
                                           std::memory_order_relaxed);
                }
            }
            input1.method = ResampleMethod::Frames;
            if (StoreFrames(generation, values, count, ratio)) {
                HoldLastValue(values, count);
            }
        }
    } else if (input1.method == ResampleMethod::BandLimited) {
        StoreBandLimited(generation, values, count / input1.sinc->Channels(), ratio);
    } else if (StoreFrames(generation, values, count, ratio)) {
        HoldLastValue(values, count);
    }
    EngineLockGuard ringGuard(ringLock);
    return Fullness(1);
}

ResampleMethod EngineCore::MethodFor(double ratio) const
{
    if (ResampleMethodInUse() != ResampleMethod::BandLimited || !input1.sinc ||
        ratio < 1.0 / kWidestBandLimitedRatio || ratio > kWidestBandLimitedRatio) {
        return ResampleMethod::Frames;
    }
    return ResampleMethod::BandLimited;
}

bool EngineCore::StoreFrames(uint32_t generation, const int16_t* values, int32_t count,
                             double ratio)
{
    FrameResampler resampler(values, count, frameValues.load(std::memory_order_relaxed), ratio,
                             resamplePosition.load(std::memory_order_relaxed),
                             RingCapacityValues(AvgBytesPerSec()));
    for (;;) {
        const int32_t produced = resampler.Next(resampleBuffer.get(), kResampleBufferValues);
        EngineLockGuard ringGuard(ringLock);
        if (!IsCurrent(1, generation)) {
            // Stopped, flushed or renegotiated meanwhile: the rest belongs to no stream.
            return false;
        }
        if (produced == 0) {
            resamplePosition.store(resampler.CarriedPosition(), std::memory_order_relaxed);
            repeatedFrames.fetch_add(resampler.RepeatedFrames(), std::memory_order_relaxed);
            droppedFrames.fetch_add(resampler.DroppedFrames(), std::memory_order_relaxed);
            return true;
        }
        rings[1].Write(resampleBuffer.get(), produced);
    }
}

bool EngineCore::StoreHeldValue(uint32_t generation, const int16_t*& values, int32_t& count,
                                double ratio)
{
    if (!input1.holdsValue || count <= 0) {
        return true;
    }
    const int16_t pair[2] = {input1.heldValue, values[0]};
    input1.holdsValue = false;
    ++values;
    --count;
    return StoreFrames(generation, pair, 2, ratio);
}

void EngineCore::HoldLastValue(const int16_t* values, int32_t count)
{
    if (input1.mono && count % 2 != 0) {
        input1.heldValue = values[count - 1];
        input1.holdsValue = true;
    }
}

void EngineCore::EndHeldValue()
{
    if (!input1.holdsValue) {
        return;
    }
    input1.holdsValue = false;
    // The stream's last value, without its pair: mixed when the pair it begins is due.
    if (resamplePosition.load(std::memory_order_relaxed) >= 1.0) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    if (IsCurrent(1, input1.generation)) {
        rings[1].Write(&input1.heldValue, 1);
    }
}

void EngineCore::StartBandLimited(double startFrames, double ratio)
{
    // After a reset its output begins half its taps before its input, over silence. Its first
    // frames are not heard, and the one that is lies exactly at startFrames: the offset puts
    // its frames on the same positions as the frame method's.
    const double lead = kHandoverFrames + std::max(startFrames, 0.0);
    const double dropped = std::floor(lead * ratio);
    input1.sinc->Reset(std::max(lead - dropped / ratio, 0.0));
    input1.framesToDrop = static_cast<int64_t>(dropped);
}

bool EngineCore::StoreBandLimited(uint32_t generation, const int16_t* values, int32_t frames,
                                  double ratio)
{
    SincResampler& sinc = *input1.sinc;
    const int32_t channels = sinc.Channels();
    const int32_t roomFrames = kResampleBufferValues / channels;
    int32_t taken = 0;
    for (;;) {
        int32_t consumed = 0;
        const int32_t produced =
            sinc.Process(values + static_cast<std::ptrdiff_t>(taken) * channels, frames - taken,
                         ratio, resampleBuffer.get(), roomFrames, &consumed);
        taken += consumed;
        const auto dropped = static_cast<int32_t>(std::min<int64_t>(produced, input1.framesToDrop));
        input1.framesToDrop -= dropped;
        {
            EngineLockGuard ringGuard(ringLock);
            if (!IsCurrent(1, generation)) {
                return false;
            }
            rings[1].Write(resampleBuffer.get() + static_cast<std::ptrdiff_t>(dropped) * channels,
                           (produced - dropped) * channels);
        }
        // With room left over, every frame its input yields has come out.
        if (produced < roomFrames) {
            return true;
        }
    }
}

bool EngineCore::DrainBandLimited(uint32_t generation, const int16_t* values, int32_t frames,
                                  double ratio)
{
    // The frames held back need only a little look-ahead: a ratio broken enough to end the
    // band-limited resampling must not make that look-ahead long.
    const double drainRatio =
        std::min(std::max(ratio, 1.0 / kWidestBandLimitedRatio), kWidestBandLimitedRatio);
    const int32_t aheadFrames = std::min(std::max(frames, 0), kHandoverFrames);
    return StoreBandLimited(generation, values, aheadFrames, drainRatio) &&
           StoreBandLimited(generation, input1.silence.get(), kHandoverFrames - aheadFrames,
                            drainRatio);
}

bool EngineCore::EndStream(int k)
{
    if (!IsInput(k)) {
        return false;
    }
    if (k == 1) {
        EngineLockGuard resampleGuard(resampleLock);
        if (input1.started && input1.method == ResampleMethod::BandLimited && resampleBuffer) {
            // Else the stream's last frames, held back by half the taps, would never be mixed.
            DrainBandLimited(input1.generation, nullptr, 0,
                             currentRatio.load(std::memory_order_relaxed));
        }
        if (input1.started && input1.method == ResampleMethod::Frames) {
            EndHeldValue();
        }
        input1.started = false;
    }
    EngineLockGuard ringGuard(ringLock);
    if (!streaming.load() || inputFlushing[k].load()) {
        return false;
    }
    inputEnded[k].store(true);
    return true;
}

void EngineCore::BeginFlush(int k, PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    if (StartFlush(k)) {
        output.BeginFlush();
    }
}

bool EngineCore::EndFlush(int k, PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    EngineLockGuard deliveryGuard(deliveryLock);
    const bool last = FinishFlush(k);
    if (last) {
        output.EndFlush();
    }
    return last;
}

bool EngineCore::StartFlush(int k)
{
    if (!IsInput(k)) {
        return false;
    }
    EngineLockGuard ringGuard(ringLock);
    if (inputFlushing[k].load()) {
        return false;
    }
    const bool first = !inputFlushing[1 - k].load() && !seeking.load();
    inputFlushing[k].store(true);
    DiscardInput(k);
    if (restarts[k].pending) {
        ApplyRestart(k);
    }
    // A flush starts a new stream on this input, which will end the output again.
    inputEnded[k].store(false);
    endOfStreamDelivered.store(false);
    return first;
}

bool EngineCore::FinishFlush(int k)
{
    if (!IsInput(k)) {
        return false;
    }
    EngineLockGuard ringGuard(ringLock);
    if (!inputFlushing[k].load()) {
        return false;
    }
    inputFlushing[k].store(false);
    return !inputFlushing[1 - k].load() && !seeking.load();
}

void EngineCore::BeginSeek(PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    bool first = false;
    {
        EngineLockGuard ringGuard(ringLock);
        first = streaming.load() && !seeking.load() && !inputFlushing[0].load() &&
                !inputFlushing[1].load();
        seeking.store(true);
    }
    if (first) {
        output.BeginFlush();
    }
}

void EngineCore::PrepareRestart(int k, int64_t silenceValues, int64_t expectedStart)
{
    if (!IsInput(k)) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    Restart& restart = restarts[k];
    restart.pending = true;
    restart.aligning = false;
    restart.silenceValues = std::max<int64_t>(silenceValues, 0);
    restart.expectedStart = expectedStart;
}

void EngineCore::CancelRestart(int k)
{
    if (!IsInput(k)) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    restarts[k].pending = false;
}

void EngineCore::EndSeek(int64_t positionValues, int64_t stopValues, PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    EngineLockGuard deliveryGuard(deliveryLock);
    bool last = false;
    {
        EngineLockGuard ringGuard(ringLock);
        if (!seeking.load()) {
            return;
        }
        if (streaming.load()) {
            for (int k = 0; k < 2; ++k) {
                if (restarts[k].pending) {
                    // Its source did not flush: what it held is from before the seek, and its
                    // end too. (A source that flushed may have ended again since.)
                    ApplyRestart(k);
                    inputEnded[k].store(false);
                }
            }
        }
        outputPosition.store(std::max<int64_t>(positionValues, 0));
        stopPosition.store(stopValues);
        endOfStreamDelivered.store(false);
        seeking.store(false);
        last = streaming.load() && !inputFlushing[0].load() && !inputFlushing[1].load();
    }
    if (last) {
        output.EndFlush();
    }
}

void EngineCore::SetStop(int64_t stopValues)
{
    EngineLockGuard ringGuard(ringLock);
    stopPosition.store(stopValues);
}

void EngineCore::NewSegment(int k, int64_t start)
{
    if (!IsInput(k)) {
        return;
    }
    EngineLockGuard ringGuard(ringLock);
    restarts[k].segmentStart = start;
}

int32_t EngineCore::AlignRestart(int k, const Ticket& ticket, const int64_t* start, int32_t count)
{
    if (!IsInput(k) || ticket.admission != Admission::Open) {
        return 0;
    }
    EngineLockGuard ringGuard(ringLock);
    Restart& restart = restarts[k];
    if (!restart.aligning || !IsCurrent(k, ticket.generation)) {
        return 0;
    }
    if (start == nullptr) {
        // Nothing to align by: taken as it comes.
        restart.aligning = false;
        return 0;
    }
    const uint32_t blockAlign = BlockAlign();
    const int32_t channels = ChannelsOf(blockAlign);
    const double framesPerUnit = static_cast<double>(AvgBytesPerSec()) / blockAlign / 1e7;
    const int64_t actual =
        std::llround(static_cast<double>(restart.segmentStart + *start) * framesPerUnit);
    const int64_t expected =
        std::llround(static_cast<double>(restart.expectedStart) * framesPerUnit);
    const int64_t blockFrames = count / channels;
    if (actual + blockFrames <= expected) {
        // Wholly before the expected start: left out, and the next block is looked at too.
        return count;
    }
    restart.aligning = false;
    if (actual > expected) {
        rings[k].Write(nullptr, static_cast<int32_t>(std::min<int64_t>(
                                    (actual - expected) * channels, rings[k].Capacity())));
        return 0;
    }
    return static_cast<int32_t>((expected - actual) * channels);
}

double EngineCore::FramesPerSecond() const
{
    const uint32_t blockAlign = BlockAlign();
    return blockAlign > 0 ? static_cast<double>(AvgBytesPerSec()) / blockAlign : 0.0;
}

int64_t EngineCore::ChannelValues() const
{
    return std::max<int64_t>(BlockAlign() / 2, 1);
}

void EngineCore::LoadSettings(const MixerSettings& settings)
{
    // The method is no negotiation's: it holds from now until changed.
    SetResampleMethod(static_cast<ResampleMethod>(settings.method));
    EngineLockGuard ringGuard(ringLock);
    waitingSettings = settings;
    settingsWaiting = true;
}

MixerSettings EngineCore::Settings() const
{
    EngineLockGuard ringGuard(ringLock);
    MixerSettings settings = settingsWaiting ? waitingSettings : MixerSettings();
    settings.method = chosenMethod.load();
    if (settingsWaiting) {
        return settings;
    }
    const double framesPerSecond = FramesPerSecond();
    for (int k = 0; k < 2; ++k) {
        settings.gains[k] = gains[k].load(std::memory_order_relaxed);
        settings.offsetSeconds[k] =
            HasStorage() && framesPerSecond > 0
                ? static_cast<double>(netOffset[k].load()) / ChannelValues() / framesPerSecond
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
    const double framesPerSecond = FramesPerSecond();
    for (int k = 0; k < 2; ++k) {
        SetGain(k, waitingSettings.gains[k]);
        // Whole frames, so that the channels keep their places.
        const double frames = std::round(waitingSettings.offsetSeconds[k] * framesPerSecond);
        const int64_t capacity = rings[k].Capacity();
        const int64_t values = static_cast<int64_t>(
            std::max(-static_cast<double>(capacity),
                     std::min(static_cast<double>(capacity), frames * ChannelValues())));
        if (values > 0) {
            rings[k].Write(nullptr, static_cast<int32_t>(values));
        } else if (values < 0) {
            // Nothing has arrived yet: the skip waits for the stream's first blocks.
            Restart& restart = restarts[k];
            restart.aligning = true;
            restart.segmentStart = 0;
            restart.expectedStart = std::llround(static_cast<double>(-values) / ChannelValues() /
                                                 framesPerSecond * 1e7);
        }
        netOffset[k].store(values);
    }
}

int64_t EngineCore::NetOffset(int k) const
{
    return IsInput(k) ? netOffset[k].load() : 0;
}

int32_t EngineCore::Chunk() const
{
    return ChunkValues(AvgBytesPerSec());
}

PassShape EngineCore::PlanPass() const
{
    if (!HasStorage() || inputFlushing[0].load() || inputFlushing[1].load() || seeking.load()) {
        return PassShape{};
    }
    OutputEnd end = OutputEnd::Due;
    if (endOfStreamDelivered.load()) {
        end = OutputEnd::Delivered;
    } else if (!streaming.load()) {
        // A stopped filter sends nothing downstream; its rings are empty anyway.
        end = OutputEnd::Held;
    }
    const int64_t stop = stopPosition.load();
    const int64_t valuesToStop = stop == kNoStop ? kNoStop : stop - outputPosition.load();
    return ShapeNextPass(Chunk(), PassInput{rings[0].FillCount(), inputEnded[0].load()},
                         PassInput{rings[1].FillCount(), inputEnded[1].load()}, end, valuesToStop);
}

PassShape EngineCore::TakePass(PassDestination* destination)
{
    EngineLockGuard storageGuard(storageLock);
    int16_t* const scratch0 = mixScratch[0].get();
    int16_t* const scratch1 = mixScratch[1].get();
    PassShape taken;
    int16_t* output = nullptr;
    {
        // Both inputs' values are taken in one holding of the lock, so they start at the same
        // instant.
        EngineLockGuard ringGuard(ringLock);
        taken = PlanPass();
        if (!taken.Runs() || taken.values > mixScratchValues) {
            return PassShape{};
        }
        if (taken.values > 0) {
            output = destination != nullptr ? destination->Room(taken.values) : nullptr;
            if (output == nullptr) {
                return PassShape{};
            }
        }
        TakeValues(rings[0], scratch0, taken.values);
        TakeValues(rings[1], scratch1, taken.values);
        if (taken.endsStream) {
            endOfStreamDelivered.store(true);
        }
        outputPosition.fetch_add(taken.values);
    }
    if (taken.values > 0) {
        MixValues(scratch0, scratch1, gains[0].load(std::memory_order_relaxed),
                  gains[1].load(std::memory_order_relaxed), output, taken.values);
    }
    return taken;
}

bool EngineCore::SetGain(int k, double gain)
{
    // A gain that is not a number would silence both inputs.
    if (!IsInput(k) || std::isnan(gain)) {
        return false;
    }
    gains[k].store(std::min(1.0, std::max(0.0, gain)), std::memory_order_relaxed);
    return true;
}

EngineCore::Offset EngineCore::AdjustOffset(int k, double amount)
{
    EngineLockGuard ringGuard(ringLock);
    if (!IsInput(k) || !HasStorage()) {
        return Offset::WithoutStorage;
    }
    if (restarts[k].pending && !streaming.load()) {
        // A seek made while stopped: its silence first, then this shift on top.
        ApplyRestart(k);
    }
    SampleRing& ring = rings[k];
    const double byteRate = static_cast<double>(AvgBytesPerSec());
    // Whole frames only: a shift by part of a frame would swap a stereo input's channels for
    // the rest of its stream.
    const auto wholeFrames = [frame = static_cast<double>(ChannelValues())](double values) {
        return std::floor(values / frame) * frame;
    };
    if (amount < 0.0) {
        const double length = wholeFrames(std::trunc(-(byteRate * amount)));
        if (static_cast<double>(ring.FillCount()) < length) {
            return Offset::TooLarge;
        }
        ring.Read(nullptr, static_cast<int32_t>(length));
        netOffset[k].fetch_sub(static_cast<int64_t>(length));
    } else if (amount > 0.0) {
        // Longer than the ring the shift is its capacity: only that much silence can be held.
        const double length = std::min(wholeFrames(std::trunc(byteRate * amount)),
                                       static_cast<double>(ring.Capacity()));
        ring.Write(nullptr, static_cast<int32_t>(length));
        netOffset[k].fetch_add(static_cast<int64_t>(length));
    }
    return Offset::Moved;
}

bool EngineCore::SetResampleMethod(ResampleMethod method)
{
    if (!IsKnownResampleMethod(static_cast<int32_t>(method))) {
        return false;
    }
    // Taken up by input 1's next block, on its own thread: the resampling needs no lock of the
    // caller's.
    chosenMethod.store(static_cast<int32_t>(method));
    return true;
}

ResampleMethod EngineCore::ResampleMethodInUse() const
{
    return static_cast<ResampleMethod>(chosenMethod.load());
}

double EngineCore::MeasuredFrameRate(int k) const
{
    if (!IsInput(k)) {
        return 0.0;
    }
    double values = 0.0;
    double duration = 0.0;
    {
        EngineLockGuard rateGuard(rateLock);
        values = receivedValues[k].load(std::memory_order_relaxed);
        duration = receivedDuration[k].load(std::memory_order_relaxed);
    }
    if (!(values > 0.0) || !(duration > 0.0)) {
        return 0.0;
    }
    constexpr double kUnitsPerSecond = 1e7;
    return values / static_cast<double>(ChannelValues()) / (duration / kUnitsPerSecond);
}

double EngineCore::CurrentRatio() const
{
    return currentRatio.load(std::memory_order_relaxed);
}

int32_t EngineCore::BufferedValues(int k) const
{
    return IsInput(k) ? rings[k].FillCount() : 0;
}

int32_t EngineCore::RingCapacity(int k) const
{
    if (!IsInput(k)) {
        return 0;
    }
    EngineLockGuard ringGuard(ringLock);
    return rings[k].Capacity();
}

int32_t EngineCore::ScratchValues() const
{
    return HasStorage() ? mixScratchValues.load() : 0;
}

double EngineCore::Gain(int k) const
{
    return IsInput(k) ? gains[k].load(std::memory_order_relaxed) : 0.0;
}

double EngineCore::ReceivedValues(int k) const
{
    return IsInput(k) ? receivedValues[k].load(std::memory_order_relaxed) : 0.0;
}

double EngineCore::ReceivedDuration(int k) const
{
    return IsInput(k) ? receivedDuration[k].load(std::memory_order_relaxed) : 0.0;
}

bool EngineCore::InputEnded(int k) const
{
    return IsInput(k) && inputEnded[k].load();
}

bool EngineCore::InputFlushing(int k) const
{
    return IsInput(k) && inputFlushing[k].load();
}

std::vector<int16_t> EngineCore::CopyBuffered(int k) const
{
    std::vector<int16_t> values;
    if (!IsInput(k)) {
        return values;
    }
    EngineLockGuard ringGuard(ringLock);
    values.resize(static_cast<size_t>(rings[k].FillCount()));
    rings[k].Peek(values.data(), static_cast<int32_t>(values.size()));
    return values;
}

bool EngineCore::RunPass(PassOutput& output)
{
    const PassShape planned = PlanPass();
    if (!planned.Runs()) {
        return false;
    }
    const bool acquired = planned.values > 0 && output.Acquire();
    if (planned.values > 0 && !acquired) {
        return false;
    }
    // Until the buffer is delivered: a flush's end waits for it.
    EngineLockGuard deliveryGuard(deliveryLock);
    const PassShape taken = TakePass(acquired ? &output : nullptr);
    bool goOn = false;
    if (taken.values > 0) {
        goOn = output.Deliver(taken.values);
    } else {
        if (acquired) {
            output.Release();
        } else if (!taken.Runs()) {
            // Silence added to an ended input since the plan: plan again, with a buffer.
            goOn = PlanPass().values > 0;
        }
    }
    if (taken.endsStream) {
        output.EndOfStream();
        return false;
    }
    return goOn;
}
