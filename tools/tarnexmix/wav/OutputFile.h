// A file of one's own, created new and written through the platform's own calls. Under Wine the
// C runtime's writes report a full disk as EINVAL ("Invalid argument") and lose the count of
// what a short write took; here a short write is followed by another, whose error is the real
// one. Failures set errno; on Windows the system's error is mapped to the C runtime's numbers.
#ifndef TARNEXMIX_OUTPUTFILE_H
#define TARNEXMIX_OUTPUTFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    // Closes the file if it is still open; a failure then goes unreported.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path` (UTF-8) and opens it for writing, only if nothing exists there yet (EEXIST
    // otherwise): a file of one's own, never someone else's overwritten. Being new, it is also
    // never truncated, which would make some file systems write it out when it is closed.
    bool CreateNew(const std::string& path);
    bool IsOpen() const;

    // Appends the bytes. Small pieces gather in a buffer, so that their failure may show only
    // in a later call; larger ones go to the file at once.
    bool Append(const void* bytes, std::size_t count);
    // Writes what is buffered, then the bytes at an absolute offset; the next Append goes on
    // from where these end.
    bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t count);
    // Writes what is buffered.
    bool Flush();
    // Flushes and closes; closed afterwards in any case, false when either step failed.
    bool Close();
    // Closes without writing what is buffered: the file is to be removed.
    void Abandon();

private:
    static constexpr std::size_t kBufferBytes = 8192;

    bool WriteAll(const std::uint8_t* bytes, std::size_t count);
    bool SeekTo(std::uint64_t offset);
    // Closes without flushing; false with errno when the system reports a failure.
    bool Release();

#ifdef _WIN32
    void* handle = nullptr; // a HANDLE; null when closed
#else
    int descriptor = -1;
#endif
    std::uint8_t buffer[kBufferBytes];
    std::size_t buffered = 0;
};

#endif
