// One input's frames as the mix takes them: 16-bit values at the output's rate and channel count,
// read in order from any frame on.
#ifndef TARNEXMIX_INPUTFRAMES_H
#define TARNEXMIX_INPUTFRAMES_H

#include <cstdint>
#include <memory>

#include "ExitCode.h"

// Reads on from where it was opened; destroying it ends any work it had begun.
class FrameCursor {
public:
    virtual ~FrameCursor() = default;
    // The next `frames` frames (frames x channels values); a failure says why.
    virtual Outcome Read(std::int16_t* values, std::uint64_t frames) = 0;
};

class InputFrames {
public:
    virtual ~InputFrames() = default;
    virtual std::uint64_t FrameCount() const = 0;
    // A cursor at frame `first`, for frames up to `end` (at most FrameCount()).
    virtual Outcome Open(std::uint64_t first, std::uint64_t end,
                         std::unique_ptr<FrameCursor>& cursor) = 0;
    // Values clipped on the way to 16 bits, in the frames read so far; 0 where nothing is
    // converted.
    virtual std::uint64_t ClippedValues() const = 0;
};

#endif
