#include "MixSession.h"

#include <control.h>
#include <objbase.h>
#include <uuids.h>

#include <algorithm>
#include <new>

#include "MixerLoader.h"
#include "ProgressText.h"
#include "ResultNames.h"
#include "StreamType.h"
#include "WavSinkFilter.h"
#include "WavSourceFilter.h"
#include "WindowsText.h"

using Microsoft::WRL::ComPtr;

namespace {

// How far either input may run ahead of the output: far below the mixer's pacing threshold
// (16 seconds) and its capacity (32), and more than a second and a buffer.
constexpr std::uint64_t kWindowSeconds = 4;
constexpr DWORD kPollMilliseconds = 100;
constexpr std::uint64_t kProgressIntervalTicks = 200;

const wchar_t* const kMixerInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

std::string Described(HRESULT result)
{
    return DescribeResult(static_cast<std::uint32_t>(result), SystemText(result));
}

std::string InputName(int k)
{
    return "INPUT" + std::to_string(k);
}

// Takes every filter added out of the graph again when the run ends, on every path: removing a
// filter breaks its connections, whose references would otherwise keep the filters alive.
class GraphMembers {
public:
    explicit GraphMembers(IGraphBuilder* owner) : graph(owner) {}
    ~GraphMembers()
    {
        for (std::size_t i = count; i > 0; --i) {
            graph->RemoveFilter(added[i - 1]);
        }
    }
    GraphMembers(const GraphMembers&) = delete;
    GraphMembers& operator=(const GraphMembers&) = delete;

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
    IBaseFilter* added[4] = {};
    std::size_t count = 0;
};

} // namespace

MixSession::MixSession(const MixOptions& runOptions, Console& runConsole)
    : options(runOptions), console(runConsole)
{
}

ExitCode MixSession::OpenInputs(std::string& message)
{
    const std::string* const paths[2] = {&options.input0Path, &options.input1Path};
    for (int k = 0; k < 2; ++k) {
        const WavError error = readers[k].Open(*paths[k]);
        if (error != WavError::None) {
            message = readers[k].ErrorMessage();
            return ExitCodeForWavError(error);
        }
    }
    const std::string difference =
        DescribeFormatDifference(readers[0].Info().format, readers[1].Info().format);
    if (!difference.empty()) {
        message = "the inputs differ: " + difference + " (both must have the same format)";
        return ExitCode::FormatsDiffer;
    }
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
    return ExitCode::Ok;
}

ExitCode MixSession::Run(std::string& message)
{
    ExitCode code = OpenInputs(message);
    if (code != ExitCode::Ok) {
        return code;
    }
    const WavFormat format = readers[0].Info().format;
    if (!MakeDeliveryPlan(format, readers[0].Info().frameCount, readers[1].Info().frameCount,
                          options.offset0Seconds, options.offset1Seconds, plan, message)) {
        return ExitCode::Usage;
    }
    // Before anything is mixed: a failure to write must not come after minutes of work.
    if (plan.outputFrames * format.blockAlign > WavWriter::MaxDataBytes(format.blockAlign)) {
        message = "the output would pass the 4 GiB limit of the WAV format";
        return ExitCode::OutputUnwritable;
    }
    if (!writer.Open(options.outputPath, format)) {
        message = writer.ErrorMessage();
        return ExitCode::OutputUnwritable;
    }

    // The module outlives every object the DLL made.
    MixerModule module;
    {
        MixerCreation creation;
        if (!CreateMixer(options.dllPath, module, creation)) {
            message = creation.error;
            return ExitCode::MixerUnavailable;
        }
        code = MixThroughGraph(creation.filter.Get(), message);
    }
    if (code != ExitCode::Ok) {
        return code;
    }
    // Closed first, so that the mix may also replace one of its inputs.
    readers[0].Close();
    readers[1].Close();
    if (!writer.Finish()) {
        message = writer.ErrorMessage();
        return ExitCode::OutputUnwritable;
    }
    if (!writer.WarningMessage().empty()) {
        console.Warning(writer.WarningMessage());
    }
    console.Summary(summary);
    return ExitCode::Ok;
}

