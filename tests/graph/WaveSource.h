#ifndef TARNEX_TESTS_GRAPH_WAVESOURCE_H
#define TARNEX_TESTS_GRAPH_WAVESOURCE_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include <string>
#include "PinLookup.h"

// A WAV file read by the platform's File Source (Async) and parsed by its WAVE Parser, both
// added to a graph under names made from `name`, and the parser's output pin. The pin goes with
// the parser's input connection, whatever references it has: release it before the graph.
struct WaveSource {
    Microsoft::WRL::ComPtr<IBaseFilter> reader;
    Microsoft::WRL::ComPtr<IBaseFilter> parser;
    Microsoft::WRL::ComPtr<IPin> output;
};

// S_OK with every part of source set, or the first failure.
HRESULT AddWaveSource(IGraphBuilder* graph, const std::wstring& path, const std::wstring& name,
                      WaveSource* source);

// Seeks the parser to its start, through its output pin's IMediaSeeking.
HRESULT RewindWaveSource(IPin* parserOutput);


#endif
