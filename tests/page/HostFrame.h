// What a property frame does for a page on Windows and Wine's frame leaves out: under Wine,
// OleCreatePropertyFrame never calls IPropertyPage::Apply (neither for OK nor for Apply) and
// keeps its Apply button disabled after the page reports itself dirty. This frame hosts the page
// in a window of its own, enables its Apply button when the page's site hears the page is dirty,
// and applies the page when the button is pressed.
#ifndef TARNEX_TESTS_PAGE_HOSTFRAME_H
#define TARNEX_TESTS_PAGE_HOSTFRAME_H

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>

#include "SingleInterfaceObject.h"
#include "UniqueResource.h"

// Lives on the stack of the thread that drives it: its site's references are only counted, the
// holder's own one of them.
class HostFrame final : public SingleInterfaceObject<IPropertyPageSite, IID_IPropertyPageSite> {
public:
    static constexpr int kApplyButtonId = 0x3021;

    HostFrame() = default;
    ~HostFrame() override;
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    // Sets the page's site and objects, activates and shows it; S_OK or the first failure.
    HRESULT Open(IPropertyPage* page, IUnknown* mixer);
    // Deactivates the page and takes its objects and site back.
    void Close();

    HWND ApplyButton() const { return applyButton; }
    HWND PageControl(int id) const;
    // Dispatches this thread's messages until done() holds or timeout milliseconds passed.
    bool PumpUntil(const std::function<bool()>& done, DWORD timeout);
    int DirtyReports() const { return dirtyReports; }
    // References the page holds on the site.
    long PageReferences() const { return References() - 1; }

    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override;
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void LastReferenceGone() override {}

    IPropertyPage* page = nullptr;
    UniqueWindow window;
    HWND applyButton = nullptr;
    int dirtyReports = 0;
};

#endif
