// The engine's figures on the platform (under Wine here): the mixing arithmetic beside a copy of
// the same bytes, one receive call on 10 ms buffers and whole mixing passes through the real
// engine with the platform's system clock, and the allocations made on those paths.
// Usage: engine_timing [--quick]   (--quick: a short smoke run, figures not meaningful)
// Exits with 1 when a per-buffer path allocated or a mixing pass gave a wrong result.
#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "BenchValues.h"
#include "CopyValues.h"
#include "MixLoop.h"
#include "MixValues.h"
#include "MixerEngineState.h"
#include "RateMath.h"
#include "ReceivePath.h"
#include "RecyclingDeliveryPort.h"
#include "TestMediaSample.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Settings {
    double trialSeconds = 0.05;
    int trials = 7;
    int receiveBatches = 40;
    int mixRounds = 6;
};

// Seconds per call: the median and the best of the trials.
struct Timing {
    double median = 0.0;
    double best = 0.0;
};

Timing Summarise(std::vector<double> perCall)
{
    std::sort(perCall.begin(), perCall.end());
    return {perCall[perCall.size() / 2], perCall.front()};
}

// Repeats work in trials of at least trialSeconds each.
template <class Work> Timing TimeCalls(const Settings& settings, Work&& work)
{
    int64_t calls = 1;
    for (;;) {
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < calls; ++i) {
            work();
        }
        const double seconds = SecondsSince(start);
        if (seconds >= settings.trialSeconds / 8 || calls >= (int64_t{1} << 30)) {
            const double perCall = seconds / static_cast<double>(calls);
            calls = std::max<int64_t>(1, static_cast<int64_t>(settings.trialSeconds / perCall));
            break;
        }
        calls *= 2;
    }
    std::vector<double> perCall;
    for (int trial = 0; trial < settings.trials; ++trial) {
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < calls; ++i) {
            work();
        }
        perCall.push_back(SecondsSince(start) / static_cast<double>(calls));
    }
    return Summarise(std::move(perCall));
}

void ReportArithmetic(const Settings& settings, bool quick)
{
    std::printf("\n== mixing arithmetic beside a copy of the same bytes (median of %d trials)\n",
                settings.trials);
    std::printf("copy: out[i] = a[i] ^ b[i] (%s); ratio: mix speed / copy speed\n",
                XorValuesWidth());
    std::printf("%-10s %-8s %11s", "values", "gains", "copy Mv/s");
    const MixKernel kernels[] = {MixKernel::Scalar, MixKernel::Sse2, MixKernel::Avx2,
                                 MixKernel::Sse2Integer, MixKernel::Avx2Integer};
    for (const MixKernel kernel : kernels) {
        if (MixKernelFunction(kernel)) {
            std::printf(" %8s Mv/s  ratio", MixKernelName(kernel));
        }
    }
    std::printf(" %8s Mv/s  ratio\n", "engine");
    std::vector<int32_t> sizes = {kTenMillisecondsValues, kOneSecondValues};
    if (!quick) {
        sizes.push_back(kSixteenSecondsValues);
        sizes.push_back(kBeyondCacheValues);
    }
    struct Gains {
        const char* name;
        double gain0;
        double gain1;
    };
    const Gains gainPairs[] = {{"0.5,0.5", 0.5, 0.5}, {"0.7,0.3", 0.7, 0.3}};
    for (const int32_t count : sizes) {
        const std::vector<int16_t> values0 = NoiseValues(static_cast<size_t>(count), 1);
        const std::vector<int16_t> values1 = NoiseValues(static_cast<size_t>(count), 2);
        std::vector<int16_t> output(static_cast<size_t>(count));
        const Timing copy = TimeCalls(
            settings, [&] { XorValues(values0.data(), values1.data(), output.data(), count); });
        for (const Gains& gains : gainPairs) {
            std::printf("%-10d %-8s %11.0f", static_cast<int>(count), gains.name,
                        count / copy.median / 1e6);
            const auto report = [&](MixFunction mix) {
                const Timing mixed = TimeCalls(settings, [&] {
                    mix(values0.data(), values1.data(), gains.gain0, gains.gain1, output.data(),
                        count);
                });
                std::printf(" %13.0f %6.2f", count / mixed.median / 1e6,
                            copy.median / mixed.median);
            };
            for (const MixKernel kernel : kernels) {
                const MixFunction mix = MixKernelFunction(kernel);
                if (!mix) {
                    continue;
                }
                if (MixKernelTakes(kernel, gains.gain0, gains.gain1)) {
                    report(mix);
                } else {
                    std::printf(" %13s %6s", "-", "-");
                }
            }
            // What the engine calls, dispatch included.
            report(MixValues);
            std::printf("\n");
        }
    }
}

WAVEFORMATEX StereoFormat()
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    return format;
}

