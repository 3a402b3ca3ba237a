/*
 * Builds a filter graph around the mixer and lets a test drive it step by step. The constructor
 * makes the graph and the mixer and puts a gate on each input; AddSource then connects a source,
 * AddSink only adds filters, and ConnectOutput joins them to the mixer. While streaming, Feed and
 * FeedValues let buffers through a gate, and WaitForOutput watches the log of the chosen sink. The
 * sink kind set by AddSink decides which log the output methods use.
 */
#include "MixGraph.h"

#include <objbase.h>
#include <uuids.h>

#include "ComOut.h"
#include "CreateMixerFilter.h"
#include "GrabberChain.h"
#include "GraphTest.h"
#include "WaveSource.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kFeedTimeoutMs = 20000;
constexpr DWORD kOutputTimeoutMs = 30000;

// Indexed by the same k as gates, sources and the mixer's InputPin(k), so the order matters:
// AddSource finds by name the pin whose gate the constructor set by index.
const wchar_t* const kInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

} // namespace

// The same seed gives the same values. The multiplier is odd, so different seeds start from
// different states. The upper 16 bits are used because the low bits of such a generator repeat
// quickly. Seed 0 starts at state 1, steps to 1015568748 and yields 15496 first.
std::vector<int16_t> NoiseValues(size_t count, uint32_t seed)
{
    std::vector<int16_t> values(count);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& value : values) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<int16_t>(state >> 16);
    }
    return values;
}

// ASSERT macros cannot be used in a constructor, so a failure is recorded and construction goes
// on; graph or mixer may then be null, which AddSource and AddSink check.
MixGraph::MixGraph(const WAVEFORMATEX& streamFormat) : format(streamFormat)
{
    EXPECT_TRUE(gates[0].Usable() && gates[1].Usable());
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, OutPointer(graph)));
    if (!graph) {
        return;
    }
    EXPECT_EQ(S_OK, graph.As(&control));
    HRESULT failure = S_OK;
    mixer = static_cast<MixerFilter*>(CreateMixerFilter(nullptr, &failure));
    EXPECT_TRUE(mixer) << std::hex << failure;
    if (mixer) {
        EXPECT_EQ(S_OK, graph->AddFilter(mixer->BaseFilter(), L"Mixer"));
        for (int k = 0; k < 2; ++k) {
            // The pin offers this allocator to the source that connects to it.
            EXPECT_EQ(S_OK, mixer->InputPin(k)->NotifyAllocator(&gates[k], FALSE));
        }
    }
    // As fast as the filters go: nothing here needs real time.
    ComPtr<IMediaFilter> graphAsFilter;
    EXPECT_EQ(S_OK, graph.As(&graphAsFilter));
    EXPECT_EQ(S_OK, graphAsFilter->SetSyncSource(nullptr));
}

MixGraph::~MixGraph()
{
    if (control) {
        MarkStage("stopping the graph");
        control->Stop();
    }
    Release();
}

// Does not stop the graph itself; the destructor does so first. The graph goes before the filters,
// so its own references to them are dropped first. The wave files stay until the sources are
// destroyed, after their readers are released. A second call finds only empty pointers.
void MixGraph::Release()
{
    MarkStage("releasing the graph");
    for (Source& source : sources) {
        source.parserOutput.Reset();
    }
    control.Reset();
    graph.Reset();
    MarkStage("releasing the mixer");
    mixer.Reset();
    MarkStage("releasing the sinks");
    sink.Reset();
    grabber.Reset();
    renderer.Reset();
    MarkStage("releasing the sources");
    for (Source& source : sources) {
        source.test.Reset();
        source.parser.Reset();
        source.reader.Reset();
    }
    MarkStage("graph released");
}

// Meaningful after Release. No reference count keeps the gates and the recorder alive, so a count
// above zero means that something still points at an object about to go.
bool MixGraph::AllReturned() const
{
    return gates[0].References() == 0 && gates[1].References() == 0 && recorder.References() == 0;
}

// bufferBytes and timeByteRate apply to the test source alone. ConnectDirect inserts no converter,
// so the mixer must accept the source's format itself.
void MixGraph::AddSource(int k, SourceKind kind, const std::vector<int16_t>& values,
                         LONG bufferBytes, DWORD timeByteRate)
{
    ASSERT_TRUE(graph && mixer);
    Source& source = sources[k];
    source.kind = kind;
    source.values = values;
    ComPtr<IPin> output;
    if (kind == SourceKind::TestSource) {
        source.test = new TestSourceFilter;
        source.test->SetFormat(format);
        source.test->SetStampByteRate(timeByteRate);
        source.test->SetData(values);
        source.test->SetBufferSizes({bufferBytes});
        // A live source: it never ends its stream, whatever the tests let through.
        source.test->SetEndOfStream(false);
        ASSERT_EQ(S_OK,
                  graph->AddFilter(source.test->BaseFilter(), k == 0 ? L"Source 0" : L"Source 1"));
        output = source.test->OutputPin()->PinInterface();
    } else {
        source.file = std::make_unique<WavFile>(format, values);
        ASSERT_FALSE(source.file->Path().empty());
        WaveSource wave;
        ASSERT_EQ(S_OK,
                  AddWaveSource(graph.Get(), source.file->Path(), k == 0 ? L"0" : L"1", &wave));
        source.reader = wave.reader;
        source.parser = wave.parser;
        source.parserOutput = wave.output;
        output = wave.output;
    }
    ComPtr<IPin> input;
    ASSERT_EQ(S_OK, mixer->FindPin(kInputNames[k], input.GetAddressOf()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), input.Get(), nullptr));
}

