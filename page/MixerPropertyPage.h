// The mixer's property page, as graph editors show it for the filter.
#ifndef TARNEX_PAGE_MIXERPROPERTYPAGE_H
#define TARNEX_PAGE_MIXERPROPERTYPAGE_H

#include <windows.h>
#include <objidl.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>

#include "ObjectCore.h"
#include "PageWindow.h"
#include "tarnexmixer.h"

// IPropertyPage over one mixer: it reads the gains and the offsets from the filter's saved
// settings (IPersistStream, as IMixerControl has only setters), the method and the drift figures
// through IMixerDrift, and writes what the user changed through IMixerControl and IMixerDrift on
// Apply. Dirty from the first change until Apply. Called on the frame's thread, which owns the
// page's window. Born with no reference, like every object core.
class MixerPropertyPage final : public ObjectCore, public IPropertyPage, private PageWindowOwner {
public:
    static MixerPropertyPage* Create(IUnknown* outer);
    ~MixerPropertyPage() override = default;

    TARNEX_FORWARD_UNKNOWN_TO(outerUnknown)
    HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** out) override;

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    // The first object is the mixer; 0 objects lets go of it.
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpDirectory) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

private:
    explicit MixerPropertyPage(IUnknown* outer);

    void OnGainMoved(int input, int position) override;
    void OnMethodChosen(int32_t method) override;
    void OnRefreshDue() override;

    void ForgetEdits();
    bool HasEdits() const;
    void TellSiteDirty();
    // Fills the window from the mixer's settings.
    HRESULT ShowMixerSettings();
    // Known only with the drift interface and all of its answers.
    DriftFigures ReadFigures() const;

    Microsoft::WRL::ComPtr<IPropertyPageSite> site;
    Microsoft::WRL::ComPtr<IMixerControl> control;
    Microsoft::WRL::ComPtr<IPersistStream> persist;
    // Null for an object without it: no figures, and the method cannot be chosen.
    Microsoft::WRL::ComPtr<IMixerDrift> drift;
    PageWindow window;
    // What the user changed since the settings were shown or applied.
    std::optional<int> editedGainPositions[2];
    std::optional<int32_t> editedMethod;
};

#endif
