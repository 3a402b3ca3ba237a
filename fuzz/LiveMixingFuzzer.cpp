// The engine core while live, driven with any stamps, discontinuities, clock readings, flushes,
// seeks, offsets, pass durations and state changes: stamps and segment times anywhere in the
// 64-bit range must place blocks without wrapping. Checked: downstream's flushes come in pairs;
// every buffer delivered is stamped, its stop after its start, and follows the one before it
// unless it begins a new stream; a buffer is never longer than one pass; no pass runs while an
// input flushes or a seek is under way, nor after the end of stream; a ring never holds more than
// its capacity; the gap and late counts never fall.
#include "CheckedTime.h"
#include "EngineCore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzCheck.h"

namespace {

// Plays the downstream side of the engine and keeps what its checks must remember from one call to
// the next. A buffer needs a Stamp between its Acquire and its Deliver; Deliver then compares it
// with the end of the buffer before it and with the flush and end-of-stream state. The driver
// below sets passValues before it runs passes and calls NewStream after a restart. A broken rule
// aborts on the spot, so the methods report no failure to the engine.
class CheckingOutput final : public PassOutput {
public:
    bool Acquire() override
    {
        // Cleared here so that Deliver proves a Stamp came for this buffer and not for an earlier
        // one.
        stamped = false;
        return true;
    }
    void Stamp(const PassStamps& given) override
    {
        stamps = given;
        stamped = true;
    }
    int16_t* Room(int32_t values) override
    {
        // A resize may move the storage, so a pointer handed out earlier is dead after the next
        // call.
        buffer.resize(static_cast<size_t>(values));
        return buffer.data();
    }
    bool Deliver(int32_t values) override
    {
        FUZZ_CHECK(!flushing, "a buffer went downstream within its flush");
        FUZZ_CHECK(!ended, "a buffer went downstream after the end of stream");
        FUZZ_CHECK(values <= passValues, "a buffer of %d values, the pass is %d", values,
                   passValues);
        FUZZ_CHECK(stamped, "a live buffer went unstamped");
        // Equal stamps pass: only a stop before its start is refused.
        FUZZ_CHECK(stamps.stop >= stamps.start, "stamps %lld .. %lld",
                   static_cast<long long>(stamps.start), static_cast<long long>(stamps.stop));
        // After a buffer stamped 0 .. 100000 the next must start at exactly 100000; a gap or
        // overlap of a single unit fails unless the buffer is marked as a discontinuity.
        if (hasPrevious && !stamps.discontinuity) {
            FUZZ_CHECK(stamps.start == previousStop, "a buffer at %lld follows one ending at %lld",
                       static_cast<long long>(stamps.start), static_cast<long long>(previousStop));
        }
        hasPrevious = true;
        previousStop = stamps.stop;
        return true;
    }
    void Release() override {}
    void EndOfStream() override
    {
        FUZZ_CHECK(!ended, "a second end of stream");
        ended = true;
    }
    void BeginFlush() override
    {
        FUZZ_CHECK(!flushing, "a second BeginFlush");
        flushing = true;
        // A flush lifts the end of stream but leaves hasPrevious set: the first buffer after it
        // must be a discontinuity or start at previousStop.
        ended = false;
    }
    void EndFlush() override
    {
        FUZZ_CHECK(flushing, "an EndFlush without its BeginFlush");
        flushing = false;
    }
    // A new stream without a flush downstream (a start): its buffers may begin anywhere.
    void NewStream()
    {
        ended = false;
        hasPrevious = false;
    }

