// Building WAV files byte by byte, and a private temporary folder per test.
#ifndef TARNEXMIX_TESTS_TESTFILES_H
#define TARNEXMIX_TESTS_TESTFILES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string id;
    Bytes body;
    bool declareOwnSize = true; // false: write declaredSize instead of the body's size
    std::uint32_t declaredSize = 0;
};

void Append16(Bytes& bytes, std::uint32_t value);
void Append32(Bytes& bytes, std::uint32_t value);
void Put32At(Bytes& bytes, std::size_t offset, std::uint32_t value);

// "RIFF" size "WAVE" and the chunks, each padded to even length.
Bytes RiffFile(const std::vector<Chunk>& chunks);

// A 16-byte fmt body.
Bytes PcmFormatBody(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits = 16,
                    std::uint16_t tag = 1);
// A 40-byte WAVE_FORMAT_EXTENSIBLE fmt body whose subformat carries `subformatTag`.
Bytes ExtensibleFormatBody(std::uint16_t channels, std::uint32_t sampleRate,
                           std::uint16_t bits = 16, std::uint16_t subformatTag = 1,
                           std::uint16_t validBits = 16);
Bytes SampleBytes(const std::vector<std::int16_t>& values);

// A stereo 44100 Hz file with the given values and LIST chunks around its chunks.
Bytes TypicalWav(const std::vector<std::int16_t>& values);

// Values 0, 1, -2, 3, ... scaled so that they cover the full range.
std::vector<std::int16_t> TestValues(std::size_t count);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // A UTF-8 path of a file in the folder.
    std::string PathOf(const std::string& utf8Name) const;
    std::string WriteFile(const std::string& utf8Name, const Bytes& bytes) const;
    const std::filesystem::path& Folder() const { return folder; }

private:
    std::filesystem::path folder;
};

bool FileExists(const std::string& utf8Path);
Bytes ReadWholeFile(const std::string& utf8Path);
void WriteWholeFile(const std::string& utf8Path, const Bytes& bytes);
// The names of the files in a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

#endif
