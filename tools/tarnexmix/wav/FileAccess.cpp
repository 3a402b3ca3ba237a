/*
 * Turns UTF-8 path strings into calls on the C runtime, the file system library and, on Windows,
 * the Win32 API. Functions that take a path first pass it through WidePath on Windows, directly or
 * by way of FileSystemPath or IdentityOf, and give their failure result if it cannot be converted.
 * SeekFile and MeasureFile work on a stream that is already open. No state is kept between calls
 * except the runtime's errno, which ErrorText can put into words.
 */
#include "FileAccess.h"

#include "Utf8Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifdef _WIN32
#include <windows.h>
#include <wchar.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32
// Sets errno itself because the conversion is no runtime call: callers that report errno then find
// EILSEQ instead of a stale value.
bool WidePath(const std::string& path, std::wstring& wide)
{
    std::u16string utf16;
    if (!Utf8ToUtf16(path, utf16)) {
        errno = EILSEQ;
        return false;
    }
    // Copies unit by unit, which is enough because wchar_t is 16 bits wide on Windows; surrogate
    // pairs stay as they are.
    wide.assign(utf16.begin(), utf16.end());
    return true;
}
#endif

// A std::filesystem::path built from a narrow string on Windows would be read in the ANSI code
// page, hence the detour through UTF-16.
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

#ifdef _WIN32
// What tells one file from another: its volume and index, and (since Wine gives every tmpfs
// the volume serial 0, where indexes repeat) its size and times, which two files that merely
// share an index differ in.
struct FileIdentity {
    BY_HANDLE_FILE_INFORMATION information = {};

    bool operator==(const FileIdentity& other) const
    {
        const BY_HANDLE_FILE_INFORMATION& a = information;
        const BY_HANDLE_FILE_INFORMATION& b = other.information;
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
               a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
               CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0 &&
               CompareFileTime(&a.ftCreationTime, &b.ftCreationTime) == 0;
    }
};

// Opens only what already exists, and FILE_FLAG_BACKUP_SEMANTICS lets that be a folder too. The
// handle is closed on both outcomes of the query, so `identity` is a snapshot.
bool IdentityOf(const std::string& path, FileIdentity& identity)
{
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return false;
    }
    // No access asked for, and every kind of sharing: the file's owner is never disturbed.
    const HANDLE file =
        CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(file, &identity.information) != FALSE;
    CloseHandle(file);
    return known;
}
#endif

} // namespace

std::FILE* OpenFile(const std::string& path, const char* mode)
{
#ifdef _WIN32
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return nullptr;
    }
    // Widening char by char is enough for a mode, which is plain ASCII.
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(widePath.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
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
    return WidePath(from, wideFrom) && WidePath(to, wideTo) &&
           _wrename(wideFrom.c_str(), wideTo.c_str()) == 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The error_code overload gives false where the other would throw, so false also covers a path
// whose state could not be read.
bool PathExists(const std::string& path)
{
    std::filesystem::path fsPath;
    std::error_code error;
    return FileSystemPath(path, fsPath) && std::filesystem::exists(fsPath, error);
}

bool IsFolder(const std::string& path)
{
    std::filesystem::path fsPath;
    std::error_code error;
    return FileSystemPath(path, fsPath) && std::filesystem::is_directory(fsPath, error);
}

// A folder gives false whatever its attributes or permissions. Elsewhere than on Windows one write
// bit is enough for false: mode 0444 gives true, 0644 false.
bool IsReadOnlyFile(const std::string& path)
{
#ifdef _WIN32
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
#endif
}

bool SameFile(const std::string& first, const std::string& second)
{
#ifdef _WIN32
    FileIdentity identities[2];
    return IdentityOf(first, identities[0]) && IdentityOf(second, identities[1]) &&
           identities[0] == identities[1];
#else
    // An inode number is unique only within its device, so both must match.
    struct stat statuses[2];
    return stat(first.c_str(), &statuses[0]) == 0 && stat(second.c_str(), &statuses[1]) == 0 &&
           statuses[0].st_dev == statuses[1].st_dev && statuses[0].st_ino == statuses[1].st_ino;
#endif
}

bool SeekFile(std::FILE* file, std::uint64_t offset)
{
#ifdef _WIN32
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    // Where long has 32 bits, 2147483647 is the last offset accepted; a larger one is refused
    // before the cast could change its value.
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
    // Tested before the cast, which would turn -1 into 18446744073709551615. On failure `size`
    // keeps its old value.
    if (end < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(end);
    return true;
}

std::string ErrorText(int errorNumber)
{
    // The text belongs to the runtime and a later call may overwrite it, so it is returned as a
    // copy.
    const char* text = std::strerror(errorNumber);
    return text != nullptr ? std::string(text) : "error " + std::to_string(errorNumber);
}
