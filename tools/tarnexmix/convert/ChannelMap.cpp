/*
 * Builds a matrix of weights from two channel layouts and multiplies interleaved frames by it.
 * Make works through the input channels: Place says which output speakers a channel feeds and how
 * strongly, and IndexOf turns those speakers into matrix rows. Apply then forms each output value
 * from one row. Make fills a map of its own and hands it over only on success, so a failed call
 * leaves the caller's map as it was.
 */
#include "ChannelMap.h"

#include <algorithm>

namespace {

struct Share {
    std::uint32_t speaker;
    double weight;
};

using Shares = std::vector<Share>;

// Where an input speaker goes in `output`: itself where it can, else its fold; empty when the
// speaker is dropped (low frequency). False when there is no place for it.
bool Place(std::uint32_t speaker, const ChannelLayout& output, Shares& shares)
{
    // Cleared first because true with no shares is an answer of its own: low frequency is accepted
    // but feeds nothing.
    shares.clear();
    // Needs both speakers. Half a pair is refused with `shares` still empty, so a chain of || goes
    // on to the next fold.
    const auto pair = [&](std::uint32_t left, std::uint32_t right, double weight) {
        if (!output.Has(left) || !output.Has(right)) {
            return false;
        }
        shares = {{left, weight}, {right, weight}};
        return true;
    };
    const auto one = [&](std::uint32_t target, double weight) {
        if (!output.Has(target)) {
            return false;
        }
        shares = {{target, weight}};
        return true;
    };
    // 0 stands for no position, and Has(0) is true for an output with an unplaced channel; without
    // the first test two unplaced channels would count as the same speaker.
    if (speaker != 0 && output.Has(speaker)) {
        return one(speaker, 1.0);
    }
    using namespace Speaker;
    switch (speaker) {
    case kFrontCenter:
        return pair(kFrontLeft, kFrontRight, kMinus3Db);
    case kLowFrequency:
        return true;
    case kBackLeft:
        return one(kSideLeft, 1.0) || one(kFrontLeft, kMinus3Db);
    case kBackRight:
        return one(kSideRight, 1.0) || one(kFrontRight, kMinus3Db);
    case kSideLeft:
        return one(kBackLeft, 1.0) || one(kFrontLeft, kMinus3Db);
    case kSideRight:
        return one(kBackRight, 1.0) || one(kFrontRight, kMinus3Db);
    case kBackCenter:
        return pair(kBackLeft, kBackRight, kMinus3Db) || pair(kSideLeft, kSideRight, kMinus3Db) ||
               pair(kFrontLeft, kFrontRight, 0.5);
    case kFrontLeftOfCenter:
        return one(kFrontLeft, 1.0);
    case kFrontRightOfCenter:
        return one(kFrontRight, 1.0);
    default:
        return false;
    }
}

// Gives the list's size for an absent speaker, which would be a row outside the matrix, so the
// speaker must be known to be in the layout before the result is used.
std::size_t IndexOf(const ChannelLayout& layout, std::uint32_t speaker)
{
    return static_cast<std::size_t>(
        std::find(layout.speakers.begin(), layout.speakers.end(), speaker) -
        layout.speakers.begin());
}

std::string ChannelName(std::size_t index, std::uint32_t speaker)
{
    std::string name = "channel " + std::to_string(index + 1);
    if (speaker != 0) {
        name += " (" + SpeakerName(speaker) + ")";
    }
    return name;
}

} // namespace

ChannelMap ChannelMap::Identity(std::uint16_t channels)
{
    ChannelMap map;
    map.inputChannels = channels;
    map.outputChannels = channels;
    map.coefficients.assign(std::size_t{channels} * channels, 0.0);
    for (std::size_t c = 0; c < channels; ++c) {
        map.coefficients[c * channels + c] = 1.0;
    }
    return map;
}

