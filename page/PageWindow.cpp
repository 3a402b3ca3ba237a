/*
 * Builds the page's child window and its controls, shows settings and figures in them, and turns
 * the user's input into owner callbacks. Create must succeed before the other methods have
 * controls to work on. Windows messages enter through Procedure, which finds the PageWindow stored
 * with the handle and passes them to Respond. The last slider positions and the checked method are
 * remembered, so notifications that change nothing do not reach the owner.
 */
#include "PageWindow.h"

#include <commctrl.h>

#include "PageControls.h"
#include "PageText.h"
#include "Win32Failure.h"
#include "tarnexmixer.h"

namespace {

const wchar_t kClassName[] = L"TarnexMixerPage";
constexpr UINT_PTR kRefreshTimer = 1;

// The module this code is in: the DLL, or a test program that links the page directly.
HINSTANCE CodeModule()
{
    HMODULE module = nullptr;
    // The module is found by the address of this function, so no file name is needed.
    // UNCHANGED_REFCOUNT means there is no reference to give back with FreeLibrary.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

// Layout, in pixels of the page: two groups of rows, a label on the left of each.
constexpr int kLabelLeft = 16;
constexpr int kLabelWidth = 100;
constexpr int kValueLeft = 120;
constexpr int kTextHeight = 16;
constexpr int kMixTop = 4;
// The Mix box ends at 4 + 144 = 148, which leaves a gap of 4 pixels. The Drift box ends at 152 +
// 116 = 268, within the 272 of kSize; a new row means changing all of these.
constexpr int kDriftTop = 152;

// Takes a size, whereas RECT holds edges: Place(6, 4, 328, 144) gives left 6, top 4, right 334,
// bottom 148.
RECT Place(int left, int top, int width, int height)
{
    return RECT{left, top, left + width, top + height};
}

} // namespace

HRESULT PageWindow::Create(HWND parent, const RECT& rect)
{
    // The trackbar's class comes from comctl32.
    const INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    const HINSTANCE module = CodeModule();
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &PageWindow::Procedure;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    // A class that already exists is no failure: an earlier activation or another open page has
    // registered it.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return LastErrorFailure();
    }
    // WS_EX_CONTROLPARENT: the frame's dialog navigation reaches the controls with the keyboard.
    window.Reset(CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", WS_CHILD | WS_CLIPCHILDREN,
                                 rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, parent, nullptr, module, this));
    if (!window) {
        return LastErrorFailure();
    }
    // Only now, with the handle in the holder, because AddControl uses window.Get() as the parent.
    CreateControls();
    return S_OK;
}

// For a child window, the menu argument of CreateWindowExW carries the control's identifier, by
// which SetText and GetDlgItem find it again. Labels and group boxes that are not looked up later
// share -1.
HWND PageWindow::AddControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                            const RECT& place)
{
    const HWND control =
        CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, window.Get(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), CodeModule(), nullptr);
    if (control != nullptr) {
        // Without this message the control would draw in the old system font.
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    return control;
}

