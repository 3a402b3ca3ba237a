// The saved-settings record from both sides: any bytes decoded (a record as a damaged or hostile
// stream gives it), and any settings encoded and decoded again. An accepted record re-encodes to
// the same bytes (a first-version record: the latest version's encoding of the same settings),
// also through the engine as a saved graph is loaded and saved again; what is accepted has a
// known method, live mode and pass duration, and finite gains and offsets; a refusal names a
// fault the record has and leaves the caller's settings alone.
#include "EngineCore.h"
#include "LiveTiming.h"
#include "SettingsRecord.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzCheck.h"

namespace {

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameSettings(const MixerSettings& a, const MixerSettings& b)
{
    return a.method == b.method && a.liveMode == b.liveMode &&
           a.passMilliseconds == b.passMilliseconds && SameBits(a.gains[0], b.gains[0]) &&
           SameBits(a.gains[1], b.gains[1]) && SameBits(a.offsetSeconds[0], b.offsetSeconds[0]) &&
           SameBits(a.offsetSeconds[1], b.offsetSeconds[1]);
}

// Recognisable values, so that a write on refusal shows.
MixerSettings Sentinel()
{
    MixerSettings settings;
    settings.gains[0] = -123.25;
    settings.gains[1] = 456.5;
    settings.method = 0x5a5a5a5a;
    settings.offsetSeconds[0] = -7.75;
    settings.offsetSeconds[1] = 8.125;
    settings.liveMode = 0x3c3c3c3c;
    settings.passMilliseconds = -77;
    return settings;
}

uint32_t Uint32At(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Whether the settings could be accepted at all, and whether fault is one of theirs.
bool IsSound(const MixerSettings& settings)
{
    return IsKnownResampleMethod(settings.method) && IsKnownLiveMode(settings.liveMode) &&
           IsKnownPassSetting(settings.passMilliseconds) && std::isfinite(settings.gains[0]) &&
           std::isfinite(settings.gains[1]) && std::isfinite(settings.offsetSeconds[0]) &&
           std::isfinite(settings.offsetSeconds[1]);
}

bool FaultApplies(RecordFault fault, const MixerSettings& settings)
{
    switch (fault) {
    case RecordFault::UnknownMethod:
        return !IsKnownResampleMethod(settings.method);
    case RecordFault::GainNotFinite:
        return !std::isfinite(settings.gains[0]) || !std::isfinite(settings.gains[1]);
    case RecordFault::UnknownLiveMode:
        return !IsKnownLiveMode(settings.liveMode);
    case RecordFault::PassOutOfRange:
        return !IsKnownPassSetting(settings.passMilliseconds);
    case RecordFault::OffsetNotFinite:
        return !std::isfinite(settings.offsetSeconds[0]) ||
               !std::isfinite(settings.offsetSeconds[1]);
    default:
        return false;
    }
}

// Any bytes: the decoder against what the header and the fields say.
void CheckDecoding(const uint8_t* data, size_t size)
{
    // Exactly size bytes of their own, so a read past them is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* const record = bytes.empty() ? nullptr : bytes.data();
    MixerSettings decoded = Sentinel();
    const RecordFault fault = DecodeSettings(record, size, &decoded);
    FUZZ_CHECK(DecodeSettings(record, size, nullptr) == fault,
               "without a destination the record is judged otherwise");
    if (fault != RecordFault::None) {
        FUZZ_CHECK(SameSettings(decoded, Sentinel()), "a refused record (fault %d) wrote settings",
                   static_cast<int>(fault));
    }
    if (size < kSettingsHeaderBytes) {
        FUZZ_CHECK(fault == RecordFault::TooShort, "%zu bytes gave fault %d", size,
                   static_cast<int>(fault));
        return;
    }
    const RecordFault header = CheckSettingsHeader(record);
    if (header != RecordFault::None) {
        FUZZ_CHECK(fault == header, "header fault %d, decoding gave %d", static_cast<int>(header),
                   static_cast<int>(fault));
        return;
    }
    const uint32_t recordBytes = Uint32At(record);
    const uint32_t version = Uint32At(record + 4);
    FUZZ_CHECK((recordBytes == kSettingsRecordBytes && version == kSettingsVersion) ||
                   (recordBytes == kSettingsVersion1Bytes && version == kSettingsVersion1),
               "a header of size %u, version %u passed", recordBytes, version);
    if (size < recordBytes) {
        FUZZ_CHECK(fault == RecordFault::TooShort, "a cut record (%zu bytes) gave fault %d", size,
                   static_cast<int>(fault));
        return;
    }
    // Bytes after the record play no part.
    FUZZ_CHECK(DecodeSettings(record, recordBytes, nullptr) == fault,
               "bytes after the record changed the decoding");
    if (fault != RecordFault::None) {
        return;
    }
    FUZZ_CHECK(IsSound(decoded),
               "accepted: method %d, gains %g %g, offsets %g %g, live mode %d, pass %d",
               decoded.method, decoded.gains[0], decoded.gains[1], decoded.offsetSeconds[0],
               decoded.offsetSeconds[1], decoded.liveMode, decoded.passMilliseconds);
    // What the record says again, in the latest version: the same bytes, the first version's
    // fields where the record is of that one, with the later fields automatic.
    uint8_t expected[kSettingsRecordBytes];
    if (version == kSettingsVersion) {
        std::memcpy(expected, record, kSettingsRecordBytes);
    } else {
        FUZZ_CHECK(decoded.liveMode == 0 && decoded.passMilliseconds == kPassAutomatic,
                   "a first-version record loads live mode %d, pass %d", decoded.liveMode,
                   decoded.passMilliseconds);
        EncodeSettings(decoded, expected);
        FUZZ_CHECK(std::memcmp(expected + kSettingsHeaderBytes, record + kSettingsHeaderBytes,
                               kSettingsVersion1Bytes - kSettingsHeaderBytes) == 0,
                   "a first-version record's fields re-encode to other bytes");
    }
    uint8_t again[kSettingsRecordBytes];
    EncodeSettings(decoded, again);
    FUZZ_CHECK(std::memcmp(again, expected, kSettingsRecordBytes) == 0,
               "an accepted record re-encodes to other bytes");

    // A saved graph loaded and saved again: the engine holds the settings for its next
    // negotiation and gives them back as they were.
    EngineCore engine;
    engine.LoadSettings(decoded);
    const MixerSettings held = engine.Settings();
    FUZZ_CHECK(SameSettings(held, decoded), "loaded settings come back otherwise");
    EncodeSettings(held, again);
    FUZZ_CHECK(std::memcmp(again, expected, kSettingsRecordBytes) == 0,
               "a loaded record saves as other bytes");
}

double PickDouble(FuzzedDataProvider& provider)
{
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return provider.PickValueInArray(
            {0.0, -0.0, 0.5, 1.0, -1.0, std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
             -std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::signaling_NaN(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::denorm_min()});
    case 1: {
        // Any bit pattern, NaN payloads included.
        const uint64_t bits = provider.ConsumeIntegral<uint64_t>();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    default:
        return provider.ConsumeFloatingPoint<double>();
    }
}

// Any settings: encoded, they decode to the very same values, or are refused for a fault they
// have.
void CheckEncoding(FuzzedDataProvider& provider)
{
    MixerSettings settings;
    settings.method = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<int32_t>(-1, 2)
                                             : provider.ConsumeIntegral<int32_t>();
    for (int k = 0; k < 2; ++k) {
        settings.gains[k] = PickDouble(provider);
        settings.offsetSeconds[k] = PickDouble(provider);
    }
    settings.liveMode = provider.ConsumeBool() ? provider.ConsumeIntegralInRange<int32_t>(-1, 3)
                                               : provider.ConsumeIntegral<int32_t>();
    settings.passMilliseconds = provider.ConsumeBool()
                                    ? provider.ConsumeIntegralInRange<int32_t>(-1, 1001)
                                    : provider.ConsumeIntegral<int32_t>();
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(settings, record);
    FUZZ_CHECK(CheckSettingsHeader(record) == RecordFault::None, "an encoded header is refused");
    MixerSettings decoded = Sentinel();
    const RecordFault fault = DecodeSettings(record, sizeof record, &decoded);
    if (IsSound(settings)) {
        FUZZ_CHECK(fault == RecordFault::None, "sound settings refused with fault %d",
                   static_cast<int>(fault));
        FUZZ_CHECK(SameSettings(decoded, settings), "settings change on their way through");
    } else {
        FUZZ_CHECK(FaultApplies(fault, settings), "settings refused with fault %d, not theirs",
                   static_cast<int>(fault));
    }
    CheckDecoding(record, sizeof record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckDecoding(data, size);
    FuzzedDataProvider provider(data, size);
    CheckEncoding(provider);
    return 0;
}
