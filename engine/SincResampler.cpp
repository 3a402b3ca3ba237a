#include "SincResampler.h"

#include "FrameResampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kHalfTaps = SincResampler::kSincTaps / 2;
constexpr int64_t kOneFrame = kSincOneFrame;
// Values of input the history takes at a time, over all channels.
constexpr int32_t kHistoryValues = 1 << 14;
// A stretched filter serves while its scale lies within this fraction below the one needed:
// never above it (that would alias), and a little below only narrows the passband (by 0.2 % at
// most: it still reaches 20 kHz at 44.1 kHz). A ratio that wobbles as the measurement goes on
// then tabulates the filter again only once it has moved by a tenth of a percent.
constexpr double kScaleTolerance = 0.002;

int64_t WholeFrames(int64_t position)
{
    return position >> kSincPositionBits;
}

// The whole number of frames after which the phase comes back nearest to where it was, when
// the table's rows change by more than a couple a frame and that many frames come several times
// over; else 1.
int32_t PhaseStride(int64_t step, int32_t phases, int32_t frames)
{
    const int64_t fraction = step & (kOneFrame - 1);
    const int64_t distance = std::min(fraction, kOneFrame - fraction);
    const double perFrame = static_cast<double>(distance) / static_cast<double>(kOneFrame);
    if (perFrame * phases < 2.0) {
        return 1;
    }
    const auto stride = static_cast<int32_t>(std::lround(1.0 / perFrame));
    return stride >= 2 && frames >= 3 * stride ? stride : 1;
}

} // namespace

SincResampler::SincResampler(int32_t channelCount, double lowestRatio)
    : fullBand(FullBandSincTable()), channels(channelCount > 0 ? channelCount : 1),
      lowestScale(std::min(std::max(lowestRatio, kLowestFilteredRatio), kFullBandRatio) /
                  kFullBandRatio),
      mostTaps(2 * SincHalfTaps(lowestScale)),
      historyFrames(mostTaps - 1 + std::clamp(kHistoryValues / channels, 16, 1024)),
      kernelValues(static_cast<size_t>(mostTaps)), kernelKind(SelectedSincKernel()),
      kernel(SincKernelFunction(kernelKind))
{
    if (channels <= kMostChannels) {
        history.assign(static_cast<size_t>(channels) * static_cast<size_t>(historyFrames), 0.0f);
    }
    if (lowestScale < 1.0) {
        stretchedValues.assign(static_cast<size_t>(SincMostTableValues(lowestScale)), 0.0f);
    }
    Reset();
}

void SincResampler::Reset(double offsetFrames)
{
    // Silence before the stream, as much as the widest filter reads before its first output
    // frame, which lies DelayFrames() before the first input frame.
    for (size_t c = 0; c < history.size(); c += static_cast<size_t>(historyFrames)) {
        std::fill(history.begin() + static_cast<std::ptrdiff_t>(c),
                  history.begin() + static_cast<std::ptrdiff_t>(c) + (mostTaps - 1), 0.0f);
    }
    filledFrames = mostTaps - 1;
    // Process brings an offset beyond one step (at most kMaxResampleRatio frames) back to one.
    const double offset = offsetFrames > 0.0 ? std::min(offsetFrames, kMaxResampleRatio) : 0.0;
    position = (int64_t{filledFrames - kHalfTaps} << kSincPositionBits) +
               std::llround(offset * static_cast<double>(kOneFrame));
    stretchedMade = false;
}

bool SincResampler::UseKernel(SincKernel wanted)
{
    const SincFunction function = SincKernelFunction(wanted);
    if (function == nullptr) {
        return false;
    }
    kernelKind = wanted;
    kernel = function;
    return true;
}

double SincResampler::ScaleFor(double ratio) const
{
    return std::min(std::max(ratio / kFullBandRatio, lowestScale), 1.0);
}

double SincResampler::ScaleToMake(double needed) const
{
    // Midway in the tolerance, so that a wobble either way keeps it.
    return std::max(needed * (1.0 - kScaleTolerance / 2), lowestScale);
}

bool SincResampler::Serves(double needed) const
{
    return stretchedMade && stretched.scale <= needed &&
           stretched.scale >= std::max(needed * (1.0 - kScaleTolerance), lowestScale);
}

const SincTable& SincResampler::TableFor(double ratio)
{
    const double needed = ScaleFor(ratio);
    if (needed >= 1.0) {
        return fullBand;
    }
    if (!Serves(needed)) {
        stretched.Fill(ScaleToMake(needed), stretchedValues.data());
        stretchedMade = true;
    }
    return stretched;
}

int32_t SincResampler::LookAheadFrames(double ratio) const
{
    const double needed = ScaleFor(IsUsableRatio(ratio) ? ratio : 1.0);
    if (needed >= 1.0) {
        return fullBand.halfTaps;
    }
    return Serves(needed) ? stretched.halfTaps : SincHalfTaps(ScaleToMake(needed));
}

int32_t SincResampler::MostLookAheadFrames() const
{
    return mostTaps / 2;
}

