/*
 * Runs a DirectShow graph for a set stretch of stream time and gathers what its sources sent, what
 * came out of the mixer and the CPU time both used. LiveGraph wires two sources into the mixer and
 * the mixer's output through the grabber chain to the recorder. RunLiveGraph applies the optional
 * settings, pauses the graph to learn its clock, takes first CPU readings, runs, polls for new
 * mixer threads, and reads the totals before it stops the graph. When building, configuring,
 * pausing or running fails, it returns early with a text in the result, and LiveGraph's destructor
 * takes the graph down.
 */
#include "LiveGraphRun.h"

#include <objbase.h>
#include <control.h>
#include <tlhelp32.h>
#include <uuids.h>

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "GrabberChain.h"
#include "tarnexmixer.h"
#include "ThreadCpuTime.h"

using Microsoft::WRL::ComPtr;

namespace {

// The index is shared with LiveGraph's sources, kMarkerValue and kMarkerChannel, so that source k,
// its marker and the mixer's input k belong together.
const wchar_t* const kInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

std::string Failure(const char* step, HRESULT result)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s failed: 0x%08lx", step,
                  static_cast<unsigned long>(result));
    return text;
}

// Where a thread began, as the system keeps it (ThreadQuerySetWin32StartAddress).
void* StartAddress(DWORD threadId)
{
    using QueryFunction = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    // Looked up on the first call only, as a static local. ntdll is mapped into every Windows
    // process, so GetModuleHandleW finds it without loading anything.
    static const auto query = reinterpret_cast<QueryFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const UniqueHandle thread{OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId)};
    void* start = nullptr;
    // A thread may end between the snapshot and this call, so failing to open or query it is an
    // ordinary outcome. The null returned lies below the module's base, and ThreadsStartedIn drops
    // the thread.
    if (query == nullptr || !thread || query(thread.Get(), 9, &start, sizeof start, nullptr) != 0) {
        return nullptr;
    }
    return start;
}

// The threads of this process that began in the module's image.
std::vector<DWORD> ThreadsStartedIn(HMODULE module)
{
    // A module handle is the address its image is mapped at, so the headers can be read in place.
    // With a base of 0x10000000 and a SizeOfImage of 0x20000, starts from 0x10000000 up to
    // 0x1001FFFF count as the module's.
    const auto base = reinterpret_cast<const BYTE*>(module);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const BYTE* const end = base + nt->OptionalHeader.SizeOfImage;
    std::vector<DWORD> found;
    const UniqueHandle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0)};
    if (!snapshot) {
        return found;
    }
    THREADENTRY32 entry = {};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
         more = Thread32Next(snapshot.Get(), &entry)) {
        // A thread snapshot covers the whole system whatever process id it is given, so other
        // processes' threads are sorted out here.
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) {
            continue;
        }
        const auto start = static_cast<const BYTE*>(StartAddress(entry.th32ThreadID));
        if (start >= base && start < end) {
            found.push_back(entry.th32ThreadID);
        }
    }
    return found;
}

// Threads followed from a first reading on (0 for those found after the run began: all their
// time is the run's).
class FollowedThreads {
public:
    explicit FollowedThreads(DWORD linuxProcess) : linux(linuxProcess) {}

    void Follow(DWORD threadId, bool fromNow)
    {
        // A thread already followed keeps its first reading. RunLiveGraph offers the same ids
        // again on each poll, and replacing the entry would lose the time counted so far.
        if (threads.count(threadId) != 0) {
            return;
        }
        auto meter = std::make_unique<ThreadCpuTime>(threadId, linux);
        const LONGLONG first = fromNow ? meter->Now() : 0;
        // A negative first reading becomes 0, so that it cannot add to the total when it is
        // subtracted.
        threads[threadId] = {std::move(meter), std::max<LONGLONG>(first, 0)};
    }
    // Time since each first reading, and whether every figure was precise.
    LONGLONG Total(bool* precise) const
    {
        LONGLONG total = 0;
        *precise = true;
        for (const auto& [id, followed] : threads) {
            const LONGLONG now = followed.meter->Now();
            // A negative reading adds nothing. Otherwise a thread first read at 300000 and now at
            // 1300000 adds 1000000, which is 100 ms.
            if (now >= 0) {
                total += now - followed.first;
            }
            *precise = *precise && followed.meter->Precise();
        }
        return total;
    }
    std::vector<DWORD> Ids() const
    {
        std::vector<DWORD> ids;
        for (const auto& [id, followed] : threads) {
            ids.push_back(id);
        }
        return ids;
    }

private:
    struct Followed {
        std::unique_ptr<ThreadCpuTime> meter;
        LONGLONG first;
    };
    const DWORD linux;
    std::map<DWORD, Followed> threads;
};

