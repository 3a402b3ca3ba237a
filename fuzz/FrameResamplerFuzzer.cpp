// The resampler over streams of blocks, as input 1's receive path drives it: ratios measured from
// random time stamps or given outright (extreme and non-finite ones included), positions carried
// from block to block, output taken in pieces of any size. Every input frame carries its own number
// in each of its values, so each output frame can be traced to the one input frame it must be a
// copy of.
#include "FrameResampler.h"
#include "RateMath.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRatios.h"

namespace {

constexpr int32_t kMostBlockValues = 1 << 13;
constexpr int32_t kCommonBlockValues = 1 << 10;
// Output of one block is kept to about this many values (by a ring-sized keep where needed).
constexpr int64_t kOutputBudgetValues = 1 << 13;
constexpr int kMostBlocks = 24;
constexpr int64_t kKeepEverything = int64_t{1} << 40;

// Value c of input frame j (numbered over the whole stream) is j * frameValues + c, modulo 2^16.
int16_t FrameValue(int64_t frame, int32_t frameValues, int32_t channel)
{
    return static_cast<int16_t>(static_cast<uint16_t>(frame * frameValues + channel));
}

// valueCount values starting with frame firstFrame; a trailing partial frame is numbered too.
std::vector<int16_t> NumberedBlock(int64_t firstFrame, int32_t valueCount, int32_t frameValues)
{
    std::vector<int16_t> values(static_cast<size_t>(valueCount));
    for (int32_t i = 0; i < valueCount; ++i) {
        values[static_cast<size_t>(i)] =
            FrameValue(firstFrame + i / frameValues, frameValues, i % frameValues);
    }
    return values;
}

// Room for everything a block may yield, so that one call takes a block's whole output.
int32_t OneGo(int32_t frameValues)
{
    return static_cast<int32_t>(2 * kOutputBudgetValues + 8 * int64_t{frameValues});
}

// Room for capacity values that ends exactly where its allocation ends, so any write beyond it is
// caught. One allocation serves every call: fresh large ones would cost more than the fuzzing.
int16_t* Room(int32_t capacity)
{
    constexpr size_t kMostRoom = size_t{1} << 20;
    static const std::unique_ptr<int16_t[]> room(new int16_t[kMostRoom]);
    const size_t values = static_cast<size_t>(std::max(capacity, 1));
    FUZZ_CHECK(values <= kMostRoom, "room for %zu values", values);
    return room.get() + (kMostRoom - values);
}

struct Resampled {
    std::vector<int16_t> values;
    double carriedPosition = 0.0;
};

// Runs one block, taking the output in pieces of the given capacities in turn (the last one
// always holds a frame). A piece too small for a frame must yield nothing.
Resampled Resample(const std::vector<int16_t>& input, int32_t frameValues, double ratio,
                   double position, int64_t keepValues, const std::vector<int32_t>& capacities)
{
    FrameResampler resampler(input.data(), static_cast<int32_t>(input.size()), frameValues, ratio,
                             position, keepValues);
    const size_t mostValues = static_cast<size_t>(OneGo(frameValues));
    Resampled result;
    for (size_t turn = 0;; ++turn) {
        const int32_t capacity = capacities[turn % capacities.size()];
        int16_t* const piece = Room(capacity);
        const int32_t produced = resampler.Next(piece, capacity);
        FUZZ_CHECK(produced >= 0 && produced <= std::max(capacity, 0) &&
                       produced % frameValues == 0,
                   "%d values into room for %d (frames of %d)", produced, capacity, frameValues);
        if (produced == 0) {
            if (capacity < frameValues) {
                continue;
            }
            break;
        }
        result.values.insert(result.values.end(), piece, piece + produced);
        FUZZ_CHECK(result.values.size() <= mostValues,
                   "%zu values from %zu at ratio %.17g with keep %lld", result.values.size(),
                   input.size(), ratio, static_cast<long long>(keepValues));
    }
    // A finished block stays finished.
    FUZZ_CHECK(resampler.Next(Room(frameValues), frameValues) == 0, "output after the end");
    result.carriedPosition = resampler.CarriedPosition();
    return result;
}

// Piece capacities for one block: around the frame size, odd sizes, large ones, and now and then
// one too small for a frame.
std::vector<int32_t> PickCapacities(FuzzedDataProvider& provider, int32_t frameValues)
{
    std::vector<int32_t> capacities;
    const int pieces = provider.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < pieces; ++i) {
        switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            capacities.push_back(provider.ConsumeIntegralInRange<int32_t>(-1, frameValues - 1));
            break;
        case 1:
            capacities.push_back(frameValues);
            break;
        case 2:
            capacities.push_back(2 * frameValues - 1);
            break;
        case 3:
            capacities.push_back(frameValues + 1);
            break;
        case 4:
            capacities.push_back(provider.ConsumeIntegralInRange<int32_t>(1, 1 << 13));
            break;
        default:
            capacities.push_back(
                provider.ConsumeIntegralInRange<int32_t>(frameValues, 8 * frameValues));
            break;
        }
    }
    capacities.push_back(
        std::max(frameValues, provider.ConsumeIntegralInRange<int32_t>(1, 1 << 12)));
    return capacities;
}

