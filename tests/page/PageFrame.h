// The platform's property frame on a mixer, as a person opens it in a graph editor, and its
// windows as a test or the screenshot tool finds them.
#ifndef TARNEX_TESTS_PAGE_PAGEFRAME_H
#define TARNEX_TESTS_PAGE_PAGEFRAME_H

#include <windows.h>
#include <unknwn.h>

#include <string>

#include "UniqueResource.h"

// OleCreatePropertyFrame on a thread of its own (the frame is modal), with the page's class
// object registered on that thread, so the frame creates the page as from the registry. The
// destructor cancels a frame still open and waits for the thread.
class PageFrame {
public:
    // mixer and pageFactory outlive the frame.
    PageFrame(IUnknown* mixer, IClassFactory* pageFactory);
    ~PageFrame();
    PageFrame(const PageFrame&) = delete;
    PageFrame& operator=(const PageFrame&) = delete;

    bool Start();
    // The frame's window once the page is in it, or null after timeout milliseconds.
    HWND WaitForPage(DWORD timeout);
    HWND Window() const { return frame; }
    // The page's control with this identifier, or null.
    HWND PageControl(int id) const;
    // The frame's button with this text, '&' left out ("Apply"), or null.
    HWND FrameButton(const std::wstring& text) const;
    // Whether the frame's thread ended within timeout milliseconds; then *result is the frame's.
    bool WaitForEnd(DWORD timeout, HRESULT* result);

private:
    static DWORD WINAPI Run(void* frameToRun);
    HRESULT RunFrame();

    IUnknown* const mixer;
    IClassFactory* const pageFactory;
    UniqueHandle thread;
    DWORD threadId = 0;
    HWND frame = nullptr;
    HWND page = nullptr;
    HRESULT frameResult = E_PENDING;
};

// A window's text.
std::wstring WindowText(HWND window);

#endif
