// The engine core through its public operations, in any order, as a filter's threads could call
// them one at a time: negotiations with any format the media type rule lets through, saved
// settings, runs and stops, blocks of any length, time stamp and segment, held tickets, ends of
// streams, flushes of either input, seeks (restarts, cancels, stops), offsets, gains, methods and
// mixing passes into an output that refuses buffers now and then.
//
// Every stored value carries its input's stream generation, as this fuzzer counts the times the
// engine must throw an input's audio away, so a value from before a flush, stop, restart or
// negotiation shows wherever it turns up. Checked after every operation: downstream hears
// BeginFlush and EndFlush in turn, starting with BeginFlush, and is out of its flush whenever no
// input flushes and no seek is under way; no pass runs while downstream flushes, none after the
// end of the stream, none past the stop; each pass is exactly the gains' mix of what the rings
// held at their front, never longer than the fuller one; the rings hold only silence and the
// current stream's values; a stop leaves them empty, and while stopped they hold silence only.
#include "EngineCore.h"
#include "MixValues.h"
#include "RateMath.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

#include "FuzzCheck.h"

namespace {

// With TARNEX_FUZZ_TRACE set, each operation is printed as it is called: running an input that
// failed (fuzz_EngineSequence INPUT) then shows the sequence that led there.
const bool kTracing = std::getenv("TARNEX_FUZZ_TRACE") != nullptr;

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...)
{
    if (!kTracing) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

constexpr int kMostOperations = 192;
constexpr int kMostPassesInARow = 16;
constexpr int32_t kMostBlockValues = 1 << 12;
// Rings fuller than this are only counted, not copied, after an operation.
constexpr int32_t kMostCopiedValues = 1 << 13;
// Built with TARNEX_FUZZ_LARGE_RATES (fuzz_EngineLargeRates), negotiations mostly take formats
// of 20 to 40 million bytes a second, where stream times in frames and values come near the
// limits of 64 bits. Their rings hold hundreds of millions of values, so that build goes without
// AddressSanitizer, whose shadow of them would cost a second a negotiation, and keeps offsets,
// silences and passes short.
#ifdef TARNEX_FUZZ_LARGE_RATES
constexpr bool kLargeRates = true;
#else
constexpr bool kLargeRates = false;
#endif
constexpr uint32_t kLeastLargeByteRate = 20000000;
constexpr uint32_t kMostLargeByteRate = 40000000;
constexpr int64_t kLargeFormatMostSilenceValues = 1 << 16;

// A stored value: its stream's generation (1 to 7) in the top bits, a running count below, never
// 0, which is silence.
constexpr int kGenerationShift = 12;
constexpr int kGenerations = 7;

int16_t TaggedValue(int generation, uint32_t count)
{
    const uint32_t low = count % ((1u << kGenerationShift) - 1) + 1;
    return static_cast<int16_t>(static_cast<uint32_t>(generation) << kGenerationShift | low);
}

int GenerationOf(int16_t value)
{
    return value > 0 ? value >> kGenerationShift : -1;
}

// The first value that is audio of another generation than wanted (0: any audio at all), or -1.
// A plain scan, kept out of the coverage feedback, which it would only slow down.
__attribute__((no_sanitize("coverage"))) ptrdiff_t
FirstForeignValue(const std::vector<int16_t>& values, int wanted)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] != 0 && (wanted == 0 || GenerationOf(values[i]) != wanted)) {
            return static_cast<ptrdiff_t>(i);
        }
    }
    return -1;
}

template <class Value>
Value Pick(FuzzedDataProvider& provider, std::initializer_list<const Value> notable)
{
    if (provider.ConsumeIntegralInRange<int>(0, 3) == 0) {
        if constexpr (std::is_floating_point_v<Value>) {
            return provider.ConsumeFloatingPoint<Value>();
        } else {
            return provider.ConsumeIntegral<Value>();
        }
    }
    return provider.PickValueInArray(notable);
}

class SequenceOutput;

class EngineSequence {
public:
    explicit EngineSequence(FuzzedDataProvider& fuzzedData);
    void Run();

    // The output's notifications and passes (SequenceOutput).
    bool Acquire();
    int16_t* Room(int32_t values);
    bool Deliver(int32_t values);
    void Release();
    void EndOfStream();
    void BeginFlush();
    void EndFlush();

private:
    struct HeldTicket {
        bool held = false;
        EngineCore::Ticket ticket;
        int generation = 0;
    };

    // One operation; true when it may have stored audio or should have thrown some away.
    bool Step();
    void Prepare();
    void LoadSettings();
    void Receive(int k, bool admitNow);
    void RunPasses();
    void RunOnePass();
    void EndStream();
    void FlushInput(bool begins);
    void BeginSeek();
    void PrepareRestart();
    void EndSeek();
    void AdjustOffset();
    void SetGain();

