/*
 * Runs one whole mix of two WAV files into a third, through a DirectShow graph built for the
 * purpose. Run opens and plans the inputs, rejects an output that is one of them, and opens the
 * writer. It then loads the mixer and wires two sources, the mixer and a sink together. The steps
 * depend on what earlier ones leave in the members: the readers and input frames lead to the
 * format, the format to the delivery plan, and the plan to the filters. While the graph streams,
 * the calling thread only polls events and counters, and the window and the failure record are
 * shared with the filters. The summary is composed when the graph has stopped but shown only once
 * the output file is finished.
 */
#include "MixSession.h"

#include <evcode.h>
#include <objbase.h>
#include <uuids.h>

#include <wrl/client.h>

#include <algorithm>
#include <new>
#include <optional>
#include <thread>

#include "FileAccess.h"
#include "MixerLoader.h"
#include "ProgressText.h"
#include "StreamType.h"
#include "WavSinkFilter.h"
#include "WavSourceFilter.h"
#include "WindowsText.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

// How far a source may run ahead of the output: half the mixer's pacing threshold, so that no
// input comes near it, and more than a buffer and a mixing pass, so that the mixer always has
// what its next pass needs.
constexpr std::uint32_t kLeadSeconds = TARNEX_PACING_SECONDS / 2;
// The halving above drops any fraction, so a threshold of 5 would give a lead of 2. These two
// checks therefore test the value really used, from below and from above.
static_assert(kLeadSeconds >= kMaxBufferSeconds + TARNEX_CHUNK_SECONDS,
              "the sources could not deliver what a mixing pass needs");
static_assert(kLeadSeconds + TARNEX_CHUNK_SECONDS < TARNEX_PACING_SECONDS,
              "an input could reach the mixer's pacing threshold");

// The filters of a run: each held by its reference, and by its type for the run's own calls.
struct RunFilters {
    // The typed pointers hold no reference of their own: each is good only as long as the ComPtr
    // for the same filter below.
    WavSourceFilter* sources[2] = {};
    WavSinkFilter* sink = nullptr;
    ComPtr<IBaseFilter> sourceFilters[2];
    ComPtr<IBaseFilter> sinkFilter;
};

// Takes every filter added out of the graph again when the run ends, on every path: removing a
// filter breaks its connections, whose references would otherwise keep the filters alive.
class GraphMembers {
public:
    // Keeps a plain pointer, so the graph must outlive this object; MixThroughGraph declares the
    // graph first for that reason.
    explicit GraphMembers(IGraphBuilder* owner) : graph(owner) {}
    ~GraphMembers()
    {
        // Last added, first removed. The index runs from count down to 1 because an unsigned one
        // cannot pass below zero: with four filters, added[3] goes first and added[0] last.
        for (std::size_t i = count; i > 0; --i) {
            graph->RemoveFilter(added[i - 1]);
        }
    }
    GraphMembers(const GraphMembers&) = delete;
    GraphMembers& operator=(const GraphMembers&) = delete;

    // Only a filter the graph accepted is noted, so the destructor never removes one that was
    // refused.
    HRESULT Add(IBaseFilter* filter, const wchar_t* name)
    {
        const HRESULT result = graph->AddFilter(filter, name);
        if (SUCCEEDED(result)) {
            added[count++] = filter;
        }
        return result;
    }

private:
    IGraphBuilder* const graph;
    // Room for the two sources, the mixer and the sink that AddFilters passes in. Add does not
    // check the bound, so a further filter needs a larger array. The pointers are not counted; the
    // filters are kept alive by their owners outside.
    IBaseFilter* added[4] = {};
    std::size_t count = 0;
};

