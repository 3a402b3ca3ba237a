// tarnexmix's WAV reader and delivery plan on files built from chunks (formats plain, extensible
// and wrong, data chunks exact, cut off, huge or odd, other chunks, missing pad bytes, files cut
// anywhere) and on raw bytes, held in memory (MemoryFile.h); the file may shrink while open and
// reads may fail. Checked: an opened file's data range is its first data chunk's, inside the file
// in whole frames; its format is the first fmt chunk's 16-bit PCM; whatever is read, by any
// seeks and reads, equals the file, or fails without moving; the buffer shape is exact, and
// what a source delivers by the plan is silence, then the file from its skip on, then silence,
// exactly as long as the plan says.
#include "DeliveryPlan.h"
#include "MemoryFile.h"
#include "WavReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FuzzCheck.h"

namespace {

// Bounds both the body of a data chunk in BuildFile and the raw bytes after a RIFF header. With
// six chunks at most, a built file stays within 12 + 6 * (8 + 8192) = 49212 bytes.
constexpr size_t kMostChunkBytes = 8192;
constexpr int kMostChunks = 6;
constexpr int kMostReads = 24;
// Buffer times and durations count units of 100 ns, ten million to the second.
constexpr uint64_t kUnitsPerSecond = 10000000;
// The largest output tarnexmix goes on to mix: its WAV file's 4 GiB.
constexpr uint64_t kMostOutputBytes = std::numeric_limits<uint32_t>::max();

constexpr uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Assembles the value byte by byte, low byte first, so it works at any alignment and whatever the
// host's byte order: 0x80 0xBB gives 0xBB80, which is 48000.
uint16_t Get16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each half is widened to 32 unsigned bits before the shift. Left as a 16-bit value, the high half
// would be promoted to int, and 0x8000 or more would be shifted into the sign bit.
uint32_t Get32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(Get16(bytes)) | static_cast<uint32_t>(Get16(bytes + 2)) << 16;
}

// Takes 32 bits but writes the lowest 16, low byte first; the casts drop whatever lies above.
void Put16(std::vector<uint8_t>& to, uint32_t value)
{
    to.push_back(static_cast<uint8_t>(value));
    to.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& to, uint32_t value)
{
    Put16(to, value & 0xFFFF);
    Put16(to, value >> 16);
}

// The id must have at least four characters. Exactly four are copied, so the literal's closing
// zero stays out of the file.
void PutId(std::vector<uint8_t>& to, const char* id)
{
    to.insert(to.end(), id, id + 4);
}

// One time in five gives an arbitrary value of the type, otherwise one from the list. Repeating a
// value in the list makes it likelier: in {1, 1, 1, a, b} the 1 comes up in three of five list
// picks, so nearly half the time overall.
template <class Value>
Value Pick(FuzzedDataProvider& provider, std::initializer_list<const Value> notable)
{
    if (provider.ConsumeIntegralInRange<int>(0, 4) == 0) {
        return provider.ConsumeIntegral<Value>();
    }
    return provider.PickValueInArray(notable);
}

// Writes the longest form first, 16 bytes of basic fields, 8 of extension and 16 of subformat, 40
// in all, and then cuts it to the size chosen at the end. A plain format is thus the start of an
// extensible one, and the fields can contradict each other in ways the reader has to sort out.
std::vector<uint8_t> FormatBody(FuzzedDataProvider& provider)
{
    const uint16_t tag = Pick<uint16_t>(provider, {1, 1, 1, kWaveFormatExtensible, 3});
    const uint16_t channels = Pick<uint16_t>(provider, {1, 2, 2, 3, 8, 0, 0xFFFF});
    const uint32_t rate = Pick<uint32_t>(
        provider, {8000, 44100, 48000, 1, 3, 0, 0x7FFFFFFF, 0x20000000, 0x10000000, 0xFFFFFFFF});
    const bool wellSized = provider.ConsumeIntegralInRange<int>(0, 7) != 0;
    // The cast keeps 16 bits, so 0xFFFF channels give 131070 cut to 0xFFFE: a block size that
    // looks plausible but does not match the channels.
    const uint16_t blockAlign =
        wellSized ? static_cast<uint16_t>(channels * 2u) : provider.ConsumeIntegral<uint16_t>();
    const uint16_t bits = Pick<uint16_t>(provider, {16, 16, 16, 8, 24, 32, 0});
    // The product wraps at 32 bits, as the field in the file would: 0x7FFFFFFF Hz with blocks of 4
    // bytes is written as 0xFFFFFFFC.
    const uint32_t byteRate =
        provider.ConsumeBool() ? rate * blockAlign : provider.ConsumeIntegral<uint32_t>();
    std::vector<uint8_t> body;
    Put16(body, tag);
    Put16(body, channels);
    Put32(body, rate);
    Put32(body, byteRate);
    Put16(body, blockAlign);
    Put16(body, bits);
    // From here on come the extension's fields: its length, the valid bits and the speaker mask. A
    // plain format cut to 18 bytes keeps just the length, one cut to 16 none of them.
    Put16(body, Pick<uint16_t>(provider, {22, 0}));
    Put16(body, Pick<uint16_t>(provider, {16, 0, 17}));
    Put32(body, Pick<uint32_t>(provider, {3, 0}));
    if (provider.ConsumeIntegralInRange<int>(0, 7) != 0) {
        body.insert(body.end(), kPcmSubformat, kPcmSubformat + sizeof kPcmSubformat);
        if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
            body[body.size() - 16] = 3; // the float subformat
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            body.push_back(provider.ConsumeIntegral<uint8_t>());
        }
    }
    const bool extensible = tag == kWaveFormatExtensible;
    // The usual sizes are 40 for extensible and 16 or 18 for the rest. One time in eight any size
    // up to 48 is taken, which can cut the body inside a field or leave it empty.
    const uint32_t size =
        provider.ConsumeIntegralInRange<int>(0, 7) == 0
            ? provider.ConsumeIntegralInRange<uint32_t>(0, 48)
            : provider.PickValueInArray<uint32_t>({extensible ? 40u : 16u, extensible ? 40u : 18u});
    // Cuts the 40 bytes to the size, or pads them with zeros when it is above 40. The chunk's size
    // field is taken from this body, so a fmt chunk never claims more than was written for it.
    body.resize(size);
    return body;
}

