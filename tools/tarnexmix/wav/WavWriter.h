// Writes a 16-bit PCM WAV file safely: the samples go to a temporary file beside the target,
// which replaces the target only when everything was written. A failed or abandoned write leaves
// no partial output, and an existing target stays as it was.
#ifndef TARNEXMIX_WAVWRITER_H
#define TARNEXMIX_WAVWRITER_H

#include "OutputFile.h"
#include "WavFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

class WavWriter {
public:
    // The header: RIFF, a 16-byte PCM fmt chunk and the data chunk header.
    static constexpr std::size_t kHeaderSize = 44;
    // The largest data chunk in whole frames that keeps the RIFF size within 32 bits.
    static std::uint64_t MaxDataBytes(std::uint16_t blockAlign);

    WavWriter() = default;
    // A writer destroyed before Finish discards its temporary file.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the temporary file beside `targetPath` (UTF-8) and writes the header. The format
    // must be 16-bit PCM with blockAlign = channels x 2; its byte rate is written as
    // sampleRate x blockAlign. Fails when the target is a folder or a read-only file, or the file
    // cannot be created.
    bool Open(const std::string& targetPath, const WavFormat& format);
    // Appends frameCount frames (frameCount x channels values). Fails, and stays failed, on a
    // write error or when the file would pass the 4 GiB limit of the format.
    bool WriteFrames(const std::int16_t* values, std::size_t frameCount);
    // Writes the sizes into the header, closes the file and puts it in place of the target.
    bool Finish();
    // Drops the output: removes the temporary file and leaves the target untouched.
    void Discard();

    bool IsOpen() const { return file.IsOpen(); }
    std::uint64_t FramesWritten() const;
    // The temporary file of the last Open: the target's name with ".partial" (and a number when
    // that name is taken) appended.
    const std::string& TemporaryPath() const { return temporaryPath; }
    // Message of the first failure: "cannot write 'out.wav.partial': No space left on device".
    const std::string& ErrorMessage() const { return errorMessage; }
    // Set by a Finish that succeeded but could not tidy up (an old copy of the target is left).
    const std::string& WarningMessage() const { return warningMessage; }

private:
    bool Fail(const std::string& message);
    bool WriteSizes();
    bool ReplaceTarget();
    void RemoveTemporary();

    OutputFile file;
    std::string targetPath;
    std::string temporaryPath;
    bool temporaryExists = false; // the temporary file is ours and still there
    bool failed = false;
    WavFormat format;
    std::uint64_t dataBytes = 0;
    std::string errorMessage;
    std::string warningMessage;
};

#endif
