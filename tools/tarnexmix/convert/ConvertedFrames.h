// An input that is converted (SegmentConverter.h) as it is read. The converted stream is cut into
// segments of fixed length, each converted on its own, so that worker threads convert the next
// few segments while the source delivers the one before. The segments' bounds depend on the
// stream alone, so the output is the same however many threads convert it, and an offset only
// moves where the reading starts.
#ifndef TARNEXMIX_CONVERTEDFRAMES_H
#define TARNEXMIX_CONVERTEDFRAMES_H

#include <atomic>
#include <cstdint>
#include <string>

#include "InputFrames.h"
#include "SegmentConverter.h"
#include "SlimSync.h"
#include "WavReader.h"

class ConvertedFrames final : public InputFrames, private RawFrameSource {
public:
    // The reader is open and outlives this; only this reads it from now on. workers: threads that
    // convert ahead of the reads, at least 1.
    ConvertedFrames(WavReader& reader, const ConversionSpec& spec, unsigned workers);

    std::uint64_t FrameCount() const override;
    // Starts the workers; the cursor stops and joins them when it goes.
    Outcome Open(std::uint64_t first, std::uint64_t end,
                 std::unique_ptr<FrameCursor>& cursor) override;
    std::uint64_t ClippedValues() const override { return clipped.load(); }

    // Output frames per segment: about 128 Ki values, whatever the channel count.
    std::uint64_t SegmentFrames() const { return segmentFrames; }
    const ConversionSpec& Spec() const { return spec; }

private:
    friend class ConversionCursor;
    bool ReadRaw(std::uint64_t first, std::size_t frames, std::uint8_t* bytes,
                 std::string& error) override;
    void AddClipped(std::uint64_t count) { clipped += count; }

    WavReader& reader;
    // Held for each seek and read of the file, by one worker at a time.
    SlimMutex readerLock;
    const ConversionSpec spec;
    const unsigned workerCount;
    const std::uint64_t segmentFrames;
    std::atomic<std::uint64_t> clipped{0};
};

#endif
