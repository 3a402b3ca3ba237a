/*
 * Opens a WAV file, finds its format and its samples, and hands the samples out in whole frames.
 * Open resets the reader and calls ReadHeader, which walks the chunks and passes the fmt chunk to
 * ParseFormat and from there to ParseEncoding; together they fill info, which Open clears again if
 * a step fails. Reading and seeking then rely on info and on nextFrame, which is kept in step with
 * the stream's position. Failures come back as a WavError, with the full wording left in
 * errorMessage.
 */
#include "WavReader.h"

#include "FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// A four-byte id followed by a 32-bit little-endian size that does not count these 8 bytes.
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::uint32_t kPcmFormatSize = 16;
// The 16 bytes of the PCM fields, 2 for the extra size and the 22 bytes of extra data that this
// size counts.
constexpr std::uint32_t kExtensibleFormatSize = 40;
constexpr std::uint16_t kExtensibleExtraSize = 22;
constexpr const char* kReadableEncodings =
    "; it reads integer PCM, IEEE float, A-law and mu-law";

// KSDATAFORMAT_SUBTYPE_PCM {00000001-0000-0010-8000-00AA00389B71} as stored in a file.
constexpr std::uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t Read16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The bytes are widened before shifting: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
std::uint32_t Read32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Compares exactly four bytes without looking for a terminator, so both arguments need that many,
// and the blank in "fmt " counts.
bool HasId(const std::uint8_t* bytes, const char* id)
{
    return std::memcmp(bytes, id, 4) == 0;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// A chunk id for a message, with bytes that are not printable shown as '?'.
std::string PrintableId(const std::uint8_t* bytes)
{
    std::string id;
    for (int i = 0; i < 4; ++i) {
        id.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?');
    }
    return "\"" + id + "\"";
}

// The encodings a WAV file is likely to hold, by format tag, for messages.
const char* FormatTagName(std::uint16_t tag)
{
    switch (tag) {
    case kWaveFormatPcm:
        return "PCM";
    case 0x0002:
        return "MS ADPCM";
    case kWaveFormatIeeeFloat:
        return "IEEE float";
    case kWaveFormatALaw:
        return "A-law";
    case kWaveFormatMuLaw:
        return "mu-law";
    case 0x0008:
        return "DTS";
    case 0x0010:
        return "OKI ADPCM";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0014:
        return "G.723 ADPCM";
    case 0x0020:
        return "Yamaha ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0040:
        return "G.721 ADPCM";
    case 0x0050:
        return "MPEG audio";
    case 0x0055:
        return "MPEG layer 3";
    case 0x0064:
        return "G.726 ADPCM";
    case 0x0092:
        return "Dolby AC-3 S/PDIF";
    case 0x00FF:
        return "AAC";
    case 0x0161:
        return "Windows Media Audio";
    case 0x0162:
        return "Windows Media Audio Professional";
    case 0x0163:
        return "Windows Media Audio Lossless";
    case 0x1610:
        return "HE-AAC";
    case 0x704F:
        return "Opus";
    case 0xF1AC:
        return "FLAC";
    default:
        // Null tells DescribeFormatTag to fall back on the bare number.
        return nullptr;
    }
}

// "IMA ADPCM (0x0011)", or "format tag 0x1234" for a tag without a name here.
std::string DescribeFormatTag(std::uint16_t tag)
{
    // Four hex digits cover a 16-bit tag, so "0x1234" and its terminator take 7 of the 8 bytes.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(tag));
    const char* const name = FormatTagName(tag);
    return name != nullptr ? std::string(name) + " (" + hex + ")" : std::string("format tag ") + hex;
}

// Short means that the file ended before the wanted count without a stream error; Failed means
// that the seek or the read itself reported an error. ReadHeader words the two differently, since
// errno has meaning only for the second.
enum class ReadResult { Complete, Short, Failed };

// Seeks before each read, so callers can jump from header to body and back without tracking the
// stream's position.
ReadResult ReadAt(std::FILE* file, std::uint64_t offset, std::uint8_t* bytes, std::size_t size)
{
    if (!SeekFile(file, offset)) {
        return ReadResult::Failed;
    }
    const std::size_t got = std::fread(bytes, 1, size, file);
    if (got == size) {
        return ReadResult::Complete;
    }
    return std::ferror(file) ? ReadResult::Failed : ReadResult::Short;
}

} // namespace

