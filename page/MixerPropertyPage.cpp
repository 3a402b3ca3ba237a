/*
 * Lets a property frame edit one mixer: values read from the filter are shown in a PageWindow, and
 * what the user changes is kept here until Apply writes it back. The frame hands over the mixer
 * with SetObjects and makes the window with Activate, in either order; whichever comes second puts
 * the mixer's values in the controls through ShowMixerSettings. The window reports slider moves,
 * radio clicks and its refresh timer through the PageWindowOwner callbacks, which record edits and
 * tell the site.
 */
#include "MixerPropertyPage.h"

#include <vfwmsgs.h>

#include <new>

#include "CreateMixerPropertyPage.h"
#include "PageText.h"
#include "SettingsRecord.h"

using Microsoft::WRL::ComPtr;

namespace {

const wchar_t kTitle[] = L"TARNEX Mixer";

// The settings as the mixer saves them with a graph.
HRESULT ReadSettings(IPersistStream* persist, MixerSettings* settings)
{
    ComPtr<IStream> stream;
    // TRUE makes the stream own its memory, so the early returns below free it along with the
    // stream.
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    if (FAILED(result)) {
        return result;
    }
    // FALSE: reading the settings leaves the filter as dirty as it was.
    result = persist->Save(stream.Get(), FALSE);
    if (FAILED(result)) {
        return result;
    }
    // Save leaves the position behind the bytes it wrote; without the seek, Read would start there
    // and find nothing.
    const LARGE_INTEGER start = {};
    result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(result)) {
        return result;
    }
    uint8_t record[kSettingsRecordBytes];
    ULONG read = 0;
    result = stream->Read(record, sizeof record, &read);
    if (FAILED(result)) {
        return result;
    }
    // The count actually read goes to the decoder, not the size of the buffer, so a short record
    // is not taken for a full one.
    return DecodeSettings(record, read, settings) == RecordFault::None ? S_OK
                                                                       : VFW_E_INVALID_FILE_FORMAT;
}

} // namespace

MixerPropertyPage* MixerPropertyPage::Create(IUnknown* outer)
{
    // With nothrow, running out of memory gives a null pointer instead of an exception that would
    // leave through the class factory.
    return new (std::nothrow) MixerPropertyPage(outer);
}

MixerPropertyPage::MixerPropertyPage(IUnknown* outer) : ObjectCore(outer), window(*this) {}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::InnerQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IPropertyPage)) {
        return HandOutInterface(static_cast<IPropertyPage*>(this), out);
    }
    return ObjectCore::InnerQueryInterface(iid, out);
}