    int PickInput();
    int64_t PickTime();
    int64_t PickValuesCount();
    int64_t PickPosition();
    int64_t PickStop();
    // The engine has thrown input k's audio away.
    void NewGeneration(int k);
    // A restart prepared for input k has been applied, if there was one.
    void ApplyPendingRestart(int k);
    void CheckAfterOperation(const char* operation, bool mayStore);

    FuzzedDataProvider& provider;
    EngineCore core;
    SequenceOutput* output = nullptr;

    // The filter's state as the sequence has driven it.
    bool streaming = false;
    bool seeking = false;
    bool largeFormat = false;
    bool restartPending[2] = {false, false};
    int generation[2] = {1, 1};
    uint32_t storedCount[2] = {0, 0};
    HeldTicket tickets[2];
    // Band-limited resampling gives input 1 new values, which carry no generation; but until a
    // block of the current stream is stored, an input holds silence at most.
    bool bandLimitedEver = false;
    bool storedInStream[2] = {false, false};

    // What downstream has heard.
    bool downstreamFlushing = false;
    bool endDelivered = false;
    // The pass under way: its buffer, the rings' fronts before it, what it was given.
    bool acquired = false;
    std::vector<int16_t> room;
    bool roomGiven = false;
    int32_t delivered = -1;
    bool endOfStreamHeard = false;
    const char* operationName = "";
};

class SequenceOutput final : public PassOutput {
public:
    explicit SequenceOutput(EngineSequence& owner) : sequence(owner) {}
    bool Acquire() override { return sequence.Acquire(); }
    int16_t* Room(int32_t values) override { return sequence.Room(values); }
    bool Deliver(int32_t values) override { return sequence.Deliver(values); }
    void Release() override { sequence.Release(); }
    void EndOfStream() override { sequence.EndOfStream(); }
    void BeginFlush() override { sequence.BeginFlush(); }
    void EndFlush() override { sequence.EndFlush(); }

private:
    EngineSequence& sequence;
};

EngineSequence::EngineSequence(FuzzedDataProvider& fuzzedData) : provider(fuzzedData)
{
    FUZZ_CHECK(core.Initialize(), "no staging buffer");
}

bool EngineSequence::Acquire()
{
    FUZZ_CHECK(!downstreamFlushing, "%s: a pass asks for a buffer while downstream flushes",
               operationName);
    FUZZ_CHECK(!acquired, "%s: a second buffer asked for", operationName);
    FUZZ_CHECK(!seeking && !core.InputFlushing(0) && !core.InputFlushing(1),
               "%s: a pass runs during a seek (%d) or a flush (%d, %d)", operationName, seeking,
               core.InputFlushing(0), core.InputFlushing(1));
    // A stopped filter's allocator is decommitted; otherwise buffers now and then run out.
    if (!streaming || provider.ConsumeIntegralInRange<int>(0, 15) == 0) {
        return false;
    }
    acquired = true;
    roomGiven = false;
    return true;
}

int16_t* EngineSequence::Room(int32_t values)
{
    FUZZ_CHECK(acquired && !roomGiven, "%s: room asked for without a buffer", operationName);
    FUZZ_CHECK(values > 0, "%s: room for %d values", operationName, values);
    if (provider.ConsumeIntegralInRange<int>(0, 31) == 0) {
        return nullptr;
    }
    // Exactly that much, so that a write past it is caught.
    room.assign(static_cast<size_t>(values), int16_t{0x5A5A});
    room.shrink_to_fit();
    roomGiven = true;
    return room.data();
}

bool EngineSequence::Deliver(int32_t values)
{
    FUZZ_CHECK(acquired && roomGiven && values == static_cast<int32_t>(room.size()),
               "%s: %d values delivered into room for %zu", operationName, values, room.size());
    FUZZ_CHECK(!downstreamFlushing, "%s: a buffer delivered while downstream flushes",
               operationName);
    FUZZ_CHECK(!endDelivered, "%s: a buffer delivered after the end of the stream", operationName);
    FUZZ_CHECK(streaming, "%s: a buffer delivered while stopped", operationName);
    acquired = false;
    delivered = values;
    // Downstream refuses one now and then (a flush of its own, a renderer stopping).
    return provider.ConsumeIntegralInRange<int>(0, 15) != 0;
}

void EngineSequence::Release()
{
    FUZZ_CHECK(acquired, "%s: a buffer given back that was not taken", operationName);
    acquired = false;
}

void EngineSequence::EndOfStream()
{
    FUZZ_CHECK(!endDelivered, "%s: a second end of stream", operationName);
    FUZZ_CHECK(streaming, "%s: an end of stream while stopped", operationName);
    FUZZ_CHECK(!seeking && !core.InputFlushing(0) && !core.InputFlushing(1),
               "%s: the stream ends during a seek or a flush", operationName);
    FUZZ_CHECK(!downstreamFlushing, "%s: an end of stream while downstream flushes", operationName);
    endDelivered = true;
    endOfStreamHeard = true;
}