const char* WavErrorText(WavError error)
{
    switch (error) {
    case WavError::None:
        return "no error";
    case WavError::CannotOpen:
        return "cannot open the file";
    case WavError::CannotRead:
        return "cannot read the file";
    case WavError::NotRiffWave:
        return "not a RIFF/WAVE file";
    case WavError::NoFormatChunk:
        return "no fmt chunk";
    case WavError::NoDataChunk:
        return "no data chunk";
    case WavError::UnsupportedEncoding:
        return "an encoding that cannot be read";
    case WavError::UnsupportedSampleSize:
        return "a sample size its encoding does not come in";
    case WavError::Malformed:
        return "malformed WAV header";
    }
    return "unknown error";
}

WavReader::~WavReader()
{
    Close();
}

// May be called repeatedly. It leaves info, filePath and errorMessage as they are, which lets Open
// close after a failed header and still return with the message in place.
void WavReader::Close()
{
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}

// Returns the code it is given, so that a caller can record the message and leave in a single
// statement.
WavError WavReader::Fail(WavError error, const std::string& detail)
{
    errorMessage = detail;
    return error;
}

WavError WavReader::Open(const std::string& path)
{
    Close();
    filePath = path;
    // Everything that belongs to an earlier file is reset before the new one is tried, so no old
    // frame count or message survives a failed open.
    info = WavInfo();
    nextFrame = 0;
    errorMessage.clear();
    file = OpenFile(path, "rb");
    if (file == nullptr) {
        return Fail(WavError::CannotOpen, "cannot open " + Quoted(path) + ": " + ErrorText(errno));
    }
    const WavError error = ReadHeader();
    if (error != WavError::None) {
        // A rejected header leaves the reader closed with default info, so fields filled in before
        // the failure are not mistaken for a usable format. The error message stays.
        Close();
        info = WavInfo();
    }
    return error;
}

