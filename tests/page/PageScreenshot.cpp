// Shows the page in the platform's property frame for scripts/page-screenshot, on a mixer with
// example settings that has streamed a drifting graph to its end, so that the page shows drift
// figures: prints the frame's place on the screen and "ready", and cancels the frame once its
// standard input has a line or ends.
#include <windows.h>
#include <objidl.h>

#include <cstdio>
#include <wrl/client.h>

#include "ComOut.h"
#include "ComApartment.h"
#include "DriftingGraph.h"
#include "MixerSettingsAccess.h"
#include "PageFrame.h"
#include "ServerTestSupport.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

int Fail(const char* what, HRESULT result)
{
    std::fprintf(stderr, "page_screenshot: %s (0x%08lx)\n", what,
                 static_cast<unsigned long>(result));
    return 1;
}

} // namespace

int main()
{
    const ComApartment com(COINIT_APARTMENTTHREADED);
    const LoadedModule dll(BuiltDllPath());
    const auto getClassObject = dll.Export<ExportedGetClassObject>("DllGetClassObject");
    if (getClassObject == nullptr) {
        return Fail("cannot load the built DLL", E_FAIL);
    }
    ComPtr<IClassFactory> mixerFactory;
    ComPtr<IClassFactory> pageFactory;
    ComPtr<IUnknown> mixer;
    HRESULT result = getClassObject(CLSID_TarnexMixer, IID_IClassFactory, OutPointer(mixerFactory));
    if (SUCCEEDED(result)) {
        result = mixerFactory->CreateInstance(nullptr, IID_IUnknown, OutPointer(mixer));
    }
    if (SUCCEEDED(result)) {
        result = getClassObject(CLSID_TarnexMixerPage, IID_IClassFactory, OutPointer(pageFactory));
    }
    if (SUCCEEDED(result)) {
        result = LoadSettings(mixer.Get(), ExampleSettings());
    }
    if (FAILED(result)) {
        return Fail("cannot make the mixer", result);
    }
    DriftingGraph graph;
    result = graph.Build(mixer.Get());
    if (SUCCEEDED(result)) {
        result = graph.Run();
    }
    if (FAILED(result)) {
        return Fail("cannot run the graph", result);
    }
    for (int wait = 0; wait < 300 && !graph.Completed(); ++wait) {
        Sleep(100);
    }
    if (!graph.Completed()) {
        return Fail("the graph did not complete", E_FAIL);
    }
    PageFrame frame(mixer.Get(), pageFactory.Get());
    if (!frame.Start() || frame.WaitForPage(60000) == nullptr) {
        return Fail("the property frame showed no page", E_FAIL);
    }
    // Painted before the picture is taken.
    RedrawWindow(frame.Window(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The client area: without a window manager nothing draws the frame's border and caption.
    RECT place = {};
    GetClientRect(frame.Window(), &place);
    POINT corner = {0, 0};
    ClientToScreen(frame.Window(), &corner);
    std::printf("frame %ld %ld %ld %ld\nready\n", corner.x, corner.y, place.right, place.bottom);
    std::fflush(stdout);
    char line[16];
    std::fgets(line, sizeof line, stdin);
    const HWND cancel = frame.FrameButton(L"Cancel");
    if (cancel != nullptr) {
        SendMessageW(cancel, BM_CLICK, 0, 0);
    }
    HRESULT frameResult = E_FAIL;
    if (!frame.WaitForEnd(30000, &frameResult)) {
        return Fail("the frame did not close", E_FAIL);
    }
    return SUCCEEDED(frameResult) ? 0 : Fail("the frame failed", frameResult);
}