bool ChannelMap::Make(const ChannelLayout& input, const ChannelLayout& output,
                      const std::string& inputName, ChannelMap& map, std::string& why)
{
    const std::uint16_t ins = input.Channels();
    const std::uint16_t outs = output.Channels();
    // Equal counts never look at the layouts, so unplaced channels and top speakers pass here
    // although the rules below could refuse them.
    if (ins == outs) {
        map = Identity(ins);
        return true;
    }
    ChannelMap made;
    made.inputChannels = ins;
    made.outputChannels = outs;
    made.coefficients.assign(std::size_t{ins} * outs, 0.0);
    // Adds rather than sets because with a mono output both halves of a pair land in the same
    // cell: a front centre gives 0.5 * 0.7071 twice, 0.7071 in all.
    const auto add = [&](std::size_t out, std::size_t in, double weight) {
        made.coefficients[out * ins + in] += weight;
    };
    const std::string cannot = inputName + " (" + input.Describe() + ") cannot be mapped to " +
                               output.Describe() + ": ";
    if (ins == 1) {
        if (output.Has(Speaker::kFrontCenter)) {
            add(IndexOf(output, Speaker::kFrontCenter), 0, 1.0);
        } else if (output.Has(Speaker::kFrontLeft) && output.Has(Speaker::kFrontRight)) {
            add(IndexOf(output, Speaker::kFrontLeft), 0, 1.0);
            add(IndexOf(output, Speaker::kFrontRight), 0, 1.0);
        } else {
            why = cannot + "the output has neither a front centre nor a front pair";
            return false;
        }
        map = made;
        return true;
    }
    // A mono output takes the average of the stereo downmix.
    ChannelLayout stereo;
    stereo.speakers = {Speaker::kFrontLeft, Speaker::kFrontRight};
    const bool toMono = outs == 1;
    // For mono, Place is asked about a stereo pair so that the usual folds apply, and row 0 takes
    // half of each side. Front left thus ends at 0.5 and back left at 0.5 * 0.7071 = 0.3536.
    const ChannelLayout& target = toMono ? stereo : output;
    Shares shares;
    for (std::size_t in = 0; in < ins; ++in) {
        const std::uint32_t speaker = input.speakers[in];
        if (speaker == 0) {
            why = cannot + "its " + ChannelName(in, 0) + " has no speaker position";
            return false;
        }
        if (!Place(speaker, target, shares)) {
            why = cannot + "its " + ChannelName(in, speaker) + " has no place there";
            return false;
        }
        for (const Share& share : shares) {
            if (toMono) {
                add(0, in, 0.5 * share.weight);
            } else {
                add(IndexOf(output, share.speaker), in, share.weight);
            }
        }
    }
    map = made;
    return true;
}

double ChannelMap::Coefficient(std::uint16_t output, std::uint16_t input) const
{
    return coefficients[std::size_t{output} * inputChannels + input];
}

bool ChannelMap::IsIdentity() const
{
    // Comparing doubles exactly works here because an identity holds only 0.0 and 1.0 as assigned,
    // never computed values.
    return inputChannels == outputChannels && coefficients == Identity(inputChannels).coefficients;
}

bool ChannelMap::IsExactCopy() const
{
    for (std::size_t out = 0; out < outputChannels; ++out) {
        int taken = 0;
        for (std::size_t in = 0; in < inputChannels; ++in) {
            const double weight = coefficients[out * inputChannels + in];
            // ++taken runs only for a weight of exactly 1. The first such weight in a row is a
            // copy; a second would make the output a sum, which can leave the 16-bit range. A row
            // of zeros passes as silence.
            if (weight != 0.0 && (weight != 1.0 || ++taken > 1)) {
                return false;
            }
        }
    }
    return true;
}

// The buffers must not overlap: a frame's first output value is written before its input is read
// again for the next one. Nothing is limited here: 5.1 to stereo with L, C and Ls all at 1.0 gives
// 2.4142.
void ChannelMap::Apply(const double* input, std::size_t frames, double* output) const
{
    const std::size_t ins = inputChannels;
    const std::size_t outs = outputChannels;
    for (std::size_t f = 0; f < frames; ++f) {
        const double* const frameIn = input + f * ins;
        double* const frameOut = output + f * outs;
        for (std::size_t out = 0; out < outs; ++out) {
            const double* const row = coefficients.data() + out * ins;
            double sum = 0.0;
            for (std::size_t in = 0; in < ins; ++in) {
                sum += row[in] * frameIn[in];
            }
            frameOut[out] = sum;
        }
    }
}