WavError WavReader::ReadHeader()
{
    const std::string name = Quoted(filePath);
    const auto readFailure = [&]() {
        // errno is copied first, because building the strings below may change it.
        const int errorNumber = errno;
        return Fail(WavError::CannotRead, "cannot read " + name + ": " + ErrorText(errorNumber));
    };
    // The lengths asked for are derived from the size measured at the start, so a short read means
    // that the file no longer has the bytes it had then.
    const auto shrunk = [&]() {
        return Fail(WavError::CannotRead, "cannot read " + name + ": it ended early");
    };

    std::uint64_t fileSize = 0;
    if (!MeasureFile(file, fileSize)) {
        return readFailure();
    }
    info.fileSize = fileSize;
    // Besides rejecting tiny files, this keeps the first fileSize - position in the loop below
    // from wrapping, as position starts at 12.
    if (fileSize < kRiffHeaderSize) {
        return Fail(WavError::NotRiffWave, name + " is not a RIFF/WAVE file (only " +
                                               std::to_string(fileSize) + " bytes long)");
    }
    std::uint8_t riff[kRiffHeaderSize];
    const ReadResult riffRead = ReadAt(file, 0, riff, sizeof riff);
    if (riffRead != ReadResult::Complete) {
        return riffRead == ReadResult::Failed ? readFailure() : shrunk();
    }
    if (!HasId(riff, "RIFF") || !HasId(riff + 8, "WAVE")) {
        return Fail(WavError::NotRiffWave, name + " is not a RIFF/WAVE file (it starts with " +
                                               PrintableId(riff) + ", then " +
                                               PrintableId(riff + 8) + ")");
    }

    // The RIFF size is left unchecked: unfinished recordings often carry 0 or a stale value.
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t dataPresent = 0;
    std::uint64_t position = kRiffHeaderSize;
    // Stops as soon as both chunks are known, so chunks after them are not examined. A remainder
    // of fewer than 8 bytes cannot hold a chunk header and is ignored.
    while (!(haveFormat && haveData) && fileSize - position >= kChunkHeaderSize) {
        std::uint8_t header[kChunkHeaderSize];
        const ReadResult headerRead = ReadAt(file, position, header, sizeof header);
        if (headerRead != ReadResult::Complete) {
            return headerRead == ReadResult::Failed ? readFailure() : shrunk();
        }
        const std::uint32_t size = Read32(header + 4);
        const std::uint64_t body = position + kChunkHeaderSize;
        // The declared size is capped by what the file really holds: 1000 bytes declared with 600
        // left give 600.
        const std::uint64_t present = std::min<std::uint64_t>(size, fileSize - body);
        // The first fmt chunk counts; a repeated one is stepped over like an unknown chunk. The
        // data chunk is treated the same way.
        if (HasId(header, "fmt ") && !haveFormat) {
            if (present < size) {
                return Fail(WavError::Malformed,
                            name + " has a malformed header: its fmt chunk is cut off (" +
                                std::to_string(size) + " bytes declared, " +
                                std::to_string(present) + " present)");
            }
            // Zero-filled, so the fields a short chunk lacks have a defined value. Bytes beyond
            // the 40 kept here are not needed, while ParseFormat still gets the declared size for
            // its length checks.
            std::uint8_t format[kExtensibleFormatSize] = {};
            const std::size_t wanted = std::min<std::size_t>(size, sizeof format);
            const ReadResult formatRead = ReadAt(file, body, format, wanted);
            if (formatRead != ReadResult::Complete) {
                return formatRead == ReadResult::Failed ? readFailure() : shrunk();
            }
            const WavError error = ParseFormat(format, size);
            if (error != WavError::None) {
                return error;
            }
            haveFormat = true;
        } else if (HasId(header, "data") && !haveData) {
            // The samples are only located here, not read, because a data chunk may come before
            // the fmt chunk that explains it. A cut-off data chunk is noted and accepted, unlike a
            // cut-off fmt chunk.
            info.dataOffset = body;
            info.declaredDataBytes = size;
            info.dataTruncated = present < size;
            dataPresent = present;
            haveData = true;
        }
        // Chunks are padded to an even size; the pad byte is not counted in the size field.
        position = body + size + (size & 1u);
        // Without this exit, the unsigned fileSize - position in the loop condition would wrap to
        // a huge number and the walk would go on past the end.
        if (position > fileSize) {
            break;
        }
    }
    if (!haveFormat) {
        return Fail(WavError::NoFormatChunk,
                    name + " has no fmt chunk, so its audio format is unknown");
    }
    if (!haveData) {
        return Fail(WavError::NoDataChunk, name + " has no data chunk");
    }
    // Not zero here: ParseFormat has required it to equal channels times container bytes, both of
    // which are at least 1.
    const std::uint16_t blockAlign = info.format.blockAlign;
    // Rounds down to whole frames: 1003 bytes at 4 per frame become 1000 bytes and 250 frames, and
    // partialFrameIgnored is set.
    info.dataBytes = dataPresent - dataPresent % blockAlign;
    info.partialFrameIgnored = info.dataBytes != dataPresent;
    info.frameCount = info.dataBytes / blockAlign;
    info.waveFormatEx = WaveFormatExBytes(info.format);
    // Puts the stream on the first frame, matching the nextFrame of 0 that Open has set.
    if (!SeekFile(file, info.dataOffset)) {
        return readFailure();
    }
    return WavError::None;
}