// The order of creation is also the order in which the Tab key visits the controls, so moving a
// block changes keyboard navigation.
void PageWindow::CreateControls()
{
    AddControl(L"BUTTON", L"Mix", BS_GROUPBOX, -1, Place(6, kMixTop, 328, 144));
    const wchar_t* const gainLabels[2] = {L"Input 0 gain", L"Input 1 gain"};
    const wchar_t* const offsetLabels[2] = {L"Input 0 offset", L"Input 1 offset"};
    for (int k = 0; k < 2; ++k) {
        // Gives 22 for input 0 and 52 for input 1. The offset rows below start at 86 and 106.
        const int top = kMixTop + 18 + 30 * k;
        AddControl(L"STATIC", gainLabels[k], SS_LEFT, -1,
                   Place(kLabelLeft, top + 5, kLabelWidth, kTextHeight));
        const HWND slider = AddControl(TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS,
                                       kGainSliderIds[k], Place(kValueLeft - 6, top, 170, 26));
        // The range goes in one LPARAM, minimum in the low word and maximum in the high word. With
        // 100 steps, there is a tick every 10 and Page Up or Page Down moves by 10.
        SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, kGainSteps));
        SendMessageW(slider, TBM_SETTICFREQ, kGainSteps / 10, 0);
        SendMessageW(slider, TBM_SETPAGESIZE, 0, kGainSteps / 10);
        AddControl(L"STATIC", kNoFigure, SS_LEFT, kGainTextIds[k],
                   Place(290, top + 5, 40, kTextHeight));
        AddControl(L"STATIC", offsetLabels[k], SS_LEFT, -1,
                   Place(kLabelLeft, kMixTop + 82 + 20 * k, kLabelWidth, kTextHeight));
        AddControl(L"STATIC", kNoFigure, SS_LEFT, kOffsetTextIds[k],
                   Place(kValueLeft, kMixTop + 82 + 20 * k, 120, kTextHeight));
    }
    AddControl(L"STATIC", L"Resampling", SS_LEFT, -1,
               Place(kLabelLeft, kMixTop + 124, kLabelWidth, kTextHeight));
    // WS_GROUP starts the radio group here and the Drift box's WS_GROUP ends it. Band-limited must
    // go without the style, or the two buttons would no longer uncheck each other.
    AddControl(L"BUTTON", L"Frames", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kMethodFramesId,
               Place(kValueLeft, kMixTop + 122, 70, 18));
    AddControl(L"BUTTON", L"Band-limited", BS_AUTORADIOBUTTON, kMethodBandLimitedId,
               Place(kValueLeft + 74, kMixTop + 122, 110, 18));

    AddControl(L"BUTTON", L"Drift", BS_GROUPBOX | WS_GROUP, -1, Place(6, kDriftTop, 328, 116));
    // Labels and identifiers are matched by position, so both arrays must keep the same order.
    const wchar_t* const figureLabels[5] = {L"Input 0 rate", L"Input 1 rate", L"Ratio",
                                            L"Repeated frames", L"Dropped frames"};
    const int figureIds[5] = {kRateTextIds[0], kRateTextIds[1], kRatioTextId, kRepeatedTextId,
                              kDroppedTextId};
    for (int row = 0; row < 5; ++row) {
        // The rows start at 170, 189, 208, 227 and 246; the last ends at 262, inside the box that
        // ends at 268.
        const int top = kDriftTop + 18 + 19 * row;
        AddControl(L"STATIC", figureLabels[row], SS_LEFT, -1,
                   Place(kLabelLeft, top, kLabelWidth, kTextHeight));
        AddControl(L"STATIC", kNoFigure, SS_LEFT, figureIds[row],
                   Place(kValueLeft, top, 200, kTextHeight));
    }
}

void PageWindow::SetText(int id, const std::wstring& text)
{
    SetDlgItemTextW(window.Get(), id, text.c_str());
}

void PageWindow::Show(int command)
{
    ShowWindow(window.Get(), command);
    if (command == SW_HIDE) {
        KillTimer(window.Get(), kRefreshTimer);
        return;
    }
    // Refreshes at once, so the first figures do not wait for the timer's first tick. Calling Show
    // again while shown adds no second timer: SetTimer with the same window and identifier
    // replaces the running one.
    owner.OnRefreshDue();
    SetTimer(window.Get(), kRefreshTimer, kRefreshMilliseconds, nullptr);
}