void EngineSequence::BeginFlush()
{
    Trace("  downstream: BeginFlush");
    FUZZ_CHECK(!downstreamFlushing, "%s: BeginFlush twice without an EndFlush", operationName);
    downstreamFlushing = true;
}

void EngineSequence::EndFlush()
{
    Trace("  downstream: EndFlush");
    FUZZ_CHECK(downstreamFlushing, "%s: EndFlush without a BeginFlush", operationName);
    downstreamFlushing = false;
}

int EngineSequence::PickInput()
{
    if (provider.ConsumeIntegralInRange<int>(0, 63) == 0) {
        return provider.PickValueInArray({-1, 2, std::numeric_limits<int>::min()});
    }
    return provider.ConsumeBool() ? 1 : 0;
}

int64_t EngineSequence::PickTime()
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    switch (provider.ConsumeIntegralInRange<int>(0, largeFormat ? 15 : 3)) {
    case 0:
        return provider.PickValueInArray<int64_t>({0, 10000000, 20000000, -10000000, kMax, kMin,
                                                   kMax - 10000000, kMin + 10000000,
                                                   5000000000000000000, -5000000000000000000});
    case 1:
        if (!largeFormat) {
            return provider.ConsumeIntegral<int64_t>();
        }
        [[fallthrough]];
    default:
        // Within a minute either way, where streams mostly are; with a large format within a
        // tenth of a millisecond, so that a late start's silence stays short.
        return largeFormat ? provider.ConsumeIntegralInRange<int64_t>(-1000, 1000)
                           : provider.ConsumeIntegralInRange<int64_t>(-600000000, 600000000);
    }
}

int64_t EngineSequence::PickValuesCount()
{
    const int64_t capacity = core.RingCapacity(0);
    if (largeFormat) {
        return provider.ConsumeIntegralInRange<int64_t>(-1, kLargeFormatMostSilenceValues);
    }
    return Pick<int64_t>(provider, {0, 1, 2, 3, capacity - 1, capacity, capacity + 1, -1,
                                    std::numeric_limits<int64_t>::max()});
}

// Output positions, in values, as the seeking interface gives them: from a time of 0 or later,
// near where the output stands mostly. Positions beyond any stream's length (2^50 values are
// decades) would only test 64-bit wrapping of the position as passes add to it.
constexpr int64_t kLatestPosition = int64_t{1} << 50;

int64_t EngineSequence::PickPosition()
{
    const int64_t position = core.OutputPosition();
    const int64_t chunk = ChunkValues(core.AvgBytesPerSec());
    const int64_t picked = Pick<int64_t>(provider, {0, position, position + 1, position + chunk,
                                                    position - 1, chunk / 2, -1, kLatestPosition,
                                                    std::numeric_limits<int64_t>::min()});
    // Below 0 the engine takes 0; beyond the latest, the latest.
    return std::min(picked, kLatestPosition);
}

int64_t EngineSequence::PickStop()
{
    // A stop where a position may be, one before any (-1: the output is past it at once), or
    // none.
    if (provider.ConsumeIntegralInRange<int>(0, 3) == 0) {
        return kNoStop;
    }
    return std::max<int64_t>(PickPosition(), -1);
}

void EngineSequence::NewGeneration(int k)
{
    generation[k] = generation[k] % kGenerations + 1;
    storedInStream[k] = false;
}

void EngineSequence::ApplyPendingRestart(int k)
{
    if (restartPending[k]) {
        restartPending[k] = false;
        NewGeneration(k);
    }
}