// A file of chunks as recorders, editors and damage leave them.
std::vector<uint8_t> BuildFile(FuzzedDataProvider& provider)
{
    std::vector<uint8_t> file;
    PutId(file, provider.ConsumeIntegralInRange<int>(0, 31) == 0 ? "RIFX" : "RIFF");
    Put32(file, 0); // filled in below, or left stale
    PutId(file, provider.ConsumeIntegralInRange<int>(0, 31) == 0 ? "AVI " : "WAVE");
    // With no chunks the file is just the 12-byte header, which must be refused for want of a fmt
    // and a data chunk.
    const int chunks = provider.ConsumeIntegralInRange<int>(0, kMostChunks);
    for (int c = 0; c < chunks; ++c) {
        std::vector<uint8_t> body;
        uint32_t size = 0;
        // Three in eight chunks are fmt, three in eight data and the rest others, so files with
        // both needed chunks, in either order or repeated, are common.
        switch (provider.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
        case 1:
        case 2:
            PutId(file, "fmt ");
            body = FormatBody(provider);
            size = static_cast<uint32_t>(body.size());
            break;
        case 3:
        case 4:
        case 5: {
            PutId(file, "data");
            body = provider.ConsumeBytes<uint8_t>(
                provider.ConsumeIntegralInRange<size_t>(0, kMostChunkBytes));
            // Counted after the fact, because ConsumeBytes gives fewer bytes than asked for once
            // the fuzzer's input runs out.
            const uint32_t present = static_cast<uint32_t>(body.size());
            // Exact mostly; else longer than present (an unfinished recording), or a size
            // field that recorders leave at its largest.
            size = Pick<uint32_t>(provider, {present, present, present, present + 1, present + 1000,
                                             0xFFFFFFFF, 0xFFFFFFFE, 0});
            break;
        }
        default: {
            const char* const ids[] = {"LIST", "fact", "JUNK", "data", "fmt "};
            // The first chunk takes one of the three ids the reader has to skip. Later ones may
            // also be a data or fmt chunk of up to 64 arbitrary bytes, so a fmt body may be
            // nonsense or too short, and a second data chunk may follow the first.
            PutId(file, ids[provider.ConsumeIntegralInRange<int>(0, c == 0 ? 2 : 4)]);
            body = provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, 64));
            size = static_cast<uint32_t>(body.size());
            break;
        }
        }
        // The size counts the body alone, neither the 8 header bytes nor the pad byte written
        // below.
        Put32(file, size);
        file.insert(file.end(), body.begin(), body.end());
        // The pad byte of an odd chunk, which some writers leave out.
        if (body.size() % 2 != 0 && provider.ConsumeIntegralInRange<int>(0, 7) != 0) {
            file.push_back(0);
        }
    }
    // The file holds at least its 12-byte header here, so the subtraction cannot wrap. Half the
    // time the placeholder 0 stays in place.
    if (provider.ConsumeBool()) {
        const uint32_t riffSize = static_cast<uint32_t>(file.size() - 8);
        std::memcpy(file.data() + 4, &riffSize, 4);
    }
    // The cut comes after the sizes are written, so they may promise more than is left. It can
    // fall anywhere, even inside the RIFF header or at 0, which leaves an empty file.
    if (provider.ConsumeIntegralInRange<int>(0, 7) == 0) {
        file.resize(provider.ConsumeIntegralInRange<size_t>(0, file.size()));
    }
    return file;
}

// The first fmt and the first data chunk, found as the reader's rules say: chunk by chunk from
// the RIFF header to the end of the file, odd sizes padded.
struct Chunks {
    bool haveFormat = false;
    // Offsets from the start of the file to the chunk's body, past its 8-byte header. They mean
    // something only once the flag before them is set; until then they are 0.
    uint64_t formatBody = 0;
    bool haveData = false;
    uint64_t dataBody = 0;
};

