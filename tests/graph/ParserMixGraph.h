#ifndef TARNEX_TESTS_GRAPH_PARSERMIXGRAPH_H
#define TARNEX_TESTS_GRAPH_PARSERMIXGRAPH_H

#include <windows.h>
#include <mmreg.h>
#include <control.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "GrabberChain.h"
#include "MixerFilter.h"
#include "SampleGrabberRecorder.h"
#include "WavFile.h"
#include "WaveSource.h"

// Which reference clock the graph runs with.
enum class GraphClock {
    None,    // SetSyncSource(NULL): as fast as the filters go
    Default, // whatever the graph manager chooses
};

// A plain graph of the platform's filters around a mixer, as a host builds it: a File Source
// and a WAVE Parser for each of two WAV files, free-running, into "Mixer Input 0" and "Mixer
// Input 1", then a Sample Grabber (whose samples are recorded) and a Null Renderer on "PCM Out".
// Everything is released by the destructor.
class ParserMixGraph {
public:
    ParserMixGraph(const WAVEFORMATEX& format, const std::vector<int16_t>& values0,
                   const std::vector<int16_t>& values1, GraphClock clock);
    ~ParserMixGraph();
    ParserMixGraph(const ParserMixGraph&) = delete;
    ParserMixGraph& operator=(const ParserMixGraph&) = delete;

    // Every filter added and connected, gains at 0.5.
    bool Built() const { return built; }
    // Delays input k by this many values of silence (set while stopped, before a run).
    HRESULT Delay(int k, size_t values);

    // Run, then the graph's completion: success when EC_COMPLETE came within the time, once.
    // The events queued by then are taken.
    testing::AssertionResult RunToCompletion(DWORD timeoutMs);
    // Waits up to timeoutMs for one more EC_COMPLETE, taking every event until then: true when
    // one came.
    bool CompletesAgain(DWORD timeoutMs);
    // Seeks both parsers to their start (through their output pins' IMediaSeeking).
    HRESULT RewindParsers();

    IGraphBuilder* Graph() const { return graph.Get(); }
    IMediaControl* Control() const { return control.Get(); }
    IMixerControl* MixerControl() const { return mixer.Get(); }
    MixerFilter* Mixer() const { return mixer.Get(); }
    const SampleLog& Output() const { return recorder.Log(); }
    // Holds each output sample so long after recording it, as a renderer that plays it.
    void HoldOutput(DWORD milliseconds) { recorder.SetHoldMs(milliseconds); }
    // Forgets what was recorded so far.
    void ClearOutput() { recorder.ClearLog(); }
    // The recorded output as values.
    std::vector<int16_t> OutputValues() const;

    // Drops the graph and every reference the test holds.
    void Release();
    bool AllReturned() const { return recorder.References() == 0; }

private:
    SampleGrabberRecorder recorder; // outlives the graph
    std::unique_ptr<WavFile> files[2];
    WaveSource sources[2];
    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<IMediaEvent> events;
    Microsoft::WRL::ComPtr<MixerFilter> mixer;
    GrabberChain recording;
    const DWORD avgBytesPerSec;
    bool built = false;
};

#endif