namespace {

// The longest a pass of the wait loop sleeps, so recorded failures and stalls are noticed even
// when the graph sends no event.
constexpr DWORD kPollMilliseconds = 100;
// More threads per converted input than this win nothing more: the mixing itself is then the
// longer part.
constexpr unsigned kMostConversionWorkers = 8;
constexpr std::uint64_t kProgressIntervalTicks = 200;

// Indexed by the same k as the readers, sources and gains, so input k always lands on the mixer's
// pin k.
const wchar_t* const kMixerInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

std::string InputName(int k)
{
    return "INPUT" + std::to_string(k);
}

Outcome GraphFailure(const std::string& what, HRESULT result)
{
    const std::string described = DescribeHResult(result);
    return Outcome{ExitCode::GraphFailure, what + ": " + described};
}

Outcome OutOfMemory()
{
    return Outcome{ExitCode::InternalError, "out of memory"};
}

// Whether the graph's progress has stood still for too long: frames written and buffers
// delivered, as last seen.
class StallWatch {
public:
    explicit StallWatch(std::uint64_t now) : lastChangeTicks(now) {}

    // Any difference in progress, not just a rise, restarts the timer. With the last change at
    // tick 1000, the result turns true once now reaches 1000 plus the timeout.
    bool Stalled(std::uint64_t progress, std::uint64_t now)
    {
        if (progress != lastProgress) {
            lastProgress = progress;
            lastChangeTicks = now;
        }
        return now - lastChangeTicks >= kStallTimeoutMilliseconds;
    }

private:
    // A value no real count reaches, so the first call counts as a change even when progress is
    // still 0, and the timer starts from that call.
    std::uint64_t lastProgress = ~std::uint64_t{0};
    std::uint64_t lastChangeTicks;
};

} // namespace

MixSession::MixSession(const MixOptions& runOptions, Console& runConsole)
    : options(runOptions), console(runConsole), clips(runOptions.gain0, runOptions.gain1)
{
}

// Each step returns at the first failure, with the cheap checks ahead of loading the mixer. The
// inner scope releases the mixer before the output is finished, and before the module declared
// outside it is destroyed.
Outcome MixSession::Run()
{
    if (Outcome opened = OpenInputs(); opened.Failed()) {
        return opened;
    }
    if (Outcome distinct = CheckOutputIsNoInput(); distinct.Failed()) {
        return distinct;
    }
    if (Outcome prepared = PrepareOutput(); prepared.Failed()) {
        return prepared;
    }
    // The module outlives every object the DLL made.
    MixerModule module;
    {
        MixerCreation creation;
        if (!CreateMixer(options.dllPath, module, creation)) {
            return Outcome{ExitCode::MixerUnavailable, creation.error};
        }
        if (Outcome mixed = MixThroughGraph(creation.filter.Get()); mixed.Failed()) {
            return mixed;
        }
    }
    return FinishOutput();
}

