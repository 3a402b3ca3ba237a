/*
 * Builds and runs the child window that holds the mixer page's controls. Settings and figures come
 * in through the Show methods, which write them into the controls; user input arrives as window
 * messages, goes through Procedure and Respond to the scroll, button and edit handlers, and leaves
 * as calls on the owner. The window remembers the last slider positions, method and live mode, so
 * that only real changes are reported, and a flag keeps its own writes to edit fields from passing
 * for typing. Create has to succeed before the other methods have controls to work on. While the
 * page is shown, a timer asks the owner for fresh figures.
 */
#include "PageWindow.h"

#include <commctrl.h>

#include "PageControls.h"
#include "PageText.h"
#include "Win32Failure.h"
#include "tarnexmixer.h"

namespace {

// Registration, window creation and UnregisterPageWindowClass must all use this same name.
const wchar_t kClassName[] = L"TarnexMixerPage";
constexpr UINT_PTR kRefreshTimer = 1;

// The module this code is in: the DLL, or a test program that links the page directly.
HINSTANCE CodeModule()
{
    HMODULE module = nullptr;
    // Looks the module up by the address of this very function. The reference count is left alone,
    // so no FreeLibrary is owed for the handle.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

// Layout, in pixels of the page: three groups of rows, a label on the left of each, and the
// message line beneath them.
constexpr int kLabelLeft = 16;
constexpr int kLabelWidth = 100;
constexpr int kValueLeft = 120;
constexpr int kTextHeight = 16;
constexpr int kEditHeight = 20;
constexpr int kMixTop = 4;
constexpr int kDriftTop = 152;
constexpr int kLiveTop = 272;
constexpr int kMessageTop = 440;

// The live mode each radio button stands for.
struct LiveModeButton {
    int id;
    int32_t mode;
};
// CreateLiveControls pairs these entries by index with its captions, so the order here must stay
// Automatic, On, Off.
constexpr LiveModeButton kLiveModeButtons[3] = {
    {kLiveAutomaticId, TARNEX_LIVE_AUTOMATIC},
    {kLiveOnId, TARNEX_LIVE_ON},
    {kLiveOffId, TARNEX_LIVE_OFF},
};

// Takes a size where RECT wants the far edges: Place(6, 4, 328, 144) gives right 334 and bottom
// 148. AddControl subtracts them back into a size.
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
    // The class outlives a single page, so a second page finds it already registered and carries
    // on with it.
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
    // Only now does the holder have the handle, which AddControl needs as the parent of each
    // control.
    CreateControls();
    return S_OK;
}

// Adds one visible child at a place given in the page's client coordinates. For a child window the
// menu parameter carries the control's identifier; -1 marks labels and group boxes, which nothing
// looks up later.
HWND PageWindow::AddControl(const wchar_t* className, const wchar_t* text, DWORD style, int id,
                            const RECT& place, DWORD extendedStyle)
{
    const HWND control =
        CreateWindowExW(extendedStyle, className, text, WS_CHILD | WS_VISIBLE | style, place.left,
                        place.top, place.right - place.left, place.bottom - place.top, window.Get(),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), CodeModule(), nullptr);
    if (control != nullptr) {
        // Without this a control draws in the old system font. The font is a stock object, so
        // nobody has to delete it.
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
    return control;
}

// The order of creation is also the order in which the Tab key visits the controls, and the
// WS_GROUP styles split that same order into groups. Moving a call changes both.
void PageWindow::CreateControls()
{
    CreateMixControls();
    CreateDriftControls();
    CreateLiveControls();
    AddControl(L"STATIC", L"", SS_LEFT, kMessageTextId,
               Place(8, kMessageTop, 324, 2 * kTextHeight));
}

void PageWindow::CreateMixControls()
{
    AddControl(L"BUTTON", L"Mix", BS_GROUPBOX, -1, Place(6, kMixTop, 328, 144));
    const wchar_t* const gainLabels[2] = {L"Input 0 gain", L"Input 1 gain"};
    const wchar_t* const offsetLabels[2] = {L"Input 0 offset", L"Input 1 offset"};
    for (int k = 0; k < 2; ++k) {
        // The two gain rows start at 22 and 52.
        const int top = kMixTop + 18 + 30 * k;
        AddControl(L"STATIC", gainLabels[k], SS_LEFT, -1,
                   Place(kLabelLeft, top + 5, kLabelWidth, kTextHeight));
        const HWND slider = AddControl(TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS,
                                       kGainSliderIds[k], Place(kValueLeft - 6, top, 170, 26));
        // The trackbar's range is the scale of GainPosition, so its positions need no conversion.
        // A tick and a page step are both a tenth of it, 10 positions or 0.10 of gain.
        SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, kGainSteps));
        SendMessageW(slider, TBM_SETTICFREQ, kGainSteps / 10, 0);
        SendMessageW(slider, TBM_SETPAGESIZE, 0, kGainSteps / 10);
        AddControl(L"STATIC", kNoFigure, SS_LEFT, kGainTextIds[k],
                   Place(290, top + 5, 40, kTextHeight));
    }
    for (int k = 0; k < 2; ++k) {
        // The offset rows start at 83 and 104, below the second slider, which ends at 78.
        const int top = kMixTop + 79 + 21 * k;
        AddControl(L"STATIC", offsetLabels[k], SS_LEFT, -1,
                   Place(kLabelLeft, top + 3, kLabelWidth, kTextHeight));
        AddControl(L"EDIT", kNoFigure, WS_TABSTOP | ES_AUTOHSCROLL, kOffsetTextIds[k],
                   Place(kValueLeft, top, 80, kEditHeight), WS_EX_CLIENTEDGE);
    }
    AddControl(L"STATIC", L"Resampling", SS_LEFT, -1,
               Place(kLabelLeft, kMixTop + 124, kLabelWidth, kTextHeight));
    // WS_GROUP opens the pair of method buttons. Automatic radio buttons clear the others in their
    // group, so a group must hold exactly the buttons that exclude each other.
    AddControl(L"BUTTON", L"Frames", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, kMethodFramesId,
               Place(kValueLeft, kMixTop + 122, 70, 18));
    AddControl(L"BUTTON", L"Band-limited", BS_AUTORADIOBUTTON, kMethodBandLimitedId,
               Place(kValueLeft + 74, kMixTop + 122, 110, 18));
}

