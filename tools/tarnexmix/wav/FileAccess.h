// File operations on UTF-8 file names. On Windows the names are converted to UTF-16 and the
// C runtime's wide functions are used, so names outside the ANSI code page work; elsewhere the
// bytes are passed on as they are.
#ifndef TARNEXMIX_FILEACCESS_H
#define TARNEXMIX_FILEACCESS_H

#include <cstdint>
#include <cstdio>
#include <string>

// Opens `path` with a std::fopen mode ("rb", "wb", "r+b"). Returns nullptr with errno set on
// failure; a name that is not valid UTF-8 fails with EILSEQ on Windows.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Removes a file; false with errno set on failure.
bool RemoveFile(const std::string& path);

// Renames a file. Where the platform refuses to rename over an existing file (Windows), this
// fails too: see WavWriter for the replacing step.
bool RenameFile(const std::string& from, const std::string& to);

// True when something (file, folder, ...) exists under `path`.
bool PathExists(const std::string& path);

// True when `path` names an existing folder.
bool IsFolder(const std::string& path);

// True when `path` names an existing file that is marked read-only (on Windows its read-only
// attribute, elsewhere no write permission for anyone): such a file is not replaced.
bool IsReadOnlyFile(const std::string& path);

// True when both paths name one existing file, through hard and symbolic links and other
// spellings of the path too; false when either names nothing that can be opened.
bool SameFile(const std::string& first, const std::string& second);

// Positions `file` at an absolute byte offset, beyond 2 GiB too.
bool SeekFile(std::FILE* file, std::uint64_t offset);

// Size of an open file in bytes; leaves the position at the end.
bool MeasureFile(std::FILE* file, std::uint64_t& size);

// Text of a C runtime error number, for messages.
std::string ErrorText(int errorNumber);

#endif