WavError WavReader::ParseFormat(const std::uint8_t* bytes, std::uint32_t size)
{
    const std::string name = Quoted(filePath);
    const std::string malformed = name + " has a malformed header: ";
    // The reads below need these 16 bytes to come from the file and not from the zero fill of the
    // caller's array.
    if (size < kPcmFormatSize) {
        return Fail(WavError::Malformed, malformed + "its fmt chunk has " + std::to_string(size) +
                                             " bytes, at least 16 are needed");
    }
    const std::uint16_t tag = Read16(bytes);
    const std::uint16_t channels = Read16(bytes + 2);
    const std::uint32_t sampleRate = Read32(bytes + 4);
    const std::uint32_t avgBytesPerSec = Read32(bytes + 8);
    const std::uint16_t blockAlign = Read16(bytes + 12);
    const std::uint16_t bitsPerSample = Read16(bytes + 14);

    if (tag == kWaveFormatExtensible) {
        // Both the chunk's length and its own extra size must cover the extension, otherwise the
        // valid bits, channel mask and subformat would not all be real data.
        if (size < kExtensibleFormatSize || Read16(bytes + 16) < kExtensibleExtraSize) {
            return Fail(WavError::Malformed,
                        malformed + "its WAVE_FORMAT_EXTENSIBLE description is too short");
        }
        const std::uint16_t validBits = Read16(bytes + 18);
        // In the extension, the valid bits are at offset 18, the channel mask at 20 and the
        // 16-byte subformat at 24.
        const std::uint8_t* subformat = bytes + 24;
        // The subformats of this family carry their format tag in the first two bytes.
        const bool tagFamily = std::memcmp(subformat + 4, kPcmSubformat + 4, 12) == 0 &&
                               Read16(subformat + 2) == 0;
        if (!tagFamily) {
            return Fail(WavError::UnsupportedEncoding,
                        name + " is in an encoding tarnexmix cannot read: " +
                            "WAVE_FORMAT_EXTENSIBLE with an unknown subformat" +
                            kReadableEncodings);
        }
        // Containers of whole bytes only; a valid-bit count of 0 is read as the container's.
        if (bitsPerSample % 8 != 0) {
            return Fail(WavError::Malformed,
                        malformed + "its WAVE_FORMAT_EXTENSIBLE samples take " +
                            std::to_string(bitsPerSample) + " bits, not whole bytes");
        }
        if (validBits > bitsPerSample) {
            return Fail(WavError::Malformed, malformed + "it declares " +
                                                 std::to_string(validBits) + " valid bits in " +
                                                 std::to_string(bitsPerSample) + "-bit samples");
        }
        // From here on the subformat's tag plays the part that the plain tag plays in the other
        // branch, so both kinds of header pass the same checks in ParseEncoding.
        const std::uint16_t subformatTag = Read16(subformat);
        const WavError error =
            ParseEncoding(subformatTag, bitsPerSample, validBits == 0 ? bitsPerSample : validBits,
                          "WAVE_FORMAT_EXTENSIBLE with " + DescribeFormatTag(subformatTag));
        if (error != WavError::None) {
            return error;
        }
        // Recorded only once the encoding has been accepted.
        info.extensible = true;
        info.hasChannelMask = true;
        info.channelMask = Read32(bytes + 20);
    } else {
        // Plain PCM of a bit count that is no whole number of bytes sits in the next larger
        // container, left-justified.
        const std::uint16_t containerBits =
            tag == kWaveFormatPcm ? static_cast<std::uint16_t>((bitsPerSample + 7u) / 8u * 8u)
                                  : bitsPerSample;
        // A PCM depth of 12 gives a 16-bit container with 12 valid bits, and 20 gives 24. Depths
        // from 65529 up round to 65536, which becomes 0 in 16 bits and is refused by
        // ParseEncoding's lower bound. Other encodings keep their declared size, so an odd one is
        // refused, not rounded.
        const WavError error =
            ParseEncoding(tag, containerBits, bitsPerSample, DescribeFormatTag(tag));
        if (error != WavError::None) {
            return error;
        }
    }
    if (channels == 0) {
        return Fail(WavError::Malformed, malformed + "it declares 0 channels");
    }
    if (sampleRate == 0) {
        return Fail(WavError::Malformed, malformed + "it declares a sample rate of 0 Hz");
    }
    // Uses the container size that ParseEncoding has just stored in info, so this check must come
    // after it. Two channels of 24-bit samples need a block size of 6. The product is held in 32
    // bits, so a large channel count is compared without wrapping.
    const std::uint32_t frameBytes = channels * std::uint32_t{info.encoding.containerBytes};
    if (blockAlign != frameBytes) {
        return Fail(WavError::Malformed,
                    malformed + "its block size is " + std::to_string(blockAlign) + " bytes, but " +
                        std::to_string(channels) + " channels of " +
                        std::to_string(info.encoding.containerBytes * 8) + " bits take " +
                        std::to_string(frameBytes));
    }
    // Multiplied in 64 bits so that an excessive rate is seen, not wrapped: 1000000000 Hz at 8
    // bytes per frame is 8000000000, above the 32-bit limit of 4294967295.
    const std::uint64_t byteRate = static_cast<std::uint64_t>(sampleRate) * blockAlign;
    if (byteRate > UINT32_MAX) {
        return Fail(WavError::Malformed, malformed + "its data rate of " +
                                             std::to_string(byteRate) +
                                             " bytes per second does not fit in 32 bits");
    }
    info.format.channels = channels;
    info.format.sampleRate = sampleRate;
    info.format.blockAlign = blockAlign;
    // This is the container's size, not the depth the header declares: a 12-bit file gets 16 here,
    // and its 12 stays in info.encoding.validBits.
    info.format.bitsPerSample = static_cast<std::uint16_t>(info.encoding.containerBytes * 8);
    info.format.avgBytesPerSec = static_cast<std::uint32_t>(byteRate);
    // The header's own data rate is replaced by the computed one, and a mismatch is only flagged.
    // At 44100 Hz and 4 bytes per frame the rate is 176400; a header that says 0 is still
    // accepted.
    info.avgBytesPerSecCorrected = avgBytesPerSec != info.format.avgBytesPerSec;
    return WavError::None;
}

