// Damaged and hostile headers: each gives its error kind, and none reads out of bounds (the
// native build runs these under AddressSanitizer).
#include "WavReader.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A minimal stereo file: RIFF 0..11, "fmt " 12..19, its body 20..35, "data" 36..43, samples 44...
Bytes MinimalWav()
{
    // `TestValues(16)` makes eight stereo frames, so the data body is 32 bytes and the file 76.
    // The tests below damage it by fixed offset, so adding a chunk or growing the fmt body here
    // would move their targets.
    return RiffFile({{"fmt ", PcmFormatBody(2, 44100)}, {"data", SampleBytes(TestValues(16))}});
}

// Opens the bytes and, when they are accepted, reads every frame; checks what must hold either
// way. Returns the error of Open.
WavError OpenAndReadAll(const TempFolder& folder, const Bytes& bytes)
{
    const std::string path = folder.WriteFile("damaged.wav", bytes);
    WavReader reader;
    const WavError error = reader.Open(path);
    // A refused file must leave the reader closed and with a message, whatever the damage was.
    if (error != WavError::None) {
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(reader.ErrorMessage().empty());
        return error;
    }
    const WavInfo& info = reader.Info();
    EXPECT_GE(info.format.channels, 1);
    // Two bytes per channel: damage that is still accepted must come out as 16-bit samples,
    // because the loop below reads through the 16-bit `ReadFrames`.
    EXPECT_EQ(info.format.blockAlign, info.format.channels * 2);
    EXPECT_EQ(info.dataBytes, info.frameCount * info.format.blockAlign);
    // `dataBytes` has to count what is present, not what the header declares. With a declared size
    // of 0xFFFFFFFF in the 76-byte file, data starts at 44 and at most 32 bytes may be reported.
    EXPECT_LE(info.dataOffset + info.dataBytes, bytes.size());
    // Five frames do not divide the usual eight, so an undamaged length is read as 5, 3 and then 0
    // frames, which covers a partly filled last block.
    std::vector<std::int16_t> block(info.format.channels * 5u);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t framesRead = 0;
        EXPECT_EQ(reader.ReadFrames(block.data(), 5, framesRead), WavError::None);
        // Only a count of zero ends the loop; a short block is followed by another read. The end
        // of the data is not an error, hence None is expected on that last call too.
        if (framesRead == 0) {
            break;
        }
        total += framesRead;
    }
    EXPECT_EQ(total, info.frameCount);
    return error;
}

// One way to damage a fresh minimal file: `apply` edits the bytes in place and may resize them,
// and `error` is what Open must then return. None marks damage that the reader tolerates.
struct Corruption {
    const char* name;
    std::function<void(Bytes&)> apply;
    WavError error;
};

