// How a host plays two WAV files mixed by the TARNEX mixer: each file's source is connected to a
// mixer input (the graph manager puts the platform's WAVE Parser in between), "PCM Out" is
// rendered, and the host waits for the graph to complete: the mixer ends its output once both
// inputs have ended.
//   HostExample IN0.wav IN1.wav [tarnexmixer.dll]
#include <windows.h>
#include <control.h>
#include <evcode.h>
#include <strmif.h>
#include <uuids.h>

#include <wrl/client.h>

#include <cstdio>

#include "ComApartment.h"
#include "Win32Failure.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

// {C1F400A4-3F08-11D3-9F0B-006008039E37}: not in every SDK.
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
        return LastErrorFailure();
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

ComPtr<IPin> OutputPinOf(IBaseFilter* filter)
{
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    PIN_DIRECTION direction;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
                return pin;
            }
        }
    }
    return nullptr;
}

// "PCM Out" to the system's audio renderer; where there is none (no sound device), to the
// Null Renderer, which takes the audio without playing it.
HRESULT RenderOutput(IGraphBuilder* graph, IPin* mixerOutput)
{
    if (SUCCEEDED(graph->Render(mixerOutput))) {
        return S_OK;
    }
    ComPtr<IBaseFilter> renderer;
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> rendererInput;
    HRESULT result = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&renderer));
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(renderer.Get(), L"Null Renderer");
    }
    if (SUCCEEDED(result)) {
        result = renderer->EnumPins(&pins);
    }
    if (SUCCEEDED(result)) {
        result = pins->Next(1, &rendererInput, nullptr) == S_OK ? S_OK : E_UNEXPECTED;
    }
    return SUCCEEDED(result) ? graph->Connect(mixerOutput, rendererInput.Get()) : result;
}

// Takes over a reference that a call handed out inside a structure (PIN_INFO, FILTER_INFO).
// Not ComPtr::Attach: this SDK's adds a reference of its own.
template <class Interface> ComPtr<Interface> Adopted(Interface* counted)
{
    ComPtr<Interface> owner;
    *owner.GetAddressOf() = counted;
    return owner;
}

// The name of the filter the mixer's output ends at, for the report.
void PrintRenderer(IPin* mixerOutput)
{
    ComPtr<IPin> next;
    PIN_INFO info{};
    if (FAILED(mixerOutput->ConnectedTo(&next)) || FAILED(next->QueryPinInfo(&info))) {
        return;
    }
    const ComPtr<IBaseFilter> renderer = Adopted(info.pFilter);
    FILTER_INFO filterInfo{};
    if (renderer && SUCCEEDED(renderer->QueryFilterInfo(&filterInfo))) {
        const ComPtr<IFilterGraph> graph = Adopted(filterInfo.pGraph);
        std::printf("rendering through %ls\n", filterInfo.achName);
    }
}

bool Play(IGraphBuilder* graph, const wchar_t* files[2], const wchar_t* dllPath)
{
    ComPtr<IBaseFilter> mixer;
    if (!Check(CreateMixer(dllPath, &mixer), "creating the mixer") ||
        !Check(graph->AddFilter(mixer.Get(), L"TARNEX mixer"), "adding the mixer")) {
        return false;
    }
    // Both inputs first: the first fixes the format (16-bit PCM), the second must match it.
    const wchar_t* const inputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};
    for (int k = 0; k < 2; ++k) {
        ComPtr<IBaseFilter> source;
        ComPtr<IPin> mixerInput;
        if (!Check(graph->AddSourceFilter(files[k], files[k], &source), "opening a file") ||
            !Check(mixer->FindPin(inputNames[k], &mixerInput), "finding a mixer input") ||
            !Check(graph->Connect(OutputPinOf(source.Get()).Get(), mixerInput.Get()),
                   "connecting a file to the mixer")) {
            return false;
        }
    }
    // Then the output, which offers the inputs' format.
    ComPtr<IPin> mixerOutput;
    if (!Check(mixer->FindPin(TARNEX_PIN_OUTPUT, &mixerOutput), "finding the mixer output") ||
        !Check(RenderOutput(graph, mixerOutput.Get()), "rendering the mixer output")) {
        return false;
    }
    PrintRenderer(mixerOutput.Get());
    // Gains and offsets after the output's connection (which resets both gains to 0.5).
    // AdjustInputOffset counts in units of two seconds: 0.25 delays input 1 by half a second.
    ComPtr<IMixerControl> control;
    ComPtr<IMediaControl> media;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    if (!Check(mixer.As(&control), "asking for IMixerControl") ||
        !Check(control->SetInputGain(0, 0.8), "setting a gain") ||
        !Check(control->SetInputGain(1, 0.4), "setting a gain") ||
        !Check(control->AdjustInputOffset(1, 0.25), "delaying input 1") ||
        !Check(graph->QueryInterface(IID_PPV_ARGS(&media)), "asking for IMediaControl") ||
        !Check(
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())),
            "asking for IMediaEvent") ||
        !Check(graph->QueryInterface(IID_PPV_ARGS(&seeking)), "asking for IMediaSeeking")) {
        return false;
    }
    // The graph's seeking goes through the renderer to the mixer, which moves both sources: the
    // duration is the longer input's with its offset, and the mix starts one second in.
    LONGLONG duration = 0;
    LONGLONG start = 10'000'000;
    if (!Check(seeking->GetDuration(&duration), "asking for the duration") ||
        !Check(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning),
               "seeking") ||
        !Check(media->Run(), "running the graph")) {
        return false;
    }
    std::printf("playing %.2f s of %.2f s\n", static_cast<double>(duration - start) / 1e7,
                static_cast<double>(duration) / 1e7);
    // The mix ends with the longer input (with its delay); then the graph completes.
    LONG code = 0;
    const bool completed = Check(events->WaitForCompletion(60000, &code), "waiting for the end") &&
                           code == EC_COMPLETE;
    return Check(media->Stop(), "stopping the graph") && completed;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: HostExample IN0.wav IN1.wav [tarnexmixer.dll]\n");
        return 2;
    }
    bool played = false;
    {
        const ComApartment apartment(COINIT_MULTITHREADED);
        if (!apartment.Initialized()) {
            return 1;
        }
        ComPtr<IGraphBuilder> graph;
        const wchar_t* files[2] = {argv[1], argv[2]};
        played = Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(&graph)),
                       "creating the filter graph") &&
                 Play(graph.Get(), files, argc > 3 ? argv[3] : L"tarnexmixer.dll");
    }
    std::puts(played ? "mixed" : "failed");
    return played ? 0 : 1;
}
