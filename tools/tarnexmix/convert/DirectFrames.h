// A 16-bit PCM input already in the output's format: its frames as they lie in the file.
#ifndef TARNEXMIX_DIRECTFRAMES_H
#define TARNEXMIX_DIRECTFRAMES_H

#include "InputFrames.h"
#include "WavReader.h"

class DirectFrames final : public InputFrames {
public:
    // The reader is open on 16-bit PCM and outlives this.
    explicit DirectFrames(WavReader& reader);

    std::uint64_t FrameCount() const override;
    Outcome Open(std::uint64_t first, std::uint64_t end,
                 std::unique_ptr<FrameCursor>& cursor) override;
    std::uint64_t ClippedValues() const override { return 0; }

private:
    WavReader& reader;
};

#endif
