/*
 * Reads and writes a mixer's settings through the mixer's own persistence and an in-memory stream.
 * SavedSettings has the mixer save into the stream and decodes the stream's memory; LoadSettings
 * encodes a record into a stream and has the mixer load it. The first COM failure is returned and
 * the later steps are skipped.
 */
#include "MixerSettingsAccess.h"

#include <objidl.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

#include "ComOut.h"

using Microsoft::WRL::ComPtr;

namespace {

// The mixer's IPersistStream and an empty memory stream.
HRESULT PersistAndStream(IUnknown* mixer, ComPtr<IPersistStream>& persist, ComPtr<IStream>& stream)
{
    const HRESULT result = mixer->QueryInterface(IID_IPersistStream, OutPointer(persist));
    return SUCCEEDED(result) ? CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf())
                             : result;
}

} // namespace

HRESULT SavedSettings(IUnknown* mixer, MixerSettings* settings)
{
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    HRESULT result = PersistAndStream(mixer, persist, stream);
    if (SUCCEEDED(result)) {
        // FALSE leaves the mixer's dirty flag alone: looking at the settings doesn't count as
        // saving them.
        result = persist->Save(stream.Get(), FALSE);
    }
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(result)) {
        result = GetHGlobalFromStream(stream.Get(), &memory);
    }
    if (FAILED(result)) {
        return result;
    }
    // The block belongs to the stream, which frees it on its last release, so it is unlocked here
    // but not freed.
    const auto* const bytes = static_cast<const uint8_t*>(GlobalLock(memory));
    const RecordFault fault = DecodeSettings(bytes, GlobalSize(memory), settings);
    GlobalUnlock(memory);
    return fault == RecordFault::None ? S_OK : VFW_E_INVALID_FILE_FORMAT;
}

HRESULT LoadSettings(IUnknown* mixer, const MixerSettings& settings)
{
    uint8_t record[kSettingsRecordBytes];
    EncodeSettings(settings, record);
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    HRESULT result = PersistAndStream(mixer, persist, stream);
    if (SUCCEEDED(result)) {
        result = stream->Write(record, sizeof record, nullptr);
    }
    // Writing leaves the position behind the record, and Load reads from the current position, so
    // the stream is rewound first.
    const LARGE_INTEGER start = {};
    if (SUCCEEDED(result)) {
        result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    return SUCCEEDED(result) ? persist->Load(stream.Get()) : result;
}

MixerSettings ExampleSettings()
{
    MixerSettings settings;
    settings.gains[0] = 0.8;
    settings.gains[1] = 0.35;
    settings.method = 1;
    settings.offsetSeconds[0] = 0.25;
    settings.offsetSeconds[1] = -1.5;
    return settings;
}
