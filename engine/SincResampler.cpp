#include "SincResampler.h"

#include "FrameResampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kTaps = SincResampler::kSincTaps;
constexpr int32_t kHalfTaps = kTaps / 2;
// Tabulated phases per frame; positions between two are interpolated linearly.
constexpr int32_t kPhaseBits = 8;
constexpr int32_t kPhases = 1 << kPhaseBits;
// Fixed-point positions: the smallest step (at the largest ratio) keeps 20 bits, and positions,
// never more than the history and the largest step (2^20 frames) on, stay within 63 bits.
constexpr int32_t kPositionBits = 40;
constexpr int64_t kOneFrame = int64_t{1} << kPositionBits;
constexpr int32_t kWeightBits = kPositionBits - kPhaseBits;
constexpr int64_t kWeightMask = (int64_t{1} << kWeightBits) - 1;
// Stopband of about 110 dB for images of content below 20 kHz at 48 kHz.
constexpr double kKaiserBeta = 10.5;
// Values of input the history takes at a time, over all channels.
constexpr int32_t kHistoryValues = 1 << 14;

double BesselI0(double x)
{
    const double quarterSquare = x * x / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; term > 1e-18 * sum; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// Row p holds the taps for a position p / kPhases past a frame; row kPhases closes the last
// interval. Each row sums to 1, so no phase changes the gain at low frequencies.
std::vector<float> MakePhaseTable()
{
    std::vector<float> table(static_cast<size_t>((kPhases + 1) * kTaps));
    const double pi = std::acos(-1.0);
    const double windowNorm = 1.0 / BesselI0(kKaiserBeta);
    std::vector<double> row(kTaps);
    for (int32_t p = 0; p <= kPhases; ++p) {
        double sum = 0.0;
        for (int32_t i = 0; i < kTaps; ++i) {
            // Distance in frames from tap i to the position.
            const double t = static_cast<double>(p) / kPhases + (kHalfTaps - 1 - i);
            const double x = t / kHalfTaps;
            const double window = std::fabs(x) < 1.0
                                      ? BesselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) * windowNorm
                                      : 0.0;
            const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
            row[static_cast<size_t>(i)] = sinc * window;
            sum += row[static_cast<size_t>(i)];
        }
        for (int32_t i = 0; i < kTaps; ++i) {
            table[static_cast<size_t>(p * kTaps + i)] =
                static_cast<float>(row[static_cast<size_t>(i)] / sum);
        }
    }
    return table;
}

const float* PhaseTable()
{
    static const std::vector<float> table = MakePhaseTable();
    return table.data();
}

// Two sets of eight partial sums keep the loop vectorisable without reassociating floating-point
// adds, and give the adds independent chains.
float Dot(const float* kernel, const float* values)
{
    constexpr int32_t kLanes = 8;
    static_assert(kTaps % (2 * kLanes) == 0, "taps come in whole groups of lanes");
    float even[kLanes] = {};
    float odd[kLanes] = {};
    for (int32_t i = 0; i < kTaps; i += 2 * kLanes) {
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            even[lane] += kernel[i + lane] * values[i + lane];
        }
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            odd[lane] += kernel[i + kLanes + lane] * values[i + kLanes + lane];
        }
    }
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        even[lane] += odd[lane];
    }
    return ((even[0] + even[4]) + (even[1] + even[5])) +
           ((even[2] + even[6]) + (even[3] + even[7]));
}

// Halves round away from zero; in double the added half is exact, and no library call is made.
int16_t RoundAndClip(float value)
{
    const double clipped = std::min(std::max(static_cast<double>(value), -32768.0), 32767.0);
    return static_cast<int16_t>(clipped >= 0.0 ? clipped + 0.5 : clipped - 0.5);
}

int64_t WholeFrames(int64_t position)
{
    return position >> kPositionBits;
}

} // namespace

SincResampler::SincResampler(int32_t channelCount)
    : phaseTable(PhaseTable()), channels(channelCount > 0 ? channelCount : 1),
      historyFrames(kTaps - 1 + std::clamp(kHistoryValues / channels, 16, 1024))
{
    if (channels <= kMostChannels) {
        history.assign(static_cast<size_t>(channels) * static_cast<size_t>(historyFrames), 0.0f);
    }
    Reset();
}