// Opens both files before planning either, then plans both before making either's frames, because
// the share of threads for one input depends on whether the other needs converting too.
Outcome MixSession::OpenInputs()
{
    const std::string* const paths[2] = {&options.input0Path, &options.input1Path};
    for (int k = 0; k < 2; ++k) {
        // The reader would only say that access is denied.
        if (IsFolder(*paths[k])) {
            return Outcome{ExitCode::InputUnreadable,
                           "cannot open '" + *paths[k] + "': it is a folder"};
        }
        const WavError error = readers[k].Open(*paths[k]);
        if (error != WavError::None) {
            return Outcome{ExitCodeForWavError(error), readers[k].ErrorMessage()};
        }
    }
    // Input 0 alone is consulted here, together with the requested rate and channels; input 1 has
    // to follow the result.
    const OutputStream output =
        ChooseOutput(readers[0].Info(), options.outputRate, options.outputChannels);
    // The threads that convert ahead of the sources, shared by the inputs that need them.
    bool direct[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        // Only the verdict in direct[k] matters at this point; the specification that comes with
        // it is dropped.
        ConversionSpec unused;
        if (Outcome planned =
                PlanInput(k, readers[k].Info(), output, options.dither, direct[k], unused);
            planned.Failed()) {
            return planned;
        }
        converted[k] = !direct[k];
    }
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned convertedCount = (converted[0] ? 1u : 0u) + (converted[1] ? 1u : 0u);
    // The cores are split between the converted inputs. 16 cores and two inputs give 8 threads
    // each, 4 cores give 2, and a single core gives 1/2 = 0, which is raised to 1. One input on 32
    // cores is held to 8. With nothing to convert, the division by zero is avoided.
    const unsigned workers =
        convertedCount == 0 ? 1 : std::clamp(cores / convertedCount, 1u, kMostConversionWorkers);
    for (int k = 0; k < 2; ++k) {
        if (Outcome made = MakeInputFrames(k, readers[k], output, options.dither, workers, inputs[k]);
            made.Failed()) {
            return made;
        }
    }
    // The single 16-bit format for both inputs, the mixer and the output file; PrepareOutput
    // builds the plan and opens the writer with it.
    format = MakePcm16Format(output.layout.Channels(), output.rate);
    // Warnings wait until both inputs are accepted, so a run that fails above reports only its
    // error.
    for (int k = 0; k < 2; ++k) {
        const WavInfo& info = readers[k].Info();
        const std::string name = "'" + *paths[k] + "'";
        if (info.dataTruncated) {
            console.Warning(name + " ends inside its data: the frames present are mixed");
        }
        if (info.partialFrameIgnored) {
            console.Warning(name + " ends with part of a frame, which is left out");
        }
        if (info.avgBytesPerSecCorrected) {
            console.Warning(name + " states a wrong byte rate; rate x block size is used");
        }
    }
    return Outcome{};
}

// Must run before PrepareOutput, which opens the output path for writing.
Outcome MixSession::CheckOutputIsNoInput() const
{
    // Through links and other spellings too: the mix would take the place of a file it is made
    // from, and the user's input would be gone.
    const std::string* const paths[2] = {&options.input0Path, &options.input1Path};
    for (int k = 0; k < 2; ++k) {
        if (SameFile(options.outputPath, *paths[k])) {
            return Outcome{ExitCode::OutputUnwritable,
                           "cannot write '" + options.outputPath + "': it is " + InputName(k) +
                               " '" + *paths[k] + "', which the mix must not replace"};
        }
    }
    return Outcome{};
}

// Needs the input frames and the format that OpenInputs leaves behind. The plan made here fixes
// the output's length, against which the sink's count is checked at the end.
Outcome MixSession::PrepareOutput()
{
    const std::uint64_t inputFrames[2] = {inputs[0]->FrameCount(), inputs[1]->FrameCount()};
    const double offsets[2] = {options.offset0Seconds, options.offset1Seconds};
    plan = MakeDeliveryPlan(format, inputFrames, offsets, options.duration);
    // Before anything is mixed: a failure to write must not come after minutes of work.
    if (plan.outputFrames > WavWriter::MaxDataBytes(format.blockAlign) / format.blockAlign) {
        // The limit is taken in whole frames: 16-bit stereo has 4 bytes to a frame, so a quarter
        // of the permitted bytes, rounded down, is the most frames allowed. Exactly that many
        // still pass. Returning here also means the writer is not opened for a mix that cannot
        // fit.
        return Outcome{ExitCode::OutputUnwritable,
                       "the output would pass the 4 GiB limit of the WAV format"};
    }
    if (!writer.Open(options.outputPath, format)) {
        return Outcome{ExitCode::OutputUnwritable, writer.ErrorMessage()};
    }
    return Outcome{};
}