void PageWindow::CreateDriftControls()
{
    // WS_GROUP on this box ends the group of the method buttons created just before it.
    AddControl(L"BUTTON", L"Drift", BS_GROUPBOX | WS_GROUP, -1, Place(6, kDriftTop, 328, 116));
    const wchar_t* const figureLabels[5] = {L"Input 0 rate", L"Input 1 rate", L"Ratio",
                                            L"Repeated frames", L"Dropped frames"};
    // Runs parallel to the labels above: a row added to one array needs its partner in the other,
    // and the loop's count with them.
    const int figureIds[5] = {kRateTextIds[0], kRateTextIds[1], kRatioTextId, kRepeatedTextId,
                              kDroppedTextId};
    for (int row = 0; row < 5; ++row) {
        const int top = kDriftTop + 18 + 19 * row;
        AddControl(L"STATIC", figureLabels[row], SS_LEFT, -1,
                   Place(kLabelLeft, top, kLabelWidth, kTextHeight));
        AddControl(L"STATIC", kNoFigure, SS_LEFT, figureIds[row],
                   Place(kValueLeft, top, 200, kTextHeight));
    }
}

void PageWindow::CreateLiveControls()
{
    AddControl(L"BUTTON", L"Live", BS_GROUPBOX | WS_GROUP, -1, Place(6, kLiveTop, 328, 164));
    AddControl(L"STATIC", L"Live mode", SS_LEFT, -1,
               Place(kLabelLeft, kLiveTop + 20, kLabelWidth, kTextHeight));
    const wchar_t* const modeNames[3] = {L"Automatic", L"On", L"Off"};
    const int modeLefts[3] = {kValueLeft, kValueLeft + 84, kValueLeft + 132};
    const int modeWidths[3] = {80, 44, 50};
    for (int i = 0; i < 3; ++i) {
        // The first button starts the group, and the group is the tab stop.
        const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
        AddControl(L"BUTTON", modeNames[i], style, kLiveModeButtons[i].id,
                   Place(modeLefts[i], kLiveTop + 18, modeWidths[i], 18));
    }
    AddControl(L"STATIC", L"Pass duration", SS_LEFT, -1,
               Place(kLabelLeft, kLiveTop + 44, kLabelWidth, kTextHeight));
    // Starts a group of its own, so that the arrow keys moving among the live mode buttons do not
    // run on into this box.
    AddControl(L"BUTTON", L"Automatic", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, kPassAutomaticId,
               Place(kValueLeft, kLiveTop + 42, 80, 18));
    AddControl(L"EDIT", kNoFigure, WS_TABSTOP | ES_AUTOHSCROLL, kPassEditId,
               Place(kValueLeft + 84, kLiveTop + 40, 56, kEditHeight), WS_EX_CLIENTEDGE);
    AddControl(L"STATIC", L"ms", SS_LEFT, -1,
               Place(kValueLeft + 144, kLiveTop + 44, 30, kTextHeight));

    const wchar_t* const figureLabels[2] = {L"Live now", L"Latency"};
    const int figureIds[2] = {kLiveNowTextId, kLatencyTextId};
    for (int row = 0; row < 2; ++row) {
        const int top = kLiveTop + 68 + 19 * row;
        AddControl(L"STATIC", figureLabels[row], SS_LEFT, -1,
                   Place(kLabelLeft, top, kLabelWidth, kTextHeight));
        AddControl(L"STATIC", kNoFigure, SS_LEFT, figureIds[row],
                   Place(kValueLeft, top, 200, kTextHeight));
    }
    // Each input's counts as a small table: a column for gaps, one for late frames.
    const int headTop = kLiveTop + 68 + 19 * 2;
    AddControl(L"STATIC", L"Gap frames", SS_LEFT, -1, Place(kValueLeft, headTop, 96, kTextHeight));
    AddControl(L"STATIC", L"Late frames", SS_LEFT, -1,
               Place(kValueLeft + 100, headTop, 96, kTextHeight));
    const wchar_t* const inputLabels[2] = {L"Input 0", L"Input 1"};
    for (int k = 0; k < 2; ++k) {
        // The rows start at 397 and 416. The last one ends at 432, just inside the group box,
        // whose bottom is at 436.
        const int top = headTop + 19 * (k + 1);
        AddControl(L"STATIC", inputLabels[k], SS_LEFT, -1,
                   Place(kLabelLeft, top, kLabelWidth, kTextHeight));
        AddControl(L"STATIC", kNoFigure, SS_LEFT, kGapTextIds[k],
                   Place(kValueLeft, top, 96, kTextHeight));
        AddControl(L"STATIC", kNoFigure, SS_LEFT, kLateTextIds[k],
                   Place(kValueLeft + 100, top, 96, kTextHeight));
    }
}

