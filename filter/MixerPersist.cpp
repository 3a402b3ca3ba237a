/*
 * Carries the engine's settings to and from a stream as one byte record. Loading goes in stages
 * (header, rest, decoding), and the engine is given the settings only when all of them have
 * succeeded; saving encodes the engine's current settings and writes them in one call. The dirty
 * flag is cleared at the very end of either path, so a failure leaves it as it was.
 */
#include "MixerPersist.h"

#include <vfwmsgs.h>

#include "SettingsRecord.h"
#include "tarnexmixer.h"

namespace {

// Load reads either version into a buffer of the latest's size.
static_assert(kSettingsVersion1Bytes <= kSettingsRecordBytes, "the latest record is the longest");

// Size and version faults get the codes for a bad file; a record of known layout whose values
// cannot be used gives E_INVALIDARG.
HRESULT ResultOf(RecordFault fault)
{
    switch (fault) {
    case RecordFault::None:
        return S_OK;
    case RecordFault::TooShort:
    case RecordFault::TooLong:
        return VFW_E_INVALID_FILE_FORMAT;
    case RecordFault::UnknownVersion:
        return VFW_E_INVALID_FILE_VERSION;
    case RecordFault::UnknownMethod:
    case RecordFault::GainNotFinite:
    case RecordFault::OffsetNotFinite:
    case RecordFault::UnknownLiveMode:
    case RecordFault::PassOutOfRange:
        break;
    }
    return E_INVALIDARG;
}

// Reads exactly count bytes: S_FALSE when the stream ends first.
HRESULT ReadWhole(IStream* stream, uint8_t* to, ULONG count)
{
    // Read may succeed with fewer bytes than asked for, so the count decides: 3 bytes of 8 with
    // S_OK gives S_FALSE.
    ULONG read = 0;
    const HRESULT result = stream->Read(to, count, &read);
    if (FAILED(result)) {
        return result;
    }
    return read == count ? S_OK : S_FALSE;
}

} // namespace

MixerPersist::MixerPersist(IUnknown* filter, MixerEngine& mixing) : owner(filter), engine(mixing) {}

HRESULT STDMETHODCALLTYPE MixerPersist::GetClassID(CLSID* classId)
{
    if (classId == nullptr) {
        return E_POINTER;
    }
    *classId = CLSID_TarnexMixer;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPersist::IsDirty()
{
    return dirty.load() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MixerPersist::Load(IStream* stream)
{
    if (stream == nullptr) {
        return E_POINTER;
    }
    // The header first: a record of another size or version is not read further, so that
    // what follows it in the stream stays where it is.
    uint8_t record[kSettingsRecordBytes];
    HRESULT result = ReadWhole(stream, record, kSettingsHeaderBytes);
    // S_FALSE is a success code, so the test is against S_OK; FAILED alone would let a stream that
    // ended early pass.
    if (result != S_OK) {
        return FAILED(result) ? result : VFW_E_INVALID_FILE_FORMAT;
    }
    // Either version's size; the latest is the longest.
    uint32_t recordBytes = 0;
    const RecordFault header = CheckSettingsHeader(record, &recordBytes);
    if (header != RecordFault::None) {
        return ResultOf(header);
    }
    // recordBytes covers the whole record, header included, so only the remainder is read, to its
    // place right behind the header.
    result = ReadWhole(stream, record + kSettingsHeaderBytes, recordBytes - kSettingsHeaderBytes);
    if (result != S_OK) {
        return FAILED(result) ? result : VFW_E_INVALID_FILE_FORMAT;
    }
    MixerSettings settings;
    const RecordFault fault = DecodeSettings(record, recordBytes, &settings);
    if (fault != RecordFault::None) {
        return ResultOf(fault);
    }
    engine.LoadSettings(settings);
    dirty.store(false);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPersist::Save(IStream* stream, BOOL clearDirty)
{
    if (stream == nullptr) {
        return E_POINTER;
    }
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(engine.Settings(), record);
    ULONG written = 0;
    const HRESULT result = stream->Write(record, sizeof record, &written);
    if (FAILED(result)) {
        return result;
    }
    // A stream may report success after taking only some of the bytes. That counts as a failed
    // save, and the settings stay dirty.
    if (written != sizeof record) {
        return STG_E_MEDIUMFULL;
    }
    if (clearDirty) {
        dirty.store(false);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPersist::GetSizeMax(ULARGE_INTEGER* size)
{
    if (size == nullptr) {
        return E_POINTER;
    }
    size->QuadPart = kSettingsRecordBytes;
    return S_OK;
}