void EngineSequence::Prepare()
{
    uint32_t byteRate = 0;
    uint32_t blockAlign = 0;
    const int kind = provider.ConsumeIntegralInRange<int>(0, 63);
    if (kLargeRates && kind >= 16) {
        // Settings loaded for a small format would fill these rings with seconds of silence.
        core.ApplyWaitingSettings();
        blockAlign = provider.PickValueInArray<uint32_t>({4, 2, 6, 1, 3, 8});
        byteRate = provider.ConsumeBool()
                       ? provider.PickValueInArray<uint32_t>(
                             {kMostLargeByteRate, kLeastLargeByteRate + 4, kMostLargeByteRate - 6})
                       : provider.ConsumeIntegralInRange<uint32_t>(kLeastLargeByteRate,
                                                                   kMostLargeByteRate);
    } else if (kind == 0) {
        // Rates the engine refuses, changing nothing.
        byteRate = provider.PickValueInArray<uint32_t>(
            {0, kMaxAvgBytesPerSec + 1, std::numeric_limits<uint32_t>::max()});
        blockAlign = provider.ConsumeIntegralInRange<uint32_t>(1, 8);
    } else {
        // Small formats: a few frames a second to a few thousand values a second, whole frames
        // mostly, any block size the rule lets through sometimes.
        const int blockKind = provider.ConsumeIntegralInRange<int>(0, 63);
        if (blockKind == 0) {
            // Many channels, which make band-limited resampling slow: seldom, and the most of
            // them more seldom still.
            blockAlign = provider.ConsumeIntegralInRange<int>(0, 7) == 0 ? 65535 : 130;
        } else if (blockKind < 8) {
            blockAlign = provider.PickValueInArray<uint32_t>({1, 3, 5});
        } else {
            blockAlign = provider.PickValueInArray<uint32_t>({2, 4, 4, 6, 8, 12});
        }
        const uint32_t framesPerSecond = provider.ConsumeIntegralInRange<uint32_t>(1, 400);
        byteRate = provider.ConsumeIntegralInRange<int>(0, 7) == 0
                       ? provider.ConsumeIntegralInRange<uint32_t>(1, 4000)
                       : std::min<uint32_t>(framesPerSecond * blockAlign, 40000);
    }
    const EngineCore::Preparation prepared = core.Prepare(byteRate, blockAlign);
    Trace("Prepare(%u, %u) = %d", byteRate, blockAlign, static_cast<int>(prepared));
    const bool usable = byteRate != 0 && byteRate <= kMaxAvgBytesPerSec;
    FUZZ_CHECK((prepared == EngineCore::Preparation::UnusableRate) == !usable,
               "a byte rate of %u prepared as %d", byteRate, static_cast<int>(prepared));
    if (!usable) {
        return;
    }
    FUZZ_CHECK(prepared == EngineCore::Preparation::Ready, "%u bytes a second: out of memory",
               byteRate);
    largeFormat = byteRate > 1000000;
    // 32 seconds, in whole frames.
    const int64_t frameValues = std::max<int64_t>(blockAlign / 2, 1);
    const int64_t capacity = RingCapacityValues(byteRate) / frameValues * frameValues;
    for (int k = 0; k < 2; ++k) {
        FUZZ_CHECK(core.RingCapacity(k) == capacity && core.BufferedValues(k) == 0 &&
                       core.Gain(k) == 0.5 && core.NetOffset(k) == 0 && !core.InputEnded(k),
                   "input %d after a negotiation: capacity %d, %d values, gain %g, offset %lld", k,
                   core.RingCapacity(k), core.BufferedValues(k), core.Gain(k),
                   static_cast<long long>(core.NetOffset(k)));
        NewGeneration(k);
        restartPending[k] = false;
    }
    FUZZ_CHECK(core.ScratchValues() == capacity && core.OutputPosition() == 0 &&
                   core.StopPosition() == kNoStop && !core.OutputEnded(),
               "the output after a negotiation: scratch %d, position %lld, stop %lld",
               core.ScratchValues(), static_cast<long long>(core.OutputPosition()),
               static_cast<long long>(core.StopPosition()));
    endDelivered = false;
}

void EngineSequence::LoadSettings()
{
    // As a sound saved record gives them (DecodeSettings refuses the rest).
    MixerSettings settings;
    for (int k = 0; k < 2; ++k) {
        settings.gains[k] = Pick<double>(
            provider, {0.0, 0.25, 1.0, 2.0, -1.0, std::numeric_limits<double>::infinity()});
        if (std::isnan(settings.gains[k])) {
            settings.gains[k] = 0.5;
        }
        const double most = largeFormat ? 1e-3 : 40.0;
        settings.offsetSeconds[k] = provider.ConsumeFloatingPointInRange<double>(-most, most);
    }
    settings.method = provider.ConsumeIntegralInRange<int32_t>(0, 1);
    bandLimitedEver = bandLimitedEver || settings.method == 1;
    core.LoadSettings(settings);
    Trace("LoadSettings(gains %.17g %.17g, method %d, offsets %.17g %.17g)", settings.gains[0],
          settings.gains[1], settings.method, settings.offsetSeconds[0], settings.offsetSeconds[1]);
    const MixerSettings held = core.Settings();
    FUZZ_CHECK(held.method == settings.method && held.gains[0] == settings.gains[0] &&
                   held.offsetSeconds[1] == settings.offsetSeconds[1],
               "loaded settings are not held as loaded");
    if (provider.ConsumeBool()) {
        core.ApplyWaitingSettings();
        Trace("ApplyWaitingSettings()");
        for (int k = 0; k < 2; ++k) {
            const double expected = std::clamp(settings.gains[k], 0.0, 1.0);
            FUZZ_CHECK(!core.HasStorage() || core.Gain(k) == expected,
                       "a loaded gain of %g applied as %g", settings.gains[k], core.Gain(k));
        }
    }
}