TEST(WavReaderCorruption, EachDamageGivesItsErrorKind)
{
    // Stores a 16-bit field low byte first, as WAV has it. `at` throws on an offset outside the
    // file, so a wrong offset fails the test instead of writing past the vector.
    const auto put16 = [](Bytes& bytes, std::size_t offset, std::uint16_t value) {
        bytes.at(offset) = static_cast<std::uint8_t>(value);
        bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
    };
    // Offsets used by the table: 4 is the RIFF size, 16 the fmt size, 20 the format tag, 22 the
    // channels, 24 the sample rate, 32 the block size, 34 the bits per sample and 40 the data
    // size. A wrong RIFF size or an oversized data chunk is accepted, while an fmt chunk that runs
    // past the end is not.
    const Corruption cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }, WavError::NotRiffWave},
        {"11 bytes", [](Bytes& b) { b.resize(11); }, WavError::NotRiffWave},
        {"RIFX", [](Bytes& b) { b[3] = 'X'; }, WavError::NotRiffWave},
        {"RF64",
         [](Bytes& b) {
             b[1] = 'F';
             b[2] = '6';
             b[3] = '4';
         },
         WavError::NotRiffWave},
        {"AVI instead of WAVE",
         [](Bytes& b) {
             b[8] = 'A';
             b[9] = 'V';
             b[10] = 'I';
             b[11] = ' ';
         },
         WavError::NotRiffWave},
        {"header only", [](Bytes& b) { b.resize(12); }, WavError::NoFormatChunk},
        {"cut inside a chunk header", [](Bytes& b) { b.resize(17); }, WavError::NoFormatChunk},
        {"fmt cut off", [](Bytes& b) { b.resize(30); }, WavError::Malformed},
        {"fmt renamed", [](Bytes& b) { b[12] = 'F'; }, WavError::NoFormatChunk},
        {"data renamed", [](Bytes& b) { b[36] = 'D'; }, WavError::NoDataChunk},
        {"no data after fmt", [](Bytes& b) { b.resize(36); }, WavError::NoDataChunk},
        {"fmt of 14 bytes", [](Bytes& b) { Put32At(b, 16, 14); }, WavError::Malformed},
        {"fmt of 0 bytes", [](Bytes& b) { Put32At(b, 16, 0); }, WavError::Malformed},
        {"fmt size past the end", [](Bytes& b) { Put32At(b, 16, 0xFFFFFFF0u); },
         WavError::Malformed},
        {"zero channels",
         [&](Bytes& b) {
             // Both fields go to zero so that the block size still equals channels x 2, and the
             // channel count itself has to be refused.
             put16(b, 22, 0);
             put16(b, 32, 0);
         },
         WavError::Malformed},
        {"zero sample rate", [](Bytes& b) { Put32At(b, 24, 0); }, WavError::Malformed},
        {"block size 3 for stereo", [&](Bytes& b) { put16(b, 32, 3); }, WavError::Malformed},
        {"block size 0", [&](Bytes& b) { put16(b, 32, 0); }, WavError::Malformed},
        {"65535 channels", [&](Bytes& b) { put16(b, 22, 0xFFFF); }, WavError::Malformed},
        {"rate overflowing 32 bits", [](Bytes& b) { Put32At(b, 24, 0xFFFFFFFFu); },
         WavError::Malformed},
        {"format tag 0", [&](Bytes& b) { put16(b, 20, 0); }, WavError::UnsupportedEncoding},
        {"extensible tag in a 16-byte fmt", [&](Bytes& b) { put16(b, 20, 0xFFFE); },
         WavError::Malformed},
        {"0 bits", [&](Bytes& b) { put16(b, 34, 0); }, WavError::UnsupportedSampleSize},
        {"riff size 0", [](Bytes& b) { Put32At(b, 4, 0); }, WavError::None},
        {"riff size huge", [](Bytes& b) { Put32At(b, 4, 0xFFFFFFFFu); }, WavError::None},
        {"data size huge", [](Bytes& b) { Put32At(b, 40, 0xFFFFFFFFu); }, WavError::None},
        {"data size 0xFFFFFFFE", [](Bytes& b) { Put32At(b, 40, 0xFFFFFFFEu); }, WavError::None},
        {"chunk before fmt claims 4 GiB",
         [](Bytes& b) {
             // The size bytes read 0xFFFFFFF0 in little-endian order. Inserted at 12, the chunk
             // claims everything behind it, so the intact "fmt " that follows must not be found.
             const Bytes junk = {'J', 'U', 'N', 'K', 0xF0, 0xFF, 0xFF, 0xFF};
             b.insert(b.begin() + 12, junk.begin(), junk.end());
         },
         WavError::NoFormatChunk},
    };
    TempFolder folder;
    for (const Corruption& corruption : cases) {
        SCOPED_TRACE(corruption.name);
        // Each case starts from a new undamaged file, so one damage never adds to another.
        Bytes bytes = MinimalWav();
        corruption.apply(bytes);
        EXPECT_EQ(OpenAndReadAll(folder, bytes), corruption.error);
    }
}

