// How the channels of an input become the output's: each output channel is a weighted sum of
// input channels.
#ifndef TARNEXMIX_CHANNELMAP_H
#define TARNEXMIX_CHANNELMAP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ChannelLayout.h"

// -3 dB, 1 / sqrt(2): the level at which a channel is shared between two, or folded into one
// (ITU-R BS.775).
constexpr double kMinus3Db = 0.70710678118654752440;

// The rules, from the input's layout to the output's:
// - the same channel count: channel by channel, in order, as the mixer mixes equal formats;
// - a mono input: to the front centre when the output has one, else copied to front left and
//   right;
// - a mono output: the average of the stereo downmix below, (L' + R') / 2 (stereo: (L + R) / 2);
// - otherwise each input speaker goes to the same speaker of the output, or, where the output
//   has none, folds: front centre to front left and right at kMinus3Db each; low frequency is
//   dropped; back left to side left at 1, else to front left at kMinus3Db (back right, side left
//   and side right alike: side to back at 1, else to the front at kMinus3Db); back centre to the
//   back pair, else the side pair, at kMinus3Db each, else to the front pair at 0.5 each; front
//   left (right) of centre to front left (right) at 1. 5.1 to stereo is thus
//   L' = L + 0.7071 C + 0.7071 Ls, R' = R + 0.7071 C + 0.7071 Rs.
// A channel without a position, a top speaker, or any speaker whose fold finds no place in the
// output cannot be mapped. Sums are not normalised: the levels stay ITU's, and what passes full
// scale is clipped and counted where the values become 16 bits.
class ChannelMap {
public:
    // Every input channel to the output channel of its index.
    static ChannelMap Identity(std::uint16_t channels);
    // The map from `input` to `output`; false, with the reason in `why`, when an input channel
    // has no place in the output. `inputName` names the input in that reason ("INPUT1").
    static bool Make(const ChannelLayout& input, const ChannelLayout& output,
                     const std::string& inputName, ChannelMap& map, std::string& why);

    std::uint16_t InputChannels() const { return inputChannels; }
    std::uint16_t OutputChannels() const { return outputChannels; }
    double Coefficient(std::uint16_t output, std::uint16_t input) const;
    bool IsIdentity() const;
    // Each output channel is one input channel as it is, or silent: nothing but whole values
    // comes out of whole values.
    bool IsExactCopy() const;

    // frames x InputChannels() interleaved values to frames x OutputChannels().
    void Apply(const double* input, std::size_t frames, double* output) const;

private:
    std::uint16_t inputChannels = 0;
    std::uint16_t outputChannels = 0;
    // Output-major: coefficients[o * inputChannels + i].
    std::vector<double> coefficients;
};

#endif
