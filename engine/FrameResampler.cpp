#include "FrameResampler.h"

#include <algorithm>
#include <cstring>

int32_t ResampleFrameValues(uint32_t blockAlign)
{
    const uint32_t blockValues = blockAlign / 2;
    return blockValues > 2 ? static_cast<int32_t>(blockValues) : 2;
}

bool IsUsableRatio(double ratio)
{
    return ratio >= kMinResampleRatio && ratio <= kMaxResampleRatio;
}

FrameResampler::FrameResampler(const int16_t* inputValues, int32_t inputCount,
                               int32_t valuesPerFrame, double ratio, double position,
                               int64_t keepValues)
    : input(inputValues), frameValues(valuesPerFrame > 0 ? valuesPerFrame : 1),
      inputFrames(inputCount > 0 ? inputCount / frameValues : 0), step(1.0 / ratio)
{
    if (!IsUsableRatio(ratio)) {
        // Without a usable rate nothing is resampled and the position is handed on unchanged.
        // Steps from such ratios lead outside the input or overflow the frame arithmetic.
        inputFrames = 0;
        step = 0.0;
        firstPosition = position;
        done = true;
        return;
    }
    // The next output frame is never more than one step away: a position carried from a block
    // with a much lower ratio must not silence the input long after the ratio has recovered.
    firstPosition = (position > 0.0) ? position : 0.0;
    if (firstPosition > step) {
        firstPosition = step;
    }
    // With a large ratio only the newest keepValues values survive in the ring; start just
    // before them (about one frame early) instead of computing what would be dropped.
    const int64_t keepFrames = keepValues > 0 ? keepValues / frameValues : 0;
    const double estimatedFrames = (static_cast<double>(inputFrames) - firstPosition) * ratio;
    if (estimatedFrames > static_cast<double>(keepFrames) + 2.0) {
        outputIndex = static_cast<int64_t>(estimatedFrames) - keepFrames - 1;
    }
}

int32_t FrameResampler::Next(int16_t* output, int32_t outputCapacity)
{
    const int64_t framesWanted = outputCapacity / frameValues;
    if (!done && step == 1.0 && firstPosition == 0.0) {
        // Positions are then the output indices themselves, exactly: one copy.
        const int64_t frames = std::min(framesWanted, inputFrames - outputIndex);
        if (frames <= 0) {
            done = outputIndex >= inputFrames;
            return 0;
        }
        std::memcpy(output, input + outputIndex * frameValues,
                    static_cast<size_t>(frames * frameValues) * sizeof(int16_t));
        outputIndex += frames;
        lastTaken = outputIndex - 1;
        done = outputIndex >= inputFrames;
        return static_cast<int32_t>(frames * frameValues);
    }
    // Output frames that take consecutive input frames are copied as one run.
    int64_t framesWritten = 0;
    int64_t runSource = 0;
    int64_t runFrames = 0;
    const auto flushRun = [&] {
        std::memcpy(output + (framesWritten - runFrames) * frameValues,
                    input + runSource * frameValues,
                    static_cast<size_t>(runFrames * frameValues) * sizeof(int16_t));
        lastTaken = runSource + runFrames - 1;
        runFrames = 0;
    };
    while (!done && framesWritten < framesWanted) {
        const double framePosition = firstPosition + static_cast<double>(outputIndex) * step;
        if (!(framePosition < static_cast<double>(inputFrames))) {
            done = true;
            break;
        }
        const int64_t sourceFrame = static_cast<int64_t>(framePosition);
        if (runFrames > 0 && sourceFrame != runSource + runFrames) {
            flushRun();
        }
        if (runFrames == 0) {
            runSource = sourceFrame;
            // Only where a run starts can a frame be taken again or passed over, so counting
            // here costs nothing per frame.
            if (sourceFrame == lastTaken) {
                ++repeatedFrames;
            } else {
                skippedFrames += sourceFrame - lastTaken - 1;
            }
        }
        ++runFrames;
        ++framesWritten;
        ++outputIndex;
    }
    if (runFrames > 0) {
        flushRun();
    }
    return static_cast<int32_t>(framesWritten * frameValues);
}

int64_t FrameResampler::DroppedFrames() const
{
    return skippedFrames + (done ? inputFrames - 1 - lastTaken : 0);
}

double FrameResampler::CarriedPosition() const
{
    return firstPosition + static_cast<double>(outputIndex) * step -
           static_cast<double>(inputFrames);
}
