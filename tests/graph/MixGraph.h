#ifndef TARNEX_TESTS_GRAPH_MIXGRAPH_H
#define TARNEX_TESTS_GRAPH_MIXGRAPH_H

#include <windows.h>
#include <mmreg.h>
#include <control.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "GatedAllocator.h"
#include "MixerFilter.h"
#include "SampleGrabberRecorder.h"
#include "SampleLog.h"
#include "TestSinkFilter.h"
#include "TestSourceFilter.h"
#include "WavFile.h"
#include "WaveSource.h"

enum class SourceKind {
    // The test source filter on the framework, with exact time stamps, live: it never sends
    // end of stream.
    TestSource,
    // The platform's File Source (Async) and WAVE Parser, reading a WAV file the test writes.
    WaveParser,
};

enum class SinkKind {
    // The test sink filter on the framework.
    TestSink,
    // The platform's Sample Grabber, then its Null Renderer.
    SampleGrabber,
};

// Test names and failure messages name the sink.
inline const char* SinkName(SinkKind sink)
{
    return sink == SinkKind::TestSink ? "TestSink" : "SampleGrabber";
}
inline void PrintTo(SinkKind sink, std::ostream* out)
{
    *out << SinkName(sink);
}

// A filter graph of the platform's filter graph manager around a mixer: a source on each input
// ("Mixer Input 0", "Mixer Input 1"), a sink on "PCM Out", no clock. Each source takes its
// buffers from a gated allocator, so a test decides how many buffers reach the mixer, and in
// which order the inputs get them. Everything is released by the destructor.
class MixGraph {
public:
    explicit MixGraph(const WAVEFORMATEX& format);
    ~MixGraph();
    MixGraph(const MixGraph&) = delete;
    MixGraph& operator=(const MixGraph&) = delete;

    // A source of these values for input k, connected to it. bufferBytes is the test source's
    // buffer size (the parser chooses its own). timeByteRate, when not 0, is the byte rate the
    // test source's time stamps follow instead of the format's (its media type stays the same).
    void AddSource(int k, SourceKind kind, const std::vector<int16_t>& values, LONG bufferBytes,
                   DWORD timeByteRate = 0);
    void AddSink(SinkKind kind);
    HRESULT ConnectOutput();
    HRESULT DisconnectOutput();

    // count more buffers of source k pass, and it has delivered them all once it waits for the
    // next one.
    testing::AssertionResult Feed(int k, int count);
    // Feeds source k buffer by buffer until the mixer has taken in at least `values` more values.
    testing::AssertionResult FeedValues(int k, size_t values);
    // The source's values that the mixer has taken in so far.
    size_t ReceivedValues(int k) const;
    const SampleLog& Output() const;
    // Waits until the sink has received this many bytes.
    testing::AssertionResult WaitForOutput(size_t bytes) const;

    IMediaControl* Control() const { return control.Get(); }
    MixerFilter* Mixer() const { return mixer.Get(); }
    IMixerControl* MixerControl() const { return mixer.Get(); }
    const std::vector<int16_t>& SourceValues(int k) const { return sources[k].values; }
    GatedAllocator& Gate(int k) { return gates[k]; }
    // Lets every buffer through from now on.
    void OpenGates();
    // Seeks both parsers to their start (WaveParser sources), through their output pins.
    HRESULT RewindParsers();
    // Forgets what the sink has received so far.
    void ClearOutput();
    // The test sink's end-of-stream calls, and a wait for the first.
    int EndOfStreamCount() const { return sink ? sink->EndOfStreamCount() : 0; }
    bool WaitForEndOfStream(DWORD timeoutMs) const
    {
        return sink && sink->WaitForEndOfStream(timeoutMs);
    }

    // Drops the graph and every reference the test holds, whatever state the graph is in.
    void Release();
    // Every allocator and callback the test owns has been given back.
    bool AllReturned() const;

private:
    struct Source {
        SourceKind kind = SourceKind::TestSource;
        std::vector<int16_t> values;
        Microsoft::WRL::ComPtr<TestSourceFilter> test;
        std::unique_ptr<WavFile> file;
        Microsoft::WRL::ComPtr<IBaseFilter> reader;
        Microsoft::WRL::ComPtr<IBaseFilter> parser;
        // Goes with the parser's input connection: released before the graph.
        Microsoft::WRL::ComPtr<IPin> parserOutput;
    };

    // Outlive the graph and every filter.
    GatedAllocator gates[2];
    SampleGrabberRecorder recorder;
    const WAVEFORMATEX format;
    Source sources[2];
    Microsoft::WRL::ComPtr<IGraphBuilder> graph;
    Microsoft::WRL::ComPtr<IMediaControl> control;
    Microsoft::WRL::ComPtr<MixerFilter> mixer;
    SinkKind sinkKind = SinkKind::TestSink;
    Microsoft::WRL::ComPtr<TestSinkFilter> sink;
    Microsoft::WRL::ComPtr<IBaseFilter> grabber;
    Microsoft::WRL::ComPtr<IBaseFilter> renderer;
};

// Full-range values from a seed, different for every seed.
std::vector<int16_t> NoiseValues(size_t count, uint32_t seed);

#endif