// The order of the locals is the teardown order in reverse: the filters leave the graph first,
// then the graph is released, then the filters, and the window last. Every early return relies on
// this.
Outcome MixSession::MixThroughGraph(IBaseFilter* mixer)
{
    MediaTypeRecord type;
    if (FAILED(MakeStreamType(plan.format, type))) {
        return OutOfMemory();
    }
    // Declared before the filters that use it, so it is destroyed after them.
    DeliveryWindow window(std::uint64_t{kLeadSeconds} * plan.format.sampleRate);
    // The window above is sized in frames, lead seconds times sample rate: a lead of 2 seconds at
    // 48000 Hz would be 96000 frames.
    RunFilters filters;
    if (Outcome made = MakeFilters(type, window, filters); made.Failed()) {
        return made;
    }
    ComPtr<IGraphBuilder> graph;
    if (const HRESULT result =
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(graph.GetAddressOf()));
        FAILED(result)) {
        return GraphFailure("cannot create the filter graph manager", result);
    }
    // Declared after both the graph and the filters, since its destructor still uses them.
    GraphMembers membership(graph.Get());
    if (Outcome added = AddFilters(membership, filters, mixer); added.Failed()) {
        return added;
    }
    if (Outcome connected = ConnectPins(graph.Get(), filters, mixer, type); connected.Failed()) {
        return connected;
    }
    if (Outcome configured = ConfigureMixer(mixer); configured.Failed()) {
        return configured;
    }
    return RunToEnd(graph.Get(), *filters.sink, window);
}

// Allocation failure is reported as an Outcome instead of an exception, hence the nothrow form and
// the null checks.
Outcome MixSession::MakeFilters(const MediaTypeRecord& type, DeliveryWindow& window,
                                RunFilters& filters)
{
    for (int k = 0; k < 2; ++k) {
        filters.sources[k] =
            new (std::nothrow) WavSourceFilter(k, *inputs[k], plan, type, window, clips, failure);
        if (filters.sources[k] == nullptr) {
            return OutOfMemory();
        }
        // Stored at once, so that if a later allocation fails this source already has an owner to
        // release it.
        filters.sourceFilters[k] = filters.sources[k]->BaseFilter();
    }
    filters.sink = new (std::nothrow)
        WavSinkFilter(type, plan.format.blockAlign, plan.outputFrames, writer, window, failure);
    if (filters.sink == nullptr) {
        return OutOfMemory();
    }
    filters.sinkFilter = filters.sink->BaseFilter();
    return Outcome{};
}

// If one filter is refused, those already added are taken out by the caller's GraphMembers, so
// nothing is undone here.
Outcome MixSession::AddFilters(GraphMembers& membership, const RunFilters& filters,
                               IBaseFilter* mixer)
{
    const struct {
        IBaseFilter* filter;
        const wchar_t* name;
    } members[] = {{filters.sourceFilters[0].Get(), L"INPUT0"},
                   {filters.sourceFilters[1].Get(), L"INPUT1"},
                   {mixer, L"TARNEX mixer"},
                   {filters.sinkFilter.Get(), L"OUTPUT"}};
    for (const auto& member : members) {
        if (const HRESULT result = membership.Add(member.filter, member.name); FAILED(result)) {
            return GraphFailure("cannot add a filter to the graph", result);
        }
    }
    return Outcome{};
}

// Uses ConnectDirect with the exact type, which, unlike Connect, inserts no filters in between. A
// format the mixer does not take thus shows up as a refusal and not as a hidden conversion.
Outcome MixSession::ConnectPins(IGraphBuilder* graph, const RunFilters& filters, IBaseFilter* mixer,
                                const MediaTypeRecord& type)
{
    // Both inputs before the output: the output offers the format the inputs agreed.
    for (int k = 0; k < 2; ++k) {
        const std::string pinName = "'" + Utf8Of(kMixerInputNames[k]) + "'";
        ComPtr<IPin> mixerInput;
        if (FAILED(mixer->FindPin(kMixerInputNames[k], mixerInput.GetAddressOf())) || !mixerInput) {
            return Outcome{ExitCode::GraphFailure, "the mixer has no pin " + pinName};
        }
        if (const HRESULT result = graph->ConnectDirect(
                filters.sources[k]->OutputPin()->PinInterface(), mixerInput.Get(), &type);
            FAILED(result)) {
            return GraphFailure("the mixer refused " + InputName(k) + " on " + pinName, result);
        }
    }
    const std::string outputName = "'" + Utf8Of(TARNEX_PIN_OUTPUT) + "'";
    ComPtr<IPin> mixerOutput;
    if (FAILED(mixer->FindPin(TARNEX_PIN_OUTPUT, mixerOutput.GetAddressOf())) || !mixerOutput) {
        return Outcome{ExitCode::GraphFailure, "the mixer has no pin " + outputName};
    }
    if (const HRESULT result = graph->ConnectDirect(
            mixerOutput.Get(), filters.sink->InputPin()->PinInterface(), &type);
        FAILED(result)) {
        return GraphFailure("cannot connect the mixer's output " + outputName, result);
    }
    return Outcome{};
}

