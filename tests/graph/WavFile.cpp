/*
 * Builds a whole PCM WAV image in memory, writes it to a new temporary file and deletes that file
 * in the destructor. The helpers append each field byte by byte, so the layout depends on no
 * struct's padding. The path is set only after a complete write, so an empty one means there is no
 * file to use or delete.
 */
#include "WavFile.h"

#include <cstring>

namespace {

void Append(std::vector<BYTE>& bytes, const void* data, size_t size)
{
    const auto* first = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), first, first + size);
}

void AppendTag(std::vector<BYTE>& bytes, const char* tag)
{
    Append(bytes, tag, 4);
}

// Lowest byte first, as RIFF needs: 0x00012345 goes in as 45 23 01 00.
void AppendU32(std::vector<BYTE>& bytes, uint32_t value)
{
    const BYTE little[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                            static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    Append(bytes, little, 4);
}

void AppendU16(std::vector<BYTE>& bytes, uint16_t value)
{
    const BYTE little[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    Append(bytes, little, 2);
}

} // namespace

WavFile::WavFile(const WAVEFORMATEX& format, const std::vector<int16_t>& values)
{
    const uint32_t dataBytes = static_cast<uint32_t>(values.size() * sizeof(int16_t));
    std::vector<BYTE> bytes;
    AppendTag(bytes, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 4 values (8
    // data bytes) give 44 here, in a file of 52.
    AppendU32(bytes, 36 + dataBytes);
    AppendTag(bytes, "WAVE");
    AppendTag(bytes, "fmt ");
    AppendU32(bytes, 16);
    AppendU16(bytes, format.wFormatTag);
    AppendU16(bytes, format.nChannels);
    AppendU32(bytes, format.nSamplesPerSec);
    AppendU32(bytes, format.nAvgBytesPerSec);
    AppendU16(bytes, format.nBlockAlign);
    AppendU16(bytes, format.wBitsPerSample);
    AppendTag(bytes, "data");
    AppendU32(bytes, dataBytes);
    for (const int16_t value : values) {
        AppendU16(bytes, static_cast<uint16_t>(value));
    }

    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    // Given 0, GetTempFileNameW also creates the file, so the failures after this delete it.
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"tmx", 0, name) == 0) {
        return;
    }
    const HANDLE file =
        CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return;
    }
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before any delete, as the handle shares nothing.
    CloseHandle(file);
    if (!wrote || written != bytes.size()) {
        DeleteFileW(name);
        return;
    }
    path = name;
}

WavFile::~WavFile()
{
    if (!path.empty()) {
        DeleteFileW(path.c_str());
    }
}
