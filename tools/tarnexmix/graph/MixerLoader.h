// Finding and creating the TARNEX mixer filter: through its registration when it is registered,
// else straight from tarnexmixer.dll, so that neither registration nor administrator rights are
// needed.
#ifndef TARNEXMIX_MIXERLOADER_H
#define TARNEXMIX_MIXERLOADER_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include <string>

// A DLL loaded for the mixer. Freed when the holder goes, and only when the DLL says it may be
// unloaded (no object of it is left).
class MixerModule {
public:
    MixerModule() = default;
    ~MixerModule();
    MixerModule(const MixerModule&) = delete;
    MixerModule& operator=(const MixerModule&) = delete;

    // Takes over a loaded module, freeing the one held.
    void Hold(HMODULE loaded);
    HMODULE Get() const { return module; }
    // The DLL's full path, for messages.
    std::string PathText() const;

private:
    HMODULE module = nullptr;
};

// How the mixer was created, for --help-style messages.
enum class MixerSource { Registered, Dll };

struct MixerCreation {
    Microsoft::WRL::ComPtr<IBaseFilter> filter;
    MixerSource source = MixerSource::Dll;
    std::string description; // "the registered class" or the DLL's path
    std::string error;       // why no mixer could be created
};

// dllPath (UTF-8) empty: the registered class, and if that fails tarnexmixer.dll from the folder
// of this program or the DLL search path (PATH included). Otherwise that DLL only. On success
// creation.filter is set (module then holds the DLL, if one was loaded); on failure
// creation.error says why and how to make the mixer available.
bool CreateMixer(const std::string& dllPath, MixerModule& module, MixerCreation& creation);

#endif