void SincResampler::Reset(double offsetFrames)
{
    // Silence before the stream, so that the first output frame's last tap is the first input
    // frame: the output starts kSincTaps / 2 frames before the input does.
    for (size_t c = 0; c < history.size(); c += static_cast<size_t>(historyFrames)) {
        std::fill(history.begin() + static_cast<std::ptrdiff_t>(c),
                  history.begin() + static_cast<std::ptrdiff_t>(c) + (kTaps - 1), 0.0f);
    }
    filledFrames = kTaps - 1;
    // Process brings an offset beyond one step (at most kMaxResampleRatio frames) back to one.
    const double offset = offsetFrames > 0.0 ? std::min(offsetFrames, kMaxResampleRatio) : 0.0;
    position = (int64_t{kTaps - 1} << kPositionBits) +
               std::llround(offset * static_cast<double>(kOneFrame));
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
    // As with the frame method, the next output frame is never more than one step past the next
    // input frame: a position left by a much lower ratio must not silence the input for long.
    const int64_t nextInput = int64_t{filledFrames} << kPositionBits;
    if (position - nextInput > step) {
        position = nextInput + step;
    }

    int32_t taken = 0;
    int32_t written = 0;
    for (;;) {
        while (written < outputRoom && WholeFrames(position) < filledFrames) {
            EmitFrame(output + static_cast<std::ptrdiff_t>(written) * channels);
            position += step;
            ++written;
        }
        if (written == outputRoom || taken == inputCount) {
            break;
        }
        if (filledFrames == historyFrames) {
            CompactHistory();
        }
        // Only as much input as the output frames that fit will read, so that input the output
        // has no room for is left to the caller.
        const int64_t wanted = FramesWanted(step, outputRoom - written);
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

void SincResampler::CompactHistory()
{
    // Only the last kSincTaps - 1 frames are kept: the next output frame lies at or past the next
    // input frame, so it reads no earlier one. Keeping them even when it reads none of them lets
    // a ratio that brings the next output frame nearer find real input there.
    const int32_t dropped = filledFrames - (kTaps - 1);
    for (size_t c = 0; c < history.size(); c += static_cast<size_t>(historyFrames)) {
        float* const channel = history.data() + c;
        std::memmove(channel, channel + dropped, static_cast<size_t>(kTaps - 1) * sizeof(float));
    }
    filledFrames = kTaps - 1;
    position -= int64_t{dropped} << kPositionBits;
}

int64_t SincResampler::FramesWanted(int64_t step, int32_t outputFrames) const
{
    // The last of the output frames reads up to the frame its position's whole part names.
    const int64_t stepsToLast = outputFrames - 1;
    if (stepsToLast > (std::numeric_limits<int64_t>::max() - position) / step) {
        return std::numeric_limits<int64_t>::max();
    }
    return WholeFrames(position + stepsToLast * step) + 1 - filledFrames;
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

void SincResampler::EmitFrame(int16_t* frame) const
{
    const int64_t fraction = position & (kOneFrame - 1);
    const float* const below = phaseTable + (fraction >> kWeightBits) * kTaps;
    const float* const above = below + kTaps;
    const float weight = static_cast<float>(fraction & kWeightMask) *
                         static_cast<float>(1.0 / static_cast<double>(int64_t{1} << kWeightBits));
    float kernel[kTaps];
    for (int32_t i = 0; i < kTaps; ++i) {
        kernel[i] = below[i] + weight * (above[i] - below[i]);
    }
    const size_t first = static_cast<size_t>(WholeFrames(position) - (kTaps - 1));
    for (int32_t c = 0; c < channels; ++c) {
        const float* const values =
            history.data() + static_cast<size_t>(c) * static_cast<size_t>(historyFrames) + first;
        frame[c] = RoundAndClip(Dot(kernel, values));
    }
}

double SincResampler::DelayFrames() const
{
    return kHalfTaps;
}

double SincResampler::NextOutputPosition() const
{
    return static_cast<double>(position - (int64_t{filledFrames} << kPositionBits)) /
               static_cast<double>(kOneFrame) -
           kHalfTaps;
}

int32_t SincResampler::Channels() const
{
    return channels;
}
