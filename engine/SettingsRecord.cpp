/*
 * Converts MixerSettings to and from a fixed byte layout, assembling each field byte by byte so
 * that neither the host's byte order nor struct padding reaches the record. EncodeSettings writes
 * the latest version only. DecodeSettings has CheckSettingsHeader settle the version and size,
 * then reads the fields into a local copy and checks them as it goes. The first fault found is the
 * one returned, and the caller's settings change only after the last check.
 */
#include "SettingsRecord.h"

#include <cmath>
#include <cstring>

#include "LiveTiming.h"
#include "ResampleMethod.h"

namespace {

// Byte positions from the record's start, after the 8-byte header. The gains and the offsets are
// two 8-byte doubles each, so 12 + 16 = 28 and 28 + 16 = 44.
constexpr size_t kMethodAt = 8;
constexpr size_t kGainsAt = 12;
constexpr size_t kOffsetsAt = 28;
constexpr size_t kLiveModeAt = 44;
constexpr size_t kPassAt = 48;

static_assert(kSettingsVersion1Bytes == kLiveModeAt && kSettingsRecordBytes == kPassAt + 4,
              "version 2 is version 1 with the live mode and the pass duration after it");

// The size of each version's record; 0 for a version this build does not know.
uint32_t RecordBytesOf(uint32_t version)
{
    switch (version) {
    case kSettingsVersion1:
        return kSettingsVersion1Bytes;
    case kSettingsVersion:
        return kSettingsRecordBytes;
    default:
        return 0;
    }
}

void PutUint32(uint8_t* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 52 becomes the bytes 34 00 00 00 in hex.
        to[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t GetUint32(const uint8_t* from)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Widened before the shift: a uint8_t would promote to int, and a byte of 0x80 or more
        // shifted by 24 would run into the sign bit.
        value |= static_cast<uint32_t>(from[i]) << (8 * i);
    }
    return value;
}

void PutDouble(uint8_t* to, double value)
{
    uint64_t bits = 0;
    // Copies the bit pattern without the aliasing violation a pointer cast would bring.
    std::memcpy(&bits, &value, sizeof bits);
    PutUint32(to, static_cast<uint32_t>(bits));
    PutUint32(to + 4, static_cast<uint32_t>(bits >> 32));
}

double GetDouble(const uint8_t* from)
{
    const uint64_t bits =
        static_cast<uint64_t>(GetUint32(from)) | static_cast<uint64_t>(GetUint32(from + 4)) << 32;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

bool IsKnownResampleMethod(int32_t method)
{
    return method == static_cast<int32_t>(ResampleMethod::Frames) ||
           method == static_cast<int32_t>(ResampleMethod::BandLimited);
}

void EncodeSettings(const MixerSettings& settings, uint8_t (&record)[kSettingsRecordBytes])
{
    PutUint32(record, kSettingsRecordBytes);
    PutUint32(record + 4, kSettingsVersion);
    // The cast keeps a negative value's two's-complement bits, which DecodeSettings casts back.
    PutUint32(record + kMethodAt, static_cast<uint32_t>(settings.method));
    for (int k = 0; k < 2; ++k) {
        PutDouble(record + kGainsAt + 8 * k, settings.gains[k]);
        PutDouble(record + kOffsetsAt + 8 * k, settings.offsetSeconds[k]);
    }
    PutUint32(record + kLiveModeAt, static_cast<uint32_t>(settings.liveMode));
    PutUint32(record + kPassAt, static_cast<uint32_t>(settings.passMilliseconds));
}

RecordFault CheckSettingsHeader(const uint8_t* header, uint32_t* recordBytes)
{
    // The version sits second but is read first, because it decides which size is right. The match
    // must be exact: a version 1 record that claims 52 bytes is TooLong, one that claims 40 is
    // TooShort.
    const uint32_t expected = RecordBytesOf(GetUint32(header + 4));
    if (expected == 0) {
        return RecordFault::UnknownVersion;
    }
    const uint32_t size = GetUint32(header);
    if (size < expected) {
        return RecordFault::TooShort;
    }
    if (size > expected) {
        return RecordFault::TooLong;
    }
    if (recordBytes != nullptr) {
        *recordBytes = expected;
    }
    return RecordFault::None;
}

RecordFault DecodeSettings(const uint8_t* bytes, size_t count, MixerSettings* settings)
{
    if (bytes == nullptr || count < kSettingsHeaderBytes) {
        return RecordFault::TooShort;
    }
    uint32_t recordBytes = 0;
    const RecordFault header = CheckSettingsHeader(bytes, &recordBytes);
    if (header != RecordFault::None) {
        return header;
    }
    // The size in the header is only a claim; this makes sure the bytes are there before a field
    // is read.
    if (count < recordBytes) {
        return RecordFault::TooShort;
    }
    MixerSettings read;
    read.method = static_cast<int32_t>(GetUint32(bytes + kMethodAt));
    if (!IsKnownResampleMethod(read.method)) {
        return RecordFault::UnknownMethod;
    }
    for (int k = 0; k < 2; ++k) {
        read.gains[k] = GetDouble(bytes + kGainsAt + 8 * k);
        read.offsetSeconds[k] = GetDouble(bytes + kOffsetsAt + 8 * k);
        // A saved gain lies within 0 .. 1: anything not finite is a damaged record.
        if (!std::isfinite(read.gains[k])) {
            return RecordFault::GainNotFinite;
        }
        if (!std::isfinite(read.offsetSeconds[k])) {
            return RecordFault::OffsetNotFinite;
        }
    }
    // A first-version record leaves both automatic, as MixerSettings has them.
    if (recordBytes >= kSettingsRecordBytes) {
        read.liveMode = static_cast<int32_t>(GetUint32(bytes + kLiveModeAt));
        read.passMilliseconds = static_cast<int32_t>(GetUint32(bytes + kPassAt));
        if (!IsKnownLiveMode(read.liveMode)) {
            return RecordFault::UnknownLiveMode;
        }
        if (!IsKnownPassSetting(read.passMilliseconds)) {
            return RecordFault::PassOutOfRange;
        }
    }
    // With no destination the call only checks the record.
    if (settings != nullptr) {
        *settings = read;
    }
    return RecordFault::None;
}
