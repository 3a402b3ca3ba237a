/*
 * Builds and runs a graph in which two WAV files, each read and parsed by platform filters, feed
 * the mixer, whose output goes to a recording grabber chain. The constructor does all the wiring;
 * a test may then delay an input, run the graph until it completes, and read the recorded values.
 * Delay, RunToCompletion, CompletesAgain and RewindParsers use pointers that Release empties, so
 * they belong between a successful construction and Release.
 */
#include "ParserMixGraph.h"

#include <evcode.h>
#include <objbase.h>
#include <uuids.h>

#include "ComOut.h"
#include "CreateMixerFilter.h"
#include "GraphTest.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

const wchar_t* const kInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

} // namespace

ParserMixGraph::ParserMixGraph(const WAVEFORMATEX& format, const std::vector<int16_t>& values0,
                               const std::vector<int16_t>& values1, GraphClock clock)
    : avgBytesPerSec(format.nAvgBytesPerSec)
{
    MarkStage("building a graph of platform filters");
    const std::vector<int16_t>* const values[2] = {&values0, &values1};
    // Each step below runs only while result is a success, so the first failure skips the rest and
    // is the one reported at the end.
    HRESULT failure = S_OK;
    HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IGraphBuilder, OutPointer(graph));
    if (SUCCEEDED(result)) {
        result = graph.As(&control);
    }
    if (SUCCEEDED(result)) {
        result = graph->QueryInterface(IID_IMediaEvent, OutPointer(events));
    }
    if (SUCCEEDED(result)) {
        mixer = static_cast<MixerFilter*>(CreateMixerFilter(nullptr, &failure));
        result = mixer ? graph->AddFilter(mixer->BaseFilter(), L"Mixer") : failure;
    }
    for (int k = 0; k < 2 && SUCCEEDED(result); ++k) {
        files[k] = std::make_unique<WavFile>(format, *values[k]);
        // An empty path counts as a failure to write the file, and ends the loop before a source
        // is made from it.
        result = files[k]->Path().empty() ? E_FAIL : S_OK;
        if (SUCCEEDED(result)) {
            result =
                AddWaveSource(graph.Get(), files[k]->Path(), k == 0 ? L"0" : L"1", &sources[k]);
        }
        ComPtr<IPin> input;
        if (SUCCEEDED(result)) {
            result = mixer->FindPin(kInputNames[k], input.GetAddressOf());
        }
        if (SUCCEEDED(result)) {
            result = graph->ConnectDirect(sources[k].output.Get(), input.Get(), nullptr);
        }
    }
    if (SUCCEEDED(result)) {
        result = AddGrabberChain(graph.Get(), &recorder, &recording);
    }
    ComPtr<IPin> output;
    if (SUCCEEDED(result)) {
        result = mixer->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf());
    }
    if (SUCCEEDED(result)) {
        result = ConnectGrabberChain(graph.Get(), output.Get(), recording);
    }
    // Without a reference clock the graph does not hold samples back until their presentation
    // times, so data flows as fast as the filters pass it on.
    if (SUCCEEDED(result) && clock == GraphClock::None) {
        ComPtr<IMediaFilter> timing;
        result = graph.As(&timing);
        if (SUCCEEDED(result)) {
            result = timing->SetSyncSource(nullptr);
        }
    }
    // A constructor returns no result, so the failure is recorded with the test and kept in built.
    EXPECT_EQ(S_OK, result) << "building the graph";
    built = SUCCEEDED(result);
}

ParserMixGraph::~ParserMixGraph()
{
    // Control is null after an explicit Release or an early failure; then there is nothing to
    // stop, and the second Release only resets empty pointers.
    if (control) {
        MarkStage("stopping the graph");
        control->Stop();
    }
    Release();
}

void ParserMixGraph::Release()
{
    MarkStage("releasing the graph");
    // The parser's output pin goes with its input connection, whatever references it has.
    for (WaveSource& source : sources) {
        source.output.Reset();
    }
    control.Reset();
    events.Reset();
    graph.Reset();
    mixer.Reset();
    recording = {};
    for (WaveSource& source : sources) {
        source.parser.Reset();
        source.reader.Reset();
    }
    MarkStage("graph released");
}

// For 44100 values at 176400 bytes a second, amount is 44100.5 / 176400; multiplied back it
// truncates to 44100, even if rounding makes the product slightly smaller.
HRESULT ParserMixGraph::Delay(int k, size_t values)
{
    // A half value more, so that the mixer's truncation of amount x byte rate gives the count.
    const double amount = (static_cast<double>(values) + 0.5) / static_cast<double>(avgBytesPerSec);
    return mixer->AdjustInputOffset(k, amount);
}

testing::AssertionResult ParserMixGraph::RunToCompletion(DWORD timeoutMs)
{
    MarkStage("running the graph");
    const HRESULT ran = control->Run();
    // Run may also answer S_FALSE while filters are still changing state, which is no failure.
    if (FAILED(ran)) {
        return testing::AssertionFailure() << "Run failed: " << std::hex << ran;
    }
    MarkStage("waiting for completion");
    LONG code = 0;
    const HRESULT waited = events->WaitForCompletion(static_cast<long>(timeoutMs), &code);
    // Both are checked because the wait also returns S_OK when playback ended through an error or
    // a user abort; only the event code tells these apart.
    if (waited != S_OK || code != EC_COMPLETE) {
        return testing::AssertionFailure()
               << "no completion: WaitForCompletion gave " << std::hex << waited << ", event "
               << code << "; " << std::dec << Output().TotalBytes() << " bytes out";
    }
    // The wait leaves the completion queued (here); take what is queued, which must not hold a
    // second one.
    int completions = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    // A timeout of 0 takes only what is already queued. Parameters of every event must be freed,
    // since some carry allocated strings or references.
    while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
        events->FreeEventParams(code, first, second);
        completions += code == EC_COMPLETE ? 1 : 0;
    }
    if (completions > 1) {
        return testing::AssertionFailure() << completions << " completions queued";
    }
    return testing::AssertionSuccess();
}

// RunToCompletion empties the queue before it succeeds, so a completion found after it is a new
// one.
bool ParserMixGraph::CompletesAgain(DWORD timeoutMs)
{
    MarkStage("watching for another completion");
    // Polled: a GetEvent that waits holds up the graph's own state changes here.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        LONG code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        if (events->GetEvent(&code, &first, &second, 0) == S_OK) {
            events->FreeEventParams(code, first, second);
            if (code == EC_COMPLETE) {
                return true;
            }
            // Other events are passed over without sleeping, and the deadline is looked at only
            // once the queue is empty; even a timeout of 0 checks the queue.
            continue;
        }
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(10);
    }
}

HRESULT ParserMixGraph::RewindParsers()
{
    MarkStage("seeking the parsers");
    for (WaveSource& source : sources) {
        const HRESULT result = RewindWaveSource(source.output.Get());
        // The first failure ends the loop, leaving a later parser where it was.
        if (FAILED(result)) {
            return result;
        }
    }
    return S_OK;
}

std::vector<int16_t> ParserMixGraph::OutputValues() const
{
    const std::vector<BYTE> bytes = Output().AllBytes();
    std::vector<int16_t> values(bytes.size() / sizeof(int16_t));
    for (size_t i = 0; i < values.size(); ++i) {
        // The low byte comes first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1. An odd last
        // byte is left out by the division above.
        values[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return values;
}
