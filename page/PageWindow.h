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

// Told of the user's edits and of the refresh timer, on the window's thread.
class PageWindowOwner {
public:
    virtual void OnGainMoved(int input, int position) = 0;
    virtual void OnMethodChosen(int32_t method) = 0;
    // While the window is shown, every kRefreshMilliseconds.
    virtual void OnRefreshDue() = 0;

protected:
    ~PageWindowOwner() = default;
};

// A child window built in code (static texts, two trackbars from comctl32, two radio buttons).
// It is made hidden; while shown, a timer asks the owner for fresh figures. Everything is called
// on the thread that created the window.
class PageWindow {
public:
    static constexpr UINT kRefreshMilliseconds = 500;
    static constexpr SIZE kSize = {340, 272};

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

    // The sliders, the offsets and the method; the method can be chosen only when choosable.
    void ShowSettings(const MixerSettings& settings, bool methodChoosable);
    // The offsets alone, or kNoFigure for them when known is false.
    void ShowOffsets(const double (&seconds)[2], bool known);
    void ShowFigures(const DriftFigures& figures);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Respond(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    HWND AddControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                    const RECT& place);
    void SetText(int id, const std::wstring& text);
    HBRUSH BackgroundBrush(HDC context, HWND control) const;
    void OnScroll(HWND slider);
    void OnCommand(int id, int code);

    PageWindowOwner& owner;
    UniqueWindow window;
    int sliderPositions[2] = {0, 0};
    int32_t checkedMethod = 0;
};

// The window class is registered on first use; this removes it, once no page window is left and
// the module goes.
void UnregisterPageWindowClass();

#endif