// Decides from the tag which sizes are allowed and stores the encoding. Callers have already
// ensured that validBits is not above containerBits, and that a PCM container is a whole number of
// bytes; neither is checked again here.
WavError WavReader::ParseEncoding(std::uint16_t tag, std::uint16_t containerBits,
                                  std::uint16_t validBits, const std::string& described)
{
    const std::string name = Quoted(filePath);
    SampleEncoding encoding;
    encoding.containerBytes = static_cast<std::uint16_t>(containerBits / 8);
    encoding.validBits = validBits;
    const char* sizes = nullptr;
    bool sizeFits = false;
    switch (tag) {
    case kWaveFormatPcm:
        encoding.kind = SampleKind::Integer;
        sizeFits = validBits >= 1 && containerBits >= 8 && containerBits <= 32;
        sizes = "1 to 32 bits";
        break;
    case kWaveFormatIeeeFloat:
        encoding.kind = SampleKind::Float;
        // Float and the G.711 codes use their whole container, so a smaller valid-bit count from
        // an extensible header is overridden.
        encoding.validBits = containerBits;
        sizeFits = containerBits == 32 || containerBits == 64;
        sizes = "32 or 64 bits";
        break;
    case kWaveFormatALaw:
    case kWaveFormatMuLaw:
        encoding.kind = tag == kWaveFormatALaw ? SampleKind::ALaw : SampleKind::MuLaw;
        encoding.validBits = containerBits;
        sizeFits = containerBits == 8;
        sizes = "8 bits";
        break;
    default:
        return Fail(WavError::UnsupportedEncoding, name +
                                                       " is in an encoding tarnexmix cannot read: " +
                                                       described + kReadableEncodings);
    }
    if (!sizeFits) {
        // The message gives the caller's validBits, not the value stored above, so for plain
        // headers it shows the number found in the file.
        return Fail(WavError::UnsupportedSampleSize,
                    name + " has " + std::to_string(validBits) + " bits per sample in " +
                        described + ", which takes " + sizes);
    }
    // Assigned after the last check, so a refused encoding does not reach info.
    info.encoding = encoding;
    return WavError::None;
}

