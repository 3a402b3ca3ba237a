// Reads WAV files of the common uncompressed encodings: finds the format and data chunks among any
// others and streams the frames in blocks, so that long files need not fit in memory.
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
    UnsupportedEncoding,   // compressed (ADPCM, MP3, ...) or an unknown format tag or subformat
    UnsupportedSampleSize, // a readable encoding, but a sample size it does not come in
    Malformed,     // inconsistent or cut-off format description
};

// Short name of an error kind ("not a RIFF/WAVE file").
const char* WavErrorText(WavError error);

struct WavInfo {
    WavFormat format;
    // The format as plain PCM WAVEFORMATEX (cbSize 0), also for WAVE_FORMAT_EXTENSIBLE files:
    // the mixer accepts wFormatTag 1 only.
    std::array<std::uint8_t, kWaveFormatExSize> waveFormatEx{};
    SampleEncoding encoding;
    bool extensible = false;       // the file described its format as WAVE_FORMAT_EXTENSIBLE
    bool hasChannelMask = false;   // WAVE_FORMAT_EXTENSIBLE's dwChannelMask, which may be 0
    std::uint32_t channelMask = 0; // speaker bits, in channel order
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
// "fmt " and the first "data" chunk count. Accepted: integer PCM of 1 to 32 bits in containers of
// 1 to 4 bytes (tag 1), IEEE float of 32 and 64 bits (tag 3), A-law and mu-law of 8 bits (tags 6
// and 7), and each of these as WAVE_FORMAT_EXTENSIBLE by its subformat GUID (containers of 8, 16,
// 24 or 32 bits, valid bits up to the container's); at least one channel, a nonzero rate and
// blockAlign = channels x container bytes. Compressed encodings are refused, named. The RIFF size field is not trusted: chunks are looked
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

    // 16-bit PCM only: reads up to frameCapacity frames (frameCapacity x channels values) at the
    // current position into `values`; framesRead is 0 at the end of the data.
    WavError ReadFrames(std::int16_t* values, std::size_t frameCapacity, std::size_t& framesRead);
    // Any encoding: up to frameCapacity frames as they lie in the file (blockAlign bytes each).
    WavError ReadBytes(std::uint8_t* bytes, std::size_t frameCapacity, std::size_t& framesRead);
    // Moves the read position to a frame (at most frameCount).
    WavError SeekFrame(std::uint64_t frameIndex);
    std::uint64_t NextFrame() const { return nextFrame; }
    std::uint64_t FramesLeft() const { return info.frameCount - nextFrame; }

private:
    WavError Fail(WavError error, const std::string& detail);
    WavError ReadHeader();
    WavError ParseFormat(const std::uint8_t* bytes, std::uint32_t size);
    // The encoding a format tag (or subformat tag) names at this container size.
    WavError ParseEncoding(std::uint16_t tag, std::uint16_t containerBits, std::uint16_t validBits,
                           const std::string& described);

    std::FILE* file = nullptr;
    std::string filePath;
    WavInfo info;
    std::uint64_t nextFrame = 0;
    std::string errorMessage;
};

#endif
