// The file the WAV fuzz target's reader opens: bytes held in memory behind tarnexmix's file
// operations (FileAccess.h), so the reader runs unchanged. The file can shrink while it is open
// and reads can fail from a given offset on, as on a disk.
#ifndef TARNEX_FUZZ_MEMORYFILE_H
#define TARNEX_FUZZ_MEMORYFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The name OpenFile opens the memory file under; any other name is missing.
extern const std::string kMemoryFileName;

// The file's contents from now on, reads working.
void SetMemoryFile(std::vector<std::uint8_t> contents);
// Cuts the file to size bytes (a file that shrank while open).
void ShrinkMemoryFile(std::size_t size);
// Reads that reach offset fail (an input/output error), from the next one on.
void FailMemoryFileReadsFrom(std::uint64_t offset);
// Streams open on the file.
int OpenMemoryFiles();

#endif