// A second, separate search for the chunks, so that CheckInfo compares the reader with something
// other than itself. It does not look at the RIFF id or size.
Chunks FindChunks(const std::vector<uint8_t>& file)
{
    Chunks found;
    uint64_t position = 12;
    // Needs a whole chunk header before reading one, so files below 20 bytes find nothing. Each
    // turn moves on by at least 8 bytes, which ends the loop even when the sizes are 0.
    while (!(found.haveFormat && found.haveData) && position + 8 <= file.size()) {
        const uint8_t* const header = file.data() + position;
        const uint64_t size = Get32(header + 4);
        // Only the first chunk of each id counts; a repeated one is stepped over like any other.
        if (std::memcmp(header, "fmt ", 4) == 0 && !found.haveFormat) {
            found.haveFormat = true;
            found.formatBody = position + 8;
        } else if (std::memcmp(header, "data", 4) == 0 && !found.haveData) {
            found.haveData = true;
            found.dataBody = position + 8;
        }
        // A size of 5 moves on by 8 + 5 + 1 = 14. In 64 bits even 0xFFFFFFFF adds 4294967304
        // without wrapping and ends the search, so a fmt chunk behind such a data chunk is not
        // found. Where the pad byte was left out, the next header is read one byte late, and the
        // reader has to agree with that too.
        position += 8 + size + (size & 1);
    }
    return found;
}

// Must run before the memory file is shrunk, since it holds the reader's description against the
// complete bytes in file.
void CheckInfo(const WavInfo& info, const std::vector<uint8_t>& file)
{
    const WavFormat& format = info.format;
    FUZZ_CHECK(info.fileSize == file.size(), "file size %llu of %zu bytes",
               static_cast<unsigned long long>(info.fileSize), file.size());
    // Any of the encodings the reader takes, in frames of whole containers.
    const SampleEncoding& encoding = info.encoding;
    const unsigned container = encoding.containerBytes;
    FUZZ_CHECK((container >= 1 && container <= 4) || container == 8,
               "a container of %u bytes", container);
    FUZZ_CHECK(encoding.validBits >= 1 && encoding.validBits <= 8 * container,
               "%u valid bits in %u bytes", encoding.validBits, container);
    // The byte rate is compared in 64 bits, so a format whose true rate does not fit its 32-bit
    // field cannot pass: 0x7FFFFFFF Hz with blocks of 4 bytes would be 8589934588 bytes a second.
    // Likewise a block size wrapped at 16 bits differs from channels times container.
    FUZZ_CHECK(format.channels >= 1 && format.sampleRate >= 1 &&
                   format.blockAlign == format.channels * container &&
                   format.avgBytesPerSec == uint64_t{format.sampleRate} * format.blockAlign,
               "format: %u bits, %u channels, %u Hz, block %u, %u bytes/s", format.bitsPerSample,
               format.channels, format.sampleRate, format.blockAlign, format.avgBytesPerSec);

    const Chunks chunks = FindChunks(file);
    // Has to come before the offsets are used: for a chunk that was not found the offset is 0, and
    // the checks below would compare against the RIFF header.
    FUZZ_CHECK(chunks.haveFormat && chunks.haveData, "opened without fmt %d or data %d chunk",
               chunks.haveFormat, chunks.haveData);
    const uint8_t* const fmt = file.data() + chunks.formatBody;
    FUZZ_CHECK(Get16(fmt + 2) == format.channels && Get32(fmt + 4) == format.sampleRate,
               "the format is not the first fmt chunk's");
    FUZZ_CHECK(info.dataOffset == chunks.dataBody, "data at %llu, the first data chunk's at %llu",
               static_cast<unsigned long long>(info.dataOffset),
               static_cast<unsigned long long>(chunks.dataBody));
    // A chunk's size field is the four bytes right before its body.
    FUZZ_CHECK(info.declaredDataBytes == Get32(file.data() + info.dataOffset - 4),
               "declared data size differs from the chunk's");

    // Inside the file, in whole frames, all the whole frames present.
    const uint64_t present =
        std::min<uint64_t>(info.declaredDataBytes, file.size() - info.dataOffset);
    FUZZ_CHECK(info.dataOffset + info.dataBytes <= file.size(),
               "data [%llu, +%llu) passes the end of %zu bytes",
               static_cast<unsigned long long>(info.dataOffset),
               static_cast<unsigned long long>(info.dataBytes), file.size());
    FUZZ_CHECK(info.dataBytes % format.blockAlign == 0 &&
                   info.frameCount * format.blockAlign == info.dataBytes,
               "%llu data bytes, %llu frames of %u bytes",
               static_cast<unsigned long long>(info.dataBytes),
               static_cast<unsigned long long>(info.frameCount), format.blockAlign);
    // Together with the checks above this fixes the length exactly: no whole frame may be left out
    // either. With blocks of 4 bytes, a declared size of 0xFFFFFFFF and 1003 bytes up to the end
    // of the file, 1000 data bytes are expected.
    FUZZ_CHECK(info.dataBytes == present - present % format.blockAlign,
               "%llu data bytes of %llu present", static_cast<unsigned long long>(info.dataBytes),
               static_cast<unsigned long long>(present));
    // The two warnings are independent. In that example both are set; a chunk that is complete but
    // declares 1003 bytes sets only the one for the partial frame.
    FUZZ_CHECK(info.dataTruncated == (present < info.declaredDataBytes) &&
                   info.partialFrameIgnored == (present % format.blockAlign != 0),
               "warnings: truncated %d, partial frame %d", info.dataTruncated,
               info.partialFrameIgnored);

    const auto& wave = info.waveFormatEx;
    // The block is always plain PCM: tag 1 and no extra bytes, 18 bytes in all, even where the
    // file's own fmt chunk is extensible.
    FUZZ_CHECK(Get16(&wave[0]) == 1 && Get16(&wave[2]) == format.channels &&
                   Get32(&wave[4]) == format.sampleRate &&
                   Get32(&wave[8]) == format.avgBytesPerSec &&
                   Get16(&wave[12]) == format.blockAlign &&
                   Get16(&wave[14]) == format.bitsPerSample &&
                   Get16(&wave[16]) == 0,
               "the WAVEFORMATEX block differs from the format");
}

