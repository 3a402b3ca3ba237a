/*
 * Puts a file reader and a WAVE parser into a graph, joins them, and can later seek the parser
 * back to its beginning. Building is one chain in which a step runs only while the ones before it
 * succeeded, so the caller gets the first failing HRESULT. Whatever was created or added by then
 * stays in the graph and in the caller's struct.
 */
#include "WaveSource.h"

#include <objbase.h>
#include <uuids.h>

#include "ComOut.h"
#include "PlatformFilters.h"

using Microsoft::WRL::ComPtr;

HRESULT AddWaveSource(IGraphBuilder* graph, const std::wstring& path, const std::wstring& name,
                      WaveSource* source)
{
    HRESULT result = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, OutPointer(source->reader));
    if (SUCCEEDED(result)) {
        result = CoCreateInstance(CLSID_WaveParserFilter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, OutPointer(source->parser));
    }
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(source->reader.Get(), (L"File " + name).c_str());
    }
    if (SUCCEEDED(result)) {
        result = graph->AddFilter(source->parser.Get(), (L"Parser " + name).c_str());
    }
    ComPtr<IFileSourceFilter> file;
    if (SUCCEEDED(result)) {
        result = source->reader.As(&file);
    }
    // The file is loaded before the pins are joined: without one the reader has no stream to offer
    // the parser.
    if (SUCCEEDED(result)) {
        result = file->Load(path.c_str(), nullptr);
    }
    if (SUCCEEDED(result)) {
        result = graph->ConnectDirect(PinOf(source->reader.Get(), PINDIR_OUTPUT).Get(),
                                      PinOf(source->parser.Get(), PINDIR_INPUT).Get(), nullptr);
    }
    // Looked up after the connection, because the parser's output depends on the stream found at
    // its input. A null pin becomes E_UNEXPECTED, so success implies that output is set.
    if (SUCCEEDED(result)) {
        source->output = PinOf(source->parser.Get(), PINDIR_OUTPUT);
        if (!source->output) {
            result = E_UNEXPECTED;
        }
    }
    return result;
}

HRESULT RewindWaveSource(IPin* parserOutput)
{
    ComPtr<IMediaSeeking> seeking;
    HRESULT result = parserOutput != nullptr
                         ? parserOutput->QueryInterface(IID_IMediaSeeking, OutPointer(seeking))
                         : E_POINTER;
    LONGLONG start = 0;
    if (SUCCEEDED(result)) {
        result = seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning);
    }
    return result;
}
