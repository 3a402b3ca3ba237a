/*
 * Builds WAV files in memory from little-endian fields and chunks, and gives each test a folder of
 * its own to put them in. The format and sample helpers produce chunk bodies, which RiffFile wraps
 * with identifiers, sizes and padding. Paths cross the interface as UTF-8 strings and are
 * converted to filesystem paths at each use.
 */
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

// Low byte first, as RIFF requires: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
void Append16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32(Bytes& bytes, std::uint32_t value)
{
    Append16(bytes, value & 0xFFFF);
    Append16(bytes, value >> 16);
}

// Overwrites four existing bytes and does not grow the vector; an offset too near the end throws
// std::out_of_range from at().
void Put32At(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

Bytes RiffFile(const std::vector<Chunk>& chunks)
{
    Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Chunk& chunk : chunks) {
        bytes.insert(bytes.end(), chunk.id.begin(), chunk.id.end());
        // A false declareOwnSize lets a test write a size that disagrees with the body, while the
        // body itself is still written in full.
        Append32(bytes, chunk.declareOwnSize ? static_cast<std::uint32_t>(chunk.body.size())
                                             : chunk.declaredSize);
        bytes.insert(bytes.end(), chunk.body.begin(), chunk.body.end());
        // The padding byte is not part of the chunk's declared size, but it does count in the RIFF
        // size.
        if (chunk.body.size() % 2 != 0) {
            bytes.push_back(0);
        }
    }
    // The RIFF size leaves out the identifier and the size field itself: with no chunks the file
    // has 12 bytes and the field holds 4.
    Put32At(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
    return bytes;
}

Bytes PcmFormatBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                    std::uint16_t tag)
{
    // Bits are rounded up to whole bytes per value: two channels of 20 bits give 2 x 3 = 6 bytes
    // per frame.
    const std::uint32_t blockAlign = channels * ((bits + 7u) / 8u);
    Bytes body;
    Append16(body, tag);
    Append16(body, channels);
    Append32(body, sampleRate);
    Append32(body, sampleRate * blockAlign);
    Append16(body, blockAlign);
    Append16(body, bits);
    return body;
}

Bytes ExtensibleFormatBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                           std::uint16_t subformatTag, std::uint16_t validBits)
{
    Bytes body = PcmFormatBody(channels, sampleRate, bits, 0xFFFE);
    // The number of bytes that follow this field: 2 valid bits, 4 mask and 16 subformat. With the
    // 16-byte base and the field itself that makes 40.
    Append16(body, 22);
    Append16(body, validBits);
    Append32(body, channels == 2 ? 3 : 0); // channel mask
    Append16(body, subformatTag);
    // Completes the 16-byte subformat identifier, whose first two bytes are the tag just written.
    const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), rest, rest + sizeof rest);
    return body;
}

Bytes SampleBytes(const std::vector<std::int16_t>& values)
{
    Bytes bytes;
    for (const std::int16_t value : values) {
        Append16(bytes, static_cast<std::uint16_t>(value));
    }
    return bytes;
}

Bytes TypicalWav(const std::vector<std::int16_t>& values)
{
    // The first LIST body has 15 bytes, so a reader must skip a padding byte to find the fmt
    // chunk.
    return RiffFile({{"LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 0}},
                     {"fmt ", PcmFormatBody(2, 44100)},
                     {"data", SampleBytes(values)},
                     {"LIST", {'I', 'N', 'F', 'O'}}});
}

std::vector<std::int16_t> TestValues(std::size_t count)
{
    std::vector<std::int16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        // 7919 is odd, so the product modulo 65536 does not repeat within 65536 steps. Odd
        // positions are mirrored with -value - 1, which stays in range even for -32768. The first
        // two values are -32768 and 24848.
        const long value = static_cast<long>((i * 7919) % 65536) - 32768;
        values[i] = static_cast<std::int16_t>(i % 2 == 0 ? value : -value - 1);
    }
    return values;
}

TempFolder::TempFolder()
{
    // Null when no test is running, in which case the name has no test part.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "tarnexmix_core";
    if (test != nullptr) {
        name += std::string("_") + test->test_suite_name() + "_" + test->name();
    }
    // Parameterised test names contain slashes, which would otherwise create nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    std::random_device random;
    name += "_" + std::to_string(random());
    folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

TempFolder::~TempFolder()
{
    // The overload taking an error code reports failure instead of throwing, which matters in a
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

std::string TempFolder::PathOf(const std::string& utf8Name) const
{
    return (folder / std::filesystem::u8path(utf8Name)).u8string();
}

std::string TempFolder::WriteFile(const std::string& utf8Name, const Bytes& bytes) const
{
    const std::string path = PathOf(utf8Name);
    WriteWholeFile(path, bytes);
    return path;
}

bool FileExists(const std::string& utf8Path)
{
    return std::filesystem::exists(std::filesystem::u8path(utf8Path));
}

Bytes ReadWholeFile(const std::string& utf8Path)
{
    std::ifstream stream(std::filesystem::u8path(utf8Path), std::ios::binary);
    // A file that cannot be opened gives an empty result, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& utf8Path, const Bytes& bytes)
{
    std::ofstream stream(std::filesystem::u8path(utf8Path), std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    // A fatal gtest assertion needs a void function. It ends only this one, so WriteFile still
    // returns its path after a failure.
    ASSERT_TRUE(stream.good()) << utf8Path;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().u8string());
    }
    // Directory iteration has no defined order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}