// Values read for frames [first, first + frames) against the file's bytes.
void CheckValues(const std::vector<int16_t>& values, const WavInfo& info,
                 const std::vector<uint8_t>& file, uint64_t first, uint64_t frames)
{
    // Holds for 16-bit files alone, where a value is two bytes: 10 stereo frames are 40 bytes and
    // 20 values. The callers are reached only after IsPcm16.
    const uint64_t bytes = frames * info.format.blockAlign;
    // Comes before the pointer is formed, so that the comparison stays within the data range,
    // which CheckInfo has already placed inside the file.
    FUZZ_CHECK(first + frames <= info.frameCount, "frames [%llu, +%llu) of %llu",
               static_cast<unsigned long long>(first), static_cast<unsigned long long>(frames),
               static_cast<unsigned long long>(info.frameCount));
    const uint8_t* const from = file.data() + info.dataOffset + first * info.format.blockAlign;
    for (uint64_t i = 0; i < bytes / 2; ++i) {
        // The cast brings the sign back: bytes 0x00 0x80 are 0x8000, the value -32768. The
        // comparison is with the bytes the file was built from, so it also holds after the memory
        // file has shrunk.
        const int16_t expected = static_cast<int16_t>(Get16(from + 2 * i));
        FUZZ_CHECK(values[i] == expected, "frame %llu value %llu is %d, the file has %d",
                   static_cast<unsigned long long>(first), static_cast<unsigned long long>(i),
                   values[i], expected);
    }
}

// One read of at most capacity frames at the reader's position, checked.
uint64_t ReadChecked(WavReader& reader, const std::vector<uint8_t>& file, uint64_t capacity,
                     bool readsCanFail)
{
    // Position and frames left are noted before the read, as the checks after it need both.
    // Returns the frames read, which is 0 after a failed read and also when there was nothing to
    // read.
    const WavInfo& info = reader.Info();
    const uint64_t at = reader.NextFrame();
    const uint64_t wanted = std::min(capacity, reader.FramesLeft());
    // Exactly room for what may be read, so a write past it is caught.
    std::vector<int16_t> values(static_cast<size_t>(wanted * info.format.channels));
    // Starts at 1, not 0, so that a call which fails or reads nothing without setting the count is
    // caught.
    size_t framesRead = 1;
    // Passes the whole capacity although the buffer is just long enough for the frames left: the
    // reader itself has to stop at the end of the data. The limit of SIZE_MAX matters where size_t
    // is narrower than 64 bits.
    const WavError error = reader.ReadFrames(
        values.data(), static_cast<size_t>(std::min<uint64_t>(capacity, SIZE_MAX)), framesRead);
    if (error != WavError::None) {
        FUZZ_CHECK(readsCanFail && error == WavError::CannotRead,
                   "a read of %llu frames at %llu failed: %d",
                   static_cast<unsigned long long>(wanted), static_cast<unsigned long long>(at),
                   static_cast<int>(error));
        // A failure must leave the position where it was, so that the next read starts at the same
        // frame and no audio is skipped unnoticed.
        FUZZ_CHECK(framesRead == 0 && reader.NextFrame() == at,
                   "a failed read gave %zu frames and moved to %llu", framesRead,
                   static_cast<unsigned long long>(reader.NextFrame()));
        return 0;
    }
    // A read that reports success must be complete; fewer frames than wanted without an error
    // would pass for the end of the data.
    FUZZ_CHECK(framesRead == wanted && reader.NextFrame() == at + wanted,
               "read %zu frames of %llu at %llu", framesRead,
               static_cast<unsigned long long>(wanted), static_cast<unsigned long long>(at));
    CheckValues(values, info, file, at, wanted);
    return wanted;
}