void EngineSequence::Receive(int k, bool admitNow)
{
    if (k != 0 && k != 1) {
        const EngineCore::Ticket ticket = core.Admit(k);
        core.AlignRestart(k, ticket, nullptr, 4);
        const int16_t values[4] = {1, 2, 3, 4};
        core.Store(k, ticket, values, 4, 1000);
        return;
    }
    HeldTicket ticket;
    if (admitNow || !tickets[k].held) {
        ticket.ticket = core.Admit(k);
        ticket.generation = generation[k];
        Trace("Admit(%d) = %d", k, static_cast<int>(ticket.ticket.admission));
    } else {
        ticket = tickets[k];
        tickets[k].held = false;
    }
    if (!admitNow && provider.ConsumeBool()) {
        // Admitted now, stored by a later operation: the receive is preempted.
        ticket.held = true;
        tickets[k] = ticket;
        Trace("  (the ticket is held)");
        return;
    }
    if (ticket.ticket.admission == EngineCore::Admission::Open) {
        FUZZ_CHECK(core.HasStorage(), "input %d admitted without storage", k);
    }

    const int32_t frameValues = static_cast<int32_t>(core.ChannelValues());
    int32_t count = 0;
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        count = Pick<int32_t>(provider, {0, 1, 2, 3, frameValues, frameValues + 1});
        count = std::clamp(count, 0, kMostBlockValues);
        break;
    case 1:
        count = provider.ConsumeIntegralInRange<int32_t>(0, kMostBlockValues);
        break;
    default: {
        // Whole frames, up to about a tenth of a second.
        const int32_t most = std::max<int32_t>(
            1, std::min<int32_t>(kMostBlockValues, ChunkValues(core.AvgBytesPerSec()) / 5));
        count = provider.ConsumeIntegralInRange<int32_t>(0, most) / frameValues * frameValues;
        break;
    }
    }
    // Exactly count values, so that a read past them is caught.
    std::vector<int16_t> values(static_cast<size_t>(count));
    for (int16_t& value : values) {
        value = TaggedValue(ticket.generation, ++storedCount[k]);
    }
    const double framesPerUnit = core.FramesPerSecond() / 1e7;
    int64_t duration = 0;
    // With a large format, a wild ratio would resample each block into a whole ring.
    switch (largeFormat ? 1 + provider.ConsumeIntegralInRange<int>(0, 1)
                        : provider.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        duration = Pick<int64_t>(provider, {0, -1, 1, std::numeric_limits<int64_t>::max(),
                                            std::numeric_limits<int64_t>::min()});
        break;
    case 1:
        // A drifting source: up to 2 % either way.
        duration = framesPerUnit > 0
                       ? static_cast<int64_t>(count / frameValues / framesPerUnit *
                                              provider.ConsumeFloatingPointInRange(0.98, 1.02))
                       : 0;
        break;
    default:
        duration = framesPerUnit > 0
                       ? static_cast<int64_t>(std::llround(count / frameValues / framesPerUnit))
                       : 0;
        break;
    }
    const bool timed = provider.ConsumeIntegralInRange<int>(0, 7) != 0;
    const int64_t start = PickTime();

    const int32_t before = core.BufferedValues(k);
    Trace("AlignRestart(%d, ticket of stream %d, %s%lld, %d)", k, ticket.generation,
          timed ? "" : "untimed ", static_cast<long long>(start), count);
    const int32_t skip = core.AlignRestart(k, ticket.ticket, timed ? &start : nullptr, count);
    const bool open = ticket.ticket.admission == EngineCore::Admission::Open;
    FUZZ_CHECK(open || (skip == 0 && core.BufferedValues(k) == before),
               "input %d: a block refused (%d) was aligned", k,
               static_cast<int>(ticket.ticket.admission));
    FUZZ_CHECK(skip >= 0 && skip <= count, "input %d: %d of %d values to leave out", k, skip,
               count);
    Trace("Store(%d, ticket, %d values, duration %lld, skip %d)", k, count,
          static_cast<long long>(duration), skip);
    const double fullness = core.Store(k, ticket.ticket, values.data(), count, duration, skip);
    storedInStream[k] = storedInStream[k] || (open && ticket.generation == generation[k]);
    FUZZ_CHECK(fullness >= 0.0 && fullness <= 1.0, "input %d: fullness %g", k, fullness);
    if (!open || !streaming) {
        FUZZ_CHECK(core.BufferedValues(k) == before, "input %d: a refused block (%d) was stored", k,
                   static_cast<int>(ticket.ticket.admission));
    }
}