LiveSourceSettings SourceSettings(int k, double rateFactor1)
{
    LiveSourceSettings settings; // 48 kHz stereo, 10 ms buffers
    settings.markerEvery = kMarkerSpacing;
    settings.markerValue = kMarkerValue[k];
    settings.markerChannel = kMarkerChannel[k];
    // Two frames: input 1's frame method drops one frame in a thousand, never two in a row.
    settings.markerFrames = 2;
    // Only input 1 drifts and falls quiet. At a factor of 1.001 its device gains 1 ms on the clock
    // each second, about 9 ms over the default run of 9 s.
    if (k == 1) {
        settings.rateFactor = rateFactor1;
        settings.quietFrom = kQuietFrom;
        settings.quietUntil = kQuietUntil;
    }
    return settings;
}

// Everything of one graph; released in order by the destructor, the recorder last.
struct LiveGraph {
    // Declared first and therefore destroyed last: the grabber chain is handed its plain address
    // and must not outlive it.
    LiveOutputRecorder recorder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> mixer;
    ComPtr<TestLiveSource> sources[2];
    GrabberChain recording;
    ComPtr<IReferenceClock> clock;

    ~LiveGraph()
    {
        // Stopping comes first, while the filters and the recorder's clock still exist. Releasing
        // them under a running graph would pull them away from threads that are still delivering.
        if (control) {
            control->Stop();
        }
        // The recorder lets go of the clock before the graph's own reference is released.
        recorder.SetClock(nullptr);
        clock.Reset();
        control.Reset();
        graph.Reset();
        mixer.Reset();
        recording = {};
        sources[0].Reset();
        sources[1].Reset();
    }

    // Returns an empty text on success, otherwise the step that failed. A graph left half built
    // needs no undoing here, since the destructor copes with members that are still null.
    std::string Build(IClassFactory* factory, double rateFactor1)
    {
        HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_PPV_ARGS(graph.GetAddressOf()));
        if (FAILED(result)) {
            return Failure("creating the filter graph", result);
        }
        graph.As(&control);
        if (FAILED(result = factory->CreateInstance(nullptr, IID_PPV_ARGS(mixer.GetAddressOf()))) ||
            FAILED(result = graph->AddFilter(mixer.Get(), L"Mixer"))) {
            return Failure("creating the mixer", result);
        }
        for (int k = 0; k < 2; ++k) {
            sources[k] = new TestLiveSource;
            sources[k]->Configure(SourceSettings(k, rateFactor1));
            ComPtr<IPin> input;
            if (FAILED(result = graph->AddFilter(sources[k]->BaseFilter(),
                                                 k == 0 ? L"Live 0" : L"Live 1")) ||
                FAILED(result = mixer->FindPin(kInputNames[k], input.GetAddressOf())) ||
                FAILED(result = graph->ConnectDirect(sources[k]->OutputPin()->PinInterface(),
                                                     input.Get(), nullptr))) {
                return Failure("connecting a live source", result);
            }
        }
        // The sources keep the default format as well, so the recorder is told the same one.
        recorder.SetFormat(LiveSourceSettings().format);
        // A marker of 16000 leaves a gain of 0.5 as 8000, and the pattern is given 4000, half of
        // that; input 1's is -4000. The channels differ, so each pattern belongs to one input.
        for (int k = 0; k < 2; ++k) {
            // Half the marker's value: the mixer's default gains are 0.5.
            recorder.AddMarkerPattern(kMarkerChannel[k], kMarkerValue[k] / 4);
        }
        if (FAILED(result = AddGrabberChain(graph.Get(), &recorder, &recording))) {
            return Failure("adding the Sample Grabber and Null Renderer", result);
        }
        ComPtr<IPin> output;
        if (FAILED(result = mixer->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf())) ||
            FAILED(result = ConnectGrabberChain(graph.Get(), output.Get(), recording))) {
            return Failure("connecting the output", result);
        }
        return std::string();
    }
};

// A mixer without IMixerLive leaves the result's defaults, with countsAnswered false.
void ReadLiveState(IBaseFilter* mixer, LiveRunResult* run)
{
    ComPtr<IMixerLive> live;
    if (FAILED(mixer->QueryInterface(IID_PPV_ARGS(live.GetAddressOf())))) {
        return;
    }
    live->IsLive(&run->live);
    live->GetPassDuration(&run->passSetting, &run->passInForce);
    live->GetLatency(&run->latency);
    run->countsAnswered = true;
    for (LONG k = 0; k < 2; ++k) {
        // Stays true only if both inputs answer; once input 0 fails, input 1 is not asked.
        run->countsAnswered =
            run->countsAnswered &&
            SUCCEEDED(live->GetInputCounts(k, &run->gapFrames[k], &run->lateFrames[k]));
    }
}

} // namespace