// What a ring of this many values would keep; sized so that one block's output stays within
// the budget.
int64_t PickKeepValues(FuzzedDataProvider& provider, int64_t inputFrames, int32_t frameValues,
                       double ratio)
{
    int64_t keep = kKeepEverything;
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        keep = provider.ConsumeIntegralInRange<int64_t>(-2, 2 * frameValues);
        break;
    case 1:
        keep = provider.ConsumeIntegralInRange<int64_t>(0, kOutputBudgetValues);
        break;
    default:
        break;
    }
    const double estimatedValues =
        (static_cast<double>(inputFrames) * ratio + 2.0) * static_cast<double>(frameValues);
    if (estimatedValues > static_cast<double>(kOutputBudgetValues)) {
        keep = std::min(keep, kOutputBudgetValues);
    }
    return keep;
}

// Checks one block's output against where its frames must come from. Returns the number of
// output frames the block stands for (skipped ones included), derived from the carried position.
int64_t CheckBlock(const Resampled& out, int64_t firstFrame, int64_t inputFrames,
                   int32_t frameValues, double ratio, double position, int64_t keepValues)
{
    const double step = 1.0 / ratio;
    // The first output frame lies at the carried position, but never more than one step on.
    const long double firstPosition = position > 0.0 ? std::min(position, step) : 0.0;
    const long double frames = static_cast<long double>(inputFrames);
    const long double tolerance = 1e-13L * (frames + step + 1.0L);
    const double carried = out.carriedPosition;
    FUZZ_CHECK(std::isfinite(carried) && carried >= -tolerance && carried <= step + tolerance,
               "carried position %.17g with step %.17g", carried, step);

    const long double logical = (carried + frames - firstPosition) / step;
    const int64_t logicalFrames = std::llround(logical);
    FUZZ_CHECK(std::fabs(logical - static_cast<long double>(logicalFrames)) <=
                   1e-6L + tolerance / step,
               "carried position %.17g is not a whole number of steps %.17g from %.17Lg", carried,
               step, firstPosition);

    FUZZ_CHECK(out.values.size() % static_cast<size_t>(frameValues) == 0, "partial frame");
    const int64_t produced = static_cast<int64_t>(out.values.size()) / frameValues;
    FUZZ_CHECK(produced <= logicalFrames, "%lld frames, only %lld positions",
               static_cast<long long>(produced), static_cast<long long>(logicalFrames));
    // Frames may be left out only where the consumer would drop them anyway.
    FUZZ_CHECK(produced * frameValues >= std::min(logicalFrames * frameValues, keepValues),
               "%lld of %lld frames with keep %lld", static_cast<long long>(produced),
               static_cast<long long>(logicalFrames), static_cast<long long>(keepValues));
    if (produced < logicalFrames) {
        const int64_t keepFrames = keepValues > 0 ? keepValues / frameValues : 0;
        FUZZ_CHECK(produced <= keepFrames + 3, "%lld frames computed for keep %lld",
                   static_cast<long long>(produced), static_cast<long long>(keepValues));
    }

    const double nearStart = static_cast<double>(firstPosition);
    const double nearFrame = static_cast<double>(tolerance);
    int64_t previousSource = -1;
    for (int64_t k = 0; k < produced; ++k) {
        const int64_t outputIndex = logicalFrames - produced + k;
        const double framePosition = nearStart + static_cast<double>(outputIndex) * step;
        const int64_t below = static_cast<int64_t>(std::floor(framePosition));
        // Rounding may put a position lying on a frame boundary on either side of it.
        int64_t candidates[3] = {below, -1, -1};
        if (framePosition - static_cast<double>(below) <= nearFrame) {
            candidates[1] = below - 1;
        }
        if (static_cast<double>(below + 1) - framePosition <= nearFrame) {
            candidates[2] = below + 1;
        }
        const int16_t* frame = out.values.data() + k * frameValues;
        int64_t source = -1;
        for (int64_t candidate : candidates) {
            if (candidate < 0 || candidate >= inputFrames) {
                continue;
            }
            bool same = true;
            for (int32_t c = 0; c < frameValues; ++c) {
                same = same && frame[c] == FrameValue(firstFrame + candidate, frameValues, c);
            }
            if (same) {
                source = candidate;
                break;
            }
        }
        FUZZ_CHECK(source >= 0,
                   "output frame %lld (position %.17g of %lld frames, ratio %.17g) is not the "
                   "input frame at or before it; first values %d %d",
                   static_cast<long long>(outputIndex), framePosition,
                   static_cast<long long>(inputFrames), ratio, frame[0],
                   frameValues > 1 ? frame[1] : 0);
        FUZZ_CHECK(source >= previousSource, "frames out of order");
        previousSource = source;
    }
    return logicalFrames;
}

