// The mixer's IPersistStream: its settings saved with a graph and loaded with it again.
#ifndef TARNEX_FILTER_MIXERPERSIST_H
#define TARNEX_FILTER_MIXERPERSIST_H

#include <windows.h>
#include <objidl.h>

#include <atomic>

#include "MixerEngine.h"
#include "ObjectCore.h"

// Saves and loads the settings record (SettingsRecord.h) of an engine. Save writes the latest
// version; Load takes it and the first one (whose live mode and pass duration are automatic).
// Load refuses a record that is too short or too long, has an unknown version, method or live
// mode, or values that cannot be used, changing nothing; a sound one is applied as
// EngineCore::LoadSettings says. Dirty after
// any change of the settings (MarkDirty), clean after Load and after a Save that clears it. Its
// IUnknown is the filter's.
class MixerPersist final : public IPersistStream {
public:
    MixerPersist(IUnknown* owner, MixerEngine& engine);
    MixerPersist(const MixerPersist&) = delete;
    MixerPersist& operator=(const MixerPersist&) = delete;

    TARNEX_FORWARD_UNKNOWN_TO(owner)

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE IsDirty() override;
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

    void MarkDirty() { dirty.store(true); }

private:
    IUnknown* const owner;
    MixerEngine& engine;
    std::atomic<bool> dirty{false};
};

#endif