// Leaves the reader at an arbitrary frame, so whoever reads next has to seek first, as
// DeliverInput does.
void ExerciseReads(FuzzedDataProvider& provider, WavReader& reader,
                   const std::vector<uint8_t>& file, bool readsCanFail)
{
    const uint64_t frameCount = reader.Info().frameCount;
    const int reads = provider.ConsumeIntegralInRange<int>(0, kMostReads);
    for (int r = 0; r < reads; ++r) {
        if (provider.ConsumeIntegralInRange<int>(0, 3) == 0) {
            // The frame count itself is a valid target, the place after the last frame; one more
            // is the first that must be refused.
            const uint64_t target =
                Pick<uint64_t>(provider, {0, frameCount, frameCount + 1, frameCount / 2,
                                          std::numeric_limits<uint64_t>::max()});
            const uint64_t before = reader.NextFrame();
            const WavError error = reader.SeekFrame(target);
            // readsCanFail is not consulted here: a seek within the data must succeed even when
            // reads fail or the file has shrunk, so trouble shows up in the read that follows.
            if (target <= frameCount) {
                FUZZ_CHECK(error == WavError::None && reader.NextFrame() == target,
                           "a seek to frame %llu of %llu gave %d",
                           static_cast<unsigned long long>(target),
                           static_cast<unsigned long long>(frameCount), static_cast<int>(error));
            } else {
                FUZZ_CHECK(error == WavError::CannotRead && reader.NextFrame() == before,
                           "a seek past the end gave %d and moved", static_cast<int>(error));
            }
            continue;
        }
        // Covers the edges: no frames at all, exactly those left, and a count so large that
        // multiplying it by the frame size before limiting it would overflow.
        const uint64_t capacity =
            Pick<uint64_t>(provider, {0, 1, 2, 7, 1000, frameCount, reader.FramesLeft(),
                                      std::numeric_limits<uint64_t>::max()});
        ReadChecked(reader, file, capacity, readsCanFail);
    }
}

void CheckBufferShape(const BufferShape& shape, const WavFormat& format)
{
    const uint64_t rate = format.sampleRate;
    // CheckAnyShape can arrive here with a rate of 0, as Pick may give it any value. Returning now
    // also keeps the divisions by the rate below from dividing by zero.
    if (rate == 0) {
        FUZZ_CHECK(shape.frames == 0 && shape.values == 0 && shape.bytes == 0 &&
                       shape.duration == 0,
                   "a buffer for a rate of 0");
        return;
    }
    FUZZ_CHECK(shape.frames == kMaxBufferSeconds * rate &&
                   shape.values == uint64_t{shape.frames} * format.channels,
               "%llu frames, %llu values at %llu Hz, %u channels",
               static_cast<unsigned long long>(shape.frames),
               static_cast<unsigned long long>(shape.values),
               static_cast<unsigned long long>(rate), format.channels);
    // The buffer's bytes, which size the sources' allocator, in full: 64 bits hold them at any
    // rate a WAV file can have.
    FUZZ_CHECK(static_cast<uint64_t>(shape.bytes) == uint64_t{shape.values} * 2,
               "%llu bytes for %llu values", static_cast<unsigned long long>(shape.bytes),
               static_cast<unsigned long long>(shape.values));
    // A buffer has to last a whole number of units, or rounding would creep into the time stamps.
    // One second at 44100 Hz is 44100 * 10000000 / 44100 = 10000000 units with nothing left over.
    FUZZ_CHECK(uint64_t{shape.frames} * kUnitsPerSecond % rate == 0 &&
                   shape.duration ==
                       static_cast<int64_t>(uint64_t{shape.frames} * kUnitsPerSecond / rate),
               "duration %lld for %llu frames at %llu Hz", static_cast<long long>(shape.duration),
               static_cast<unsigned long long>(shape.frames), static_cast<unsigned long long>(rate));
}

// Gives a finite offset in seconds. The rate must not be 0, since one case divides by it;
// CheckInfo has made sure of that for an opened file.
double PickOffset(FuzzedDataProvider& provider, uint32_t rate)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        // Both zeros and the smallest values must come to no shift at all. The largest ones times
        // the rate overflow to infinity, which CheckPlanInputs catches with its limit before
        // converting to an integer.
        return provider.PickValueInArray<double>(
            {0.0, -0.0, 1e300, -1e300, std::numeric_limits<double>::max(),
             -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
             -std::numeric_limits<double>::denorm_min()});
    // Odd numbers fall on or next to half a frame, where rounding decides: 3 at 48000 Hz is 3 /
    // 96000 s, or 1.5 frames. The range reaches 10000 frames either way.
    case 1:
        // Whole frames and halves of them.
        return static_cast<double>(provider.ConsumeIntegralInRange<int64_t>(-20000, 20000)) /
               (2.0 * rate);
    case 2:
        return provider.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
    case 3: {
        const double any = provider.ConsumeFloatingPoint<double>();
        return std::isfinite(any) ? any : 0.0; // the command line takes finite offsets only
    }
    default:
        return provider.ConsumeFloatingPointInRange<double>(-2.0, 2.0);
    }
}

