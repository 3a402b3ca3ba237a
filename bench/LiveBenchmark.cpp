// The mixer with two live sources in a real graph under Wine (see bench/live): for each pass
// duration, how long a marker takes from its source to the output, the largest gap in the
// output, where input 1 lands against input 0 after its quiet window, the gap and late counts,
// the CPU the mixer's threads take, and whether the output is stamped.
// Usage: live_benchmark --dll PATH [--seconds S] [--passes MS,MS,...] [--data FILE]
//   --data FILE  one run's timeline (the 20 ms run, or the only one) for a plot
#include <windows.h>
#include <objbase.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ComApartment.h"
#include "LiveFigures.h"
#include "LiveGraphRun.h"
#include "ThreadCpuTime.h"
#include "tarnexmixer.h"

namespace {

// Stream times here are REFERENCE_TIME values in units of 100 ns, so 10000 make a millisecond and
// 1e7 a second.
constexpr double kUnitsPerMs = 10000.0;
constexpr double kUnitsPerSecond = 1e7;
// Serves twice: it picks the run whose timeline goes to the data file, and it is the pass duration
// of both alignment runs.
constexpr LONG kPlotPassMs = 20;
constexpr int64_t kMarkerSpacingFrames = 24000; // 500 ms at 48 kHz

// The defaults hold for options left out. The DLL path has no usable default, so ParseOptions
// refuses a command line without it.
struct Options {
    std::wstring dll;
    double seconds = 9;
    std::vector<LONG> passes{10, 20, 1000};
    std::string data;
};

// A Unix path as Wine's Z: drive has it; other paths as they are.
std::wstring WindowsPath(const char* path)
{
    std::wstring wide(path, path + std::strlen(path));
    // Only an absolute Unix path is rewritten: /tmp/mixer.dll becomes Z:\tmp\mixer.dll. A relative
    // path or one that already has a drive letter keeps its slashes as given.
    if (!wide.empty() && wide[0] == L'/') {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        wide = L"Z:" + wide;
    }
    return wide;
}

// Reads the arguments as pairs of a name and a value. On false the options may be partly filled
// in, so main only prints the usage and leaves.
bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Each option needs a value, so a name in last place is an error. This check also keeps
        // the argv[++i] below inside the array.
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (name == "--dll") {
            options->dll = WindowsPath(value);
        } else if (name == "--seconds") {
            // atof gives 0 for text that is not a number, which the check of seconds at the end
            // then refuses.
            options->seconds = std::atof(value);
        } else if (name == "--data") {
            options->data = value;
        } else if (name == "--passes") {
            // The given list replaces the default durations instead of adding to them.
            options->passes.clear();
            for (const char* at = value; *at != '\0';) {
                char* end = nullptr;
                options->passes.push_back(std::strtol(at, &end, 10));
                at = *end == ',' ? end + 1 : end;
                // Without a comma to step over, at equals end, which is right only at the end of
                // the text. For "10,20" the first turn skips the comma and the second stops at the
                // terminator; for "10x" the x is left over and the list is refused.
                if (end == at && *at != '\0') {
                    return false;
                }
            }
        } else {
            return false;
        }
    }
    // An empty --passes value skips the loop above and leaves no durations, so the list is checked
    // here too.
    return !options->dll.empty() && options->seconds > 0 && !options->passes.empty();
}

// The markers input k's source sent up to the end of the run. LandedMarkers cuts at the same
// moment, so the two lists cover the same stretch of stream time.
std::vector<SentMarker> SentMarkers(const LiveRunResult& run, int k)
{
    std::vector<SentMarker> sent;
    for (const LiveMarkerRecord& marker : run.markers[k]) {
        if (marker.sentAt <= run.end) {
            sent.push_back({marker.index, marker.sentAt});
        }
    }
    return sent;
}

// The markers of input k found in the output, each with its frame there and its arrival in stream
// time. A marker has no arrival of its own: it takes that of the output buffer holding it.
std::vector<LandedMarker> LandedMarkers(const LiveRunResult& run, int k)
{
    std::vector<LandedMarker> landed;
    for (const MarkerHit& hit : run.hits) {
        // Buffer arrivals are clock times, while sentAt and run.end count from the run's start.
        // Without the subtraction a latency would include the clock's reading at the start.
        const REFERENCE_TIME arrival = run.output[hit.buffer].arrival - run.runStart;
        if (hit.pattern == k && arrival <= run.end) {
            landed.push_back({hit.frame, arrival});
        }
    }
    return landed;
}