ExitCode MixSession::MixThroughGraph(IBaseFilter* mixer, std::string& message)
{
    const WavFormat& format = plan.format;
    MediaTypeRecord type;
    if (FAILED(MakeStreamType(format, type))) {
        message = "out of memory";
        return ExitCode::InternalError;
    }
    // Declared before the filters that use it, so it is destroyed after them.
    DeliveryGate gate(plan.buffer.values, plan.chunkValues, kWindowSeconds * plan.chunkValues);

    WavSourceFilter* sources[2] = {};
    ComPtr<IBaseFilter> sourceFilters[2];
    for (int k = 0; k < 2; ++k) {
        sources[k] = new (std::nothrow) WavSourceFilter(k, readers[k], plan, type, gate, failure);
        if (sources[k] == nullptr) {
            message = "out of memory";
            return ExitCode::InternalError;
        }
        sourceFilters[k] = sources[k]->BaseFilter();
    }
    WavSinkFilter* const sink = new (std::nothrow)
        WavSinkFilter(type, format.blockAlign, plan.outputFrames, writer, gate, failure);
    if (sink == nullptr) {
        message = "out of memory";
        return ExitCode::InternalError;
    }
    const ComPtr<IBaseFilter> sinkFilter = sink->BaseFilter();

    ComPtr<IGraphBuilder> graph;
    HRESULT result =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
    if (FAILED(result)) {
        message = "cannot create the filter graph manager: " + Described(result);
        return ExitCode::GraphFailure;
    }
    const struct {
        IBaseFilter* filter;
        const wchar_t* name;
    } members[] = {{sourceFilters[0].Get(), L"INPUT0"},
                   {sourceFilters[1].Get(), L"INPUT1"},
                   {mixer, L"TARNEX mixer"},
                   {sinkFilter.Get(), L"OUTPUT"}};
    GraphMembers membership(graph.Get());
    for (const auto& member : members) {
        result = membership.Add(member.filter, member.name);
        if (FAILED(result)) {
            message = "cannot add a filter to the graph: " + Described(result);
            return ExitCode::GraphFailure;
        }
    }

    // Both inputs before the output: the output offers the format the inputs agreed.
    for (int k = 0; k < 2; ++k) {
        ComPtr<IPin> mixerInput;
        result = mixer->FindPin(kMixerInputNames[k], mixerInput.GetAddressOf());
        if (FAILED(result) || !mixerInput) {
            message = "the mixer has no pin '" + Utf8Of(kMixerInputNames[k]) + "'";
            return ExitCode::GraphFailure;
        }
        result =
            graph->ConnectDirect(sources[k]->OutputPin()->PinInterface(), mixerInput.Get(), &type);
        if (FAILED(result)) {
            message = "the mixer refused " + InputName(k) + " on '" + Utf8Of(kMixerInputNames[k]) +
                      "': " + Described(result);
            return ExitCode::GraphFailure;
        }
    }
    ComPtr<IPin> mixerOutput;
    result = mixer->FindPin(TARNEX_PIN_OUTPUT, mixerOutput.GetAddressOf());
    if (FAILED(result) || !mixerOutput) {
        message = "the mixer has no pin 'PCM Out'";
        return ExitCode::GraphFailure;
    }
    result = graph->ConnectDirect(mixerOutput.Get(), sink->InputPin()->PinInterface(), &type);
    if (FAILED(result)) {
        message = "cannot connect the mixer's output 'PCM Out': " + Described(result);
        return ExitCode::GraphFailure;
    }

    // No clock: the sources run as fast as the mix goes, not in real time.
    ComPtr<IMediaFilter> graphTiming;
    result = graph.As(&graphTiming);
    if (SUCCEEDED(result)) {
        result = graphTiming->SetSyncSource(nullptr);
    }
    if (FAILED(result)) {
        message = "cannot run the graph without a clock: " + Described(result);
        return ExitCode::GraphFailure;
    }

    // Gains after the output's connection, which sets both to 0.5, and before streaming.
    ComPtr<IMixerControl> control;
    result =
        mixer->QueryInterface(IID_IMixerControl, reinterpret_cast<void**>(control.GetAddressOf()));
    if (FAILED(result) || !control) {
        message = "the mixer offers no IMixerControl: " + Described(result);
        return ExitCode::GraphFailure;
    }
    const double gains[2] = {options.gain0, options.gain1};
    for (int k = 0; k < 2; ++k) {
        result = control->SetInputGain(k, gains[k]);
        if (FAILED(result)) {
            message = "the mixer refused the gain of " + InputName(k) + ": " + Described(result);
            return ExitCode::GraphFailure;
        }
    }

    ComPtr<IMediaControl> media;
    result = graph.As(&media);
    if (FAILED(result)) {
        message = "the graph offers no IMediaControl: " + Described(result);
        return ExitCode::GraphFailure;
    }
    startTicks = GetTickCount64();
    result = media->Run();
    ExitCode code = ExitCode::Ok;
    if (FAILED(result)) {
        message = "the graph did not start: " + Described(result);
        code = ExitCode::GraphFailure;
    } else {
        code = Drive(control.Get(), gate, *sink, message);
    }
    gate.Close();
    media->Stop();
    console.EndProgress();
    if (code == ExitCode::Ok) {
        const double elapsed = static_cast<double>(GetTickCount64() - startTicks) / 1000.0;
        summary =
            SummaryLine(format, sink->FramesWritten(), sink->Level(), elapsed, options.outputPath);
    }
    return code;
}

