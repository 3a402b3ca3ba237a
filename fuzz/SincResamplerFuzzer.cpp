// The band-limited resampler over streams of blocks: any channel count, ratios steady or changing
// from block to block (extreme and unusable ones included), and each block fed once in one call
// and once cut into pieces with rooms of any size. Both must give the same output, and no call
// may read or write outside its buffers, take more than it was given or write more than its room.
#include "FrameResampler.h"
#include "SincResampler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRatios.h"

namespace {

constexpr int32_t kMostBlockValues = 1 << 12;
// Output of one block is kept to about this many values, so that runs stay quick.
constexpr double kOutputBudgetValues = 1 << 11;
constexpr int kMostBlocks = 16;
constexpr int16_t kUntouched = 0x5a5a;
// Values before each room that must stay as they were.
constexpr size_t kGuardValues = 16;

// Room for capacity values that ends exactly where its allocation ends, so any write beyond it is
// caught, with guard values before it. One allocation serves every call.
int16_t* Room(int64_t capacity)
{
    constexpr size_t kMostRoom = size_t{1} << 22;
    static const std::unique_ptr<int16_t[]> room(new int16_t[kMostRoom]);
    const size_t values = static_cast<size_t>(std::max<int64_t>(capacity, 0));
    FUZZ_CHECK(values + kGuardValues <= kMostRoom, "room for %zu values", values);
    int16_t* const start = room.get() + (kMostRoom - values);
    std::fill(start - kGuardValues, start + values, kUntouched);
    return start;
}

void CheckGuard(const int16_t* room)
{
    FUZZ_CHECK(std::all_of(room - kGuardValues, room, [](int16_t v) { return v == kUntouched; }),
               "written before the room");
}

// Now and then as measured, a little off 1; often a conversion within 1/8 to 8, where the filter
// follows the lower rate (stretched below kFullBandRatio); otherwise any ratio.
double PickStreamRatio(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return 1.0 + provider.ConsumeFloatingPointInRange<double>(-0.02, 0.02);
    case 1:
        return std::exp2(provider.ConsumeFloatingPointInRange<double>(-3.0, 3.0));
    default:
        return PickRatio(provider);
    }
}

int32_t PickChannels(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 63)) {
    case 0:
        return provider.PickValueInArray({0, -1, std::numeric_limits<int32_t>::min(),
                                          SincResampler::kMostChannels + 1,
                                          std::numeric_limits<int32_t>::max()});
    case 1:
        return provider.ConsumeIntegralInRange<int32_t>(9, 1000);
    default:
        return provider.ConsumeIntegralInRange<int32_t>(1, 8);
    }
}

