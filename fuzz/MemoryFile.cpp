// FileAccess.h over one file in memory, through a stdio stream of its own (fopencookie), so
// that fread, ferror and fclose work on it as on a file: reads past the end are short, seeks
// past it are allowed.
#include "MemoryFile.h"

#include "FileAccess.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

// One shared record holds the bytes, the failure threshold and the count of open streams, while a
// stream owns just its offset, passed to the callbacks as the cookie. OpenFile ties the two
// together, and stdio then drives reading, seeking and closing. Changes to the record reach open
// streams at their next callback, though stdio may first serve bytes it has already buffered.
const std::string kMemoryFileName = "memory.wav";

namespace {

struct MemoryFile {
    std::vector<std::uint8_t> contents;
    // The maximum turns failing off, since no sum can exceed it.
    std::uint64_t failingFrom = std::numeric_limits<std::uint64_t>::max();
    int openStreams = 0;
};
MemoryFile memoryFile;

struct Position {
    std::uint64_t offset = 0;
};

ssize_t ReadMemory(void* cookie, char* to, size_t size)
{
    Position& position = *static_cast<Position*>(cookie);
    const std::uint64_t length = memoryFile.contents.size();
    // size is what stdio asks for, often a whole buffer: with failingFrom 100, 4096 bytes from
    // offset 0 fail, while 40 from offset 60 pass.
    if (size > 0 && position.offset + size > memoryFile.failingFrom) {
        errno = EIO;
        return -1;
    }
    // A seek or a shrink can leave the offset past the end, where the unsigned subtraction below
    // would wrap.
    if (position.offset >= length) {
        return 0;
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, length - position.offset));
    std::memcpy(to, memoryFile.contents.data() + position.offset, count);
    position.offset += count;
    return static_cast<ssize_t>(count);
}

int SeekMemory(void* cookie, off64_t* offset, int whence)
{
    Position& position = *static_cast<Position*>(cookie);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(position.offset);
    } else if (whence == SEEK_END) {
        base = static_cast<std::int64_t>(memoryFile.contents.size());
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    // Testing by sign keeps the sum from overflowing; a refused seek leaves the position as it
    // was.
    if ((*offset < 0 && base + *offset < 0) ||
        (*offset > 0 && base > std::numeric_limits<std::int64_t>::max() - *offset)) {
        errno = EINVAL;
        return -1;
    }
    position.offset = static_cast<std::uint64_t>(base + *offset);
    *offset = static_cast<off64_t>(position.offset);
    return 0;
}

int CloseMemory(void* cookie)
{
    delete static_cast<Position*>(cookie);
    --memoryFile.openStreams;
    return 0;
}

} // namespace

void SetMemoryFile(std::vector<std::uint8_t> contents)
{
    memoryFile.contents = std::move(contents);
    // Clears an earlier threshold, so FailMemoryFileReadsFrom has to follow this call.
    memoryFile.failingFrom = std::numeric_limits<std::uint64_t>::max();
}

void ShrinkMemoryFile(std::size_t size)
{
    // The minimum keeps resize from growing the file with zeros.
    memoryFile.contents.resize(std::min(size, memoryFile.contents.size()));
}

void FailMemoryFileReadsFrom(std::uint64_t offset)
{
    memoryFile.failingFrom = offset;
}

int OpenMemoryFiles()
{
    return memoryFile.openStreams;
}

std::FILE* OpenFile(const std::string& path, const char* mode)
{
    if (path != kMemoryFileName || std::strcmp(mode, "rb") != 0) {
        errno = ENOENT;
        return nullptr;
    }
    cookie_io_functions_t functions{};
    functions.read = ReadMemory;
    functions.seek = SeekMemory;
    functions.close = CloseMemory;
    auto* const position = new Position;
    std::FILE* const file = fopencookie(position, "rb", functions);
    if (file == nullptr) {
        // Without a stream CloseMemory never runs, so the position is freed here and the count
        // stays unchanged.
        delete position;
        return nullptr;
    }
    ++memoryFile.openStreams;
    return file;
}

// As FileAccess.cpp does off Windows.
bool SeekFile(std::FILE* file, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(LONG_MAX)) {
        return false;
    }
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

// Leaves the stream at its end, so callers must seek before reading; size is written only on
// success.
bool MeasureFile(std::FILE* file, std::uint64_t& size)
{
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long end = std::ftell(file);
    if (end < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(end);
    return true;
}

std::string ErrorText(int errorNumber)
{
    const char* text = std::strerror(errorNumber);
    return text != nullptr ? std::string(text) : "error " + std::to_string(errorNumber);
}