// Writes a control's text only when it differs. The timer brings the same figures again and again,
// and rewriting them would flicker and, in an edit field, put the caret back to the start.
void PageWindow::SetText(int id, const std::wstring& text)
{
    if (Text(id) == text) {
        return;
    }
    // Setting an edit field's text sends EN_CHANGE before the call returns. OnEditChanged sees the
    // flag and does not report the write to the owner as typing.
    settingText = true;
    SetDlgItemTextW(window.Get(), id, text.c_str());
    settingText = false;
}

std::wstring PageWindow::Text(int id) const
{
    const HWND control = GetDlgItem(window.Get(), id);
    // A control that does not exist reads as empty text, like one without text.
    const int length = control != nullptr ? GetWindowTextLengthW(control) : 0;
    if (length <= 0) {
        return std::wstring();
    }
    // One character more than the length, as GetWindowTextW also writes a terminator. The reported
    // length may exceed the real one, so the string is cut to what was copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, &text[0], length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

// Ties the refresh timer to visibility: a hidden page asks for no figures.
void PageWindow::Show(int command)
{
    ShowWindow(window.Get(), command);
    if (command == SW_HIDE) {
        KillTimer(window.Get(), kRefreshTimer);
        return;
    }
    // Refreshes at once, so that the page does not show old figures until the first tick. Showing
    // a page already shown only restarts the timer, as the identifier is the same.
    owner.OnRefreshDue();
    SetTimer(window.Get(), kRefreshTimer, kRefreshMilliseconds, nullptr);
}

void PageWindow::Move(const RECT& rect)
{
    MoveWindow(window.Get(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               TRUE);
}

// Puts the mixer's settings into the controls and the remembered state together, without telling
// the owner. The duration in the pass field is not among them; ShowLiveFigures fills it in.
void PageWindow::ShowSettings(const MixerSettings& settings, bool methodChoosable,
                              bool liveSettable)
{
    for (int k = 0; k < 2; ++k) {
        // The remembered position is the rounded one the slider gets, so OnScroll compares like
        // with like.
        sliderPositions[k] = GainPosition(settings.gains[k]);
        SendDlgItemMessageW(window.Get(), kGainSliderIds[k], TBM_SETPOS, TRUE, sliderPositions[k]);
        SetText(kGainTextIds[k], GainText(sliderPositions[k]));
        ShowOffset(k, settings.offsetSeconds[k], true);
    }
    checkedMethod = settings.method;
    // Clears every button from the first identifier to the last before checking one, so the two
    // must stay next to each other in number. A method other than band-limited shows as Frames.
    CheckRadioButton(window.Get(), kMethodFramesId, kMethodBandLimitedId,
                     checkedMethod == TARNEX_RESAMPLE_BANDLIMITED ? kMethodBandLimitedId
                                                                  : kMethodFramesId);
    for (const int id : {kMethodFramesId, kMethodBandLimitedId}) {
        EnableWindow(GetDlgItem(window.Get(), id), methodChoosable);
    }
    // Has to be set before ShowPassSetting below, which reads it to decide whether the pass field
    // is enabled.
    liveChoosable = liveSettable;
    checkedLiveMode = settings.liveMode;
    for (const LiveModeButton& button : kLiveModeButtons) {
        // A mode that matches none of the three leaves them all unchecked.
        CheckDlgButton(window.Get(), button.id,
                       button.mode == checkedLiveMode ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(window.Get(), button.id), liveChoosable);
    }
    EnableWindow(GetDlgItem(window.Get(), kPassAutomaticId), liveChoosable);
    ShowPassSetting(settings.passMilliseconds == TARNEX_PASS_AUTOMATIC);
}

void PageWindow::ShowOffset(int input, double seconds, bool known)
{
    SetText(kOffsetTextIds[input], known ? OffsetText(seconds) : std::wstring(kNoFigure));
}

// Sets the check box and enables the field to suit. The field takes typing only when the live
// settings can be set and automatic is off.
void PageWindow::ShowPassSetting(bool automatic)
{
    CheckDlgButton(window.Get(), kPassAutomaticId, automatic ? BST_CHECKED : BST_UNCHECKED);
    // Automatic, the field only shows the duration in force.
    EnableWindow(GetDlgItem(window.Get(), kPassEditId), liveChoosable && !automatic);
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

// Shows the live figures, or dashes when they are not known. With showPass false the pass box and
// field stay as they are, so a duration being typed is not overwritten by a refresh.
void PageWindow::ShowLiveFigures(const LiveFigures& figures, bool showPass)
{
    const std::wstring none = kNoFigure;
    SetText(kLiveNowTextId, figures.known ? LiveText(figures.live) : none);
    SetText(kLatencyTextId, figures.known ? LatencyText(figures.latency) : none);
    for (int k = 0; k < 2; ++k) {
        SetText(kGapTextIds[k], figures.known ? CountText(figures.gapFrames[k]) : none);
        SetText(kLateTextIds[k], figures.known ? CountText(figures.lateFrames[k]) : none);
    }
    if (!showPass) {
        return;
    }
    // Without known figures the check box keeps its state and only the field turns to a dash.
    if (figures.known) {
        ShowPassSetting(figures.passSetting == TARNEX_PASS_AUTOMATIC);
    }
    SetText(kPassEditId, figures.known ? PassText(figures.passInForce) : none);
}

void PageWindow::ShowMessage(const std::wstring& text)
{
    SetText(kMessageTextId, text);
}

void PageWindow::OnScroll(HWND slider)
{
    for (int k = 0; k < 2; ++k) {
        if (slider != GetDlgItem(window.Get(), kGainSliderIds[k])) {
            continue;
        }
        // Asks the slider itself, because the scroll message carries a position only for thumb
        // movements, not for arrow keys or page steps.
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
    // For a control's notification the high word of wParam is the code and the low word the
    // identifier. Codes other than these two are ignored.
    if (code == BN_CLICKED) {
        OnButton(id);
    } else if (code == EN_CHANGE) {
        OnEditChanged(id);
    }
}

void PageWindow::OnButton(int id)
{
    if (id == kMethodFramesId || id == kMethodBandLimitedId) {
        const int32_t method =
            id == kMethodBandLimitedId ? TARNEX_RESAMPLE_BANDLIMITED : TARNEX_RESAMPLE_FRAMES;
        // A click on the button already checked changes nothing.
        if (method != checkedMethod) {
            // Remembered before the owner is told, so a repeated click on the same button finds no
            // change.
            checkedMethod = method;
            owner.OnMethodChosen(method);
        }
        return;
    }
    for (const LiveModeButton& button : kLiveModeButtons) {
        if (id == button.id && button.mode != checkedLiveMode) {
            checkedLiveMode = button.mode;
            owner.OnLiveModeChosen(button.mode);
        }
    }
    if (id == kPassAutomaticId) {
        // An automatic check box has already switched its state when the click arrives, so this
        // reads the new one.
        const bool automatic = IsDlgButtonChecked(window.Get(), kPassAutomaticId) == BST_CHECKED;
        ShowPassSetting(automatic);
        // Not automatic, the duration is the one the field shows, until typed over.
        owner.OnPassEdited(automatic, Text(kPassEditId));
    }
}

void PageWindow::OnEditChanged(int id)
{
    if (settingText) {
        return;
    }
    for (int k = 0; k < 2; ++k) {
        if (id == kOffsetTextIds[k]) {
            owner.OnOffsetTyped(k, Text(id));
        }
    }
    // Typing a duration means that automatic is off. The text goes on as typed, even if it is
    // empty or no number.
    if (id == kPassEditId) {
        owner.OnPassEdited(false, Text(id));
    }
}

LRESULT CALLBACK PageWindow::Procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the pointer that Create passed to CreateWindowExW. It is stored with the
    // window, so later messages can find their page; any that come before it find null and get the
    // default handling.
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
        page->window.Release();
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    if (!page->window) {
        // Messages sent during CreateWindowExW, before the holder has the handle.
        return DefWindowProcW(handle, message, wParam, lParam);
    }
    return page->Respond(message, wParam, lParam);
}

// Handles the messages of a window that is fully set up. Procedure calls it only while the holder
// has the handle, so window.Get() is valid here.
LRESULT PageWindow::Respond(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HSCROLL:
        // lParam is the trackbar's handle. It is zero for a scroll bar belonging to the window
        // itself, which has no slider to read.
        if (lParam != 0) {
            OnScroll(reinterpret_cast<HWND>(lParam));
        }
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    // Windows paints the control's background with the brush returned here. Labels, trackbars and
    // disabled edit fields ask through the first message, so a greyed pass field blends into the
    // page.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return reinterpret_cast<LRESULT>(
            BackgroundBrush(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_ERASEBKGND: {
        const HDC context = reinterpret_cast<HDC>(wParam);
        RECT client = {};
        GetClientRect(window.Get(), &client);
        FillRect(context, &client, BackgroundBrush(context, window.Get()));
        // Nonzero says that the background is done. WS_CLIPCHILDREN keeps the fill off the
        // controls, which paint themselves.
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
        const auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(frame, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context),
                         reinterpret_cast<LPARAM>(control)));
        if (brush != nullptr) {
            return brush;
        }
    }
    // The colour behind the letters must match the brush, or text would stand in boxes of another
    // shade.
    SetBkColor(context, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

// For use before the module is unloaded: Windows does not drop a DLL's window classes by itself,
// and this one would be left pointing at a procedure that is gone. Every page window has to be
// destroyed first.
void UnregisterPageWindowClass()
{
    // Fails, changing nothing, while a page window still exists or when it was never registered.
    UnregisterClassW(kClassName, CodeModule());
}
