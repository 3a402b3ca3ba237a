/*
 * Gathers small appended pieces in a fixed buffer and hands them to the operating system's own
 * write calls. Append, WriteAt and Close reach the file through Flush and WriteAll, and WriteAll
 * loops until the system has taken the whole count or reports an error. The open handle and the
 * count of buffered bytes are the shared state: Flush empties the buffer before the file position
 * moves, so that bytes land in the order they were given. Closing goes through Release, which does
 * not write the buffer, so a caller that wants its last bytes kept has to call Flush or Close
 * first.
 */
#include "OutputFile.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The C runtime's number for a system error, as its own calls would set it.
int ErrorNumberOf(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        // Codes without a case above still give a nonzero errno, so a failure does not look like
        // success to a caller that prints errno.
        return EIO;
    }
}

// Must run directly after the failed call, before another system call can replace the value
// GetLastError returns. The constant false lets callers pass the result straight on as their own.
bool SystemFailure()
{
    errno = ErrorNumberOf(GetLastError());
    return false;
}
#endif

} // namespace

OutputFile::~OutputFile()
{
    // Release does not flush: bytes still buffered at this point are dropped, so Close has to come
    // first when they matter.
    Release();
}

bool OutputFile::IsOpen() const
{
#ifdef _WIN32
    return handle != nullptr;
#else
    return descriptor >= 0;
#endif
}

bool OutputFile::CreateNew(const std::string& path)
{
    // A file still open from an earlier call is closed here and its buffered bytes are discarded,
    // so that they cannot end up in the new file.
    Release();
    buffered = 0;
#ifdef _WIN32
    std::u16string utf16;
    if (!Utf8ToUtf16(path, utf16)) {
        // The conversion is not a system call and leaves no system error behind, so the number is
        // chosen here.
        errno = EILSEQ;
        return false;
    }
    const std::wstring widePath(utf16.begin(), utf16.end());
    // Shared for reading and writing, as the C runtime opens files.
    const HANDLE created =
        CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. Testing it before the
    // assignment keeps the member null, which is what IsOpen takes for closed.
    if (created == INVALID_HANDLE_VALUE) {
        return SystemFailure();
    }
    handle = created;
#else
    // O_EXCL together with O_CREAT makes the existence check and the creation one step, so no
    // other process can slip a file in between. The umask still narrows the 0666 permissions.
    descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
#endif
    return true;
}

bool OutputFile::WriteAll(const std::uint8_t* bytes, std::size_t count)
{
    // A short write is no failure yet: the next one says why the file takes no more.
    while (count > 0) {
#ifdef _WIN32
        // WriteFile takes a 32-bit count, so one call is given at most 1 GiB; 3 GiB take at least
        // three rounds of the loop.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes, piece, &written, nullptr)) {
            return SystemFailure();
        }
#else
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
#endif
        if (written == 0) {
            // Neither progress nor an error: report what a full disk would be.
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::Append(const void* bytes, std::size_t count)
{
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    const auto* const data = static_cast<const std::uint8_t*>(bytes);
    // The subtraction cannot wrap, because buffered stays within kBufferBytes. With 8000 bytes
    // buffered, 192 more fit exactly, while 193 lead to a flush.
    if (count <= kBufferBytes - buffered) {
        std::memcpy(buffer + buffered, data, count);
        buffered += count;
        return true;
    }
    // The older bytes must reach the file before the new ones, whether the new ones are buffered
    // or written directly.
    if (!Flush()) {
        return false;
    }
    if (count < kBufferBytes) {
        std::memcpy(buffer, data, count);
        buffered = count;
        return true;
    }
    // A piece that would fill the whole buffer or more gains nothing from being copied, so it goes
    // out directly, and the buffer stays empty.
    return WriteAll(data, count);
}

bool OutputFile::Flush()
{
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    const std::size_t count = buffered;
    // What failed is dropped: it is never tried again as if it were still due.
    buffered = 0;
    return WriteAll(buffer, count);
}

bool OutputFile::SeekTo(std::uint64_t offset)
{
#ifdef _WIN32
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) ? true : SystemFailure();
#else
    return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
#endif
}

bool OutputFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t count)
{
    // The buffered bytes belong at the old position, so they go out before the seek. The first
    // step that fails ends the chain, which keeps bytes from being written at a wrong offset.
    return Flush() && SeekTo(offset) && WriteAll(static_cast<const std::uint8_t*>(bytes), count);
}

bool OutputFile::Release()
{
    if (!IsOpen()) {
        return true;
    }
#ifdef _WIN32
    const bool closed = CloseHandle(handle) != FALSE;
    const int errorNumber = closed ? 0 : ErrorNumberOf(GetLastError());
    // The handle is forgotten even when closing failed, so a later Release or the destructor does
    // not close it a second time.
    handle = nullptr;
#else
    const bool closed = close(descriptor) == 0;
    const int errorNumber = errno;
    descriptor = -1;
#endif
    if (!closed) {
        errno = errorNumber;
    }
    return closed;
}

void OutputFile::Abandon()
{
    buffered = 0;
    Release();
}

bool OutputFile::Close()
{
    if (!IsOpen()) {
        errno = EBADF;
        return false;
    }
    const bool flushed = Flush();
    // Release may change errno, so the flush error is kept aside. If the flush fails with ENOSPC
    // and closing then fails with EIO, the caller sees ENOSPC, the first cause.
    const int flushError = errno;
    const bool closed = Release();
    if (!flushed) {
        errno = flushError;
    }
    return flushed && closed;
}
