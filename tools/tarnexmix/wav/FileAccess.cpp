/*
 * Opens, creates, removes, renames and tests files by UTF-8 name, through the C runtime and
 * std::filesystem. On Windows a name first goes through WidePath, and one that cannot be converted
 * ends the call before the file system is touched. SeekFile and MeasureFile work on a stream that
 * is already open and deal in unsigned 64-bit offsets.
 */
#include "FileAccess.h"

#include "Utf8Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <wchar.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Sets errno itself, since no runtime call has failed here: callers that report errno then have a
// reason for a bad name too.
bool WidePath(const std::string& path, std::wstring& wide)
{
    std::u16string utf16;
    if (!Utf8ToUtf16(path, utf16)) {
        errno = EILSEQ;
        return false;
    }
    // wchar_t has 16 bits on Windows, so the units carry over one to one, surrogate pairs
    // included.
    wide.assign(utf16.begin(), utf16.end());
    return true;
}
#endif

bool FileSystemPath(const std::string& path, std::filesystem::path& fsPath)
{
#ifdef _WIN32
    std::wstring wide;
    if (!WidePath(path, wide)) {
        return false;
    }
    fsPath = std::filesystem::path(wide);
#else
    fsPath = std::filesystem::path(path);
#endif
    return true;
}

} // namespace

std::FILE* OpenFile(const std::string& path, const char* mode)
{
#ifdef _WIN32
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return nullptr;
    }
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(widePath.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// The exclusive flag makes the existence check and the creation one step; PathExists followed by
// OpenFile would leave a gap in which another program's file could appear and be truncated.
std::FILE* CreateNewFile(const std::string& path)
{
#ifdef _WIN32
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return nullptr;
    }
    const int descriptor =
        _wopen(widePath.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
    if (descriptor < 0) {
        return nullptr;
    }
    std::FILE* const file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        // close may change errno, so the reason fdopen failed is kept across it.
        const int errorNumber = errno;
        close(descriptor);
        errno = errorNumber;
    }
    return file;
}

bool RemoveFile(const std::string& path)
{
#ifdef _WIN32
    std::wstring widePath;
    return WidePath(path, widePath) && _wremove(widePath.c_str()) == 0;
#else
    return std::remove(path.c_str()) == 0;
#endif
}

bool RenameFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    std::wstring wideFrom;
    std::wstring wideTo;
    // Both names are converted before anything is renamed, so a bad target name leaves the source
    // as it was.
    return WidePath(from, wideFrom) && WidePath(to, wideTo) &&
           _wrename(wideFrom.c_str(), wideTo.c_str()) == 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool PathExists(const std::string& path)
{
    std::filesystem::path fsPath;
    // With an error_code the query answers false on trouble instead of throwing.
    std::error_code error;
    return FileSystemPath(path, fsPath) && std::filesystem::exists(fsPath, error);
}

bool IsFolder(const std::string& path)
{
    std::filesystem::path fsPath;
    std::error_code error;
    return FileSystemPath(path, fsPath) && std::filesystem::is_directory(fsPath, error);
}

bool SeekFile(std::FILE* file, std::uint64_t offset)
{
#ifdef _WIN32
    // A larger offset would turn negative in the signed cast below.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    if (offset > static_cast<std::uint64_t>(LONG_MAX)) {
        return false;
    }
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
#endif
}

bool MeasureFile(std::FILE* file, std::uint64_t& size)
{
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long long end = _ftelli64(file);
#else
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long end = std::ftell(file);
#endif
    // A failed tell gives -1, which must not reach the unsigned cast; `size` is then left
    // untouched.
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