// Keeps the whole run's output length against what the ratios ask for. At a steady ratio the
// output stays within one frame of inputFrames * ratio; each change of ratio may move the
// fraction carried over by at most its relative size (and never by more than a frame).
class RunLength {
public:
    void Add(int64_t outputFrames, int64_t inputFrames, double ratio, double tolerance)
    {
        if (lastRatio > 0.0) {
            slack += std::min(1.0L, std::fabs(1.0L - static_cast<long double>(ratio) / lastRatio));
        }
        lastRatio = ratio;
        produced += outputFrames;
        expected += static_cast<long double>(inputFrames) * ratio;
        slack += tolerance;
        const long double difference = static_cast<long double>(produced) - expected;
        FUZZ_CHECK(std::fabs(difference) <= 1.0L + slack + 1e-9L,
                   "%lld output frames for %.17Lg at ratio %.17g (allowed %.6Lg away)",
                   static_cast<long long>(produced), expected, ratio, 1.0L + slack);
    }

private:
    long double lastRatio = 0.0;
    long double slack = 0.0;
    long double expected = 0.0;
    int64_t produced = 0;
};

int32_t PickFrameValues(FuzzedDataProvider& provider)
{
    uint32_t blockAlign = provider.ConsumeIntegralInRange<uint32_t>(0, 24);
    if (provider.ConsumeIntegralInRange<int>(0, 31) == 0) {
        blockAlign = provider.ConsumeIntegral<uint16_t>();
    }
    const int32_t frameValues = ResampleFrameValues(blockAlign);
    FUZZ_CHECK(frameValues == std::max<int32_t>(2, static_cast<int32_t>(blockAlign / 2)),
               "block align %u gives frames of %d values", blockAlign, frameValues);
    return frameValues;
}

// A block's duration from its time stamps; an end before the start (or an unmeasurable span)
// falls back to the length at the byte rate, never a negative duration.
double PickDuration(FuzzedDataProvider& provider, int32_t valueCount, double valuesPerSecond,
                    uint32_t avgBytesPerSec)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return 0.0;
    case 1: {
        const int64_t start = provider.ConsumeIntegral<int64_t>();
        const int64_t end = provider.ConsumeIntegral<int64_t>();
        if (end >= start && static_cast<uint64_t>(end) - static_cast<uint64_t>(start) <=
                                static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return static_cast<double>(end - start);
        }
        const int64_t duration =
            DurationOfBytes(2 * static_cast<int64_t>(valueCount), avgBytesPerSec);
        FUZZ_CHECK(duration >= 0, "negative duration %lld", static_cast<long long>(duration));
        return static_cast<double>(duration);
    }
    default: {
        // Steady clocks with a little jitter per block.
        const double jitter = provider.ConsumeFloatingPointInRange<double>(0.99, 1.01);
        return std::floor(static_cast<double>(valueCount) * 1e7 / valuesPerSecond * jitter);
    }
    }
}

