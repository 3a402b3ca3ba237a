/*
 * Hosts one property page in a top-level window and acts as its page site, with an Apply button
 * like that of a property sheet. Open creates the window and hands the page its site, its object
 * and its place, in that order; Close takes them back. A change in the page comes in through
 * OnStatusChange, which enables the button, and a click on it reaches Procedure, which applies the
 * page. The thread that opened the frame has to pump messages, which PumpUntil does while it
 * waits.
 */
#include "HostFrame.h"

#include <cwchar>

namespace {

const wchar_t kClassName[] = L"TarnexTestHostFrame";

HWND FindPageWindow(HWND frame)
{
    // Looks at direct children only, the Apply button among them. Window class names ignore case,
    // and so does the comparison.
    for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (_wcsicmp(name, L"TarnexMixerPage") == 0) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

HostFrame::~HostFrame()
{
    Close();
}

HRESULT HostFrame::Open(IPropertyPage* hosted, IUnknown* mixer)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &HostFrame::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    // The result is not checked: a second frame in the process finds the class already registered,
    // and the window can still be created.
    RegisterClassExW(&windowClass);
    PROPPAGEINFO info = {};
    HRESULT result = hosted->GetPageInfo(&info);
    if (FAILED(result)) {
        return result;
    }
    CoTaskMemFree(info.pszTitle);
    // The extra size leaves a margin and room for the button. A 300 by 200 page lies at 10,10 to
    // 310,210 with the button from y 220 to 244, in a window of 340 by 290.
    window.Reset(CreateWindowExW(0, kClassName, L"Host frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60,
                                 60, info.size.cx + 40, info.size.cy + 90, nullptr, nullptr,
                                 windowClass.hInstance, nullptr));
    if (!window) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    // Messages sent during CreateWindowExW come before this, so Procedure must cope with a null
    // frame.
    SetWindowLongPtrW(window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    applyButton = CreateWindowExW(0, L"BUTTON", L"&Apply", WS_CHILD | WS_VISIBLE | WS_DISABLED, 10,
                                  info.size.cy + 20, 80, 24, window.Get(),
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kApplyButtonId)),
                                  windowClass.hInstance, nullptr);
    // Set before the first call that can fail on the page, so that Close undoes a partly finished
    // Open. The button already exists, as the page may report a change as soon as it has its site.
    page = hosted;
    const RECT place = {10, 10, 10 + info.size.cx, 10 + info.size.cy};
    result = page->SetPageSite(this);
    if (SUCCEEDED(result)) {
        result = page->SetObjects(1, &mixer);
    }
    if (SUCCEEDED(result)) {
        result = page->Activate(window.Get(), &place, TRUE);
    }
    if (SUCCEEDED(result)) {
        result = page->Show(SW_SHOW);
    }
    return result;
}

// The page is deactivated while its parent window still exists, then lets go of the mixer and of
// this site. A second call, or one after an Open that never reached the page, does nothing.
void HostFrame::Close()
{
    if (page == nullptr) {
        return;
    }
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page = nullptr;
    window.Reset();
}

HWND HostFrame::PageControl(int id) const
{
    const HWND pageWindow = FindPageWindow(window.Get());
    return pageWindow != nullptr ? GetDlgItem(pageWindow, id) : nullptr;
}

// The condition is tested before the time, so one that already holds succeeds even with a timeout
// of 0.
bool HostFrame::PumpUntil(const std::function<bool()>& done, DWORD timeout)
{
    const ULONGLONG end = GetTickCount64() + timeout;
    while (!done()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        // Wakes for a message or after 50 ms, so a condition that changes without any message is
        // still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

LRESULT CALLBACK HostFrame::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* const frame = reinterpret_cast<HostFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // IsPageDirty gives S_FALSE for a page without changes, hence the exact test for S_OK below.
    // If Apply fails, the button stays enabled for another try.
    if (frame != nullptr && frame->page != nullptr && message == WM_COMMAND &&
        LOWORD(wParam) == kApplyButtonId && HIWORD(wParam) == BN_CLICKED) {
        // As the platform's frame: apply a dirty page, and the button waits for the next change.
        if (frame->page->IsPageDirty() == S_OK && SUCCEEDED(frame->page->Apply())) {
            EnableWindow(frame->applyButton, FALSE);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HRESULT STDMETHODCALLTYPE HostFrame::OnStatusChange(DWORD flags)
{
    // Repeated reports are each counted, even when the button is already enabled. Other flags are
    // accepted without effect.
    if ((flags & PROPPAGESTATUS_DIRTY) != 0) {
        ++dirtyReports;
        EnableWindow(applyButton, TRUE);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostFrame::GetLocaleID(LCID* locale)
{
    if (locale == nullptr) {
        return E_POINTER;
    }
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostFrame::GetPageContainer(IUnknown** container)
{
    if (container != nullptr) {
        *container = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE HostFrame::TranslateAccelerator(MSG*)
{
    return E_NOTIMPL;
}