// The page keeps a reference to the site until the frame passes null, which also ends the dirty
// notifications.
HRESULT STDMETHODCALLTYPE MixerPropertyPage::SetPageSite(IPropertyPageSite* newSite)
{
    // A site is given once and taken back with null.
    if (newSite != nullptr && site) {
        return E_UNEXPECTED;
    }
    site = newSite;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL)
{
    if (rect == nullptr) {
        return E_POINTER;
    }
    if (window.Exists()) {
        return E_UNEXPECTED;
    }
    // The window has to exist first, because ShowMixerSettings writes straight into its controls.
    HRESULT result = window.Create(parent, *rect);
    if (FAILED(result)) {
        return result;
    }
    result = ShowMixerSettings();
    if (FAILED(result)) {
        // With the window gone, Exists answers false again and the frame may call Activate once
        // more.
        window.Destroy();
    }
    return result;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Deactivate()
{
    if (!window.Exists()) {
        return E_UNEXPECTED;
    }
    // The edits live in this object, not in the controls, so they outlast the window.
    window.Destroy();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    // sizeof counts bytes and includes the terminating null: 13 characters of 2 bytes, 26 in all.
    // The caller frees the string with CoTaskMemFree. Allocating before info is touched leaves it
    // unchanged on failure.
    auto* const title = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof kTitle));
    if (title == nullptr) {
        return E_OUTOFMEMORY;
    }
    memcpy(title, kTitle, sizeof kTitle);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = PageWindow::kSize;
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    // Whatever comes, the objects held so far and the edits made to them are let go.
    control.Reset();
    persist.Reset();
    drift.Reset();
    ForgetEdits();
    if (count == 0) {
        return S_OK;
    }
    if (objects == nullptr || objects[0] == nullptr) {
        return E_POINTER;
    }
    // Both required interfaces are collected in locals first, so a failing query leaves the page
    // holding no object instead of a control without its settings.
    ComPtr<IMixerControl> newControl;
    HRESULT result = objects[0]->QueryInterface(
        IID_IMixerControl, reinterpret_cast<void**>(newControl.GetAddressOf()));
    if (FAILED(result)) {
        return result;
    }
    ComPtr<IPersistStream> newPersist;
    result = objects[0]->QueryInterface(IID_IPersistStream,
                                        reinterpret_cast<void**>(newPersist.GetAddressOf()));
    if (FAILED(result)) {
        return result;
    }
    ComPtr<IMixerDrift> newDrift;
    // The result is ignored on purpose: the interface is optional, and a null drift later disables
    // the method buttons and blanks the figures.
    objects[0]->QueryInterface(IID_IMixerDrift, reinterpret_cast<void**>(newDrift.GetAddressOf()));
    control = newControl;
    persist = newPersist;
    drift = newDrift;
    // Without a window there is nothing to fill yet; Activate does it later. When the read fails,
    // its error is returned but the new objects stay held.
    return window.Exists() ? ShowMixerSettings() : S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Show(UINT command)
{
    if (!window.Exists()) {
        return E_UNEXPECTED;
    }
    window.Show(static_cast<int>(command));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Move(LPCRECT rect)
{
    if (rect == nullptr) {
        return E_POINTER;
    }
    if (!window.Exists()) {
        return E_UNEXPECTED;
    }
    window.Move(*rect);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::IsPageDirty()
{
    return HasEdits() ? S_OK : S_FALSE;
}

// Writes only what the user changed. With slider 0 moved to 73, SetInputGain(0, 0.73) is called,
// while an untouched input 1 at 0.733 keeps that value and is not rounded to its slider position.
// Each gain edit is forgotten as soon as it is written, so after a failure on input 1 a second
// Apply retries input 1 and the method, but not input 0.
HRESULT STDMETHODCALLTYPE MixerPropertyPage::Apply()
{
    if (!HasEdits()) {
        return S_OK;
    }
    // Edits can exist without a mixer: SetObjects with 0 objects clears them, but a window still
    // open goes on reporting the user's moves.
    if (!control) {
        return E_UNEXPECTED;
    }
    for (LONG k = 0; k < 2; ++k) {
        if (!editedGainPositions[k]) {
            continue;
        }
        const HRESULT result = control->SetInputGain(k, GainOfPosition(*editedGainPositions[k]));
        if (FAILED(result)) {
            return result; // what was not written stays to be applied
        }
        editedGainPositions[k].reset();
    }
    // Without the drift interface the method cannot be chosen, so there is no edit of it.
    if (editedMethod && drift) {
        const HRESULT result = drift->SetResampling(*editedMethod);
        if (FAILED(result)) {
            return result;
        }
    }
    editedMethod.reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL; // no help of its own: the frame gives none either
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::TranslateAccelerator(MSG* message)
{
    if (message == nullptr) {
        return E_POINTER;
    }
    return S_FALSE; // no accelerators; the frame's dialog handles the keyboard
}

void MixerPropertyPage::OnGainMoved(int input, int position)
{
    // A later move replaces the earlier one, so a drag from 50 to 73 leaves a single edit of 73.
    // Moving back to the starting position still counts as an edit.
    editedGainPositions[input] = position;
    TellSiteDirty();
}

void MixerPropertyPage::OnMethodChosen(int32_t method)
{
    editedMethod = method;
    TellSiteDirty();
}

// Updates the offsets and the drift figures but leaves the sliders and the method buttons alone,
// since refreshing those would wipe unapplied edits from the screen twice a second.
void MixerPropertyPage::OnRefreshDue()
{
    MixerSettings settings;
    const bool known = persist && SUCCEEDED(ReadSettings(persist.Get(), &settings));
    window.ShowOffsets(settings.offsetSeconds, known);
    window.ShowFigures(ReadFigures());
}

void MixerPropertyPage::ForgetEdits()
{
    editedGainPositions[0].reset();
    editedGainPositions[1].reset();
    editedMethod.reset();
}

bool MixerPropertyPage::HasEdits() const
{
    return editedGainPositions[0] || editedGainPositions[1] || editedMethod;
}

void MixerPropertyPage::TellSiteDirty()
{
    if (site) {
        site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
}

// Without a mixer the window shows the values a new MixerSettings starts with. Setting the
// controls from here records no edit, because the window calls back only for the user's own input.
HRESULT MixerPropertyPage::ShowMixerSettings()
{
    MixerSettings settings;
    if (persist) {
        const HRESULT result = ReadSettings(persist.Get(), &settings);
        if (FAILED(result)) {
            return result;
        }
    }
    // The method in use, from the interface that sets it.
    LONG method = settings.method;
    const bool choosable = drift && SUCCEEDED(drift->GetResampling(&method));
    settings.method = method;
    window.ShowSettings(settings, choosable);
    window.ShowFigures(ReadFigures());
    return S_OK;
}

DriftFigures MixerPropertyPage::ReadFigures() const
{
    DriftFigures figures;
    LONGLONG repeated = 0;
    LONGLONG dropped = 0;
    // The chain stops at the first failing call and leaves known false; ShowFigures then ignores
    // whatever numbers were already filled in.
    figures.known = drift &&
                    SUCCEEDED(drift->GetMeasuredRates(&figures.rates[0], &figures.rates[1])) &&
                    SUCCEEDED(drift->GetRatio(&figures.ratio)) &&
                    SUCCEEDED(drift->GetFrameCounts(&repeated, &dropped));
    figures.repeated = repeated;
    figures.dropped = dropped;
    return figures;
}

// The failure argument is not written, so the null pointer is the caller's one sign of failure.
ObjectCore* CreateMixerPropertyPage(IUnknown* outer, HRESULT*)
{
    return MixerPropertyPage::Create(outer);
}

void MixerPropertyPageModuleInit(BOOL loading, const CLSID*)
{
    // Windows keeps a DLL's window classes when the DLL unloads, and a class left behind would
    // point to a window procedure no longer in memory.
    if (!loading) {
        UnregisterPageWindowClass();
    }
}
