// The mixer's settings as a saved graph keeps them: a small record with a version.
#ifndef TARNEX_ENGINE_SETTINGSRECORD_H
#define TARNEX_ENGINE_SETTINGSRECORD_H

#include <cstddef>
#include <cstdint>

// What is saved: both gains, input 1's resampling method (ResampleMethod's values), each
// input's net offset in seconds (positive: delayed by silence; negative: its start dropped), the
// live mode and the pass duration.
struct MixerSettings {
    double gains[2] = {0.5, 0.5};
    int32_t method = 0;
    double offsetSeconds[2] = {0.0, 0.0};
    // LiveMode's values, and the pass duration in milliseconds (0: automatic).
    int32_t liveMode = 0;
    int32_t passMilliseconds = 0;
};

// The record, little-endian: its size in bytes (uint32), its version (uint32), the method
// (int32), the gains and the offsets (IEEE doubles, input 0 first), then, from version 2 on, the
// live mode and the pass duration (int32 each). Save writes the latest version; Load takes each.
constexpr uint32_t kSettingsVersion = 2;
constexpr uint32_t kSettingsHeaderBytes = 8;
constexpr uint32_t kSettingsRecordBytes = 52;
// The first version: the gains, method and offsets alone. Loaded, the live mode and the pass
// duration are automatic.
constexpr uint32_t kSettingsVersion1 = 1;
constexpr uint32_t kSettingsVersion1Bytes = 44;

enum class RecordFault {
    None,
    TooShort, // the stream ends early, or the size says less than the version has
    TooLong,  // the size says more than the version has
    UnknownVersion,
    UnknownMethod,
    GainNotFinite,
    OffsetNotFinite,
    UnknownLiveMode,
    PassOutOfRange, // neither automatic nor 10 .. 1000 ms
};

// The latest version's record.
void EncodeSettings(const MixerSettings& settings, uint8_t (&record)[kSettingsRecordBytes]);

// What is wrong with a record that begins with this header (kSettingsHeaderBytes bytes): its
// version first, then its size. None when the rest of the record may be read; *recordBytes
// (when given) is then the whole record's size, header included.
RecordFault CheckSettingsHeader(const uint8_t* header, uint32_t* recordBytes = nullptr);

// The settings from count bytes read from where the record begins, of either version; *settings
// is written only when the whole record is sound. Bytes after the record are not looked at.
RecordFault DecodeSettings(const uint8_t* bytes, size_t count, MixerSettings* settings);

// Whether a method value is one the mixer knows.
bool IsKnownResampleMethod(int32_t method);

#endif