bool MixSession::WaitFor(const std::function<bool(DWORD)>& done, const DeliveryGate& gate,
                         const WavSinkFilter& sink, ExitCode& code, std::string& message)
{
    std::uint64_t lastProgress = ~std::uint64_t{0};
    std::uint64_t lastProgressTicks = GetTickCount64();
    for (;;) {
        if (done(kPollMilliseconds)) {
            return true;
        }
        if (failure.Failed()) {
            code = failure.Code();
            message = failure.Message();
            return false;
        }
        const std::uint64_t now = GetTickCount64();
        if (now - lastShownTicks >= kProgressIntervalTicks) {
            lastShownTicks = now;
            console.Progress(ProgressLine(sink.FramesWritten(), plan.outputFrames,
                                          static_cast<double>(now - startTicks) / 1000.0,
                                          plan.format.sampleRate));
        }
        const std::uint64_t progress =
            sink.FramesWritten() + gate.DeliveredBuffers(0) + gate.DeliveredBuffers(1);
        if (progress != lastProgress) {
            lastProgress = progress;
            lastProgressTicks = now;
        } else if (now - lastProgressTicks >= kStallTimeoutMilliseconds) {
            code = ExitCode::GraphFailure;
            message = "the filter graph made no progress for " +
                      std::to_string(kStallTimeoutMilliseconds / 1000) + " seconds (" +
                      std::to_string(sink.FramesWritten()) + " of " +
                      std::to_string(plan.outputFrames) + " frames written)";
            return false;
        }
    }
}

ExitCode MixSession::Drive(IMixerControl* control, DeliveryGate& gate, const WavSinkFilter& sink,
                           std::string& message)
{
    ExitCode code = ExitCode::Ok;
    const std::uint32_t avgBytesPerSec = plan.format.avgBytesPerSec;
    const std::uint64_t stepBuffers =
        std::max<std::uint64_t>(1, kWindowSeconds * plan.chunkValues / plan.buffer.values);

    // The pre-roll: a skipped input delivers what it skips, a few seconds at a time, and the
    // mixer drops it again. Input 0 goes first (input 1's audio needs input 0's rate), and the
    // other ring stays empty meanwhile, so nothing of it is mixed.
    for (int k = 0; k < 2; ++k) {
        std::uint64_t left = plan.inputs[k].prerollBuffers;
        while (left > 0) {
            const std::uint64_t step = std::min(left, stepBuffers);
            const std::uint64_t target = gate.DeliveredBuffers(k) + step;
            gate.GrantPreroll(k, step);
            const auto delivered = [&gate, k, target](DWORD wait) {
                return gate.WaitForDelivered(k, target, std::chrono::milliseconds(wait));
            };
            if (!WaitFor(delivered, gate, sink, code, message)) {
                return code;
            }
            const HRESULT result = control->AdjustInputOffset(
                k, -OffsetAmountForValues(step * plan.buffer.values, avgBytesPerSec));
            if (result != S_OK) {
                message = "the mixer did not drop the start of " + InputName(k) + ": " +
                          Described(result);
                return ExitCode::GraphFailure;
            }
            left -= step;
        }
    }

    // The delays: silence in the input's ring, which is empty now and before its audio.
    std::uint64_t timeline[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const std::uint64_t delayValues = plan.inputs[k].delayFrames * plan.format.channels;
        if (delayValues == 0) {
            continue;
        }
        const HRESULT result =
            control->AdjustInputOffset(k, OffsetAmountForValues(delayValues, avgBytesPerSec));
        if (result != S_OK) {
            message = "the mixer did not delay " + InputName(k) + ": " + Described(result);
            return ExitCode::GraphFailure;
        }
        timeline[k] = delayValues;
    }

    gate.StartMix(timeline[0], timeline[1]);
    const HANDLE complete = sink.CompletionEvent();
    const auto written = [complete](DWORD wait) {
        return WaitForSingleObject(complete, wait) == WAIT_OBJECT_0;
    };
    if (!WaitFor(written, gate, sink, code, message)) {
        return code;
    }
    // The sink also ends the wait when writing failed.
    if (failure.Failed()) {
        message = failure.Message();
        return failure.Code();
    }
    return ExitCode::Ok;
}