class Stream {
public:
    Stream(int32_t valuesPerFrame, double startPosition)
        : frameValues(valuesPerFrame), position(startPosition)
    {
    }

    // One block of input 1 at the given ratio, as the receive path handles it.
    void Block(FuzzedDataProvider& provider, int32_t valueCount, double ratio)
    {
        const int64_t inputFrames = valueCount / frameValues;
        const int64_t blockFirstFrame = firstFrame;
        const std::vector<int16_t> input = NumberedBlock(blockFirstFrame, valueCount, frameValues);
        firstFrame += (valueCount + frameValues - 1) / frameValues;
        const bool usable = IsUsableRatio(ratio);
        FUZZ_CHECK(usable == (std::isfinite(ratio) && ratio >= kMinResampleRatio &&
                              ratio <= kMaxResampleRatio),
                   "ratio %.17g judged %s", ratio, usable ? "usable" : "unusable");
        const int64_t keepValues = PickKeepValues(provider, inputFrames, frameValues, ratio);
        const std::vector<int32_t> capacities = PickCapacities(provider, frameValues);
        const Resampled whole =
            Resample(input, frameValues, ratio, position, keepValues, {OneGo(frameValues)});
        const Resampled pieces =
            Resample(input, frameValues, ratio, position, keepValues, capacities);
        if (!usable) {
            // Nothing is resampled and the position waits for a usable ratio.
            FUZZ_CHECK(whole.values.empty() && pieces.values.empty(),
                       "%zu values at unusable ratio %.17g", whole.values.size(), ratio);
            FUZZ_CHECK(whole.carriedPosition == position ||
                           (std::isnan(position) && std::isnan(whole.carriedPosition)),
                       "position %.17g became %.17g at unusable ratio %.17g", position,
                       whole.carriedPosition, ratio);
            return;
        }
        FUZZ_CHECK(pieces.values == whole.values, "pieces gave %zu values, one go %zu",
                   pieces.values.size(), whole.values.size());
        FUZZ_CHECK(pieces.carriedPosition == whole.carriedPosition,
                   "carried %.17g in pieces, %.17g in one go", pieces.carriedPosition,
                   whole.carriedPosition);
        const int64_t outputFrames = CheckBlock(whole, blockFirstFrame, inputFrames, frameValues,
                                                ratio, position, keepValues);
        const double step = 1.0 / ratio;
        runLength.Add(outputFrames, inputFrames, ratio,
                      1e-13 * (static_cast<double>(inputFrames) + step + 1.0) * ratio * 4);
        position = whole.carriedPosition;
    }

private:
    int32_t frameValues;
    int64_t firstFrame = 0;
    double position;
    RunLength runLength;
};

// Mostly small blocks, which keep the runs quick; now and then a large one.
int32_t PickValueCount(FuzzedDataProvider& provider, int32_t frameValues)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1:
        return provider.ConsumeIntegralInRange<int32_t>(0, 2 * frameValues + 1);
    case 2:
    case 3:
        return frameValues *
               provider.ConsumeIntegralInRange<int32_t>(0, kCommonBlockValues / frameValues);
    case 4:
        return provider.ConsumeIntegralInRange<int32_t>(0, kMostBlockValues);
    default:
        return provider.ConsumeIntegralInRange<int32_t>(0, kCommonBlockValues);
    }
}

// Input 1 follows input 0's rate measured over random time stamps.
void MeasuredRates(FuzzedDataProvider& provider)
{
    const int32_t frameValues = PickFrameValues(provider);
    const uint32_t avgBytesPerSec =
        provider.ConsumeIntegralInRange<uint32_t>(1, kMaxAvgBytesPerSec);
    const double valuesPerSecond0 = provider.ConsumeFloatingPointInRange<double>(100.0, 1e6);
    const double valuesPerSecond1 =
        valuesPerSecond0 * std::exp2(provider.ConsumeFloatingPointInRange<double>(-4.0, 4.0));
    double receivedValues[2] = {0.0, 0.0};
    double receivedDuration[2] = {0.0, 0.0};
    Stream stream(frameValues, 0.0);
    for (int block = 0; block < kMostBlocks && provider.remaining_bytes() > 0; ++block) {
        const int input = provider.ConsumeBool() ? 1 : 0;
        const int32_t valueCount = PickValueCount(provider, frameValues);
        receivedDuration[input] += PickDuration(
            provider, valueCount, input == 0 ? valuesPerSecond0 : valuesPerSecond1, avgBytesPerSec);
        receivedValues[input] += valueCount;
        if (input == 1) {
            stream.Block(provider, valueCount,
                         RateRatio(receivedValues[0], receivedDuration[0], receivedValues[1],
                                   receivedDuration[1]));
        }
    }
}