void EngineSequence::RunOnePass()
{
    const int32_t fill[2] = {core.BufferedValues(0), core.BufferedValues(1)};
    const bool copied = fill[0] <= kMostCopiedValues && fill[1] <= kMostCopiedValues;
    std::vector<int16_t> front[2];
    if (copied) {
        front[0] = core.CopyBuffered(0);
        front[1] = core.CopyBuffered(1);
    }
    const int64_t position = core.OutputPosition();
    const int64_t stop = core.StopPosition();
    const double gains[2] = {core.Gain(0), core.Gain(1)};
    delivered = -1;
    endOfStreamHeard = false;
    core.RunPass(*output);
    Trace("RunPass(): %d values delivered%s", delivered, endOfStreamHeard ? ", end of stream" : "");
    FUZZ_CHECK(!acquired, "RunPass kept its buffer");
    if (delivered >= 0) {
        const int32_t values = delivered;
        FUZZ_CHECK(values <= std::max(fill[0], fill[1]),
                   "a pass of %d values from rings holding %d and %d", values, fill[0], fill[1]);
        FUZZ_CHECK(core.OutputPosition() == position + values,
                   "the output moved from %lld to %lld with a pass of %d",
                   static_cast<long long>(position), static_cast<long long>(core.OutputPosition()),
                   values);
        FUZZ_CHECK(stop == kNoStop || (position <= stop && values <= stop - position),
                   "a pass of %d values at %lld passes the stop at %lld", values,
                   static_cast<long long>(position), static_cast<long long>(stop));
        for (int k = 0; k < 2; ++k) {
            FUZZ_CHECK(core.BufferedValues(k) == fill[k] - std::min(fill[k], values),
                       "ring %d held %d, a pass of %d left %d", k, fill[k], values,
                       core.BufferedValues(k));
        }
        if (copied) {
            // The rings' fronts, silence where one held less, mixed by the definition.
            std::vector<int16_t> expected(static_cast<size_t>(values));
            for (std::vector<int16_t>& taken : front) {
                taken.resize(static_cast<size_t>(values), 0);
            }
            MixValuesScalar(front[0].data(), front[1].data(), gains[0], gains[1], expected.data(),
                            values);
            for (int32_t i = 0; i < values; ++i) {
                FUZZ_CHECK(room[static_cast<size_t>(i)] == expected[static_cast<size_t>(i)],
                           "output value %d of %d is %d, the rings' mix %d (%d, %d)", i, values,
                           room[static_cast<size_t>(i)], expected[static_cast<size_t>(i)],
                           front[0][static_cast<size_t>(i)], front[1][static_cast<size_t>(i)]);
            }
        }
    }
    if (endOfStreamHeard) {
        const int64_t at = core.OutputPosition();
        const bool bothEnded = core.InputEnded(0) && core.InputEnded(1);
        FUZZ_CHECK(bothEnded || (core.StopPosition() != kNoStop && at >= core.StopPosition()),
                   "the stream ended at %lld with inputs ended %d %d and the stop at %lld",
                   static_cast<long long>(at), core.InputEnded(0), core.InputEnded(1),
                   static_cast<long long>(core.StopPosition()));
        if (bothEnded && core.StopPosition() == kNoStop) {
            FUZZ_CHECK(core.BufferedValues(0) == 0 && core.BufferedValues(1) == 0,
                       "the stream ended with %d and %d values left", core.BufferedValues(0),
                       core.BufferedValues(1));
        }
    }
}

void EngineSequence::RunPasses()
{
    // As the mixing thread does once woken: passes while one may follow at once.
    const int most = provider.ConsumeIntegralInRange<int>(1, largeFormat ? 2 : kMostPassesInARow);
    for (int pass = 0; pass < most; ++pass) {
        const int64_t position = core.OutputPosition();
        RunOnePass();
        if (delivered < 0 && !endOfStreamHeard && core.OutputPosition() == position) {
            break;
        }
    }
}

void EngineSequence::EndStream()
{
    const int k = PickInput();
    const bool flushing = core.InputFlushing(k);
    const bool ended = core.EndStream(k);
    Trace("EndStream(%d) = %d", k, ended);
    const bool input = k == 0 || k == 1;
    FUZZ_CHECK(ended == (input && streaming && !flushing), "end of stream on input %d: %d", k,
               ended);
    FUZZ_CHECK(!ended || core.InputEnded(k), "input %d not ended", k);
}

void EngineSequence::FlushInput(bool begins)
{
    const int k = PickInput();
    Trace("%s(%d)", begins ? "BeginFlush" : "EndFlush", k);
    if (k != 0 && k != 1) {
        begins ? core.BeginFlush(k, *output) : static_cast<void>(core.EndFlush(k, *output));
        return;
    }
    const bool wasFlushing = core.InputFlushing(k);
    if (begins) {
        core.BeginFlush(k, *output);
        FUZZ_CHECK(core.InputFlushing(k) && !core.InputEnded(k), "input %d not flushing", k);
        if (!wasFlushing) {
            NewGeneration(k);
            restartPending[k] = false;
            endDelivered = false;
        }
        return;
    }
    core.EndFlush(k, *output);
    FUZZ_CHECK(!core.InputFlushing(k), "input %d still flushing", k);
}

void EngineSequence::BeginSeek()
{
    Trace("BeginSeek()");
    core.BeginSeek(*output);
    seeking = true;
}

void EngineSequence::PrepareRestart()
{
    const int k = PickInput();
    const int64_t silence = PickValuesCount();
    const int64_t expected = PickTime();
    Trace("PrepareRestart(%d, %lld, %lld)", k, static_cast<long long>(silence),
          static_cast<long long>(expected));
    core.PrepareRestart(k, silence, expected);
    if (k == 0 || k == 1) {
        restartPending[k] = true;
    }
}