WavError WavReader::ReadBytes(std::uint8_t* bytes, std::size_t frameCapacity,
                              std::size_t& framesRead)
{
    framesRead = 0;
    if (file == nullptr) {
        return Fail(WavError::CannotRead, "no WAV file is open");
    }
    const std::size_t frameBytes = info.format.blockAlign;
    // The third limit keeps the byte count below from overflowing size_t where that is narrower
    // than 64 bits.
    const std::uint64_t frames = std::min<std::uint64_t>(
        {static_cast<std::uint64_t>(frameCapacity), FramesLeft(), SIZE_MAX / frameBytes});
    // Success with framesRead at 0 covers both the end of the data and a capacity of 0.
    if (frames == 0) {
        return WavError::None;
    }
    const std::size_t byteCount = static_cast<std::size_t>(frames) * frameBytes;
    const std::size_t got = std::fread(bytes, 1, byteCount, file);
    if (got != byteCount) {
        // errno and the stream's error state are taken before SeekFile touches the stream again.
        // On this path framesRead stays 0 and nextFrame is unchanged, although part of the
        // caller's buffer may already have been overwritten.
        const int errorNumber = errno;
        const bool failed = std::ferror(file) != 0;
        // Leave the position where the caller believes it is, for a retry.
        SeekFile(file, info.dataOffset + nextFrame * frameBytes);
        return Fail(WavError::CannotRead,
                    "cannot read " + Quoted(filePath) + ": " +
                        (failed ? ErrorText(errorNumber) : std::string("it ended early")));
    }
    nextFrame += frames;
    framesRead = static_cast<std::size_t>(frames);
    return WavError::None;
}

// The capacity counts frames, so values must have room for frameCapacity times the channel count.
// Samples with fewer than 16 valid bits in a 2-byte container pass as well, since IsPcm16 looks at
// the container.
WavError WavReader::ReadFrames(std::int16_t* values, std::size_t frameCapacity,
                               std::size_t& framesRead)
{
    framesRead = 0;
    // With no file open this test is skipped, so that ReadBytes reports the missing file instead
    // of a wrong encoding.
    if (file != nullptr && !info.encoding.IsPcm16()) {
        return Fail(WavError::CannotRead, Quoted(filePath) + " is not 16-bit PCM");
    }
    const WavError error =
        ReadBytes(reinterpret_cast<std::uint8_t*>(values), frameCapacity, framesRead);
    if (error == WavError::None && !kHostIsLittleEndian) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
        const std::size_t valueCount = framesRead * info.format.channels;
        for (std::size_t i = 0; i < valueCount; ++i) {
            // The conversion works in place: both bytes of a value are read before the same two
            // bytes are overwritten.
            const int low = bytes[2 * i];
            const int high = bytes[2 * i + 1];
            const int value = low | (high << 8);
            // Maps the upper half of the range to negative numbers: 0x8000 becomes -32768 and
            // 0xFFFF becomes -1, while 0x7FFF stays 32767.
            values[i] = static_cast<std::int16_t>(value >= 0x8000 ? value - 0x10000 : value);
        }
    }
    return error;
}

WavError WavReader::SeekFrame(std::uint64_t frameIndex)
{
    if (file == nullptr) {
        return Fail(WavError::CannotRead, "no WAV file is open");
    }
    // An index equal to the frame count is allowed and stands for the end of the data, where the
    // next read succeeds with 0 frames. The limit also keeps the offset computed below inside the
    // data found by ReadHeader.
    if (frameIndex > info.frameCount) {
        return Fail(WavError::CannotRead, "cannot read " + Quoted(filePath) + ": frame " +
                                              std::to_string(frameIndex) + " is past its end (" +
                                              std::to_string(info.frameCount) + " frames)");
    }
    if (!SeekFile(file, info.dataOffset + frameIndex * info.format.blockAlign)) {
        const int errorNumber = errno;
        return Fail(WavError::CannotRead,
                    "cannot read " + Quoted(filePath) + ": " + ErrorText(errorNumber));
    }
    // Updated only after the seek succeeded, so a failed one does not change which frame the
    // reader counts as next.
    nextFrame = frameIndex;
    return WavError::None;
}