void CheckPlanInputs(const DeliveryPlan& plan, const uint64_t inputFrames[2],
                     const double offsets[2], DurationMode mode)
{
    const double rate = plan.format.sampleRate;
    for (int k = 0; k < 2; ++k) {
        const InputPlan& input = plan.inputs[k];
        // The sign is taken off first and std::round takes halves away from zero, so offsets of
        // +1.5 and -1.5 frames both shift by 2.
        const double frames = std::round(std::fabs(offsets[k]) * rate);
        // Rounded to whole frames; huge offsets saturate far beyond any file.
        const uint64_t shift =
            frames >= 4.0e18 ? uint64_t{4000000000000000000} : static_cast<uint64_t>(frames);
        const uint64_t delay = offsets[k] > 0.0 ? shift : 0;
        // Capped at the input's length so that the audio left cannot wrap below zero: -2 s at
        // 44100 Hz is a shift of 88200, but an input of 44100 frames skips 44100 and has no audio
        // left. An offset of 0 also lands here, with a skip of 0.
        const uint64_t skip = offsets[k] > 0.0 ? 0 : std::min(shift, inputFrames[k]);
        FUZZ_CHECK(input.delayFrames == delay && input.skipFrames == skip &&
                       input.audioFrames == inputFrames[k] - skip,
                   "input %d of %llu frames, offset %.17g s: delay %llu, skip %llu, audio %llu", k,
                   static_cast<unsigned long long>(inputFrames[k]), offsets[k],
                   static_cast<unsigned long long>(input.delayFrames),
                   static_cast<unsigned long long>(input.skipFrames),
                   static_cast<unsigned long long>(input.audioFrames));
    }
    // These lengths come from the plan's own method, so what is checked below is the choice among
    // them by mode; the delays, skips and audio lengths were checked in the loop.
    const uint64_t effective0 = plan.inputs[0].EffectiveFrames();
    const uint64_t effective1 = plan.inputs[1].EffectiveFrames();
    // As ffmpeg's amix: INPUT0's length with its offset, the longer, the shorter.
    const uint64_t expected = mode == DurationMode::First     ? effective0
                              : mode == DurationMode::Longest ? std::max(effective0, effective1)
                                                              : std::min(effective0, effective1);
    FUZZ_CHECK(plan.outputFrames == expected, "%llu output frames, expected %llu",
               static_cast<unsigned long long>(plan.outputFrames),
               static_cast<unsigned long long>(expected));
}

// Example: a delay of 100, 50 frames of audio and buffers of 40. The buffer at 80 must hold 20
// frames of silence and 20 of audio; the one at 120 must hold 30 of audio and 10 of silence.
void CheckFill(const BufferFill& fill, const InputPlan& input, uint64_t first, uint64_t frames)
{
    FUZZ_CHECK(fill.leadingSilence + fill.audio + fill.trailingSilence == frames,
               "a buffer of %llu frames filled with %llu + %llu + %llu",
               static_cast<unsigned long long>(frames),
               static_cast<unsigned long long>(fill.leadingSilence),
               static_cast<unsigned long long>(fill.audio),
               static_cast<unsigned long long>(fill.trailingSilence));
    const uint64_t audioFirst = first + fill.leadingSilence;
    const uint64_t audioEnd = input.delayFrames + input.audioFrames;
    // The audio lies where the plan puts it, and all of it that the buffer covers is there.
    const uint64_t expectedFirst = std::clamp(input.delayFrames, first, first + frames);
    // The lower bound is expectedFirst, which makes the range empty, not negative, when the audio
    // ended before this buffer. The empty range then sits at the buffer's start, so its silence
    // counts as trailing; in a buffer ahead of the audio it sits at the end and the silence counts
    // as leading.
    const uint64_t expectedEnd = std::clamp(audioEnd, expectedFirst, first + frames);
    FUZZ_CHECK(audioFirst == expectedFirst && audioFirst + fill.audio == expectedEnd,
               "buffer at %llu: audio [%llu, +%llu), the plan's [%llu, %llu)",
               static_cast<unsigned long long>(first), static_cast<unsigned long long>(audioFirst),
               static_cast<unsigned long long>(fill.audio),
               static_cast<unsigned long long>(expectedFirst),
               static_cast<unsigned long long>(expectedEnd));
}

