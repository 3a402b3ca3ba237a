/*
 * Builds a graph without a clock in which two sources feed a mixer and a null renderer, the second
 * source's stamps claiming a rate one percent above its format's. Build makes the graph manager
 * first, then adds the mixer, the sources in order and the renderer, and stops at the first
 * failure. The interfaces obtained on the way are kept in members, which the completion check and
 * the destructor use.
 */
#include "DriftingGraph.h"

#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <vector>

#include "ComOut.h"
#include "PcmType.h"
#include "PlatformFilters.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

const WAVEFORMATEX kFormat = PcmFormat(2, 48000);
// Eight seconds for each input: 48000 frames of 2 channels are 96000 values a second.
constexpr size_t kValues = 8 * 96000;
const wchar_t* const kInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};
const wchar_t* const kSourceNames[2] = {L"Source 0", L"Source 1"};
// At 192000 bytes a second these are half a second for input 0 and a tenth for input 1.
constexpr LONG kBufferBytes[2] = {96000, 19200};
// Input 0's stamps follow the format; input 1's say 1.01 x 48000 frames of 4 bytes a second.
constexpr DWORD kStampByteRates[2] = {0, 193920};

} // namespace

DriftingGraph::~DriftingGraph()
{
    // Streaming is stopped before the members let go of the filters. The pointer is null when the
    // graph manager was never made.
    if (control) {
        control->Stop();
    }
}

HRESULT DriftingGraph::Build(IUnknown* mixerObject)
{
    ComPtr<IBaseFilter> mixer;
    HRESULT result = MakeGraph();
    if (SUCCEEDED(result)) {
        result = mixerObject->QueryInterface(IID_IBaseFilter, OutPointer(mixer));
    }
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(mixer.Get(), L"Mixer");
    }
    // Input 0 has to come first, since adding input 1 passes the first source to StartAfter.
    for (int k = 0; k < 2 && SUCCEEDED(result); ++k) {
        result = AddSource(k, mixer.Get());
    }
    return SUCCEEDED(result) ? AddRenderer(mixer.Get()) : result;
}

HRESULT DriftingGraph::MakeGraph()
{
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, OutPointer(graph));
    if (SUCCEEDED(result)) {
        result = graph.As(&control);
    }
    if (SUCCEEDED(result)) {
        // The SDK's headers give IMediaEvent no __uuidof.
        result = graph->QueryInterface(IID_IMediaEvent, OutPointer(events));
    }
    ComPtr<IMediaFilter> timing;
    if (SUCCEEDED(result)) {
        result = graph.As(&timing);
    }
    // As fast as the filters go.
    return SUCCEEDED(result) ? timing->SetSyncSource(nullptr) : result;
}

HRESULT DriftingGraph::AddSource(int input, IBaseFilter* mixer)
{
    sources[input] = new TestSourceFilter;
    TestSourceFilter& source = *sources[input].Get();
    source.SetFormat(kFormat);
    // Both inputs are silence of equal length; what sets them apart is their buffer size, their
    // stamps and when they start.
    source.SetData(std::vector<int16_t>(kValues));
    source.SetBufferSizes({kBufferBytes[input]});
    source.SetStampByteRate(kStampByteRates[input]);
    // Input 1 after input 0's first buffer: delivered all before it (the graph has no clock),
    // input 1 would be mixed at the ratio 1 that holds until input 0 has a rate.
    if (input == 1) {
        source.StartAfter(sources[0].Get());
    }
    ComPtr<IPin> mixerInput;
    HRESULT result = graph->AddFilter(source.BaseFilter(), kSourceNames[input]);
    if (SUCCEEDED(result)) {
        result = mixer->FindPin(kInputNames[input], mixerInput.GetAddressOf());
    }
    // ConnectDirect inserts no filters between the pins, so the source's buffers and stamps reach
    // the mixer as they were made, or the connection fails.
    return SUCCEEDED(result)
               ? graph->ConnectDirect(source.OutputPin()->PinInterface(), mixerInput.Get(), nullptr)
               : result;
}

HRESULT DriftingGraph::AddRenderer(IBaseFilter* mixer)
{
    ComPtr<IBaseFilter> renderer;
    HRESULT result = CoCreateInstance(CLSID_NullRendererFilter, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, OutPointer(renderer));
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(renderer.Get(), L"Renderer");
    }
    ComPtr<IEnumPins> rendererPins;
    if (SUCCEEDED(result)) {
        result = renderer->EnumPins(rendererPins.GetAddressOf());
    }
    // The renderer's one pin.
    ComPtr<IPin> rendererInput;
    // Next reports a missing pin as S_FALSE, which SUCCEEDED would accept, so the result is
    // compared with S_OK and turned into a real failure.
    if (SUCCEEDED(result) && rendererPins->Next(1, rendererInput.GetAddressOf(), nullptr) != S_OK) {
        result = VFW_E_NOT_FOUND;
    }
    ComPtr<IPin> output;
    if (SUCCEEDED(result)) {
        result = mixer->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf());
    }
    return SUCCEEDED(result) ? graph->ConnectDirect(output.Get(), rendererInput.Get(), nullptr)
                             : result;
}

// A poll that does not wait: with a timeout of 0 a graph still running gives false, as does one
// whose event interface was never obtained. The code is compared too, because WaitForCompletion
// also returns S_OK when playback ended by an error or an abort.
bool DriftingGraph::Completed() const
{
    LONG code = 0;
    return events && events->WaitForCompletion(0, &code) == S_OK && code == EC_COMPLETE;
}
