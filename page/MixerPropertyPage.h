// The mixer's property page, as graph editors show it for the filter.
#ifndef TARNEX_PAGE_MIXERPROPERTYPAGE_H
#define TARNEX_PAGE_MIXERPROPERTYPAGE_H

#include <windows.h>
#include <objidl.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ObjectCore.h"
#include "PageWindow.h"
#include "tarnexmixer.h"

// IPropertyPage over one mixer: it reads the gains and the offsets from the filter's saved
// settings (IPersistStream, as IMixerControl has only setters), the method and the drift figures
// through IMixerDrift, the live settings and figures through IMixerLive, and writes what the
// user changed, and only that, through IMixerControl, IMixerDrift and IMixerLive on Apply. An
// edited offset is the input's new net offset: Apply moves the input by the difference from the
// offset it has then. Dirty from the first change until Apply. Apply fails with E_INVALIDARG,
// keeping the edit and saying why on the page, for text that is no offset or pass duration and
// for an offset that would drop more than the input holds; with the mixer's failure for what the
// mixer refuses (an offset before the output is connected: VFW_E_NOT_CONNECTED). What was
// written before stays written. Called on the frame's thread, which owns the page's window. Born
// with no reference, like every object core.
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
    void OnOffsetTyped(int input, const std::wstring& text) override;
    void OnLiveModeChosen(int32_t mode) override;
    void OnPassEdited(bool automatic, const std::wstring& text) override;
    void OnRefreshDue() override;

    void ForgetEdits();
    bool HasEdits() const;
    void TellSiteDirty();
    // Fills the window from the mixer's settings.
    HRESULT ShowMixerSettings();
    // Known only with the drift interface and all of its answers.
    DriftFigures ReadFigures() const;
    // Known only with the live interface and all of its answers.
    LiveFigures ReadLiveFigures() const;
    // Each applies its edits, if any, and forgets them once written; on a failure it says why
    // on the page and keeps what it could not write.
    HRESULT ApplyLiveSettings();
    HRESULT ApplyOffset(LONG input);
    // The offsets of the inputs not edited, and every figure.
    void RefreshFigures();

    Microsoft::WRL::ComPtr<IPropertyPageSite> site;
    Microsoft::WRL::ComPtr<IMixerControl> control;
    Microsoft::WRL::ComPtr<IPersistStream> persist;
    // Null for an object without it: no figures, and the method cannot be chosen.
    Microsoft::WRL::ComPtr<IMixerDrift> drift;
    // The same for the live figures and settings.
    Microsoft::WRL::ComPtr<IMixerLive> live;
    PageWindow window;
    // What the user changed since the settings were shown or applied.
    struct PassEdit {
        bool automatic;
        std::wstring text; // the field's, when not automatic
    };
    std::optional<int> editedGainPositions[2];
    std::optional<int32_t> editedMethod;
    std::optional<std::wstring> editedOffsetTexts[2];
    std::optional<int32_t> editedLiveMode;
    std::optional<PassEdit> editedPass;
};

#endif
