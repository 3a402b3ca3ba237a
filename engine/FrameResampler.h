// Input 1's resampling to input 0's measured rate: whole frames, nearest at or before.
#ifndef TARNEX_ENGINE_FRAMERESAMPLER_H
#define TARNEX_ENGINE_FRAMERESAMPLER_H

#include <cstdint>

// Values per frame for input 1's resampling: a 32-bit frame (two values), or a whole block of
// the format where that is larger, so that channels keep their places.
int32_t ResampleFrameValues(uint32_t blockAlign);

// Ratios outside these bounds (or not finite) carry no usable rate: nothing is resampled.
constexpr double kMinResampleRatio = 1.0 / 1048576.0;
constexpr double kMaxResampleRatio = 1048576.0;
bool IsUsableRatio(double ratio);

// Nearest-neighbour frame selection over one block of input 1, handing on whole frames only.
// Positions run on across blocks: position is where the next output frame lies, in input frames
// from this block's first frame, and CarriedPosition() gives the same for the next block. Each
// output frame takes the input frame at or before its position; the position then advances by
// 1 / ratio. The output can be taken in pieces of any size.
class FrameResampler {
public:
    // input: inputValues values, of which only whole frames are used. ratio: output frames per
    // input frame; with a ratio that is not usable (IsUsableRatio) the block yields nothing and
    // the carried position is position unchanged. keepValues: output beyond the newest
    // keepValues values would be dropped by its consumer (the ring), so it is skipped rather than
    // computed.
    FrameResampler(const int16_t* input, int32_t inputValues, int32_t frameValues, double ratio,
                   double position, int64_t keepValues);

    // Writes the next whole frames to output, at most outputCapacity values; returns the number
    // of values written, 0 once the block is done.
    int32_t Next(int16_t* output, int32_t outputCapacity);

    // The position of the next output frame relative to the next block; valid once Next has
    // returned 0.
    double CarriedPosition() const;
    // Output frames so far that take the same input frame as the one before them, and input
    // frames of this block that no output frame takes (those after the last one taken counted
    // once Next has returned 0).
    int64_t RepeatedFrames() const { return repeatedFrames; }
    int64_t DroppedFrames() const;

private:
    const int16_t* input;
    int32_t frameValues;
    int64_t inputFrames;
    double step;
    double firstPosition;
    int64_t outputIndex = 0;
    bool done = false;
    // The input frame the last output frame took (-1: none yet).
    int64_t lastTaken = -1;
    int64_t repeatedFrames = 0;
    int64_t skippedFrames = 0;
};

#endif
