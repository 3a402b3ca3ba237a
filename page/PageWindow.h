// The property page's window: its controls, what they show, and what the user does with them.
#ifndef TARNEX_PAGE_PAGEWINDOW_H
#define TARNEX_PAGE_PAGEWINDOW_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "SettingsRecord.h"
#include "UniqueResource.h"

// The drift figures of a running mixer; known false where they cannot be had.
struct DriftFigures {
    bool known = false;
    double rates[2] = {0.0, 0.0};
    double ratio = 1.0;
    int64_t repeated = 0;
    int64_t dropped = 0;
};

// The live settings and figures of a mixer (IMixerLive); known false where they cannot be had.
struct LiveFigures {
    bool known = false;
    bool live = false;
    // The setting (0: automatic) and the duration in force, in milliseconds.
    int32_t passSetting = 0;
    int32_t passInForce = 0;
    // In 100 ns units.
    int64_t latency = 0;
    int64_t gapFrames[2] = {0, 0};
    int64_t lateFrames[2] = {0, 0};
};

// Told of the user's edits and of the refresh timer, on the window's thread.
class PageWindowOwner {
public:
    virtual void OnGainMoved(int input, int position) = 0;
    virtual void OnMethodChosen(int32_t method) = 0;
    // The user changed the text of input's offset field.
    virtual void OnOffsetTyped(int input, const std::wstring& text) = 0;
    virtual void OnLiveModeChosen(int32_t mode) = 0;
    // The pass duration's check box or field changed: automatic, or the field's text.
    virtual void OnPassEdited(bool automatic, const std::wstring& text) = 0;
    // While the window is shown, every kRefreshMilliseconds.
    virtual void OnRefreshDue() = 0;

protected:
    ~PageWindowOwner() = default;
};

// A child window built in code (static texts, two trackbars from comctl32, edit fields, radio
// buttons and a check box).
// It is made hidden; while shown, a timer asks the owner for fresh figures. Everything is called
// on the thread that created the window.
class PageWindow {
public:
    static constexpr UINT kRefreshMilliseconds = 500;
    static constexpr SIZE kSize = {340, 470};

    explicit PageWindow(PageWindowOwner& owner) : owner(owner) {}
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    HRESULT Create(HWND parent, const RECT& rect);
    void Destroy() { window.Reset(); }
    bool Exists() const { return window.IsValid(); }
    HWND Handle() const { return window.Get(); }

    // SW_HIDE stops the refresh timer; any other command starts it.
    void Show(int command);
    void Move(const RECT& rect);

    // The sliders, the offsets, the method, the live mode and the pass setting; the method and
    // the live settings can be chosen only when choosable.
    void ShowSettings(const MixerSettings& settings, bool methodChoosable, bool liveSettable);
    // An input's offset alone, or kNoFigure for it when known is false.
    void ShowOffset(int input, double seconds, bool known);
    void ShowFigures(const DriftFigures& figures);
    // The live figures; with showPass also the pass setting and, in its field, the duration in
    // force (left alone while the user edits them).
    void ShowLiveFigures(const LiveFigures& figures, bool showPass);
    // Beneath the groups; empty text clears it.
    void ShowMessage(const std::wstring& text);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Respond(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void CreateMixControls();
    void CreateDriftControls();
    void CreateLiveControls();
    HWND AddControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                    const RECT& place, DWORD extendedStyle = 0);
    // Changes a control's text, when it differs (an edit field keeps its caret otherwise); the
    // edit fields' change notifications it causes are not the user's.
    void SetText(int id, const std::wstring& text);
    std::wstring Text(int id) const;
    void ShowPassSetting(bool automatic);
    HBRUSH BackgroundBrush(HDC context, HWND control) const;
    void OnScroll(HWND slider);
    void OnCommand(int id, int code);
    void OnButton(int id);
    void OnEditChanged(int id);

    PageWindowOwner& owner;
    UniqueWindow window;
    int sliderPositions[2] = {0, 0};
    int32_t checkedMethod = 0;
    int32_t checkedLiveMode = 0;
    bool liveChoosable = false;
    // While the window itself sets a text.
    bool settingText = false;
};

// The window class is registered on first use; this removes it, once no page window is left and
// the module goes.
void UnregisterPageWindowClass();

#endif