// Ratios given outright, steady or changing from block to block.
void GivenRatios(FuzzedDataProvider& provider)
{
    const int32_t frameValues = PickFrameValues(provider);
    // Also positions as a block at a much lower ratio (or none at all) would leave them.
    double startPosition = 0.0;
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        startPosition = provider.ConsumeFloatingPoint<double>();
        break;
    case 1:
        startPosition = provider.ConsumeFloatingPointInRange<double>(0.0, 1 << 21);
        break;
    default:
        break;
    }
    Stream stream(frameValues, startPosition);
    double ratio = PickRatio(provider);
    const bool steady = provider.ConsumeBool();
    for (int block = 0; block < kMostBlocks && provider.remaining_bytes() > 0; ++block) {
        if (!steady && provider.ConsumeBool()) {
            ratio = PickRatio(provider);
        }
        stream.Block(provider, PickValueCount(provider, frameValues), ratio);
    }
}

// With a step that is an exact binary fraction every position is exact, so one long block and
// the same frames cut into blocks must give identical output and the same final position.
void CutBlocks(FuzzedDataProvider& provider)
{
    const int32_t frameValues = PickFrameValues(provider);
    const int shift = provider.ConsumeIntegralInRange<int>(0, 8);
    const int32_t steps = provider.ConsumeIntegralInRange<int32_t>(1, 255);
    const double step = std::ldexp(static_cast<double>(steps), -shift);
    const double ratio = 1.0 / step;
    if (1.0 / ratio != step) {
        return;
    }
    const double startPosition =
        std::ldexp(static_cast<double>(provider.ConsumeIntegralInRange<int32_t>(0, steps)), -shift);
    const int64_t mostFrames = static_cast<int64_t>(static_cast<double>(kOutputBudgetValues) /
                                                    (ratio * frameValues + frameValues));
    const int64_t totalFrames = std::min<int64_t>(
        provider.ConsumeIntegralInRange<int64_t>(0, kMostBlockValues / frameValues), mostFrames);
    const std::vector<int32_t> oneGo{OneGo(frameValues)};
    const int32_t totalValues = static_cast<int32_t>(totalFrames * frameValues);
    const Resampled whole = Resample(NumberedBlock(0, totalValues, frameValues), frameValues, ratio,
                                     startPosition, kKeepEverything, oneGo);
    CheckBlock(whole, 0, totalFrames, frameValues, ratio, startPosition, kKeepEverything);

    std::vector<int16_t> joined;
    double position = startPosition;
    int64_t firstFrame = 0;
    while (firstFrame < totalFrames) {
        int64_t frames = provider.ConsumeIntegralInRange<int64_t>(0, totalFrames - firstFrame);
        if (provider.remaining_bytes() == 0) {
            frames = totalFrames - firstFrame;
        }
        const Resampled part = Resample(
            NumberedBlock(firstFrame, static_cast<int32_t>(frames * frameValues), frameValues),
            frameValues, ratio, position, kKeepEverything, PickCapacities(provider, frameValues));
        joined.insert(joined.end(), part.values.begin(), part.values.end());
        position = part.carriedPosition;
        firstFrame += frames;
    }
    FUZZ_CHECK(joined == whole.values, "blocks gave %zu values, one block %zu", joined.size(),
               whole.values.size());
    if (totalFrames > 0) {
        FUZZ_CHECK(position == whole.carriedPosition, "carried %.17g after blocks, %.17g after one",
                   position, whole.carriedPosition);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    switch (provider.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        MeasuredRates(provider);
        break;
    case 1:
        GivenRatios(provider);
        break;
    default:
        CutBlocks(provider);
        break;
    }
    return 0;
}