bool Contains(const std::vector<DWORD>& ids, DWORD id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Prints one run's figures, all over the stretch up to run.end. passAsked is what the command line
// or the alignment run wanted; the setting and the duration in force come from the run itself, so
// a difference between them shows.
void PrintRun(const LiveRunResult& run, LONG passAsked)
{
    if (run.liveInterface) {
        std::printf(
            "P = %ld ms (IMixerLive: set %ld, in force %ld ms; live: %s; latency %.1f ms)\n",
            static_cast<long>(passAsked), static_cast<long>(run.passSetting),
            static_cast<long>(run.passInForce), run.live ? "yes" : "no", run.latency / kUnitsPerMs);
    } else {
        std::printf(
            "P = 1 s (the mixer does not answer IMixerLive: its pass is always one second)\n");
    }
    const double seconds = run.end / kUnitsPerSecond;
    // Points into run.output instead of copying the records; run outlives this list.
    std::vector<const OutputBufferRecord*> output;
    for (const OutputBufferRecord& buffer : run.output) {
        if (buffer.arrival - run.runStart <= run.end) {
            output.push_back(&buffer);
        }
    }
    std::vector<int64_t> arrivals;
    size_t stamped = 0;
    // Ends up with the answer of the last unstamped buffer, the one code printed for all of them.
    HRESULT unstampedAnswer = S_OK;
    for (const OutputBufferRecord* buffer : output) {
        arrivals.push_back(buffer->arrival - run.runStart);
        if (buffer->Stamped()) {
            ++stamped;
        } else {
            unstampedAnswer = buffer->timeResult;
        }
    }
    std::printf("  run                   %.2f s of stream time, %zu output buffers\n", seconds,
                output.size());
    // front() needs at least one arrival, so a run without output takes the other branch.
    if (!output.empty()) {
        // Both figures start from the same arrival in stream time. With an arrival at 300000 and
        // runCalledAt at -100000 they are 30.0 ms and 40.0 ms.
        std::printf(
            "  first output          %.1f ms after the run's start (stream time 0), %.1f ms "
            "after the Run call\n",
            arrivals.front() / kUnitsPerMs, (arrivals.front() - run.runCalledAt) / kUnitsPerMs);
    } else {
        std::printf("  first output          none\n");
    }
    std::printf("  output stamped        %zu of %zu buffers", stamped, output.size());
    if (stamped < output.size()) {
        std::printf(" (the others: GetTime 0x%08lx%s)", static_cast<unsigned long>(unstampedAnswer),
                    unstampedAnswer == VFW_E_SAMPLE_TIME_NOT_SET ? ", VFW_E_SAMPLE_TIME_NOT_SET"
                                                                 : "");
    }
    std::printf("\n  largest output gap    %.1f ms between arrivals (from the run's start to the "
                "first: %.1f ms)\n",
                LargestGap(arrivals) / kUnitsPerMs,
                arrivals.empty() ? 0.0 : arrivals.front() / kUnitsPerMs);

    std::vector<SentMarker> sent[2];
    std::vector<LandedMarker> landed[2];
    for (int k = 0; k < 2; ++k) {
        sent[k] = SentMarkers(run, k);
        landed[k] = LandedMarkers(run, k);
        // run.end goes in as well because markers that are not out by then have no arrival; they
        // are reported as waiting, apart from the median and maximum.
        const MarkerLatency latency = MeasureLatency(sent[k], landed[k], run.end);
        std::printf("  %sinput %d: median %.1f ms, max %.1f ms, over %zu of %zu markers sent",
                    k == 0 ? "marker latency        " : "                      ", k,
                    latency.medianMs, latency.maxMs, latency.delivered, latency.sent);
        if (latency.waiting > 0) {
            std::printf(" (%zu not out by the end, the oldest after %.1f ms)", latency.waiting,
                        latency.longestWaitMs);
        }
        // Those sent before the quiet window, untouched by it.
        std::vector<SentMarker> before;
        for (const SentMarker& marker : sent[k]) {
            // A marker's index times the spacing is its place in stream time. With 500 ms spacing
            // and quiet from 3 s, indexes 0 to 5 pass, and index 6, exactly at 3 s, does not.
            if (marker.index * kMarkerSpacing < kQuietFrom) {
                before.push_back(marker);
            }
        }
        const MarkerLatency early = MeasureLatency(before, landed[k], run.end);
        std::printf("; before 3 s: median %.1f ms, max %.1f ms\n", early.medianMs, early.maxMs);
    }
    // The division gives the index of the first marker at the end of the quiet window: 6 s / 500
    // ms = 12. The spacing in frames lets a missing marker of input 0 be placed from earlier ones,
    // which the extrapolated count reports.
    const MarkerOffset offset =
        MeasureOffset(sent[0], landed[0], sent[1], landed[1],
                      static_cast<int>(kQuietUntil / kMarkerSpacing), kMarkerSpacingFrames);
    if (offset.pairs > 0) {
        std::printf(
            "  offset after quiet    input 1 - input 0: %lld frames (median of %zu markers, "
            "%lld to %lld",
            static_cast<long long>(offset.medianFrames), offset.pairs,
            static_cast<long long>(offset.minFrames), static_cast<long long>(offset.maxFrames));
        if (offset.extrapolated > 0) {
            std::printf("; for %zu, input 0's marker was not out yet: its place carried on at "
                        "24000 frames per marker",
                        offset.extrapolated);
        }
        std::printf(")\n");
    } else {
        std::printf(
            "  offset after quiet    no marker of input 1 after the quiet window came out\n");
    }
    if (run.countsAnswered) {
        std::printf(
            "  gap / late frames     input 0: %lld / %lld, input 1: %lld / %lld\n",
            static_cast<long long>(run.gapFrames[0]), static_cast<long long>(run.lateFrames[0]),
            static_cast<long long>(run.gapFrames[1]), static_cast<long long>(run.lateFrames[1]));
    } else {
        std::printf("  gap / late frames     not answered (no IMixerLive::GetInputCounts)\n");
    }

    // The recorder's own time runs on whichever thread delivers to the grabber: not the mixer's.
    LONGLONG recorderOnMixer = 0;
    // Callback time is split by the thread it ran on, since each share has to come off a different
    // total: the mixer's CPU time or the time inside Receive. A callback on a thread in neither
    // list touches neither total.
    LONGLONG recorderOnSources = 0;
    for (const OutputBufferRecord& buffer : run.output) {
        if (buffer.arrival - run.runStart > run.end) {
            continue;
        }
        if (Contains(run.mixerThreads, buffer.threadId)) {
            recorderOnMixer += buffer.callbackTime;
        } else if (Contains(run.sourceThreads, buffer.threadId)) {
            recorderOnSources += buffer.callbackTime;
        }
    }
    LONGLONG receive = 0;
    for (int k = 0; k < 2; ++k) {
        for (const LiveBufferRecord& buffer : run.sent[k]) {
            if (buffer.sentAt <= run.end) {
                // Elapsed time of the sources' calls into the mixer, summed over both inputs, so
                // waiting inside a call counts as well.
                receive += buffer.forwardTime;
            }
        }
    }
    // When the mixer delivers on a source's thread, the grabber's callback runs inside that
    // source's call and is part of forwardTime. Only that share is taken out here.
    receive -= recorderOnSources;
    const double mixerMs = (run.mixerCpu - recorderOnMixer) / kUnitsPerMs;
    // Names how the CPU time was measured, because a figure built from 10 ms ticks is too coarse
    // for small differences between runs to mean anything.
    const auto account = [](bool precise) {
        return precise ? "the kernel's account" : "GetThreadTimes, in 10 ms ticks";
    };
    std::printf("  CPU                   the mixer's threads (%zu; %s): %.2f ms per second of "
                "audio (%.1f ms in %.2f s)\n",
                run.mixerThreads.size(), account(run.mixerCpuPrecise), mixerMs / seconds, mixerMs,
                seconds);
    std::printf("                        inside its Receive on the sources' threads: %.2f ms per "
                "second (wall time)\n",
                receive / kUnitsPerMs / seconds);
    std::printf("                        the sources' threads in all (%s): %.2f ms per second\n",
                account(run.sourceCpuPrecise), run.sourceCpu / kUnitsPerMs / seconds);
    std::printf("\n");
}

// Blocks for gnuplot's "index": two blank lines apart. Seconds of stream time.
bool WriteTimeline(const std::string& path, const LiveRunResult& run, LONG passMs)
{
    // Opening with "w" replaces what an earlier run left in the file.
    FILE* const file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const auto s = [](REFERENCE_TIME time) { return time / kUnitsPerSecond; };
    std::fprintf(file, "# tarnexmixer live run: pass %ld ms (%s), %.2f s, stream times in s\n",
                 static_cast<long>(passMs), run.liveInterface ? "IMixerLive" : "fixed", s(run.end));
    for (int k = 0; k < 2; ++k) {
        std::fprintf(file,
                     "# index %d: input %d buffers: sent stamp_start stamp_stop capture "
                     "frames discontinuity\n",
                     k, k);
        for (const LiveBufferRecord& buffer : run.sent[k]) {
            std::fprintf(file, "%.6f %.6f %.6f %.6f %ld %d\n", s(buffer.sentAt),
                         s(buffer.stampStart), s(buffer.stampStop), s(buffer.captureStart),
                         static_cast<long>(buffer.frames), buffer.discontinuity ? 1 : 0);
        }
        // The last row has already ended its own line, so two more newlines make the two blank
        // lines that separate blocks. The order of the blocks is their index in gnuplot, so a new
        // one belongs at the end.
        std::fprintf(file, "\n\n");
    }
    std::fprintf(file, "# index 2: input 1 quiet window: from until\n%.6f %.6f\n\n\n",
                 s(kQuietFrom), s(kQuietUntil));
    std::fprintf(file, "# index 3: output buffers: arrival stamp_start stamp_stop stamped "
                       "first_frame frames position_s (first_frame / 48000)\n");
    // Every recorded output buffer is written, including those that arrived after run.end, which
    // PrintRun leaves out.
    for (const OutputBufferRecord& buffer : run.output) {
        const bool stamped = buffer.Stamped();
        // A frame is two 16-bit channels, four bytes: 1920 bytes are 480 frames, or 10 ms at 48
        // kHz.
        const long frames = buffer.bytes / 4;
        // NaN keeps the column count the same and makes gnuplot skip the point. The strings from
        // to_string live until this call returns, so their c_str() pointers must not be moved out
        // to variables. The arrival is shifted by runStart, but the stamps are already stream
        // times.
        std::fprintf(file, "%.6f %s %s %d %lld %ld %.6f\n", s(buffer.arrival - run.runStart),
                     stamped ? std::to_string(s(buffer.start)).c_str() : "NaN",
                     stamped ? std::to_string(s(buffer.stop)).c_str() : "NaN", stamped ? 1 : 0,
                     static_cast<long long>(buffer.firstFrame), frames,
                     buffer.firstFrame / 48000.0);
    }
    std::fprintf(file, "\n\n# index 4: markers out: input sent arrival output_frame capture\n");
    for (int k = 0; k < 2; ++k) {
        const std::vector<SentMarker> sent = SentMarkers(run, k);
        const std::vector<LandedMarker> landed = LandedMarkers(run, k);
        // Pairs the i-th marker sent with the i-th one out and stops at the shorter list, so
        // markers still inside the mixer at the end get no row.
        for (size_t i = 0; i < sent.size() && i < landed.size(); ++i) {
            std::fprintf(file, "%d %.6f %.6f %lld %.6f\n", k, s(sent[i].sentAt),
                         s(landed[i].arrival), static_cast<long long>(landed[i].frame),
                         s(sent[i].index * kMarkerSpacing));
        }
    }
    std::fclose(file);
    return true;
}

} // namespace

