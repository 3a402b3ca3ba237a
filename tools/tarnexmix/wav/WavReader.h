// Reads 16-bit PCM WAV files: finds the format and data chunks among any others and streams the
// samples in blocks, so that long files need not fit in memory.
#ifndef TARNEXMIX_WAVREADER_H
#define TARNEXMIX_WAVREADER_H

#include "WavFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class WavError {
    None,
    CannotOpen,    // the file could not be opened (missing, no permission)
    CannotRead,    // reading failed part way, or the file shrank while open
    NotRiffWave,   // no "RIFF" ... "WAVE" header
    NoFormatChunk, // no "fmt " chunk
    NoDataChunk,   // no "data" chunk
    NotPcm,        // a format other than PCM (float, compressed, ...)
    Not16Bit,      // PCM, but not 16 bits per sample
    Malformed,     // inconsistent or cut-off format description
};

// Short name of an error kind ("not a RIFF/WAVE file").
const char* WavErrorText(WavError error);

struct WavInfo {
    WavFormat format;
    // The format as plain PCM WAVEFORMATEX (cbSize 0), also for WAVE_FORMAT_EXTENSIBLE files:
    // the mixer accepts wFormatTag 1 only.
    std::array<std::uint8_t, kWaveFormatExSize> waveFormatEx{};
    bool extensible = false;             // the file described its format as WAVE_FORMAT_EXTENSIBLE
    std::uint64_t fileSize = 0;          // bytes
    std::uint64_t dataOffset = 0;        // file offset of the first sample byte
    std::uint32_t declaredDataBytes = 0; // the data chunk's own size field
    std::uint64_t dataBytes = 0;  // the bytes that are read: whole frames present in the file
    std::uint64_t frameCount = 0; // dataBytes / blockAlign
    // Warnings; the file is still read.
    bool dataTruncated = false;           // the data chunk runs past the end of the file
    bool partialFrameIgnored = false;     // bytes after the last whole frame are left out
    bool avgBytesPerSecCorrected = false; // the header's byte rate was not rate x block size
};

// Reading rules: chunks may come in any order and odd-sized chunks are padded to even; the first
// "fmt " and the first "data" chunk count. Only PCM (format tag 1) and WAVE_FORMAT_EXTENSIBLE
// with the PCM subformat, 16 bits per sample, at least one channel, a nonzero rate and
// blockAlign = channels x 2 are accepted. The RIFF size field is not trusted: chunks are looked
// for up to the end of the file. A data chunk that runs past the end of the file (an unfinished
// recording) gives the whole frames present and sets dataTruncated, so the audio that exists can
// still be used; the caller decides whether to warn. A byte rate other than sampleRate x
// blockAlign is replaced by that product (avgBytesPerSecCorrected).
class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens a file (UTF-8 name) and reads its header. On failure the reader is closed and
    // ErrorMessage() tells what is wrong with which file. Reading starts at frame 0.
    WavError Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file != nullptr; }

    const WavInfo& Info() const { return info; }
    const std::string& Path() const { return filePath; }
    // Message of the last failure: "'a.wav' is not a RIFF/WAVE file (starts with "ID3")".
    const std::string& ErrorMessage() const { return errorMessage; }

    // Reads up to frameCapacity frames (frameCapacity x channels values) at the current
    // position into `values`; framesRead is 0 at the end of the data.
    WavError ReadFrames(std::int16_t* values, std::size_t frameCapacity, std::size_t& framesRead);
    // Moves the read position to a frame (at most frameCount).
    WavError SeekFrame(std::uint64_t frameIndex);
    std::uint64_t NextFrame() const { return nextFrame; }
    std::uint64_t FramesLeft() const { return info.frameCount - nextFrame; }

private:
    WavError Fail(WavError error, const std::string& detail);
    WavError ReadHeader();
    WavError ParseFormat(const std::uint8_t* bytes, std::uint32_t size);

    std::FILE* file = nullptr;
    std::string filePath;
    WavInfo info;
    std::uint64_t nextFrame = 0;
    std::string errorMessage;
};

#endif