// The gains are the same two the constructor gave to clips; a change to one place needs the same
// change in the other.
Outcome MixSession::ConfigureMixer(IBaseFilter* mixer)
{
    // Gains after the output's connection, which sets both to 0.5, and before streaming.
    ComPtr<IMixerControl> control;
    HRESULT result =
        mixer->QueryInterface(IID_IMixerControl, reinterpret_cast<void**>(control.GetAddressOf()));
    if (FAILED(result) || !control) {
        return GraphFailure("the mixer offers no IMixerControl", result);
    }
    const double gains[2] = {options.gain0, options.gain1};
    for (int k = 0; k < 2; ++k) {
        if (result = control->SetInputGain(k, gains[k]); FAILED(result)) {
            return GraphFailure("the mixer refused the gain of " + InputName(k), result);
        }
    }
    return Outcome{};
}

// Expects a connected and configured graph. Sets startTicks, from which the progress display also
// counts, and leaves the summary for FinishOutput when the run succeeds.
Outcome MixSession::RunToEnd(IGraphBuilder* graph, const WavSinkFilter& sink,
                             DeliveryWindow& window)
{
    ComPtr<IMediaControl> media;
    ComPtr<IMediaEvent> events;
    if (const HRESULT result = graph->QueryInterface(IID_PPV_ARGS(media.GetAddressOf()));
        FAILED(result)) {
        return GraphFailure("the graph offers no IMediaControl", result);
    }
    if (const HRESULT result =
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
        FAILED(result)) {
        return GraphFailure("the graph offers no IMediaEvent", result);
    }
    // No clock: the sources run as fast as the mix goes, not in real time.
    ComPtr<IMediaFilter> graphTiming;
    HRESULT result = graph->QueryInterface(IID_PPV_ARGS(graphTiming.GetAddressOf()));
    if (SUCCEEDED(result)) {
        result = graphTiming->SetSyncSource(nullptr);
    }
    if (FAILED(result)) {
        return GraphFailure("cannot run the graph without a clock", result);
    }
    startTicks = GetTickCount64();
    // Run may return S_FALSE while filters are still getting ready; that is a success code, so
    // only real failures skip the wait.
    const HRESULT started = media->Run();
    const Outcome outcome = FAILED(started) ? GraphFailure("the graph did not start", started)
                                            : WaitForCompletion(events.Get(), sink, window);
    // Reached on every outcome, including a graph that did not start. The window that holds the
    // sources back is closed before the graph is stopped; keep that order.
    window.Close();
    media->Stop();
    console.EndProgress();
    if (!outcome.Failed()) {
        const double elapsed = static_cast<double>(GetTickCount64() - startTicks) / 1000.0;
        // Stays empty when neither input was converted, which the summary can tell apart from a
        // conversion that clipped nothing.
        std::optional<std::uint64_t> conversionClipped;
        if (converted[0] || converted[1]) {
            conversionClipped = inputs[0]->ClippedValues() + inputs[1]->ClippedValues();
        }
        summary = SummaryLine(plan.format, sink.FramesWritten(), sink.Level(), clips.Clipped(),
                              elapsed, options.outputPath, conversionClipped);
    }
    return outcome;
}