void MixGraph::AddSink(SinkKind kind)
{
    ASSERT_TRUE(graph && mixer);
    sinkKind = kind;
    if (kind == SinkKind::TestSink) {
        sink = new TestSinkFilter;
        ASSERT_EQ(S_OK, graph->AddFilter(sink->BaseFilter(), L"Sink"));
        return;
    }
    GrabberChain chain;
    ASSERT_EQ(S_OK, AddGrabberChain(graph.Get(), &recorder, &chain));
    grabber = chain.grabber;
    renderer = chain.renderer;
}

HRESULT MixGraph::ConnectOutput()
{
    ComPtr<IPin> output;
    HRESULT result = mixer->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf());
    if (FAILED(result)) {
        return result;
    }
    if (sinkKind == SinkKind::TestSink) {
        return graph->ConnectDirect(output.Get(), sink->InputPin()->PinInterface(), nullptr);
    }
    result = graph->ConnectDirect(output.Get(), PinOf(grabber.Get(), PINDIR_INPUT).Get(), nullptr);
    // The grabber's input is connected first, as its output type follows from it.
    if (SUCCEEDED(result) && !PinOf(renderer.Get(), PINDIR_INPUT)) {
        return E_UNEXPECTED;
    }
    ComPtr<IPin> connected;
    const ComPtr<IPin> rendererInput = PinOf(renderer.Get(), PINDIR_INPUT);
    // DisconnectOutput leaves the grabber and renderer joined, so on a reconnect this link may
    // still exist, and connecting it again would fail.
    if (SUCCEEDED(result) && rendererInput->ConnectedTo(connected.GetAddressOf()) != S_OK) {
        result = graph->ConnectDirect(PinOf(grabber.Get(), PINDIR_OUTPUT).Get(),
                                      rendererInput.Get(), nullptr);
    }
    return result;
}

HRESULT MixGraph::DisconnectOutput()
{
    ComPtr<IPin> output;
    ComPtr<IPin> peer;
    HRESULT result = mixer->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf());
    if (SUCCEEDED(result)) {
        // The peer must be fetched while still connected. The graph's Disconnect breaks one end
        // only, so both pins are passed to it.
        result = output->ConnectedTo(peer.GetAddressOf());
    }
    if (SUCCEEDED(result)) {
        result = graph->Disconnect(output.Get());
    }
    if (SUCCEEDED(result)) {
        result = graph->Disconnect(peer.Get());
    }
    return result;
}

testing::AssertionResult MixGraph::Feed(int k, int count)
{
    MarkStage(k == 0 ? "feeding input 0" : "feeding input 1");
    gates[k].Permit(count);
    if (!gates[k].WaitUntilHeld(kFeedTimeoutMs)) {
        return testing::AssertionFailure()
               << "source " << k << " did not take " << count << " more buffers ("
               << gates[k].Passed() << " passed so far)";
    }
    return testing::AssertionSuccess();
}

// Feeds whole buffers, so it may overshoot: asking for 1000 values with buffers of 480 takes three
// and adds 1440. The target counts from what the mixer has already received; asking for 0 feeds
// nothing.
testing::AssertionResult MixGraph::FeedValues(int k, size_t values)
{
    const size_t target = ReceivedValues(k) + values;
    while (ReceivedValues(k) < target) {
        const testing::AssertionResult fed = Feed(k, 1);
        if (!fed) {
            return fed;
        }
    }
    return testing::AssertionSuccess();
}

size_t MixGraph::ReceivedValues(int k) const
{
    return static_cast<size_t>(mixer->Engine().Core().ReceivedValues(k));
}

const SampleLog& MixGraph::Output() const
{
    return sinkKind == SinkKind::TestSink ? sink->Received() : recorder.Log();
}

// The size is the total the log must reach, not an increase, and is in bytes where FeedValues
// counts values.
testing::AssertionResult MixGraph::WaitForOutput(size_t bytes) const
{
    MarkStage("waiting for output");
    if (!Output().WaitForBytes(bytes, kOutputTimeoutMs)) {
        return testing::AssertionFailure()
               << "the sink received " << Output().TotalBytes() << " bytes, not " << bytes;
    }
    return testing::AssertionSuccess();
}

void MixGraph::OpenGates()
{
    gates[0].Open();
    gates[1].Open();
}

// Needs file sources on both inputs, since AddSource sets parserOutput for those alone. The first
// failure ends the loop, leaving a later source where it was.
HRESULT MixGraph::RewindParsers()
{
    MarkStage("seeking the parsers");
    for (Source& source : sources) {
        const HRESULT result = RewindWaveSource(source.parserOutput.Get());
        if (FAILED(result)) {
            return result;
        }
    }
    return S_OK;
}

// With a test sink the log is reached through the sink, so this must come before Release.
void MixGraph::ClearOutput()
{
    if (sinkKind == SinkKind::TestSink) {
        sink->InputPin()->Log().Clear();
    } else {
        recorder.ClearLog();
    }
}