// What input 0's source delivers, as it delivers it: a seek to its skip, then buffer after
// buffer, the audio read straight from the file. Only the buffers around the audio are walked.
void DeliverInput(const DeliveryPlan& plan, WavReader& reader, const std::vector<uint8_t>& file,
                  bool readsCanFail)
{
    // Only input 0 is backed by the opened file; input 1 is no more than a length chosen in
    // CheckPlan.
    const InputPlan& input = plan.inputs[0];
    const uint64_t bufferFrames = plan.buffer.frames;
    const uint64_t outputFrames = plan.outputFrames;
    // ExerciseReads left the reader anywhere, so the seek is needed before the first read. Without
    // audio it can be left out: either the file has no frames and the reader can only be at 0, or
    // the offset skips them all and, with no delay, the loop below is not entered.
    if (input.audioFrames > 0) {
        const WavError error = reader.SeekFrame(input.skipFrames);
        FUZZ_CHECK(error == WavError::None, "the seek to the skip (%llu) failed",
                   static_cast<unsigned long long>(input.skipFrames));
    }
    const uint64_t audioEnd = input.delayFrames + input.audioFrames;
    // The part of the audio that falls within the output: a delay of 100, 50 frames of audio and
    // an output of 120 leave 20. The condition keeps the subtraction from wrapping when the output
    // ends before the audio begins.
    const uint64_t expectedAudio =
        input.delayFrames < outputFrames ? std::min(audioEnd, outputFrames) - input.delayFrames : 0;
    uint64_t delivered = 0;
    // Rounds down to the buffer in which the audio starts: with buffers of 1000, a delay of 2500
    // starts at 2000. Walking there from 0 could take practically forever, as delays go up to 4e18
    // frames.
    uint64_t first = std::min(input.delayFrames, outputFrames) / bufferFrames * bufferFrames;
    if (first > 0) {
        // The buffer before the audio: silence only.
        const uint64_t before = first - bufferFrames;
        CheckFill(FillOf(input, before, bufferFrames), input, before, bufferFrames);
    }
    for (; first < outputFrames && first < audioEnd; first += bufferFrames) {
        const uint64_t frames = std::min(bufferFrames, outputFrames - first);
        const BufferFill fill = FillOf(input, first, frames);
        CheckFill(fill, input, first, frames);
        uint64_t filled = 0;
        while (filled < fill.audio) {
            const uint64_t got = ReadChecked(reader, file, fill.audio - filled, readsCanFail);
            // At least one frame was still wanted, so 0 means a failed read or an early end, and
            // only the first is allowed. The delivery stops there, as a source would, and the
            // total below is not checked.
            if (got == 0) {
                FUZZ_CHECK(readsCanFail, "the file ended early");
                return;
            }
            filled += got;
        }
        // Buffers have to continue where the one before stopped, without a gap, a repeat or
        // another seek.
        FUZZ_CHECK(reader.NextFrame() == input.skipFrames + delivered + fill.audio,
                   "the reader is at frame %llu after %llu frames from %llu",
                   static_cast<unsigned long long>(reader.NextFrame()),
                   static_cast<unsigned long long>(delivered + fill.audio),
                   static_cast<unsigned long long>(input.skipFrames));
        delivered += fill.audio;
    }
    FUZZ_CHECK(delivered == expectedAudio, "%llu frames of audio delivered, %llu planned",
               static_cast<unsigned long long>(delivered),
               static_cast<unsigned long long>(expectedAudio));
    if (first < outputFrames) {
        // After the audio: silence only.
        const uint64_t frames = std::min(bufferFrames, outputFrames - first);
        CheckFill(FillOf(input, first, frames), input, first, frames);
    }
}

// The time stamps of the buffers of an output that tarnexmix would write.
void CheckTimes(const DeliveryPlan& plan)
{
    const uint32_t rate = plan.format.sampleRate;
    const uint64_t bufferFrames = plan.buffer.frames;
    // Larger outputs are never mixed, so their times do not matter. The limit also keeps the
    // products below within 64 bits: at two or more bytes a frame, frames times units stay under
    // about 2.2e16.
    if (plan.outputFrames > kMostOutputBytes / plan.format.blockAlign) {
        return;
    }
    int64_t previousEnd = 0;
    // Stops after 64 buffers so that a long output at a low rate does not slow the run; the end of
    // the output is checked separately below.
    int buffers = 0;
    for (uint64_t first = 0; first < plan.outputFrames && buffers < 64;
         first += bufferFrames, ++buffers) {
        const uint64_t frames = std::min(bufferFrames, plan.outputFrames - first);
        const BufferTimes times = TimesOf(rate, first, frames);
        // Dividing first loses nothing, because buffers before the last are whole seconds long and
        // first is a multiple of the rate. Each start must equal the end before it, so the stamps
        // have neither gaps nor overlaps.
        FUZZ_CHECK(times.start == static_cast<int64_t>(first / rate * kUnitsPerSecond) &&
                       times.start == previousEnd && times.end >= times.start,
                   "buffer at frame %llu stamped [%lld, %lld), the one before ended at %lld",
                   static_cast<unsigned long long>(first), static_cast<long long>(times.start),
                   static_cast<long long>(times.end), static_cast<long long>(previousEnd));
        previousEnd = times.end;
    }
    // The output's end, rounded to the nearest unit.
    const BufferTimes whole = TimesOf(rate, 0, plan.outputFrames);
    // Adding half the rate turns the truncating division into rounding: 2 frames at 48000 Hz last
    // 416.67 units, and (20000000 + 24000) / 48000 gives 417.
    const uint64_t nearest = (plan.outputFrames * kUnitsPerSecond + rate / 2) / rate;
    FUZZ_CHECK(whole.start == 0 && whole.end == static_cast<int64_t>(nearest),
               "the output of %llu frames at %u Hz ends at %lld, not %llu",
               static_cast<unsigned long long>(plan.outputFrames), rate,
               static_cast<long long>(whole.end), static_cast<unsigned long long>(nearest));
}

