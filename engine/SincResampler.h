// Band-limited resampling at any ratio: a windowed-sinc polyphase filter (SincFilter) that
// keeps its history across calls. Input 1's band-limited drift method, and file rate conversion.
#ifndef TARNEX_ENGINE_SINCRESAMPLER_H
#define TARNEX_ENGINE_SINCRESAMPLER_H

#include <cstdint>
#include <vector>

#include "SincFilter.h"
#include "SincKernels.h"

// Each output frame is the input, taken as band-limited, at the output frame's position: the
// Kaiser-windowed sinc of SincFilter.h, its phases tabulated and interpolated linearly. Its
// passband reaches 0.454 of the lower of the two rates (20 kHz at 44.1 kHz), its stopband starts
// at 0.495 of the input rate or at the output's half rate, whichever is lower: the images of
// upsampling and the aliases of downsampling stay more than 100 dB down. Positions advance by
// 1 / ratio input frames per output frame, held in fixed point, so that a stream gives the same
// output however it is cut into blocks. At a ratio of exactly 1 on whole frames nothing needs
// filtering: the output is the input, delayed.
//
// The filter reads kSincTaps / 2 frames on either side of an output frame's position from ratio
// kFullBandRatio up, and 1 / scale times as many below it (scale = ratio / kFullBandRatio), so
// that its cutoff follows the output's half rate: LookAheadFrames. The output's place in time
// does not depend on the ratio: output frame k of a stream lies at input frame
// k / ratio - DelayFrames() (plus Reset's offset), so a ratio that changes as the measurement
// goes on moves nothing; a lower ratio only holds more input back before its frames come out.
class SincResampler {
public:
    // Taps of the filter from ratio kFullBandRatio up; the output lags the input by half of them.
    static constexpr int32_t kSincTaps = 2 * kSincFullBandHalfTaps;
    // More channels than this are not resampled: Process consumes its input and yields nothing.
    static constexpr int32_t kMostChannels = 1 << 16;
    // The lowest ratio whose output's half rate the filter can follow. Below it the filter stays
    // that of the lowest ratio, so content between the output's half rate and that cutoff aliases.
    static constexpr double kLowestFilteredRatio = 1.0 / 8;

    // channels: values per frame, interleaved; counts below 1 are taken as 1. lowestRatio: the
    // lowest ratio (kLowestFilteredRatio at least) whose output's half rate the filter follows
    // (below it, as at lowestRatio); the history it keeps, channels x 2 LookAheadFrames(lowestRatio)
    // values, is allocated here, so that no call allocates.
    explicit SincResampler(int32_t channels, double lowestRatio = kLowestFilteredRatio);

    // Forgets all history: the next input starts a new stream, after silence. The first output
    // frame lies offsetFrames input frames (0 up to one step) past where it would otherwise,
    // DelayFrames() before the first input frame.
    void Reset(double offsetFrames = 0.0);

    // Consumes up to inputFrames frames and writes at most outputCapacity frames; returns the
    // frames written and sets *consumed (when not null) to the input frames taken. Input is taken
    // only as far as the output frames that fit need it: with the output full, the rest is left
    // for the next call, and output frames already due (at most about one input frame's worth)
    // come with the next call, which may bring no input at all. ratio: output frames per input
    // frame (IsUsableRatio); with any other ratio the input is consumed, nothing is written and
    // the state is kept as it was. At a steady ratio, with nothing left due from the call before,
    // room for floor(inputFrames x ratio) + 2 frames takes all the input; a ratio above the one
    // before also lets out what the larger look-ahead held, as many more input frames' worth as
    // LookAheadFrames fell.
    int32_t Process(const int16_t* input, int32_t inputFrames, double ratio, int16_t* output,
                    int32_t outputCapacity, int32_t* consumed);

    // The fixed delay it adds, in input frames (the output lags the input by this much):
    // kSincTaps / 2, at every ratio.
    double DelayFrames() const;
    // Input frames past an output frame's position that its filter reads at ratio: the input
    // it holds back. kSincTaps / 2 from kFullBandRatio up, more below.
    int32_t LookAheadFrames(double ratio) const;
    // The most LookAheadFrames gives, at the lowest ratio filtered.
    int32_t MostLookAheadFrames() const;
    // Where its next output frame lies, in input frames from the next input frame it will take:
    // negative, by about LookAheadFrames(ratio) when its output has caught up with its input.
    double NextOutputPosition() const;
    int32_t Channels() const;

    // Runs the given kernel from now on (SelectedSincKernel() at first); false, with nothing
    // changed, when this build or processor cannot run it.
    bool UseKernel(SincKernel kernel);
    SincKernel Kernel() const { return kernelKind; }

private:
    // The filter for ratio, tabulated afresh when its scale has moved too far.
    const SincTable& TableFor(double ratio);
    // Writes the output frames due (at most room); returns how many.
    int32_t EmitDue(const SincTable& table, int64_t step, int16_t* output, int32_t room);
    // Makes room at the end of the full history.
    void CompactHistory();
    // Input frames still to come that the next outputFrames output frames read.
    int64_t FramesWanted(int32_t halfTaps, int64_t step, int32_t outputFrames) const;
    void AppendFrames(const int16_t* input, int32_t frames);
    // The scale the filter for ratio needs, and the one it is tabulated at when it must be made.
    double ScaleFor(double ratio) const;
    double ScaleToMake(double needed) const;
    // The stretched table serves needed (below 1).
    bool Serves(double needed) const;

    const SincTable& fullBand;
    int32_t channels;
    double lowestScale;
    // Taps at the lowest scale: the history keeps one fewer of the past.
    int32_t mostTaps;
    // Frames each channel's history holds: mostTaps - 1 of the past and room for new input.
    int32_t historyFrames;
    // Planar history, channel after channel, historyFrames each (empty beyond kMostChannels).
    std::vector<float> history;
    // Frames of history filled so far.
    int32_t filledFrames = 0;
    // Position of the next output frame in the history, in units of 2^-kSincPositionBits frames.
    int64_t position = 0;
    // Below kFullBandRatio: the filter tabulated at the scale in use, when stretchedMade.
    std::vector<float> stretchedValues;
    SincTable stretched;
    bool stretchedMade = false;
    // The kernel's room for one frame's taps.
    std::vector<float> kernelValues;
    SincKernel kernelKind;
    SincFunction kernel;
};

#endif