// Each pass drains the event queue, then looks at failure, completion, progress display and stall,
// in that order. A recorded failure therefore wins over a completion seen in the same pass.
Outcome MixSession::WaitForCompletion(IMediaEvent* events, const WavSinkFilter& sink,
                                      const DeliveryWindow& window)
{
    OAEVENT eventHandle = 0;
    if (const HRESULT result = events->GetEventHandle(&eventHandle); FAILED(result)) {
        return GraphFailure("the graph gives no event handle", result);
    }
    // The handle belongs to the graph and must not be closed here.
    const HANDLE eventsQueued = reinterpret_cast<HANDLE>(eventHandle);
    StallWatch stall(GetTickCount64());
    std::uint64_t lastShownTicks = 0;
    for (;;) {
        // The result is ignored on purpose: signalled or timed out, the pass does the same work.
        WaitForSingleObject(eventsQueued, kPollMilliseconds);
        // Taken without waiting: under Wine a GetEvent that waits holds up the graph's own state
        // changes.
        bool completed = false;
        LONG code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
            // For EC_ERRORABORT the first parameter is the HRESULT. It is copied out before the
            // parameters are freed.
            const HRESULT aborted = static_cast<HRESULT>(first);
            events->FreeEventParams(code, first, second);
            if (code == EC_ERRORABORT) {
                // Recorded instead of returned, so the rest of the queue is still drained and the
                // abort leaves through the same check as failures the filters record.
                failure.Record(ExitCode::GraphFailure,
                               GraphFailure("the filter graph stopped", aborted).message);
            }
            completed = completed || code == EC_COMPLETE;
        }
        if (failure.Failed()) {
            return failure.Recorded();
        }
        if (completed) {
            // The completion event alone is not enough. If 480000 frames were planned and the sink
            // wrote 479000, the run fails and the message gives both numbers.
            if (!sink.Completed() || sink.FramesWritten() != plan.outputFrames) {
                return Outcome{ExitCode::GraphFailure,
                               "the filter graph completed with " +
                                   std::to_string(sink.FramesWritten()) + " of " +
                                   std::to_string(plan.outputFrames) + " frames written"};
            }
            return Outcome{};
        }
        const std::uint64_t now = GetTickCount64();
        if (now - lastShownTicks >= kProgressIntervalTicks) {
            lastShownTicks = now;
            console.Progress(ProgressLine(sink.FramesWritten(), plan.outputFrames,
                                          static_cast<double>(now - startTicks) / 1000.0,
                                          plan.format.sampleRate));
        }
        // Deliveries count as well as written frames, so sources still feeding a mixer that has
        // not produced anything yet are not taken for a stall.
        const std::uint64_t progress =
            sink.FramesWritten() + window.DeliveredBuffers(0) + window.DeliveredBuffers(1);
        if (stall.Stalled(progress, now)) {
            return Outcome{ExitCode::GraphFailure,
                           "the filter graph made no progress for " +
                               std::to_string(kStallTimeoutMilliseconds / 1000) + " seconds (" +
                               std::to_string(sink.FramesWritten()) + " of " +
                               std::to_string(plan.outputFrames) + " frames written)"};
        }
    }
}

// Called only after a successful mix, with the graph and the mixer already gone. The input frames
// were made from the readers, so they are released before the readers close.
Outcome MixSession::FinishOutput()
{
    // Closed first: nothing of the run holds a file open while the output takes its place.
    inputs[0].reset();
    inputs[1].reset();
    readers[0].Close();
    readers[1].Close();
    if (!writer.Finish()) {
        return Outcome{ExitCode::OutputUnwritable, writer.ErrorMessage()};
    }
    if (!writer.WarningMessage().empty()) {
        console.Warning(writer.WarningMessage());
    }
    // Comes last, so the summary is not shown for a file the writer could not finish.
    console.Summary(summary);
    return Outcome{};
}