TEST(WavReaderCorruption, ExtensibleDescriptionTooShortIsMalformed)
{
    TempFolder folder;
    Bytes shortExtensible = ExtensibleFormatBody(2, 44100);
    // A full body has 40 bytes; 24 end it just before the subformat.
    shortExtensible.resize(24);
    Bytes smallCbSize = ExtensibleFormatBody(2, 44100);
    // Byte 16 is the low byte of cbSize, which would have to be 22 for the extension to fit. The
    // body itself keeps all its 40 bytes.
    smallCbSize[16] = 10;
    // Claims 20 valid bits in a 16-bit container.
    Bytes tooManyValidBits = ExtensibleFormatBody(2, 44100, 16, 1, 20);
    for (const Bytes& body : {shortExtensible, smallCbSize, tooManyValidBits}) {
        // `RiffFile` writes each body's own size, so even the 24-byte fmt lies wholly inside the
        // file. The refusal must come from the contents, not from a cut-off chunk.
        EXPECT_EQ(OpenAndReadAll(folder, RiffFile({{"fmt ", body}, {"data", {0, 0, 0, 0}}})),
                  WavError::Malformed);
    }
}

TEST(WavReaderCorruption, EveryCutOfTheFirst64BytesIsSafe)
{
    TempFolder folder;
    const Bytes layouts[] = {MinimalWav(), TypicalWav(TestValues(16)),
                             RiffFile({{"fmt ", ExtensibleFormatBody(2, 44100)},
                                       {"data", SampleBytes(TestValues(16))}})};
    for (const Bytes& whole : layouts) {
        // In the minimal file the cuts reach 20 bytes into the samples; in the extensible one,
        // whose data starts at 68, they end inside the data chunk's header.
        for (std::size_t size = 0; size <= 64 && size <= whole.size(); ++size) {
            SCOPED_TRACE(size);
            const WavError error =
                OpenAndReadAll(folder, Bytes(whole.begin(), whole.begin() + size));
            // Below 12 bytes the RIFF header is incomplete and the error is certain. Longer cuts
            // may give different results, so only the checks in `OpenAndReadAll` apply to them.
            if (size < 12) {
                EXPECT_EQ(error, WavError::NotRiffWave);
            }
        }
    }
}

TEST(WavReaderCorruption, EveryByteOfTheFirst64OverwrittenIsSafe)
{
    TempFolder folder;
    const std::uint8_t replacements[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    const Bytes layouts[] = {MinimalWav(), TypicalWav(TestValues(16))};
    for (const Bytes& whole : layouts) {
        // Both layouts are longer than 64 bytes, which the unchecked `bytes[offset]` needs.
        for (std::size_t offset = 0; offset < 64; ++offset) {
            for (const std::uint8_t replacement : replacements) {
                SCOPED_TRACE(testing::Message()
                             << "offset " << offset << " := " << int(replacement));
                Bytes bytes = whole;
                bytes[offset] = replacement;
                // The returned error is ignored because it depends on the byte hit; what matters
                // is that refusal and acceptance both meet the checks inside.
                OpenAndReadAll(folder, bytes);
            }
        }
    }
}

TEST(WavReaderCorruption, FourByteFieldsSetToExtremesAreSafe)
{
    TempFolder folder;
    // In 32-bit arithmetic an 8-byte chunk header plus 0xFFFFFFF7 gives 0xFFFFFFFF, while plus
    // 0xFFFFFFFF it wraps to 7.
    const std::uint32_t extremes[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF7u, 0xFFFFFFFFu};
    const Bytes whole = TypicalWav(TestValues(16));
    // Steps of two hit every aligned size field and also straddle neighbouring fields. The last
    // offset is 68, the first sample bytes of this layout.
    for (std::size_t offset = 0; offset + 4 <= 72; offset += 2) {
        for (const std::uint32_t value : extremes) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " := " << value);
            Bytes bytes = whole;
            Put32At(bytes, offset, value);
            OpenAndReadAll(folder, bytes);
        }
    }
}

} // namespace