// Runs the graph once per pass duration, then twice more for the alignment. Returns 2 for a wrong
// command line, 1 when the DLL, its class, a run of the first loop or the data file failed, and 0
// otherwise.
int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: live_benchmark --dll PATH [--seconds S] [--passes MS,...] "
                             "[--data FILE]\n");
        return 2;
    }
    // Declared before the factory pointer, so on every return the factory is released first and
    // the apartment ends after it.
    const ComApartment apartment(COINIT_MULTITHREADED);
    const HMODULE dll = LoadLibraryW(options.dll.c_str());
    if (dll == nullptr) {
        std::fprintf(stderr, "live_benchmark: cannot load %ls (%lu)\n", options.dll.c_str(),
                     GetLastError());
        return 1;
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // A null from GetProcAddress passes through both casts unchanged and is tested before the call
    // below.
    const auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    Microsoft::WRL::ComPtr<IClassFactory> factory;
    if (getClassObject == nullptr ||
        FAILED(getClassObject(CLSID_TarnexMixer, IID_PPV_ARGS(factory.GetAddressOf())))) {
        std::fprintf(stderr, "live_benchmark: no mixer class in %ls\n", options.dll.c_str());
        return 1;
    }
    // One set of options serves all runs, with fields changed between them. It holds a plain
    // pointer to the factory, so the ComPtr must keep its reference until the last run is over.
    LiveRunOptions runOptions;
    runOptions.factory = factory.Get();
    runOptions.mixerModule = dll;
    runOptions.linuxProcess = FindLinuxProcessId();
    runOptions.length = static_cast<REFERENCE_TIME>(options.seconds * kUnitsPerSecond);
    std::printf("Two live sources (48 kHz stereo, 10 ms buffers, a marker every 500 ms on each; "
                "input 1 0.1 %% fast, quiet from 3 s to 6 s) into the mixer, the Sample Grabber "
                "and the Null Renderer, on the graph's own clock, %.1f s per run.\n\n",
                options.seconds);

    int status = 0;
    for (size_t i = 0; i < options.passes.size(); ++i) {
        runOptions.passMs = options.passes[i];
        const LiveRunResult run = RunLiveGraph(runOptions);
        // The first failed run ends the loop, and the status it sets keeps the alignment runs from
        // starting.
        if (!run.failure.empty()) {
            std::fprintf(stderr, "live_benchmark: %s\n", run.failure.c_str());
            status = 1;
            break;
        }
        PrintRun(run, options.passes[i]);
        // Without IMixerLive the pass stays at one second whatever was asked, so the first run is
        // the only one. Its timeline is therefore written at any requested duration and labelled
        // 1000 ms.
        const bool onlyRun = !run.liveInterface;
        if (!options.data.empty() && (onlyRun || options.passes[i] == kPlotPassMs)) {
            if (!WriteTimeline(options.data, run, onlyRun ? 1000 : options.passes[i])) {
                std::fprintf(stderr, "live_benchmark: cannot write %s\n", options.data.c_str());
                status = 1;
            }
        }
        if (onlyRun) {
            break; // the pass cannot be set: the other durations would run the same
        }
    }
    // The alignment after the quiet window, at P = 20 ms: at equal rates, and with input 1 0.1 %
    // fast through the band-limited method.
    struct Alignment {
        // The text printed above the run's figures, input 1's speed relative to nominal (1.001 is
        // 0.1 % fast) and the resampling method to set.
        const char* what;
        double rateFactor1;
        LONG resampling;
    };
    const Alignment alignments[] = {
        {"equal rates (input 1 not fast), frame method", 1.0, TARNEX_RESAMPLE_FRAMES},
        {"input 1 0.1 % fast, band-limited method", 1.001, TARNEX_RESAMPLE_BANDLIMITED},
    };
    for (const Alignment& alignment : alignments) {
        if (status != 0) {
            break;
        }
        // The pass loop leaves its last duration in the options, so the 20 ms must be set again
        // here.
        runOptions.passMs = kPlotPassMs;
        runOptions.rateFactor1 = alignment.rateFactor1;
        runOptions.resampling = alignment.resampling;
        const LiveRunResult run = RunLiveGraph(runOptions);
        // A mixer that does not answer IMixerLive cannot be given the 20 ms pass, so its figures
        // would not belong under these headings.
        if (!run.failure.empty() || !run.liveInterface) {
            break;
        }
        std::printf("Alignment, %s:\n", alignment.what);
        PrintRun(run, kPlotPassMs);
    }
    // The reference has to go before the next call, which can only unload libraries with no
    // objects left in use.
    factory.Reset();
    CoFreeUnusedLibraries();
    return status;
}