// Input values: noise, full-scale steps (which ring past the limits) or a constant.
std::vector<int16_t> PickInput(FuzzedDataProvider& provider, int32_t frames, int32_t channels)
{
    std::vector<int16_t> values(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    std::minstd_rand random(provider.ConsumeIntegral<uint32_t>());
    const int kind = provider.ConsumeIntegralInRange<int>(0, 2);
    const auto constant = provider.ConsumeIntegral<int16_t>();
    for (size_t i = 0; i < values.size(); ++i) {
        switch (kind) {
        case 0:
            values[i] = static_cast<int16_t>(random() >> 8);
            break;
        case 1:
            values[i] = (random() & 4) != 0 ? int16_t{32767} : int16_t{-32768};
            break;
        default:
            values[i] = constant;
            break;
        }
    }
    return values;
}

class Run {
public:
    explicit Run(int32_t channels) : resampler(channels) {}

    // Feeds frames from input (a copy exactly as long as each call is given, so reads past it
    // are caught) with room for roomFrames; returns the frames consumed.
    int32_t Call(const std::vector<int16_t>& input, size_t firstValue, int32_t frames, double ratio,
                 int32_t roomFrames, bool nullInput = false, bool nullOutput = false)
    {
        const int32_t channels = resampler.Channels();
        const size_t values =
            static_cast<size_t>(std::max(frames, 0)) * static_cast<size_t>(channels);
        const std::vector<int16_t> piece(input.begin() + static_cast<std::ptrdiff_t>(firstValue),
                                         input.begin() +
                                             static_cast<std::ptrdiff_t>(firstValue + values));
        // Beyond the most channels nothing may be written, so no room is made for it.
        const bool resampled = channels <= SincResampler::kMostChannels;
        int16_t* const room =
            Room(resampled ? int64_t{std::max(roomFrames, 0)} * channels : int64_t{0});
        int32_t consumed = -1;
        const int32_t produced =
            resampler.Process(nullInput ? nullptr : piece.data(), frames, ratio,
                              nullOutput ? nullptr : room, roomFrames, &consumed);
        CheckGuard(room);
        FUZZ_CHECK(produced >= 0 && produced <= std::max(roomFrames, 0),
                   "%d frames into room for %d", produced, roomFrames);
        FUZZ_CHECK(consumed >= 0 && consumed <= std::max(frames, 0), "%d of %d frames consumed",
                   consumed, frames);
        const int32_t given = nullInput ? 0 : std::max(frames, 0);
        if (!IsUsableRatio(ratio) || !resampled) {
            FUZZ_CHECK(produced == 0 && consumed == given,
                       "%d frames, %d of %d consumed at ratio %.17g with %d channels", produced,
                       consumed, given, ratio, channels);
        }
        if (nullOutput) {
            FUZZ_CHECK(produced == 0, "%d frames into no room", produced);
        }
        if (nullInput) {
            FUZZ_CHECK(consumed == 0, "%d frames taken from no input", consumed);
        }
        output.insert(output.end(), room,
                      room + static_cast<size_t>(produced) * static_cast<size_t>(channels));
        return consumed;
    }

    SincResampler resampler;
    std::vector<int16_t> output;
};

// Output frames over the stream: an output frame is due once the input reaches the filter's
// look-ahead past its place, so the frames out so far cover the places up to the input less the
// look-ahead (never back: a larger look-ahead only holds the next frames longer), each block's
// stretch at its ratio. Each change of ratio may move the count by a frame, as with the frame
// method, and by the frames the old look-ahead's excess over the delay held, at the new ratio
// (a position left far ahead is brought back to one step past the input's place).
class RunLength {
public:
    explicit RunLength(double delayFrames) : delay(delayFrames), covered(-delayFrames) {}

    // lookAheadFrames: the resampler's look-ahead at ratio.
    void Add(int64_t outputFrames, int64_t inputFrames, double ratio, int32_t lookAheadFrames)
    {
        if (lastRatio > 0.0 && ratio != lastRatio) {
            slack += 1.0L + static_cast<long double>(lastLookAhead - delay) * ratio;
        }
        lastRatio = ratio;
        lastLookAhead = lookAheadFrames;
        produced += outputFrames;
        input += static_cast<long double>(inputFrames);
        const long double reached = std::max(covered, input - lookAheadFrames);
        expected += (reached - covered) * ratio;
        covered = reached;
        // Fixed-point steps are rounded to 2^-40 frames.
        slack += static_cast<long double>(inputFrames) * ratio * ratio * 1e-12L;
        const long double difference = static_cast<long double>(produced) - expected;
        FUZZ_CHECK(std::fabs(difference) <= 1.0L + slack,
                   "%lld output frames for %.17Lg at ratio %.17g (allowed %.6Lg away)",
                   static_cast<long long>(produced), expected, ratio, 1.0L + slack);
    }

private:
    double delay;
    // Input frames so far, and the place up to which output frames are due.
    long double input = 0.0L;
    long double covered;
    double lastRatio = 0.0;
    int32_t lastLookAhead = 0;
    long double slack = 0.0;
    long double expected = 0.0;
    int64_t produced = 0;
};

// Room sizes for the cut feed: around the block's share, tiny, none or not valid.
int32_t PickRoom(FuzzedDataProvider& provider, int32_t dueFrames)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return provider.ConsumeIntegralInRange<int32_t>(-2, 1);
    case 1:
        return provider.ConsumeIntegralInRange<int32_t>(1, 4);
    case 2:
        return provider.PickValueInArray({std::numeric_limits<int32_t>::min(), -1});
    default:
        return provider.ConsumeIntegralInRange<int32_t>(1, std::max(dueFrames, 1) + 3);
    }
}

// Mostly short blocks, which keep the runs quick (the filter is costly under the fuzzer's
// instrumentation); now and then one up to mostFrames.
int32_t PickFrames(FuzzedDataProvider& provider, int32_t mostFrames)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1:
        return provider.ConsumeIntegralInRange<int32_t>(0, std::min(mostFrames, 8));
    case 2:
        return provider.ConsumeIntegralInRange<int32_t>(0, mostFrames);
    default:
        return provider.ConsumeIntegralInRange<int32_t>(0, std::min(mostFrames, 200));
    }
}

