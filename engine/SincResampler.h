// Input 1's band-limited resampling to input 0's measured rate: a windowed-sinc polyphase
// interpolator that keeps its history across calls.
#ifndef TARNEX_ENGINE_SINCRESAMPLER_H
#define TARNEX_ENGINE_SINCRESAMPLER_H

#include <cstdint>
#include <vector>

// Each output frame is the input, taken as band-limited, at the output frame's position: a Kaiser-
// windowed sinc of kSincTaps taps, cut off at half the input rate, its phases tabulated and
// interpolated linearly. Positions advance by 1 / ratio input frames per output frame, held in
// fixed point so that a stream gives the same output however it is cut into blocks. The filter is
// made for ratios near 1; well below 1 it lets content above the output's half rate alias.
class SincResampler {
public:
    // Taps of the filter; the output lags the input by half of them.
    static constexpr int32_t kSincTaps = 48;
    // More channels than this are not resampled: Process consumes its input and yields nothing.
    static constexpr int32_t kMostChannels = 1 << 16;

    // channels: values per frame, interleaved; counts below 1 are taken as 1.
    explicit SincResampler(int32_t channels);

    // Forgets all history: the next input starts a new stream, after silence. The first output
    // frame lies offsetFrames input frames (0 up to one step) past where it would otherwise,
    // kSincTaps / 2 frames before the first input frame.
    void Reset(double offsetFrames = 0.0);

    // Consumes up to inputFrames frames and writes at most outputCapacity frames; returns the
    // frames written and sets *consumed (when not null) to the input frames taken. Input is taken
    // only as far as the output frames that fit need it: with the output full, the rest is left
    // for the next call, and output frames already due (at most about one input frame's worth)
    // come with the next call, which may bring no input at all. ratio: output frames per input
    // frame (IsUsableRatio); with any other ratio the input is consumed, nothing is written and
    // the state is kept as it was.
    int32_t Process(const int16_t* input, int32_t inputFrames, double ratio, int16_t* output,
                    int32_t outputCapacity, int32_t* consumed);

    // The fixed delay it adds, in input frames (the output lags the input by this much).
    double DelayFrames() const;
    // Where its next output frame lies, in input frames from the next input frame it will take:
    // negative, as its delay has it, by about DelayFrames().
    double NextOutputPosition() const;
    int32_t Channels() const;

private:
    void EmitFrame(int16_t* frame) const;
    // Makes room at the end of the full history.
    void CompactHistory();
    // Input frames still to come that the next outputFrames output frames read.
    int64_t FramesWanted(int64_t step, int32_t outputFrames) const;
    void AppendFrames(const int16_t* input, int32_t frames);

    // Shared by all resamplers, built once.
    const float* phaseTable;
    int32_t channels;
    // Frames each channel's history holds: kSincTaps - 1 of the past and room for new input.
    int32_t historyFrames;
    // Planar history, channel after channel, historyFrames each (empty beyond kMostChannels).
    std::vector<float> history;
    // Frames of history filled so far.
    int32_t filledFrames = 0;
    // Position of the next output frame in the history, in units of 2^-kPositionBits frames;
    // its kSincTaps taps end at the frame its whole part names.
    int64_t position = 0;
};

#endif
