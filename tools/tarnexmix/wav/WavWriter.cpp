/*
 * Builds a 16-bit PCM WAV file under a temporary name and gives it the target's name only once it
 * is complete. Open creates the temporary file with a header whose sizes are zero, WriteFrames
 * appends samples and counts their bytes, and Finish fills in the sizes, closes the file and swaps
 * it in. The first failure sticks until the next Open: later writes are refused, and Finish then
 * only cleans up. The temporaryExists flag records whether there is a file to delete, so cleanup
 * can run from any state, including the destructor.
 */
#include "WavWriter.h"

#include "FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Offsets of the two size fields in the header.
constexpr std::uint64_t kRiffSizeOffset = 4;
constexpr std::uint64_t kDataSizeOffset = 40;
// The RIFF size counts everything after its own field: "WAVE", the fmt chunk, the data header.
constexpr std::uint32_t kRiffOverhead = WavWriter::kHeaderSize - 8;

// Stores the low 16 bits, low byte first, and drops the rest. Put32 relies on that: 0x12345678
// becomes 78 56 34 12.
void Put16(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* bytes, std::uint32_t value)
{
    Put16(bytes, value);
    Put16(bytes + 2, value >> 16);
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// The first of base, base2, base3, ... (up to 1000) under which nothing exists.
bool UnusedName(const std::string& base, std::string& name)
{
    for (int number = 1; number <= 1000; ++number) {
        name = number == 1 ? base : base + std::to_string(number);
        if (!PathExists(name)) {
            return true;
        }
    }
    return false;
}

// Creates the first free name of base, base2, base3, ... (up to 1000) as a new file.
bool CreateUnusedFile(const std::string& base, OutputFile& file, std::string& name)
{
    // Creating the file is itself the test for a free name, so no other program can take the name
    // between a check and the creation. Only EEXIST moves on to the next number; another error
    // would most likely recur under any name. On failure `name` holds the last name tried, which
    // Open puts in its message.
    for (int number = 1; number <= 1000; ++number) {
        name = number == 1 ? base : base + std::to_string(number);
        if (file.CreateNew(name)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

} // namespace

std::uint64_t WavWriter::MaxDataBytes(std::uint16_t blockAlign)
{
    // The limit is 4294967295 - 36 = 4294967259. With 4-byte frames the remainder 3 is cut off,
    // giving 4294967256. A zero blockAlign gives 0 instead of a division by zero.
    const std::uint64_t limit = UINT32_MAX - kRiffOverhead;
    return blockAlign == 0 ? 0 : limit - limit % blockAlign;
}

WavWriter::~WavWriter()
{
    Discard();
}

std::uint64_t WavWriter::FramesWritten() const
{
    return format.blockAlign == 0 ? 0 : dataBytes / format.blockAlign;
}

bool WavWriter::Fail(const std::string& message)
{
    // Keeps the first message, since later failures are usually its consequences. The result is
    // false in every case, so callers can return it directly.
    if (!failed) {
        errorMessage = message;
        failed = true;
    }
    return false;
}

void WavWriter::RemoveTemporary()
{
    // The file is let go before it is deleted, because Windows normally refuses to delete an open
    // file. A failed deletion is added in brackets behind an earlier error, so callers report
    // their own error first. The flag is cleared even then, so the deletion is not tried again.
    file.Abandon();
    if (temporaryExists) {
        if (!RemoveFile(temporaryPath)) {
            const int errorNumber = errno;
            const std::string note = "the temporary file " + Quoted(temporaryPath) +
                                     " could not be removed: " + ErrorText(errorNumber);
            errorMessage = errorMessage.empty() ? note : errorMessage + " (" + note + ")";
        }
        temporaryExists = false;
    }
}

void WavWriter::Discard()
{
    RemoveTemporary();
}

bool WavWriter::Open(const std::string& target, const WavFormat& wanted)
{
    Discard();
    targetPath = target;
    temporaryPath.clear();
    failed = false;
    dataBytes = 0;
    errorMessage.clear();
    warningMessage.clear();
    format = WavFormat();

    const std::string name = Quoted(target);
    // Multiplied in 64 bits so that a rate too large for the header's 32-bit field is detected
    // rather than wrapped.
    const std::uint64_t byteRate =
        static_cast<std::uint64_t>(wanted.sampleRate) * wanted.blockAlign;
    if (wanted.bitsPerSample != 16 || wanted.channels == 0 || wanted.sampleRate == 0 ||
        wanted.blockAlign != wanted.channels * 2u || byteRate > UINT32_MAX) {
        return Fail("cannot write " + name + ": only 16-bit PCM with at least one channel can " +
                    "be written");
    }
    if (target.empty()) {
        return Fail("cannot write a WAV file without a name");
    }
    if (IsFolder(target)) {
        return Fail("cannot write " + name + ": it is a folder");
    }
    // Its owner marked it so that it is kept: it is neither replaced nor moved aside.
    if (IsReadOnlyFile(target)) {
        return Fail("cannot write " + name + ": it is read-only");
    }
    if (!CreateUnusedFile(target + ".partial", file, temporaryPath)) {
        const int errorNumber = errno;
        // All the names tried belong to other files, so none is kept as the temporary path.
        // temporaryExists is still false here, so cleanup cannot delete one of them.
        if (errorNumber == EEXIST) {
            temporaryPath.clear();
            return Fail("cannot write " + name + ": no free name for its temporary file");
        }
        return Fail("cannot create " + Quoted(temporaryPath) + " for " + name + ": " +
                    ErrorText(errorNumber));
    }
    // Set before the header is written, so that a failed write below also removes the new file.
    temporaryExists = true;
    format = MakePcm16Format(wanted.channels, wanted.sampleRate);

    // The sizes stay 0 until Finish: an interrupted file reads as empty, not as garbage.
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    Put32(header + 16, 16);
    Put16(header + 20, kWaveFormatPcm);
    Put16(header + 22, format.channels);
    Put32(header + 24, format.sampleRate);
    Put32(header + 28, format.avgBytesPerSec);
    Put16(header + 32, format.blockAlign);
    Put16(header + 34, format.bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    if (!file.Append(header, sizeof header)) {
        // errno is saved at once, because building the message strings may change it.
        const int errorNumber = errno;
        Fail("cannot write " + Quoted(temporaryPath) + ": " + ErrorText(errorNumber));
        RemoveTemporary();
        return false;
    }
    return true;
}

bool WavWriter::WriteFrames(const std::int16_t* values, std::size_t frameCount)
{
    if (failed) {
        return false;
    }
    if (!file.IsOpen()) {
        return Fail("no WAV output is open");
    }
    // Compared in frames, since frameCount times the block size could overflow. An empty stereo
    // file has room for 4294967256 / 4 = 1073741814 frames. A call that does not fit writes
    // nothing, and the check also keeps the byte counts below within 32 bits.
    const std::uint64_t room = (MaxDataBytes(format.blockAlign) - dataBytes) / format.blockAlign;
    if (frameCount > room) {
        return Fail("cannot write " + Quoted(targetPath) +
                    ": the output would exceed the 4 GiB limit of a WAV file");
    }
    const std::size_t valueCount = frameCount * format.channels;
    // On a little-endian host the samples already lie in memory as the file needs them. Otherwise
    // they are converted in pieces of 4096 values: 10000 values go out as 4096, 4096 and 1808.
    if (kHostIsLittleEndian) {
        if (!file.Append(values, 2 * valueCount)) {
            const int errorNumber = errno;
            return Fail("cannot write " + Quoted(temporaryPath) + ": " + ErrorText(errorNumber));
        }
        dataBytes += static_cast<std::uint64_t>(frameCount) * format.blockAlign;
        return true;
    }
    std::uint8_t bytes[8192];
    constexpr std::size_t kValuesPerPiece = sizeof bytes / 2;
    for (std::size_t done = 0; done < valueCount;) {
        const std::size_t piece = std::min(kValuesPerPiece, valueCount - done);
        for (std::size_t i = 0; i < piece; ++i) {
            Put16(bytes + 2 * i, static_cast<std::uint16_t>(values[done + i]));
        }
        if (!file.Append(bytes, 2 * piece)) {
            const int errorNumber = errno;
            return Fail("cannot write " + Quoted(temporaryPath) + ": " + ErrorText(errorNumber));
        }
        done += piece;
    }
    // Counted only after every piece was written, so a call that fails part way adds nothing to
    // FramesWritten.
    dataBytes += static_cast<std::uint64_t>(frameCount) * format.blockAlign;
    return true;
}

bool WavWriter::WriteSizes()
{
    std::uint8_t size[4];
    // For 1000 stereo frames the data size is 4000 and the RIFF size 4036. Neither cast loses
    // bits, because WriteFrames keeps dataBytes within MaxDataBytes.
    Put32(size, static_cast<std::uint32_t>(kRiffOverhead + dataBytes));
    if (!file.WriteAt(kRiffSizeOffset, size, 4)) {
        return false;
    }
    Put32(size, static_cast<std::uint32_t>(dataBytes));
    return file.WriteAt(kDataSizeOffset, size, 4);
}

bool WavWriter::Finish()
{
    // A second Finish after a successful one ends here with an error; the finished target is not
    // touched.
    if (!file.IsOpen() && !failed) {
        return Fail("no WAV output is open");
    }
    if (failed) {
        RemoveTemporary();
        return false;
    }
    // Buffered data reaches the disk in the flush; it and the close can fail (disk full).
    if (!file.Flush() || !WriteSizes()) {
        const int errorNumber = errno;
        Fail("cannot write " + Quoted(temporaryPath) + ": " + ErrorText(errorNumber));
        RemoveTemporary();
        return false;
    }
    // Closed before the renames, since Windows normally does not rename an open file.
    if (!file.Close()) {
        const int errorNumber = errno;
        Fail("cannot write " + Quoted(temporaryPath) + ": " + ErrorText(errorNumber));
        RemoveTemporary();
        return false;
    }
    if (!ReplaceTarget()) {
        RemoveTemporary();
        return false;
    }
    // The temporary name is no longer ours after the rename; with the flag still set, the
    // destructor would try to delete whatever has that name.
    temporaryExists = false;
    return true;
}

bool WavWriter::ReplaceTarget()
{
    const std::string name = Quoted(targetPath);
    // Checked again because the target may have changed since Open. The read-only check matters on
    // POSIX systems, where a rename can replace a read-only file.
    if (IsFolder(targetPath)) {
        return Fail("cannot write " + name + ": it is a folder");
    }
    if (IsReadOnlyFile(targetPath)) {
        return Fail("cannot write " + name + ": it is read-only");
    }
    if (RenameFile(temporaryPath, targetPath)) {
        return true;
    }
    const int renameError = errno;
    // With nothing at the target, an existing file was not the obstacle, so moving one aside would
    // not help. The rename's own error is reported, saved before this call could change errno.
    if (!PathExists(targetPath)) {
        return Fail("cannot create " + name + ": " + ErrorText(renameError));
    }
    // Windows does not rename over an existing file. The old file is moved aside rather than
    // removed, so that it can be put back when the new one cannot take its place.
    std::string oldCopy;
    if (!UnusedName(targetPath + ".old", oldCopy)) {
        return Fail("cannot replace " + name + ": no free name to move it aside");
    }
    if (!RenameFile(targetPath, oldCopy)) {
        const int errorNumber = errno;
        return Fail("cannot replace " + name + ": " + ErrorText(errorNumber));
    }
    // From the move above until this rename succeeds, no file has the target's name. If it fails,
    // the old file is moved back; if that fails too, the message says where the old content is.
    // Finish then removes the temporary file.
    if (!RenameFile(temporaryPath, targetPath)) {
        const int errorNumber = errno;
        if (RenameFile(oldCopy, targetPath)) {
            return Fail("cannot replace " + name + ": " + ErrorText(errorNumber));
        }
        return Fail("cannot replace " + name + ": " + ErrorText(errorNumber) +
                    "; its old content is now in " + Quoted(oldCopy));
    }
    // The new file is already in place, so a leftover old copy is only a warning and Finish still
    // succeeds.
    if (!RemoveFile(oldCopy)) {
        const int errorNumber = errno;
        warningMessage = "the previous " + name + " was kept as " + Quoted(oldCopy) +
                         " (it could not be removed: " + ErrorText(errorNumber) + ")";
    }
    return true;
}
