/*
 * Runs the platform's modal property frame on a thread of its own while the caller's thread finds
 * and drives its windows. Start launches the thread, which initialises OLE, registers the page's
 * class object and stays inside OleCreatePropertyFrame until the frame closes. WaitForPage looks
 * through that thread's windows and stores the frame and page handles; until it succeeds,
 * PageControl and FrameButton return null. The frame's result comes back through WaitForEnd once
 * the thread has ended.
 */
#include "PageFrame.h"

#include <objbase.h>
#include <ole2.h>
#include <olectl.h>

#include <cwchar>
#include <vector>

#include "tarnexmixer.h"

namespace {

struct ThreadWindows {
    DWORD threadId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM collected)
{
    auto* const windows = reinterpret_cast<ThreadWindows*>(collected);
    if (GetWindowThreadProcessId(window, nullptr) == windows->threadId) {
        windows->found.push_back(window);
    }
    // TRUE keeps the enumeration going, as a thread may own several top-level windows.
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM collected)
{
    reinterpret_cast<std::vector<HWND>*>(collected)->push_back(window);
    return TRUE;
}

std::vector<HWND> Descendants(HWND window)
{
    std::vector<HWND> found;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// OLE for the length of the frame's thread: the frame needs it, not only COM.
class OleScope {
public:
    OleScope() : result(OleInitialize(nullptr)) {}
    ~OleScope()
    {
        // Each successful OleInitialize needs its OleUninitialize, S_FALSE included; a failed one
        // must not get any.
        if (SUCCEEDED(result)) {
            OleUninitialize();
        }
    }
    OleScope(const OleScope&) = delete;
    OleScope& operator=(const OleScope&) = delete;
    const HRESULT result;
};

} // namespace

std::wstring WindowText(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

PageFrame::PageFrame(IUnknown* mixerObject, IClassFactory* factory)
    : mixer(mixerObject), pageFactory(factory)
{
}

PageFrame::~PageFrame()
{
    if (!thread) {
        return;
    }
    if (WaitForSingleObject(thread.Get(), 0) == WAIT_TIMEOUT) {
        // A test that failed half-way leaves the frame open: cancel it as a person would.
        if (frame != nullptr) {
            // Posted, not sent, so that the caller blocks in the bounded wait below and not on the
            // frame's message handling.
            PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(frame, WM_CLOSE, 0, 0);
        }
        WaitForSingleObject(thread.Get(), 30000);
    }
}

bool PageFrame::Start()
{
    thread.Reset(CreateThread(nullptr, 0, &PageFrame::Run, this, 0, &threadId));
    return thread.IsValid();
}

DWORD WINAPI PageFrame::Run(void* frameToRun)
{
    auto* const self = static_cast<PageFrame*>(frameToRun);
    // Written before the thread ends and read after WaitForEnd has seen it end, so the field needs
    // no lock.
    self->frameResult = self->RunFrame();
    return 0;
}

HRESULT PageFrame::RunFrame()
{
    const OleScope ole;
    if (FAILED(ole.result)) {
        return ole.result;
    }
    DWORD cookie = 0;
    // Registered for the length of the modal call and revoked by its cookie before OleScope closes
    // OLE.
    HRESULT result = CoRegisterClassObject(CLSID_TarnexMixerPage, pageFactory, CLSCTX_INPROC_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(result)) {
        return result;
    }
    IUnknown* objects[1] = {mixer};
    CLSID pages[1] = {CLSID_TarnexMixerPage};
    result = OleCreatePropertyFrame(nullptr, 40, 40, L"TARNEX mixer", 1, objects, 1, pages, 0, 0,
                                    nullptr);
    CoRevokeClassObject(cookie);
    return result;
}

HWND PageFrame::WaitForPage(DWORD timeout)
{
    const ULONGLONG end = GetTickCount64() + timeout;
    // Looks at least once, even with a timeout of 0.
    do {
        ThreadWindows windows{threadId, {}};
        EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&windows));
        for (const HWND candidate : windows.found) {
            for (const HWND child : Descendants(candidate)) {
                // IsWindowVisible is false while a parent is hidden, so this also waits for the
                // frame itself to be shown.
                if (_wcsicmp(ClassOf(child).c_str(), L"TarnexMixerPage") == 0 &&
                    IsWindowVisible(child)) {
                    frame = candidate;
                    page = child;
                    return frame;
                }
            }
        }
        // Also the pause between two looks: up to 50 ms, cut short when the thread ends.
        if (WaitForSingleObject(thread.Get(), 50) == WAIT_OBJECT_0) {
            return nullptr; // the frame ended without showing the page
        }
    } while (GetTickCount64() < end);
    return nullptr;
}

HWND PageFrame::PageControl(int id) const
{
    return page != nullptr ? GetDlgItem(page, id) : nullptr;
}

HWND PageFrame::FrameButton(const std::wstring& text) const
{
    if (frame == nullptr) {
        return nullptr;
    }
    for (const HWND child : Descendants(frame)) {
        std::wstring plain;
        // Drops the mnemonic marks, so "&Apply" on the button matches "Apply".
        for (const wchar_t character : WindowText(child)) {
            if (character != L'&') {
                plain += character;
            }
        }
        // The parent check passes over the page's own buttons, should one carry the same text.
        if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 && plain == text &&
            GetParent(child) != page) {
            return child;
        }
    }
    return nullptr;
}

bool PageFrame::WaitForEnd(DWORD timeout, HRESULT* result)
{
    // On a timeout or a failed wait *result stays as the caller left it.
    if (WaitForSingleObject(thread.Get(), timeout) != WAIT_OBJECT_0) {
        return false;
    }
    *result = frameResult;
    return true;
}
