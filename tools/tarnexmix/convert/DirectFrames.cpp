/*
 * Hands over 16-bit frames straight from the WAV reader, with no conversion and no buffer in
 * between. Open places the reader at the first frame wanted, and the cursor it gives reads on from
 * there into the caller's memory. The position lives in the one reader, so an Open that seeks also
 * moves cursors given out earlier.
 */
#include "DirectFrames.h"

#include <new>

namespace {

class DirectCursor final : public FrameCursor {
public:
    explicit DirectCursor(WavReader& input) : reader(input) {}

    Outcome Read(std::int16_t* values, std::uint64_t frames) override
    {
        const std::uint32_t channels = reader.Info().format.channels;
        std::uint64_t filled = 0;
        while (filled < frames) {
            std::size_t framesRead = 0;
            const WavError error = reader.ReadFrames(
                values + filled * channels, static_cast<std::size_t>(frames - filled), framesRead);
            if (error != WavError::None) {
                return Outcome{ExitCodeForWavError(error), reader.ErrorMessage()};
            }
            // No frames and no error would otherwise keep this loop turning for ever.
            if (framesRead == 0) {
                return Outcome{ExitCode::InputUnreadable,
                               "cannot read '" + reader.Path() + "': it ended early"};
            }
            filled += framesRead;
        }
        return Outcome{};
    }

private:
    WavReader& reader;
};

} // namespace

DirectFrames::DirectFrames(WavReader& input) : reader(input) {}

std::uint64_t DirectFrames::FrameCount() const
{
    return reader.Info().frameCount;
}

Outcome DirectFrames::Open(std::uint64_t first, std::uint64_t end,
                           std::unique_ptr<FrameCursor>& cursor)
{
    // An empty range needs no seek, so a start at the stream's very end is not put to the reader.
    if (end > first) {
        const WavError error = reader.SeekFrame(first);
        if (error != WavError::None) {
            return Outcome{ExitCodeForWavError(error), reader.ErrorMessage()};
        }
    }
    cursor.reset(new (std::nothrow) DirectCursor(reader));
    return cursor ? Outcome{} : Outcome{ExitCode::InternalError, "out of memory"};
}