void EngineSequence::EndSeek()
{
    const int64_t position = PickPosition();
    const int64_t stop = PickStop();
    Trace("EndSeek(%lld, %lld)", static_cast<long long>(position), static_cast<long long>(stop));
    core.EndSeek(position, stop, *output);
    if (!seeking) {
        return;
    }
    seeking = false;
    endDelivered = false;
    if (streaming) {
        ApplyPendingRestart(0);
        ApplyPendingRestart(1);
    }
    FUZZ_CHECK(core.OutputPosition() == std::max<int64_t>(position, 0) &&
                   core.StopPosition() == stop,
               "a seek to %lld, stop %lld, left %lld, %lld", static_cast<long long>(position),
               static_cast<long long>(stop), static_cast<long long>(core.OutputPosition()),
               static_cast<long long>(core.StopPosition()));
}

void EngineSequence::AdjustOffset()
{
    const int k = PickInput();
    const double rate = std::max<double>(core.AvgBytesPerSec(), 1.0);
    double amount = 0.0;
    if (largeFormat) {
        amount = provider.ConsumeFloatingPointInRange<double>(-1.0, 1.0) *
                 static_cast<double>(kLargeFormatMostSilenceValues) / rate;
    } else {
        switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            amount = provider.PickValueInArray<double>({0.0, -0.0, 1e300, -1e300, 0.5, -0.5, 17.0,
                                                        std::numeric_limits<double>::max(),
                                                        std::numeric_limits<double>::lowest()});
            break;
        case 1:
            // Whole values, frames or not.
            amount = provider.ConsumeIntegralInRange<int32_t>(-64, 64) / rate;
            break;
        default:
            amount = provider.ConsumeFloatingPointInRange<double>(-40.0, 40.0);
            break;
        }
    }
    const bool input = k == 0 || k == 1;
    const bool stored = input && core.HasStorage();
    const EngineCore::Offset moved = core.AdjustOffset(k, amount);
    Trace("AdjustOffset(%d, %.17g) = %d", k, amount, static_cast<int>(moved));
    FUZZ_CHECK((moved == EngineCore::Offset::WithoutStorage) == !stored,
               "an offset on input %d gave %d", k, static_cast<int>(moved));
    if (stored && !streaming) {
        // A seek made while stopped restarts the input first.
        ApplyPendingRestart(k);
    }
}

void EngineSequence::SetGain()
{
    const int k = PickInput();
    const double gain = Pick<double>(provider, {0.0, 0.5, 1.0, 0.25, 0.75, 1e-9, 2.0, -1.0,
                                                std::numeric_limits<double>::quiet_NaN()});
    const double before = core.Gain(k);
    const bool taken = core.SetGain(k, gain);
    Trace("SetGain(%d, %.17g) = %d", k, gain, taken);
    const bool input = k == 0 || k == 1;
    FUZZ_CHECK(taken == (input && !std::isnan(gain)), "gain %g on input %d: %d", gain, k, taken);
    FUZZ_CHECK(core.Gain(k) == (taken ? std::clamp(gain, 0.0, 1.0) : before),
               "gain %g on input %d stored as %g", gain, k, core.Gain(k));
}