void Streams(FuzzedDataProvider& provider)
{
    const int32_t channels = PickChannels(provider);
    Run whole(channels);
    Run cut(channels);
    const int32_t frameValues = whole.resampler.Channels();
    RunLength runLength(whole.resampler.DelayFrames());
    // The look-ahead the frames held back were held at: a ratio that needs less lets the
    // difference come out with the next block.
    auto lookAheadBefore = static_cast<int32_t>(whole.resampler.DelayFrames());
    double ratio = PickStreamRatio(provider);
    const bool steady = provider.ConsumeBool();
    for (int block = 0; block < kMostBlocks && provider.remaining_bytes() > 0; ++block) {
        if (!steady && provider.ConsumeBool()) {
            ratio = PickStreamRatio(provider);
        }
        const bool usable = IsUsableRatio(ratio);
        // A ratio far above the one before lets the frames its larger look-ahead held come out
        // at once, at the new ratio: beyond the output budget the stream starts afresh instead.
        const int32_t heldFrames =
            usable ? std::max(0, lookAheadBefore - whole.resampler.LookAheadFrames(ratio)) : 0;
        const bool tooMuchHeld = heldFrames * ratio * frameValues > 4 * kOutputBudgetValues;
        if (tooMuchHeld || provider.ConsumeIntegralInRange<int>(0, 15) == 0) {
            whole.resampler.Reset();
            cut.resampler.Reset();
            runLength = RunLength(whole.resampler.DelayFrames());
            lookAheadBefore = static_cast<int32_t>(whole.resampler.DelayFrames());
        }
        const double mostFrames =
            std::min<double>(kMostBlockValues / frameValues,
                             usable ? kOutputBudgetValues / frameValues / ratio : 1 << 20);
        const auto frames = PickFrames(provider, static_cast<int32_t>(mostFrames));
        const std::vector<int16_t> input = PickInput(provider, frames, frameValues);
        // Room for all that is due and one frame more: the first frame lies at most one step on,
        // so all the input is then taken.
        const int32_t lookAhead = usable ? whole.resampler.LookAheadFrames(ratio) : lookAheadBefore;
        const int32_t released = std::max(0, lookAheadBefore - lookAhead);
        const auto dueFrames =
            usable ? static_cast<int32_t>(std::floor((frames + released) * ratio)) + 3 : 0;
        lookAheadBefore = lookAhead;
        const size_t before = whole.output.size();
        FUZZ_CHECK(whole.Call(input, 0, frames, ratio, dueFrames) == frames,
                   "a block with room for all was not consumed");
        const size_t wholeValues = whole.output.size() - before;
        whole.Call(input, 0, 0, ratio, 1);
        FUZZ_CHECK(whole.output.size() == before + wholeValues,
                   "output still due after a call with room for all");
        if (usable) {
            runLength.Add(static_cast<int64_t>(wholeValues / static_cast<size_t>(frameValues)),
                          frames, ratio, whole.resampler.LookAheadFrames(ratio));
        }

        // The same block in pieces, each fed until it is consumed, then what is still due.
        for (int32_t first = 0; first < frames;) {
            int32_t room = PickRoom(provider, dueFrames);
            // Much more input than the room needs would only be copied for nothing.
            const double useful = usable ? std::max(room, 0) / ratio + 64 : 1e9;
            int32_t piece = provider.ConsumeIntegralInRange<int32_t>(
                0, static_cast<int32_t>(std::min<double>(frames - first, useful)));
            if (provider.remaining_bytes() == 0) {
                piece = frames - first;
            }
            const size_t firstValue = static_cast<size_t>(first) * static_cast<size_t>(frameValues);
            const int nulls = provider.ConsumeIntegralInRange<int>(0, 31);
            if (provider.remaining_bytes() == 0) {
                // Out of choices: a call that must finish the block.
                room = dueFrames + 1;
            }
            const size_t had = cut.output.size();
            const int32_t consumed =
                cut.Call(input, firstValue, piece, ratio, room, nulls == 1, nulls == 2);
            first += consumed;
            if (consumed == 0 && cut.output.size() == had && room > 0 && nulls == 0) {
                FUZZ_CHECK(piece == 0, "no progress with %d frames and room for %d", piece, room);
            }
        }
        for (int turns = 0;; ++turns) {
            const size_t had = cut.output.size();
            cut.Call(input, 0, 0, ratio, provider.ConsumeIntegralInRange<int32_t>(1, 64));
            if (cut.output.size() == had) {
                break;
            }
            FUZZ_CHECK(turns <= dueFrames, "still output after %d turns", turns);
        }
        FUZZ_CHECK(cut.output == whole.output, "pieces gave %zu values, one go %zu",
                   cut.output.size(), whole.output.size());
    }
}

// Ratios too large for a block's output to be taken whole: rooms of different sizes must give
// the same frames as far as both got.
void LargeRatios(FuzzedDataProvider& provider)
{
    const int32_t channels = provider.ConsumeIntegralInRange<int32_t>(1, 4);
    const double ratio = std::exp2(provider.ConsumeFloatingPointInRange<double>(12.0, 20.0));
    Run small(channels);
    Run large(channels);
    const int32_t frames = provider.ConsumeIntegralInRange<int32_t>(1, 3);
    const std::vector<int16_t> input = PickInput(provider, frames, channels);
    int32_t smallTaken = 0;
    int32_t largeTaken = 0;
    for (int turn = 0; turn < 8 && provider.remaining_bytes() > 0; ++turn) {
        const int32_t room = provider.ConsumeIntegralInRange<int32_t>(1, 200);
        const size_t channelCount = static_cast<size_t>(channels);
        smallTaken += small.Call(input, static_cast<size_t>(smallTaken) * channelCount,
                                 frames - smallTaken, ratio, room);
        largeTaken += large.Call(input, static_cast<size_t>(largeTaken) * channelCount,
                                 frames - largeTaken, ratio, 3 * room);
    }
    const size_t common = std::min(small.output.size(), large.output.size());
    FUZZ_CHECK(std::equal(small.output.begin(),
                          small.output.begin() + static_cast<std::ptrdiff_t>(common),
                          large.output.begin()),
               "rooms gave different frames at ratio %.17g", ratio);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
        LargeRatios(provider);
    } else {
        Streams(provider);
    }
    return 0;
}