void CheckPlan(FuzzedDataProvider& provider, WavReader& reader, const std::vector<uint8_t>& file,
               bool readsCanFail)
{
    const WavInfo& info = reader.Info();
    const uint64_t inputFrames[2] = {info.frameCount,
                                     Pick<uint64_t>(provider, {info.frameCount, 0, 1, 44100})};
    const double offsets[2] = {PickOffset(provider, info.format.sampleRate),
                               PickOffset(provider, info.format.sampleRate)};
    const DurationMode mode = provider.PickValueInArray(
        {DurationMode::First, DurationMode::Longest, DurationMode::Shortest});
    // The checks that follow build on each other: the shape and the inputs must be right before
    // DeliverInput divides by the buffer's frames and seeks to the skip.
    const DeliveryPlan plan = MakeDeliveryPlan(info.format, inputFrames, offsets, mode);
    FUZZ_CHECK(plan.format == info.format, "the plan's format differs");
    CheckBufferShape(plan.buffer, info.format);
    CheckPlanInputs(plan, inputFrames, offsets, mode);
    DeliverInput(plan, reader, file, readsCanFail);
    CheckTimes(plan);
}

// Formats the reader yields, large rates included, beyond the files built here.
void CheckAnyShape(FuzzedDataProvider& provider)
{
    // Pick may give 0 channels, which would divide by zero on the next line.
    const uint16_t channels = std::max<uint16_t>(Pick<uint16_t>(provider, {1, 2, 8, 0xFFFF}), 1);
    // The highest rate whose bytes per second still fit in 32 bits: 1073741823 Hz for stereo and
    // 32768 Hz for 0xFFFF channels. For stereo the listed 0x40000000 is one above that and is
    // brought down to it.
    const uint64_t largestRate = std::numeric_limits<uint32_t>::max() / (2u * channels);
    const uint32_t rate = static_cast<uint32_t>(
        provider.ConsumeBool()
            ? provider.ConsumeIntegralInRange<uint64_t>(1, largestRate)
            : std::min<uint64_t>(largestRate,
                                 Pick<uint32_t>(provider, {44100, 0x40000000, 0x20000000})));
    CheckBufferShape(ChooseBufferShape(MakePcm16Format(channels, rate)),
                     MakePcm16Format(channels, rate));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    CheckAnyShape(provider);
    // Mostly a file of chunks; else raw bytes after a RIFF header.
    std::vector<uint8_t> file;
    if (provider.ConsumeIntegralInRange<int>(0, 7) != 0) {
        file = BuildFile(provider);
    } else {
        // The valid header gets arbitrary bytes past the reader's first test and into its search
        // for chunks.
        file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        const std::vector<uint8_t> rest = provider.ConsumeBytes<uint8_t>(kMostChunkBytes);
        file.insert(file.end(), rest.begin(), rest.end());
    }
    const bool missing = provider.ConsumeIntegralInRange<int>(0, 31) == 0;
    // 0 makes reads fail from some place on, already while opening; 1 shrinks the file after
    // opening; the other six leave it alone.
    const int trouble = provider.ConsumeIntegralInRange<int>(0, 7);
    SetMemoryFile(file);
    if (trouble == 0) {
        FailMemoryFileReadsFrom(provider.ConsumeIntegralInRange<uint64_t>(0, file.size() + 1));
    }

    {
        // Lives in a block of its own so that its destructor has run before the open files are
        // counted at the end.
        WavReader reader;
        const WavError error = reader.Open(missing ? "missing.wav" : kMemoryFileName);
        if (error != WavError::None) {
            // After a failed open the reader must look as if it had never been opened, apart from
            // its message, even if some chunks were already parsed.
            FUZZ_CHECK(!reader.IsOpen() && !reader.ErrorMessage().empty() &&
                           reader.Info().frameCount == 0 && reader.Info().dataBytes == 0,
                       "a failed open (%d) left the reader open or described",
                       static_cast<int>(error));
            FUZZ_CHECK(!missing || error == WavError::CannotOpen, "a missing file gave %d",
                       static_cast<int>(error));
            // Shrinking happens only after a successful open, so failing reads are the one trouble
            // that can explain this error here.
            FUZZ_CHECK(trouble == 0 || error != WavError::CannotRead,
                       "a file that reads well could not be read");
        } else {
            FUZZ_CHECK(!missing && reader.IsOpen() && reader.NextFrame() == 0, "opened wrongly");
            CheckInfo(reader.Info(), file);
            if (trouble == 1) {
                // The file shrinks while open; what was read from it stays the file's.
                ShrinkMemoryFile(provider.ConsumeIntegralInRange<size_t>(0, file.size()));
            }
            // Covers both failing reads and a shrunk file. With any other trouble value, a single
            // failed read counts as an error.
            const bool readsCanFail = trouble <= 1;
            // 16-bit values are read, and planned as the output, from a file of that encoding;
            // any other goes through the conversion first.
            if (reader.Info().encoding.IsPcm16()) {
                ExerciseReads(provider, reader, file, readsCanFail);
                CheckPlan(provider, reader, file, readsCanFail);
            }
        }
    }
    // Holds on each path, including a failed open and a delivery that stopped at a failed read.
    FUZZ_CHECK(OpenMemoryFiles() == 0, "the reader left the file open");
    return 0;
}