    int32_t passValues = 0;

private:
    std::vector<int16_t> buffer;
    PassStamps stamps;
    bool stamped = false;
    bool hasPrevious = false;
    int64_t previousStop = 0;
    bool flushing = false;
    bool ended = false;
};

// Two of the four selector values stay in a narrow range, where blocks often meet or overlap; the
// others reach the ends of the 64-bit range, where plain sums would wrap.
int64_t PickTime(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return provider.PickValueInArray<int64_t>(
            {0, 1, -1, 100000, 400000, 400001, 10000000, std::numeric_limits<int64_t>::max(),
             std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max() - 10000000});
    case 1:
        return provider.ConsumeIntegral<int64_t>();
    default:
        return provider.ConsumeIntegralInRange<int64_t>(-2000000, 20000000);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    EngineCore core;
    if (!core.Initialize()) {
        return 0;
    }
    // Small formats: 8 to 96 kHz, 1 to 3 channels of 16 bits.
    const uint32_t channels = provider.ConsumeIntegralInRange<uint32_t>(1, 3);
    const uint32_t rate = provider.PickValueInArray<uint32_t>({8000, 11025, 44100, 48000, 96000});
    // Bytes per second and bytes per frame: 48000 Hz with 2 channels gives 192000 and 4. A format
    // the engine does not take ends the input without a finding.
    if (core.Prepare(rate * channels * 2, channels * 2) != EngineCore::Preparation::Ready) {
        return 0;
    }
    CheckingOutput output;
    core.SetPassSetting(provider.PickValueInArray<int32_t>({0, 10, 20, 37, 1000}));
    core.BeginStreams();
    core.StartRunning(true, provider.ConsumeIntegralInRange<int64_t>(0, 2000000));
    int64_t now = 0;
    // The gap and late counts last seen for each input, which the checks after each step compare
    // against.
    int64_t counts[2][2] = {{0, 0}, {0, 0}};
    std::vector<int16_t> block;
    // Each step consumes at least the byte that selects it, so the loop ends with the input.
    while (provider.remaining_bytes() > 0) {
        switch (provider.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
        case 1:
        case 2: {
            const int k = provider.ConsumeIntegralInRange<int>(0, 1);
            const int32_t frames = provider.ConsumeIntegralInRange<int32_t>(0, 2000);
            // One sample value fills the whole block, so up to 6000 values cost few input bytes.
            // With 0 frames the block is empty and Store gets a length of 0.
            block.assign(static_cast<size_t>(frames) * channels,
                         static_cast<int16_t>(provider.ConsumeIntegral<int16_t>()));
            const bool stamped = provider.ConsumeBool();
            const int64_t start = PickTime(provider);
            // The ticket links Admit, Place and Store; they run back to back, so no other step
            // falls between them.
            const EngineCore::Ticket ticket = core.Admit(k);
            core.Place(k, ticket, stamped ? &start : nullptr, provider.ConsumeBool(),
                       provider.ConsumeBool());
            core.Store(k, ticket, block.data(), static_cast<int32_t>(block.size()),
                       provider.ConsumeIntegralInRange<int64_t>(0, 10000000));
            break;
        }
        case 3:
        case 4:
            // The clock may jump anywhere, backwards too, or move on by up to 500000. The sum must
            // saturate because now can already be at the top of the range.
            now = provider.ConsumeBool()
                      ? PickTime(provider)
                      : SaturatingSum(now, provider.ConsumeIntegralInRange<int64_t>(0, 500000));
            // Read again before each batch, since a new pass setting or a restart may have come in
            // between.
            output.passValues = std::max(core.ScratchValues(), 0);
            // The bound keeps one step short when the clock has jumped far ahead and passes stay
            // due.
            for (int passes = 0; passes < 64 && core.RunPass(output, now); ++passes) {
            }
            break;
        // Begin and end are separate steps, so an input can see them repeated, unpaired or mixed
        // with the other input's; the output must still get proper pairs.
        case 5:
            core.BeginFlush(provider.ConsumeIntegralInRange<int>(0, 1), output);
            break;
        case 6:
            core.EndFlush(provider.ConsumeIntegralInRange<int>(0, 1), output);
            break;
        case 7:
            core.BeginSeek(output);
            core.EndSeek(provider.ConsumeIntegralInRange<int64_t>(0, 1 << 20), kNoStop, output);
            break;
        case 8:
            core.AdjustOffset(provider.ConsumeIntegralInRange<int>(0, 1),
                              provider.ConsumeFloatingPointInRange<double>(-2.0, 2.0));
            break;
        case 9:
            core.SetPassSetting(provider.PickValueInArray<int32_t>({0, 10, 20, 37, 1000}));
            break;
        // Nothing stops later steps from bringing blocks to an input that has ended.
        case 10:
            core.EndStream(provider.ConsumeIntegralInRange<int>(0, 1));
            break;
        // A restart keeps the prepared format. None of the three engine calls takes the output, so
        // the checker has to be told of the new stream separately.
        case 11:
            core.EndStreams();
            core.BeginStreams();
            core.StartRunning(true, provider.ConsumeIntegralInRange<int64_t>(0, 2000000));
            output.NewStream();
            // The engine may count from zero again after a restart, which must not look like a
            // fall.
            for (auto& input : counts) {
                input[0] = 0;
                input[1] = 0;
            }
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // Checked after every step, whatever it was; a ring filled to exactly its capacity
            // passes.
            FUZZ_CHECK(core.BufferedValues(k) <= core.RingCapacity(k), "input %d holds %d of %d", k,
                       core.BufferedValues(k), core.RingCapacity(k));
            FUZZ_CHECK(core.GapFrames(k) >= counts[k][0] && core.LateFrames(k) >= counts[k][1],
                       "input %d's counts fell", k);
            counts[k][0] = core.GapFrames(k);
            counts[k][1] = core.LateFrames(k);
        }
    }
    return 0;
}
