// How a host drives the TARNEX mixer: two WAV files, each read by the platform's File Source and
// WAVE Parser, mixed, and rendered (here by the Null Renderer, which needs no sound device).
//   HostExample IN0.wav IN1.wav [tarnexmixer.dll]
#include <windows.h>
#include <control.h>
#include <strmif.h>
#include <uuids.h>

#include <wrl/client.h>

#include <cstdio>
#include <string>

#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

// {D51BD5A1-7548-11CF-A520-0080C77EF58A}, {C1F400A4-3F08-11D3-9F0B-006008039E37}: not in every SDK.
constexpr CLSID CLSID_WaveParser = {
    0xd51bd5a1, 0x7548, 0x11cf, {0xa5, 0x20, 0x00, 0x80, 0xc7, 0x7e, 0xf5, 0x8a}};
constexpr CLSID CLSID_NullRendererFilter = {
    0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

bool Check(HRESULT result, const char* what)
{
    if (FAILED(result)) {
        std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(result));
    }
    return SUCCEEDED(result);
}

// The registered mixer, or else the one in the DLL (no registration needed).
HRESULT CreateMixer(const wchar_t* dllPath, IBaseFilter** mixer)
{
    HRESULT result =
        CoCreateInstance(CLSID_TarnexMixer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(mixer));
    if (SUCCEEDED(result)) {
        return result;
    }
    // Kept loaded for the life of the process: the filter's code lives in it.
    const HMODULE dll = LoadLibraryW(dllPath);
    if (dll == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    result = getClassObject != nullptr
                 ? getClassObject(CLSID_TarnexMixer, IID_PPV_ARGS(factory.GetAddressOf()))
                 : E_NOINTERFACE;
    return SUCCEEDED(result) ? factory->CreateInstance(nullptr, IID_PPV_ARGS(mixer)) : result;
}

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    PIN_DIRECTION direction;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) {
                return pin;
            }
        }
    }
    return nullptr;
}

bool Mix(IGraphBuilder* graph, const wchar_t* files[2], const wchar_t* dllPath)
{
    ComPtr<IBaseFilter> mixer;
    if (!Check(CreateMixer(dllPath, &mixer), "creating the mixer") ||
        !Check(graph->AddFilter(mixer.Get(), L"TARNEX mixer"), "adding the mixer")) {
        return false;
    }
    // Both inputs first: the first fixes the format (16-bit PCM), the second must match it.
    const wchar_t* const inputNames[2] = {L"Mixer Input 0", L"Mixer Input 1"};
    for (int k = 0; k < 2; ++k) {
        ComPtr<IBaseFilter> source, parser;
        ComPtr<IPin> mixerInput;
        if (!Check(graph->AddSourceFilter(files[k], files[k], &source), "opening a file") ||
            !Check(CoCreateInstance(CLSID_WaveParser, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&parser)),
                   "creating a WAVE Parser") ||
            !Check(graph->AddFilter(parser.Get(), nullptr), "adding the parser") ||
            !Check(graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                        PinOf(parser.Get(), PINDIR_INPUT).Get(), nullptr),
                   "connecting the parser") ||
            !Check(mixer->FindPin(inputNames[k], &mixerInput), "finding a mixer input") ||
            !Check(graph->ConnectDirect(PinOf(parser.Get(), PINDIR_OUTPUT).Get(), mixerInput.Get(),
                                        nullptr),
                   "connecting a mixer input")) {
            return false;
        }
    }
    // Then the output, which offers the inputs' format.
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> mixerOutput;
    if (!Check(CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&renderer)),
               "creating the renderer") ||
        !Check(graph->AddFilter(renderer.Get(), L"Renderer"), "adding the renderer") ||
        !Check(mixer->FindPin(L"PCM Out", &mixerOutput), "finding the mixer output") ||
        !Check(graph->ConnectDirect(mixerOutput.Get(), PinOf(renderer.Get(), PINDIR_INPUT).Get(),
                                    nullptr),
               "connecting the mixer output")) {
        return false;
    }
    // Gains and offsets after the output's connection (which resets both gains to 0.5).
    // AdjustInputOffset counts in units of two seconds: 0.25 delays input 1 by half a second.
    ComPtr<IMixerControl> control;
    ComPtr<IMediaControl> media;
    if (!Check(mixer.As(&control), "asking for IMixerControl") ||
        !Check(control->SetInputGain(0, 0.8), "setting a gain") ||
        !Check(control->SetInputGain(1, 0.4), "setting a gain") ||
        !Check(control->AdjustInputOffset(1, 0.25), "delaying input 1") ||
        !Check(graph->QueryInterface(IID_PPV_ARGS(&media)), "asking for IMediaControl") ||
        !Check(media->Run(), "running the graph")) {
        return false;
    }
    // The mixer passes no end of stream on: a host decides itself when it has heard enough.
    Sleep(1500);
    return Check(media->Stop(), "stopping the graph");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: HostExample IN0.wav IN1.wav [tarnexmixer.dll]\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    bool mixed = false;
    {
        ComPtr<IGraphBuilder> graph;
        const wchar_t* files[2] = {argv[1], argv[2]};
        mixed = Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(&graph)),
                      "creating the filter graph") &&
                Mix(graph.Get(), files, argc > 3 ? argv[3] : L"tarnexmixer.dll");
    }
    CoUninitialize();
    std::puts(mixed ? "mixed" : "failed");
    return mixed ? 0 : 1;
}
