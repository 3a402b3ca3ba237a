// A running mixer with drift figures to show, for the page's tests and its picture.
#ifndef TARNEX_TESTS_PAGE_DRIFTINGGRAPH_H
#define TARNEX_TESTS_PAGE_DRIFTINGGRAPH_H

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <wrl/client.h>

#include "TestSourceFilter.h"

// A mixer in a graph of the platform's graph manager, free-running (no clock): a test source on
// each input, 8 s of 48 kHz stereo silence that then ends, input 1 in buffers stamped 1 % fast,
// and the platform's Null Renderer on the output.
class DriftingGraph {
public:
    DriftingGraph() = default;
    ~DriftingGraph();
    DriftingGraph(const DriftingGraph&) = delete;
    DriftingGraph& operator=(const DriftingGraph&) = delete;

    // S_OK, or the first failure.
    HRESULT Build(IUnknown* mixer);
    HRESULT Run() { return control->Run(); }
    // The renderer has had the mixer's end of stream.
    bool Completed() const;

private:
    HRESULT MakeGraph();
    HRESULT AddSource(int input, IBaseFilter* mixer);
    HRESULT AddRenderer(IBaseFilter* mixer);

    // Released after the graph, which holds them too.
    Microsoft::WRL::ComPtr<TestSourceFilter> sources[2];
    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEvent> events;
};

#endif