void EmptyRings(MixerEngineState& engine)
{
    LockGuard guard(engine.ringLock);
    for (SampleRing& ring : engine.rings) {
        ring.Read(nullptr, ring.FillCount());
    }
}

// Receive calls on both inputs with 10 ms buffers; input 1's buffers last 0.01 % longer, so
// they are resampled at r = 1.0001. Returns the allocations made by the calls.
uint64_t ReportReceive(const Settings& settings, MixerEngineState& engine)
{
    constexpr int kCallsPerBatch = 100; // one second of audio per input
    constexpr REFERENCE_TIME kTenMilliseconds = 100000;
    const auto sample0 =
        TestMediaSample::WithValues(NoiseValues(kTenMillisecondsValues, 5), 0, kTenMilliseconds);
    const auto sample1 = TestMediaSample::WithValues(NoiseValues(kTenMillisecondsValues, 6), 0,
                                                     kTenMilliseconds + 10);
    const HANDLE pacing0 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE pacing1 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Each input with its pacing event (the call's advise on the clock included), and without
    // one (no advise), to show what the clock's part is.
    struct Series {
        const char* label;
        int input;
        HANDLE pacing;
        std::vector<double> perCall;
    };
    Series series[] = {{"input 0", 0, pacing0, {}},
                       {"input 1 (resampled, r = 1.0001)", 1, pacing1, {}},
                       {"input 0, no pacing event", 0, nullptr, {}},
                       {"input 1, no pacing event", 1, nullptr, {}}};
    uint64_t allocations = 0;
    for (int batch = 0; batch <= settings.receiveBatches; ++batch) {
        for (Series& measured : series) {
            IMediaSample* const sample = measured.input == 0 ? sample0.Get() : sample1.Get();
            const AllocationCount counted;
            const Clock::time_point start = Clock::now();
            for (int call = 0; call < kCallsPerBatch; ++call) {
                ReceiveSample(engine, measured.input, measured.pacing, sample);
            }
            const double seconds = SecondsSince(start);
            allocations += counted.Allocations();
            // The first batch only warms up.
            if (batch > 0) {
                measured.perCall.push_back(seconds / kCallsPerBatch);
            }
            // Keeps the rings below half full (no pacing waits) and lets these calls' clock
            // advises fire before the next.
            EmptyRings(engine);
            Sleep(15);
        }
    }
    CloseHandle(pacing0);
    CloseHandle(pacing1);
    std::printf("\n== one receive call, 10 ms buffers (882 values), platform system clock\n");
    for (const Series& measured : series) {
        const Timing timing = Summarise(measured.perCall);
        std::printf("%-32s median %7.2f us  best %7.2f us  (%.3f %% of the buffer's 10 ms)\n",
                    measured.label, timing.median * 1e6, timing.best * 1e6, timing.median * 1e4);
    }
    return allocations;
}

// Mixing passes of the real mixing loop on its own thread, back to back: the rings are given
// several chunks, and one signal from input 0 starts the passes. Returns the allocations made
// while the passes ran; sets matches to whether the last pass gave the scalar definition's sum.
uint64_t ReportMixingPasses(const Settings& settings, MixerEngineState& engine, bool& matches)
{
    constexpr int kPassesPerRound = 30; // the rings hold 32 seconds
    const int32_t chunk = ChunkValues(engine.avgBytesPerSec.load());
    const std::vector<int16_t> chunk0 = NoiseValues(static_cast<size_t>(chunk), 7);
    const std::vector<int16_t> chunk1 = NoiseValues(static_cast<size_t>(chunk), 8);
    RecyclingDeliveryPort port(chunk * 2);
    MixThreadBinding<RecyclingDeliveryPort> binding{&engine, &port};
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE thread =
        done ? CreateThread(nullptr, 0, MixThreadStart<RecyclingDeliveryPort>, &binding, 0, nullptr)
             : nullptr;
    if (!thread) {
        std::printf("cannot start the mixing thread\n");
        if (done) {
            CloseHandle(done);
        }
        matches = false;
        return 0;
    }
    // An earlier input-0 delivery may have left the wake-up set.
    ResetEvent(engine.queueEvent);
    std::vector<double> perPass;
    uint64_t allocations = 0;
    bool allDelivered = true;
    for (int round = 0; round < settings.mixRounds; ++round) {
        {
            LockGuard guard(engine.ringLock);
            for (int pass = 0; pass < kPassesPerRound; ++pass) {
                engine.rings[0].Write(chunk0.data(), chunk);
                engine.rings[1].Write(chunk1.data(), chunk);
            }
        }
        port.SignalAtForwards(port.ForwardCalls() + kPassesPerRound, done);
        const AllocationCount counted;
        const Clock::time_point start = Clock::now();
        SetEvent(engine.queueEvent);
        allDelivered = WaitForSingleObject(done, 60000) == WAIT_OBJECT_0 && allDelivered;
        const double seconds = SecondsSince(start);
        allocations += counted.Allocations();
        perPass.push_back(seconds / kPassesPerRound);
    }
    engine.stopRequested.store(true);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(done);

    std::vector<int16_t> expected(static_cast<size_t>(chunk));
    MixValuesScalar(chunk0.data(), chunk1.data(), engine.gains[0].load(), engine.gains[1].load(),
                    expected.data(), chunk);
    matches = allDelivered && port.Sample().Values() == expected;

    const Timing timing = Summarise(perPass);
    std::printf("\n== mixing passes of the mixing loop, one second (%d values) each\n",
                static_cast<int>(chunk));
    std::printf("per pass: median %.1f us  best %.1f us  (%.4f %% of the second it mixes; "
                "%.0f Mvalues/s)\n",
                timing.median * 1e6, timing.best * 1e6, timing.median * 100.0,
                chunk / timing.median / 1e6);
    std::printf("last pass equals the scalar definition: %s\n", matches ? "yes" : "NO");
    return allocations;
}

// What the receive call and the pass spend outside the engine's own arithmetic: the pass's two
// chunk reads into the scratch arrays (from rings filled as for the passes above), and the
// platform calls of a receive call.
void ReportParts(const Settings& settings, MixerEngineState& engine)
{
    constexpr int kPassesPerRound = 30;
    const int32_t chunk = ChunkValues(engine.avgBytesPerSec.load());
    const std::vector<int16_t> values = NoiseValues(static_cast<size_t>(chunk), 9);
    std::vector<double> perPass;
    for (int round = 0; round < settings.mixRounds; ++round) {
        LockGuard guard(engine.ringLock);
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            engine.rings[0].Write(values.data(), chunk);
            engine.rings[1].Write(values.data(), chunk);
        }
        const Clock::time_point start = Clock::now();
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            engine.rings[0].Read(engine.mixScratch[0].get(), chunk);
            engine.rings[1].Read(engine.mixScratch[1].get(), chunk);
        }
        perPass.push_back(SecondsSince(start) / kPassesPerRound);
    }
    const Timing reads = Summarise(perPass);
    std::printf("of which the two chunk reads into the scratch arrays: median %.1f us\n",
                reads.median * 1e6);

    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const Timing setEvent = TimeCalls(settings, [&] { SetEvent(event); });
    REFERENCE_TIME now = 0;
    const Timing getTime = TimeCalls(settings, [&] { engine.privateClock->GetTime(&now); });
    // Advises in batches that fire 10 ms later, as the receive calls make them.
    std::vector<double> perAdvise;
    for (int batch = 0; batch < settings.receiveBatches; ++batch) {
        engine.privateClock->GetTime(&now);
        const Clock::time_point start = Clock::now();
        for (int call = 0; call < 100; ++call) {
            DWORD_PTR cookie = 0;
            engine.privateClock->AdviseTime(now, 100000, reinterpret_cast<HEVENT>(event), &cookie);
        }
        perAdvise.push_back(SecondsSince(start) / 100);
        Sleep(15);
    }
    const Timing advise = Summarise(perAdvise);
    Sleep(20);
    CloseHandle(event);
    std::printf("platform calls of a receive call: SetEvent %.2f us, clock GetTime %.2f us, "
                "AdviseTime %.2f us (medians)\n",
                setEvent.median * 1e6, getTime.median * 1e6, advise.median * 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    Settings settings;
    if (quick) {
        settings = {0.001, 1, 2, 1};
    }
    std::printf("engine timing (%s build%s); mixing kernels selected: %s for gains 0.5, 0.5; "
                "%s for 0.7, 0.3\n",
                sizeof(void*) == 8 ? "64-bit" : "32-bit", quick ? ", quick smoke run" : "",
                MixKernelName(SelectedMixKernel(0.5, 0.5)),
                MixKernelName(SelectedMixKernel(0.7, 0.3)));

    ReportArithmetic(settings, quick);

    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::printf("COM cannot be initialised\n");
        return 1;
    }
    int status = 0;
    {
        std::atomic<FILTER_STATE> filterState{State_Running};
        auto engine = std::make_unique<MixerEngineState>();
        if (FAILED(InitializeEngineState(*engine, &filterState)) ||
            FAILED(ProvideStorage(*engine, StereoFormat()))) {
            std::printf("the engine cannot be set up\n");
            status = 1;
        } else {
            const uint64_t receiveAllocations = ReportReceive(settings, *engine);
            bool matches = false;
            const uint64_t passAllocations = ReportMixingPasses(settings, *engine, matches);
            ReportParts(settings, *engine);
            std::printf("\n== allocations (operator new calls)\n");
            std::printf("receive calls: %llu   mixing passes: %llu\n",
                        static_cast<unsigned long long>(receiveAllocations),
                        static_cast<unsigned long long>(passAllocations));
            if (receiveAllocations != 0 || passAllocations != 0 || !matches) {
                status = 1;
            }
        }
    }
    CoUninitialize();
    return status;
}