void PageWindow::Move(const RECT& rect)
{
    MoveWindow(window.Get(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               TRUE);
}

void PageWindow::ShowSettings(const MixerSettings& settings, bool methodChoosable)
{
    for (int k = 0; k < 2; ++k) {
        // The remembered position is what OnScroll compares with, so it has to follow the slider.
        // A gain of 0.733 puts the slider at 73 and the text at "0.73". TBM_SETPOS sends no
        // WM_HSCROLL, so the owner hears of no edit.
        sliderPositions[k] = GainPosition(settings.gains[k]);
        SendDlgItemMessageW(window.Get(), kGainSliderIds[k], TBM_SETPOS, TRUE, sliderPositions[k]);
        SetText(kGainTextIds[k], GainText(sliderPositions[k]));
    }
    ShowOffsets(settings.offsetSeconds, true);
    checkedMethod = settings.method;
    // Checks one button and clears the others in the identifier range, so the two identifiers must
    // stay next to each other. A method other than band-limited shows as Frames.
    CheckRadioButton(window.Get(), kMethodFramesId, kMethodBandLimitedId,
                     checkedMethod == TARNEX_RESAMPLE_BANDLIMITED ? kMethodBandLimitedId
                                                                  : kMethodFramesId);
    for (const int id : {kMethodFramesId, kMethodBandLimitedId}) {
        EnableWindow(GetDlgItem(window.Get(), id), methodChoosable);
    }
}

void PageWindow::ShowOffsets(const double (&seconds)[2], bool known)
{
    for (int k = 0; k < 2; ++k) {
        SetText(kOffsetTextIds[k], known ? OffsetText(seconds[k]) : std::wstring(kNoFigure));
    }
}

void PageWindow::ShowFigures(const DriftFigures& figures)
{
    const std::wstring none = kNoFigure;
    for (int k = 0; k < 2; ++k) {
        SetText(kRateTextIds[k], figures.known ? RateText(figures.rates[k]) : none);
    }
    SetText(kRatioTextId, figures.known ? RatioText(figures.ratio) : none);
    SetText(kRepeatedTextId, figures.known ? CountText(figures.repeated) : none);
    SetText(kDroppedTextId, figures.known ? CountText(figures.dropped) : none);
}

// Both sliders send their notifications to this window, so the handle tells which input was moved.
void PageWindow::OnScroll(HWND slider)
{
    for (int k = 0; k < 2; ++k) {
        if (slider != GetDlgItem(window.Get(), kGainSliderIds[k])) {
            continue;
        }
        const int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
        // The end of a drag comes as a notification of its own, with the position unchanged.
        if (position != sliderPositions[k]) {
            sliderPositions[k] = position;
            SetText(kGainTextIds[k], GainText(position));
            owner.OnGainMoved(k, position);
        }
    }
}

void PageWindow::OnCommand(int id, int code)
{
    if (code != BN_CLICKED || (id != kMethodFramesId && id != kMethodBandLimitedId)) {
        return;
    }
    // The owner gets the mixer's own constant instead of a control identifier and can pass it to
    // SetResampling as it is.
    const int32_t method =
        id == kMethodBandLimitedId ? TARNEX_RESAMPLE_BANDLIMITED : TARNEX_RESAMPLE_FRAMES;
    // A click on the button already checked changes nothing.
    if (method != checkedMethod) {
        checkedMethod = method;
        owner.OnMethodChosen(method);
    }
}

// Create passes the PageWindow as the creation parameter; WM_NCCREATE stores it with the handle,
// where later messages find it. Messages that arrive before it is stored get the default handling.
LRESULT CALLBACK PageWindow::Procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* const creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(handle, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* const page = reinterpret_cast<PageWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (page == nullptr) {
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // Also when the frame destroys its own window, and with it this one, first.
        SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
        // Windows is already destroying the handle, so the holder must let go of it here and not
        // destroy it a second time.
        page->window.Release();
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    if (!page->window) {
        // Messages sent during CreateWindowExW, before the holder has the handle.
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    return page->Respond(message, wParam, lParam);
}

LRESULT PageWindow::Respond(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HSCROLL:
        // A trackbar sends its own handle in lParam; 0 would mean a scroll bar belonging to the
        // window itself.
        if (lParam != 0) {
            OnScroll(reinterpret_cast<HWND>(lParam));
        }
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    // Windows asks the parent before a static text or button paints. The brush returned fills the
    // control's background, so it matches the page behind it.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(
            BackgroundBrush(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_ERASEBKGND: {
        const HDC context = reinterpret_cast<HDC>(wParam);
        RECT client = {};
        GetClientRect(window.Get(), &client);
        FillRect(context, &client, BackgroundBrush(context, window.Get()));
        // A nonzero answer says that the background has been erased, so Windows does not do it
        // again.
        return 1;
    }
    case WM_TIMER:
        if (wParam == kRefreshTimer) {
            owner.OnRefreshDue();
        }
        return 0;
    default:
        return DefWindowProcW(window.Get(), message, wParam, lParam);
    }
}

HBRUSH PageWindow::BackgroundBrush(HDC context, HWND control) const
{
    // The frame's own background, as it answers for a control of its own (a themed tab page is
    // not plain button face), with its text colours set in context. The brush is the frame's or
    // the system's: nothing to free.
    const HWND frame = GetParent(window.Get());
    if (frame != nullptr) {
        // SendMessageW returns only after the frame has answered, so the colours it sets in
        // context are in place when the control draws its text.
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(frame, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context),
                         reinterpret_cast<LPARAM>(control)));
        if (brush != nullptr) {
            return brush;
        }
    }
    // The text's background colour must match the brush, or each label would show as a box of
    // another colour.
    SetBkColor(context, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

void UnregisterPageWindowClass()
{
    // Fails, changing nothing, while a page window still exists or when it was never registered.
    UnregisterClassW(kClassName, CodeModule());
}
