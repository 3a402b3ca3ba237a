/*
 * Shows the mixer's settings on a property page and writes the user's edits back to the mixer. The
 * window reports edits through the On... methods, which store them as pending values; Apply sends
 * them and clears each one as it is accepted, so a refused edit can be corrected and tried again.
 * Current settings are read by having the mixer save itself to a memory stream, while live and
 * drift figures come from optional interfaces. Objects may arrive before or after the window:
 * SetObjects fills a window that exists, and Activate fills a new one.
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
// AdjustInputOffset cuts a move to whole frames. A move typed in seconds, of whole frames, can
// come out of the subtraction a hair short and lose a frame: this much more, relative, keeps it
// whole, and is far below a frame for any move an input can hold.
constexpr double kMoveNudge = 1e-9;

// The settings as the mixer saves them with a graph.
HRESULT ReadSettings(IPersistStream* persist, MixerSettings* settings)
{
    ComPtr<IStream> stream;
    // TRUE makes the stream own its memory, so the ComPtr's release frees both on every return
    // path.
    HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    if (FAILED(result)) {
        return result;
    }
    // FALSE: reading the settings leaves the filter as dirty as it was.
    result = persist->Save(stream.Get(), FALSE);
    if (FAILED(result)) {
        return result;
    }
    // Save leaves the stream position behind the bytes it wrote. Without going back to the start,
    // Read would find nothing.
    const LARGE_INTEGER start = {};
    result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(result)) {
        return result;
    }
    uint8_t record[kSettingsRecordBytes];
    ULONG read = 0;
    // Read can succeed with fewer bytes than asked for, so DecodeSettings gets the count in read,
    // not the size of the buffer.
    result = stream->Read(record, sizeof record, &read);
    if (FAILED(result)) {
        return result;
    }
    return DecodeSettings(record, read, settings) == RecordFault::None ? S_OK
                                                                       : VFW_E_INVALID_FILE_FORMAT;
}

} // namespace

MixerPropertyPage* MixerPropertyPage::Create(IUnknown* outer)
{
    // Gives null instead of throwing when memory is short, so no exception from the allocation
    // reaches a COM caller.
    return new (std::nothrow) MixerPropertyPage(outer);
}

MixerPropertyPage::MixerPropertyPage(IUnknown* outer) : ObjectCore(outer), window(*this) {}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::InnerQueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    // Only IPropertyPage is added here; other interfaces are left to ObjectCore. The cast selects
    // the base whose vtable the caller expects.
    if (IsEqualIID(iid, IID_IPropertyPage)) {
        return HandOutInterface(static_cast<IPropertyPage*>(this), out);
    }
    return ObjectCore::InnerQueryInterface(iid, out);
}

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
    HRESULT result = window.Create(parent, *rect);
    if (FAILED(result)) {
        return result;
    }
    result = ShowMixerSettings();
    if (FAILED(result)) {
        // A window left behind here would make the next Activate fail with E_UNEXPECTED, so a
        // failed activation leaves the page inactive.
        window.Destroy();
    }
    return result;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Deactivate()
{
    if (!window.Exists()) {
        return E_UNEXPECTED;
    }
    window.Destroy();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (info == nullptr) {
        return E_POINTER;
    }
    // The caller frees this string with CoTaskMemFree, so it must be task memory. sizeof gives
    // bytes including the terminating null, which holds only while kTitle is an array and not a
    // pointer.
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
    live.Reset();
    ForgetEdits();
    // A count of 0 is how the frame takes its objects back; the resets above have already done the
    // work.
    if (count == 0) {
        return S_OK;
    }
    // Only the first object is used; any others are ignored.
    if (objects == nullptr || objects[0] == nullptr) {
        return E_POINTER;
    }
    // The required interfaces are collected in locals first. If either is refused, the page holds
    // no object at all, never half a set.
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
    // These two interfaces are optional, so their results are not checked: a refused query leaves
    // the pointer null, and the code that uses drift and live tests for that.
    ComPtr<IMixerDrift> newDrift;
    objects[0]->QueryInterface(IID_IMixerDrift, reinterpret_cast<void**>(newDrift.GetAddressOf()));
    ComPtr<IMixerLive> newLive;
    objects[0]->QueryInterface(IID_IMixerLive, reinterpret_cast<void**>(newLive.GetAddressOf()));
    control = newControl;
    persist = newPersist;
    drift = newDrift;
    live = newLive;
    // If showing the settings fails, the error is returned but the new object stays held.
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
    // S_FALSE is a success code too, so a caller must compare with S_OK and not use SUCCEEDED.
    return HasEdits() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MixerPropertyPage::Apply()
{
    if (!HasEdits()) {
        return S_OK;
    }
    // SetObjects drops the edits together with the object, but the window can report new ones
    // afterwards, so edits can exist without a mixer.
    if (!control) {
        return E_UNEXPECTED;
    }
    window.ShowMessage(std::wstring());
    for (LONG k = 0; k < 2; ++k) {
        if (!editedGainPositions[k]) {
            continue;
        }
        // If input 0's gain is accepted and input 1's refused, only input 1's is still pending,
        // and the next Apply starts from there.
        const HRESULT result = control->SetInputGain(k, GainOfPosition(*editedGainPositions[k]));
        if (FAILED(result)) {
            window.ShowMessage(RefusalText(L"the gain", result));
            return result; // what was not written stays to be applied
        }
        editedGainPositions[k].reset();
    }
    // Without the drift interface the method cannot be chosen, so there is no edit of it.
    if (editedMethod && drift) {
        const HRESULT result = drift->SetResampling(*editedMethod);
        if (FAILED(result)) {
            window.ShowMessage(RefusalText(L"the resampling method", result));
            return result;
        }
    }
    // Standing outside the condition, this also drops an edit made without a drift interface,
    // which would otherwise keep the page dirty.
    editedMethod.reset();
    HRESULT result = ApplyLiveSettings();
    // The offsets last: they are the edits the mixer may refuse for what it holds.
    for (LONG k = 0; k < 2 && SUCCEEDED(result); ++k) {
        result = ApplyOffset(k);
    }
    // A refusal from ApplyLiveSettings or ApplyOffset passes through here as well, so the window
    // still shows what was accepted before it.
    if (window.Exists()) {
        RefreshFigures(); // what was written, at once
    }
    return result;
}

HRESULT MixerPropertyPage::ApplyLiveSettings()
{
    // Without the live interface they cannot be chosen, so there is no edit of them.
    if (!live) {
        editedLiveMode.reset();
        editedPass.reset();
        return S_OK;
    }
    if (editedLiveMode) {
        const HRESULT result = live->SetLiveMode(*editedLiveMode);
        if (FAILED(result)) {
            window.ShowMessage(RefusalText(L"the live mode", result));
            return result;
        }
        editedLiveMode.reset();
    }
    if (editedPass) {
        // Typed text is parsed only when automatic is off. An empty result therefore means the
        // text was not usable, and the edit stays pending.
        const std::optional<int32_t> milliseconds =
            editedPass->automatic ? std::optional<int32_t>(TARNEX_PASS_AUTOMATIC)
                                  : ParsePassMilliseconds(editedPass->text);
        if (!milliseconds) {
            window.ShowMessage(kPassNotValidText);
            return E_INVALIDARG;
        }
        const HRESULT result = live->SetPassDuration(*milliseconds);
        if (FAILED(result)) {
            window.ShowMessage(RefusalText(L"the pass duration", result));
            return result;
        }
        editedPass.reset();
    }
    return S_OK;
}

// The typed value is the offset the input should end up with, but the mixer takes only relative
// moves, so the move is worked out from the offset it has now.
HRESULT MixerPropertyPage::ApplyOffset(LONG input)
{
    if (!editedOffsetTexts[input]) {
        return S_OK;
    }
    const std::optional<double> target = ParseSeconds(*editedOffsetTexts[input]);
    if (!target) {
        window.ShowMessage(OffsetNotValidText(input));
        return E_INVALIDARG;
    }
    // The offset the input has now, which calls through IMixerControl may have moved since the
    // page showed it.
    MixerSettings now;
    HRESULT result = persist ? ReadSettings(persist.Get(), &now) : E_UNEXPECTED;
    if (FAILED(result)) {
        window.ShowMessage(RefusalText(L"to give its offsets", result));
        return result;
    }
    // With 0.5 s now and 1.5 s typed, move is 1.0; divided by 2.0 seconds per unit, amount is 0.5
    // plus the nudge. With 0 typed, move is -0.5 and amount about -0.25. The nudge is a factor, so
    // it lengthens moves in both directions.
    const double move = *target - now.offsetSeconds[input];
    // An unchanged offset is not sent, so it can be applied even before the output pin is
    // connected.
    if (move != 0.0) {
        const double amount = move / TARNEX_OFFSET_SECONDS_PER_UNIT * (1.0 + kMoveNudge);
        result = control->AdjustInputOffset(input, amount);
        // FAILED would miss this code, so it is compared by value and turned into an error, which
        // also stops Apply's loop. Only negative moves get this answer, so -move is the positive
        // number of seconds asked to be dropped.
        if (result == TARNEX_S_OFFSET_TOO_LARGE) {
            // A success code, but nothing moved.
            window.ShowMessage(OffsetTooLargeText(input, -move, now.offsetSeconds[input]));
            return E_INVALIDARG;
        }
        if (result == VFW_E_NOT_CONNECTED) {
            window.ShowMessage(kOffsetsNeedConnectionText);
            return result;
        }
        if (FAILED(result)) {
            window.ShowMessage(RefusalText(L"the offset", result));
            return result;
        }
    }
    editedOffsetTexts[input].reset();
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
    // Each new position replaces the last, so Apply sends only the final one, converted by
    // GainOfPosition.
    editedGainPositions[input] = position;
    TellSiteDirty();
}

void MixerPropertyPage::OnMethodChosen(int32_t method)
{
    editedMethod = method;
    TellSiteDirty();
}

void MixerPropertyPage::OnOffsetTyped(int input, const std::wstring& text)
{
    // The raw text is kept, valid or not. Parsing waits for Apply, so a half-typed number is not
    // refused.
    editedOffsetTexts[input] = text;
    TellSiteDirty();
}

void MixerPropertyPage::OnLiveModeChosen(int32_t mode)
{
    editedLiveMode = mode;
    TellSiteDirty();
}

void MixerPropertyPage::OnPassEdited(bool automatic, const std::wstring& text)
{
    // The text is stored even when automatic is chosen; ApplyLiveSettings then ignores it.
    editedPass = PassEdit{automatic, text};
    TellSiteDirty();
}

void MixerPropertyPage::OnRefreshDue()
{
    RefreshFigures();
}

void MixerPropertyPage::RefreshFigures()
{
    MixerSettings settings;
    // known is false both without an object and after a failed read. The window is told, because
    // settings then holds no offsets read from the mixer.
    const bool known = persist && SUCCEEDED(ReadSettings(persist.Get(), &settings));
    for (int k = 0; k < 2; ++k) {
        // The user's text stays until applied.
        if (!editedOffsetTexts[k]) {
            window.ShowOffset(k, settings.offsetSeconds[k], known);
        }
    }
    window.ShowFigures(ReadFigures());
    window.ShowLiveFigures(ReadLiveFigures(), !editedPass);
}

// A new kind of edit must be added both here and in HasEdits. Missed here, it would be applied to
// the next object; missed there, Apply could return early without writing it.
void MixerPropertyPage::ForgetEdits()
{
    editedGainPositions[0].reset();
    editedGainPositions[1].reset();
    editedMethod.reset();
    editedOffsetTexts[0].reset();
    editedOffsetTexts[1].reset();
    editedLiveMode.reset();
    editedPass.reset();
}

bool MixerPropertyPage::HasEdits() const
{
    return editedGainPositions[0] || editedGainPositions[1] || editedMethod ||
           editedOffsetTexts[0] || editedOffsetTexts[1] || editedLiveMode || editedPass;
}

void MixerPropertyPage::TellSiteDirty()
{
    // Without a site the edit is still kept, and IsPageDirty reports it.
    if (site) {
        site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
}

HRESULT MixerPropertyPage::ShowMixerSettings()
{
    // Without an object these default values are shown and the call succeeds, so Activate works
    // before SetObjects.
    MixerSettings settings;
    if (persist) {
        const HRESULT result = ReadSettings(persist.Get(), &settings);
        if (FAILED(result)) {
            return result;
        }
    }
    // The method and the live settings in use, from the interfaces that set them.
    LONG method = settings.method;
    const bool choosable = drift && SUCCEEDED(drift->GetResampling(&method));
    settings.method = method;
    LONG liveMode = settings.liveMode;
    LONG passSetting = settings.passMilliseconds;
    // GetPassDuration needs a place for this value, but only ReadLiveFigures uses it.
    LONG passInForce = 0;
    const bool liveSettable = live && SUCCEEDED(live->GetLiveMode(&liveMode)) &&
                              SUCCEEDED(live->GetPassDuration(&passSetting, &passInForce));
    settings.liveMode = liveMode;
    settings.passMilliseconds = passSetting;
    window.ShowSettings(settings, choosable, liveSettable);
    window.ShowFigures(ReadFigures());
    window.ShowLiveFigures(ReadLiveFigures(), true);
    window.ShowMessage(std::wstring());
    return S_OK;
}

DriftFigures MixerPropertyPage::ReadFigures() const
{
    DriftFigures figures;
    LONGLONG repeated = 0;
    LONGLONG dropped = 0;
    // The calls stop at the first failure, so some figures may be filled and others not; they
    // count only when known is true.
    figures.known = drift &&
                    SUCCEEDED(drift->GetMeasuredRates(&figures.rates[0], &figures.rates[1])) &&
                    SUCCEEDED(drift->GetRatio(&figures.ratio)) &&
                    SUCCEEDED(drift->GetFrameCounts(&repeated, &dropped));
    figures.repeated = repeated;
    figures.dropped = dropped;
    return figures;
}

LiveFigures MixerPropertyPage::ReadLiveFigures() const
{
    LiveFigures figures;
    if (!live) {
        return figures;
    }
    BOOL isLive = FALSE;
    LONG passSetting = 0;
    LONG passInForce = 0;
    LONGLONG latency = 0;
    LONGLONG gaps[2] = {0, 0};
    LONGLONG lates[2] = {0, 0};
    // The copies below run even when a call failed; the zeros set above keep their values defined,
    // and known tells whether they mean anything.
    figures.known = SUCCEEDED(live->IsLive(&isLive)) &&
                    SUCCEEDED(live->GetPassDuration(&passSetting, &passInForce)) &&
                    SUCCEEDED(live->GetLatency(&latency)) &&
                    SUCCEEDED(live->GetInputCounts(0, &gaps[0], &lates[0])) &&
                    SUCCEEDED(live->GetInputCounts(1, &gaps[1], &lates[1]));
    figures.live = isLive != FALSE;
    figures.passSetting = passSetting;
    figures.passInForce = passInForce;
    figures.latency = latency;
    for (int k = 0; k < 2; ++k) {
        figures.gapFrames[k] = gaps[k];
        figures.lateFrames[k] = lates[k];
    }
    return figures;
}

ObjectCore* CreateMixerPropertyPage(IUnknown* outer, HRESULT*)
{
    // Nothing is written through the failure argument; a null return is the only sign of failure.
    return MixerPropertyPage::Create(outer);
}

void MixerPropertyPageModuleInit(BOOL loading, const CLSID*)
{
    // Windows does not remove a DLL's window classes when it unloads, and one left behind would
    // point to a window procedure that is gone.
    if (!loading) {
        UnregisterPageWindowClass();
    }
}