LiveRunResult RunLiveGraph(const LiveRunOptions& options)
{
    LiveRunResult run;
    LiveGraph graph;
    run.failure = graph.Build(options.factory, options.rateFactor1);
    if (!run.failure.empty()) {
        return run;
    }
    ComPtr<IMixerLive> live;
    run.liveInterface = SUCCEEDED(graph.mixer.As(&live));
    // A pass of 0 leaves the mixer's own setting. A mixer that lacks the interface is not a
    // failure, only one that refuses the value.
    if (live && options.passMs != 0) {
        if (const HRESULT result = live->SetPassDuration(options.passMs); FAILED(result)) {
            run.failure = Failure("IMixerLive::SetPassDuration", result);
            return run;
        }
    }

    ComPtr<IMixerDrift> drift;
    if (options.resampling >= 0 && SUCCEEDED(graph.mixer.As(&drift))) {
        if (const HRESULT result = drift->SetResampling(options.resampling); FAILED(result)) {
            run.failure = Failure("IMixerDrift::SetResampling", result);
            return run;
        }
    }

    // Paused first, so that the graph has chosen its clock before anything is delivered.
    HRESULT result = graph.control->Pause();
    ComPtr<IMediaFilter> graphAsFilter;
    if (SUCCEEDED(result)) {
        result = graph.graph.As(&graphAsFilter);
    }
    if (SUCCEEDED(result)) {
        result = graphAsFilter->GetSyncSource(graph.clock.GetAddressOf());
    }
    // GetSyncSource can succeed and still give no clock. E_FAIL then stands in, so that the text
    // does not report a success code.
    if (FAILED(result) || !graph.clock) {
        run.failure = Failure("pausing the graph for its clock", FAILED(result) ? result : E_FAIL);
        return run;
    }
    graph.recorder.SetClock(graph.clock.Get());

    FollowedThreads mixerThreads(options.linuxProcess);
    FollowedThreads sourceThreads(options.linuxProcess);
    // Threads that exist before the run start from their present reading, which keeps their set-up
    // time out of the total.
    for (const DWORD id : ThreadsStartedIn(options.mixerModule)) {
        mixerThreads.Follow(id, true);
    }
    // The sources' threads start when the filters leave the stopped state; give them a moment.
    for (int tries = 0; tries < 100; ++tries) {
        if (graph.sources[0]->StreamingThreadId() != 0 &&
            graph.sources[1]->StreamingThreadId() != 0) {
            break;
        }
        Sleep(1);
    }
    for (const auto& source : graph.sources) {
        sourceThreads.Follow(source->StreamingThreadId(), true);
    }

    // Read just before Run, so that runCalledAt tells how far ahead of stream time 0 the call was
    // made.
    REFERENCE_TIME called = 0;
    graph.clock->GetTime(&called);
    if (FAILED(result = graph.control->Run())) {
        run.failure = Failure("running the graph", result);
        return run;
    }
    run.runStart = graph.sources[0]->RunStart();
    run.runCalledAt = called - run.runStart;
    REFERENCE_TIME now = 0;
    // The run's length is measured on the graph's clock from the start time the source was given,
    // not by counting sleeps. It may overshoot by about one sleep of 100 ms.
    for (int round = 0;; ++round) {
        graph.clock->GetTime(&now);
        if (now - run.runStart >= options.length) {
            break;
        }
        // Threads the mixer starts while it runs are its too.
        if (round % 10 == 0) {
            for (const DWORD id : ThreadsStartedIn(options.mixerModule)) {
                mixerThreads.Follow(id, false);
            }
        }
        Sleep(100);
    }
    // Catches threads started since the last poll, before the totals are taken.
    for (const DWORD id : ThreadsStartedIn(options.mixerModule)) {
        mixerThreads.Follow(id, false);
    }
    // Totals and live state are read while the graph still runs, so the work of stopping is not in
    // them.
    run.mixerCpu = mixerThreads.Total(&run.mixerCpuPrecise);
    run.sourceCpu = sourceThreads.Total(&run.sourceCpuPrecise);
    run.mixerThreads = mixerThreads.Ids();
    run.sourceThreads = sourceThreads.Ids();
    ReadLiveState(graph.mixer.Get(), &run);
    graph.clock->GetTime(&now);
    run.end = now - run.runStart;

    graph.control->Stop();
    // The sources' records are collected after the stop and after waiting up to 5000 ms for each,
    // so that their threads are not still adding to them.
    for (int k = 0; k < 2; ++k) {
        graph.sources[k]->WaitUntilEnded(5000);
        run.sent[k] = graph.sources[k]->Buffers();
        run.markers[k] = graph.sources[k]->Markers();
    }
    run.output = graph.recorder.Buffers();
    run.hits = graph.recorder.Markers();
    return run;
}