bool EngineSequence::Step()
{
    static const char* const kOperationNames[] = {
        "Prepare",        "LoadSettings",  "ApplyWaitingSettings",
        "BeginStreams",   "EndStreams",    "Receive",
        "Receive",        "Receive",       "Receive",
        "Receive (held)", "NewSegment",    "RunPass",
        "RunPass",        "RunPass",       "EndStream",
        "BeginFlush",     "EndFlush",      "BeginSeek",
        "PrepareRestart", "CancelRestart", "EndSeek or SetStop",
        "AdjustOffset",   "SetGain",       "SetResampleMethod"};
    static constexpr bool kMayStore[] = {true,  false, false, true,  true,  true,  true,  true,
                                         true,  true,  false, false, false, false, true,  true,
                                         false, false, false, false, true,  true,  false, false};
    const int operation = provider.ConsumeIntegralInRange<int>(0, 23);
    operationName = kOperationNames[operation];
    switch (operation) {
    case 0:
        Prepare();
        break;
    case 1:
        LoadSettings();
        break;
    case 2:
        Trace("ApplyWaitingSettings()");
        core.ApplyWaitingSettings();
        break;
    case 3:
        Trace("BeginStreams()");
        core.BeginStreams();
        streaming = true;
        endDelivered = false;
        ApplyPendingRestart(0);
        ApplyPendingRestart(1);
        FUZZ_CHECK(!core.InputEnded(0) && !core.InputEnded(1) && !core.OutputEnded(),
                   "a new run with ended streams");
        break;
    case 4: {
        const bool wasStreaming = streaming;
        Trace("EndStreams()");
        core.EndStreams();
        streaming = false;
        if (wasStreaming) {
            NewGeneration(0);
            NewGeneration(1);
            FUZZ_CHECK(core.BufferedValues(0) == 0 && core.BufferedValues(1) == 0,
                       "a stop left %d and %d values", core.BufferedValues(0),
                       core.BufferedValues(1));
        }
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
        Receive(PickInput(), true);
        break;
    case 9:
        Receive(PickInput(), false);
        break;
    case 10: {
        const int k = PickInput();
        const int64_t start = PickTime();
        Trace("NewSegment(%d, %lld)", k, static_cast<long long>(start));
        core.NewSegment(k, start);
        break;
    }
    case 11:
    case 12:
    case 13:
        RunPasses();
        break;
    case 14:
        EndStream();
        break;
    case 15:
        FlushInput(true);
        break;
    case 16:
        FlushInput(false);
        break;
    case 17:
        BeginSeek();
        break;
    case 18:
        PrepareRestart();
        break;
    case 19: {
        const int k = PickInput();
        Trace("CancelRestart(%d)", k);
        core.CancelRestart(k);
        if (k == 0 || k == 1) {
            restartPending[k] = false;
        }
        break;
    }
    case 20:
        if (provider.ConsumeBool()) {
            EndSeek();
        } else {
            const int64_t stop = PickStop();
            Trace("SetStop(%lld)", static_cast<long long>(stop));
            core.SetStop(stop);
            FUZZ_CHECK(core.StopPosition() == stop, "stop %lld set as %lld",
                       static_cast<long long>(stop), static_cast<long long>(core.StopPosition()));
        }
        break;
    case 21:
        AdjustOffset();
        break;
    case 22:
        SetGain();
        break;
    default: {
        const auto method =
            static_cast<ResampleMethod>(Pick<int32_t>(provider, {0, 1, 0, 1, 2, -1}));
        const bool known =
            method == ResampleMethod::Frames || method == ResampleMethod::BandLimited;
        const ResampleMethod before = core.ResampleMethodInUse();
        Trace("SetResampleMethod(%d)", static_cast<int>(method));
        FUZZ_CHECK(core.SetResampleMethod(method) == known &&
                       core.ResampleMethodInUse() == (known ? method : before),
                   "method %d", static_cast<int>(method));
        bandLimitedEver = bandLimitedEver || method == ResampleMethod::BandLimited;
        break;
    }
    }
    return kMayStore[operation];
}

void EngineSequence::CheckAfterOperation(const char* operation, bool mayStore)
{
    FUZZ_CHECK(!acquired, "%s: a buffer kept", operation);
    if (!core.InputFlushing(0) && !core.InputFlushing(1) && !seeking) {
        FUZZ_CHECK(!downstreamFlushing,
                   "%s: downstream still flushes with no input flushing and no seek", operation);
    }
    for (int k = 0; k < 2; ++k) {
        const int32_t fill = core.BufferedValues(k);
        FUZZ_CHECK(fill >= 0 && fill <= core.RingCapacity(k), "%s: ring %d holds %d of %d",
                   operation, k, fill, core.RingCapacity(k));
        // A shift by part of a frame would swap the channels for the rest of the stream.
        FUZZ_CHECK(core.NetOffset(k) % core.ChannelValues() == 0,
                   "%s: input %d shifted by %lld values, not whole frames of %lld", operation, k,
                   static_cast<long long>(core.NetOffset(k)),
                   static_cast<long long>(core.ChannelValues()));
        // Audio reaches a ring, or ought to leave it, only by the operations that may store; a
        // value that should not be there stays until a pass, whose output is checked against
        // the rings.
        if (!mayStore || fill == 0 || fill > kMostCopiedValues) {
            continue;
        }
        const bool tagsKept = k == 0 || !bandLimitedEver;
        if (streaming && !tagsKept && storedInStream[k]) {
            continue;
        }
        const std::vector<int16_t> held = core.CopyBuffered(k);
        const ptrdiff_t foreign =
            FirstForeignValue(held, streaming && tagsKept ? generation[k] : 0);
        if (foreign >= 0) {
            const int16_t value = held[static_cast<size_t>(foreign)];
            FUZZ_CHECK(streaming, "%s: a stopped ring %d holds audio (%d at %td)", operation, k,
                       value, foreign);
            FUZZ_CHECK(tagsKept,
                       "%s: ring %d holds audio (%d at %td) before its stream's first "
                       "block",
                       operation, k, value, foreign);
            FUZZ_CHECK(false,
                       "%s: ring %d holds a value of stream %d at %td, the current stream is %d",
                       operation, k, GenerationOf(value), foreign, generation[k]);
        }
    }
}

void EngineSequence::Run()
{
    SequenceOutput sequenceOutput(*this);
    output = &sequenceOutput;
    for (int operation = 0; operation < kMostOperations && provider.remaining_bytes() > 0;
         ++operation) {
        const bool mayStore = Step();
        CheckAfterOperation(operationName, mayStore);
    }
    output = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    EngineSequence sequence(provider);
    sequence.Run();
    return 0;
}