int32_t SincResampler::Process(const int16_t* input, int32_t inputFrames, double ratio,
                               int16_t* output, int32_t outputCapacity, int32_t* consumed)
{
    const int32_t inputCount = input != nullptr && inputFrames > 0 ? inputFrames : 0;
    const int32_t outputRoom = output != nullptr && outputCapacity > 0 ? outputCapacity : 0;
    if (!IsUsableRatio(ratio) || history.empty()) {
        if (consumed != nullptr) {
            *consumed = inputCount;
        }
        return 0;
    }
    const int64_t step = std::llround(static_cast<double>(kOneFrame) / ratio);
    const SincTable& table = TableFor(ratio);
    // As with the frame method, the next output frame is never more than one step past the next
    // input frame (its place, without the look-ahead): a position left by a much lower ratio
    // must not silence the input for long.
    const int64_t farthest =
        (int64_t{filledFrames - kHalfTaps} << kSincPositionBits) + step;
    if (position > farthest) {
        position = farthest;
    }

    int32_t taken = 0;
    int32_t written = 0;
    for (;;) {
        written += EmitDue(table, step, output + static_cast<std::ptrdiff_t>(written) * channels,
                           outputRoom - written);
        if (written == outputRoom || taken == inputCount) {
            break;
        }
        if (filledFrames == historyFrames) {
            CompactHistory();
        }
        // Only as much input as the output frames that fit will read, so that input the output
        // has no room for is left to the caller.
        const int64_t wanted = FramesWanted(table.halfTaps, step, outputRoom - written);
        const auto frames = static_cast<int32_t>(
            std::min<int64_t>({historyFrames - filledFrames, inputCount - taken, wanted}));
        AppendFrames(input + static_cast<std::ptrdiff_t>(taken) * channels, frames);
        taken += frames;
    }
    if (consumed != nullptr) {
        *consumed = taken;
    }
    return written;
}

int32_t SincResampler::EmitDue(const SincTable& table, int64_t step, int16_t* output,
                               int32_t room)
{
    // A frame is due once its last tap, table.halfTaps frames past its position, has come.
    const int64_t limit = int64_t{filledFrames - table.halfTaps} << kSincPositionBits;
    if (room <= 0 || position >= limit) {
        return 0;
    }
    const auto frames = static_cast<int32_t>(std::min<int64_t>((limit - position + step - 1) / step,
                                                                room));
    if (step == kOneFrame && (position & (kOneFrame - 1)) == 0) {
        // On whole frames at ratio 1 the band-limited input at each position is its frame.
        const int64_t first = WholeFrames(position);
        for (int32_t n = 0; n < frames; ++n) {
            for (int32_t c = 0; c < channels; ++c) {
                output[static_cast<std::ptrdiff_t>(n) * channels + c] = static_cast<int16_t>(
                    history[static_cast<size_t>(c) * static_cast<size_t>(historyFrames) +
                            static_cast<size_t>(first + n)]);
            }
        }
    } else {
        // Frames a whole number of turns through the phases apart read nearly the same rows of
        // the table: taken column by column, frames, stride and more frames, those rows stay in
        // the nearest cache instead of being fetched again for every frame (at a drift of 1 %
        // the phase moves by 5 rows a frame).
        const int32_t stride = PhaseStride(step, table.phases, frames);
        for (int32_t column = 0; column < stride; ++column) {
            const SincRun run{table.rows,
                              table.taps,
                              table.halfTaps,
                              table.phases,
                              history.data(),
                              historyFrames,
                              channels,
                              position + column * step,
                              stride * step,
                              (frames - column + stride - 1) / stride,
                              output + static_cast<std::ptrdiff_t>(column) * channels,
                              stride * channels,
                              kernelValues.data()};
            kernel(run);
        }
    }
    position += frames * step;
    return frames;
}

void SincResampler::CompactHistory()
{
    // Only the last mostTaps - 1 frames are kept: the next output frame is not due yet, so its
    // first tap reads none before them, at any ratio. Keeping them even when it reads fewer lets
    // a ratio that widens the filter find real input there.
    const int32_t kept = mostTaps - 1;
    const int32_t dropped = filledFrames - kept;
    for (size_t c = 0; c < history.size(); c += static_cast<size_t>(historyFrames)) {
        float* const channel = history.data() + c;
        std::memmove(channel, channel + dropped, static_cast<size_t>(kept) * sizeof(float));
    }
    filledFrames = kept;
    position -= int64_t{dropped} << kSincPositionBits;
}

int64_t SincResampler::FramesWanted(int32_t halfTaps, int64_t step, int32_t outputFrames) const
{
    // The last of the output frames reads up to halfTaps frames past its position.
    const int64_t stepsToLast = outputFrames - 1;
    if (stepsToLast > (std::numeric_limits<int64_t>::max() - position) / step) {
        return std::numeric_limits<int64_t>::max();
    }
    return WholeFrames(position + stepsToLast * step) + halfTaps + 1 - filledFrames;
}

void SincResampler::AppendFrames(const int16_t* input, int32_t frames)
{
    for (int32_t c = 0; c < channels; ++c) {
        float* const channel = history.data() +
                               static_cast<size_t>(c) * static_cast<size_t>(historyFrames) +
                               filledFrames;
        const int16_t* source = input + c;
        for (int32_t j = 0; j < frames; ++j) {
            channel[j] = static_cast<float>(source[static_cast<std::ptrdiff_t>(j) * channels]);
        }
    }
    filledFrames += frames;
}

double SincResampler::DelayFrames() const
{
    return kHalfTaps;
}

double SincResampler::NextOutputPosition() const
{
    return static_cast<double>(position - (int64_t{filledFrames} << kSincPositionBits)) /
           static_cast<double>(kOneFrame);
}

int32_t SincResampler::Channels() const
{
    return channels;
}
