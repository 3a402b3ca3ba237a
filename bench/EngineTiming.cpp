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
#include "MixValues.h"
#include "MixerEngine.h"
#include "RateMath.h"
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

// Drops what both inputs hold, through the control interface.
void EmptyInputs(MixerEngine& engine)
{
    const double byteRate = engine.Core().AvgBytesPerSec();
    for (int k = 0; k < 2; ++k) {
        engine.AdjustInputOffset(k, -(engine.Core().BufferedValues(k) + 0.5) / byteRate);
    }
}

// Receive calls on both inputs with 10 ms buffers; input 1's buffers last 0.01 % longer, so
// they are resampled at r = 1.0001. Returns the allocations made by the calls.
uint64_t ReportReceive(const Settings& settings, MixerEngine& engine)
{
    constexpr int kCallsPerBatch = 100; // one second of audio per input
    constexpr REFERENCE_TIME kTenMilliseconds = 100000;
    const auto sample0 =
        TestMediaSample::WithValues(NoiseValues(kTenMillisecondsValues, 5), 0, kTenMilliseconds);
    const auto sample1 = TestMediaSample::WithValues(NoiseValues(kTenMillisecondsValues, 6), 0,
                                                     kTenMilliseconds + 10);
    // Each call's advise on the clock included.
    struct Series {
        const char* label;
        int input;
        std::vector<double> perCall;
    };
    Series series[] = {{"input 0", 0, {}}, {"input 1 (resampled, r = 1.0001)", 1, {}}};
    uint64_t allocations = 0;
    for (int batch = 0; batch <= settings.receiveBatches; ++batch) {
        for (Series& measured : series) {
            IMediaSample* const sample = measured.input == 0 ? sample0.Get() : sample1.Get();
            const AllocationCount counted;
            const Clock::time_point start = Clock::now();
            for (int call = 0; call < kCallsPerBatch; ++call) {
                engine.Receive(measured.input, sample);
            }
            const double seconds = SecondsSince(start);
            allocations += counted.Allocations();
            // The first batch only warms up.
            if (batch > 0) {
                measured.perCall.push_back(seconds / kCallsPerBatch);
            }
            // Keeps the rings below half full (no pacing waits) and lets these calls' clock
            // advises fire before the next.
            EmptyInputs(engine);
            Sleep(15);
        }
    }
    std::printf("\n== one receive call, 10 ms buffers (882 values), platform system clock\n");
    for (const Series& measured : series) {
        const Timing timing = Summarise(measured.perCall);
        std::printf("%-32s median %7.2f us  best %7.2f us  (%.3f %% of the buffer's 10 ms)\n",
                    measured.label, timing.median * 1e6, timing.best * 1e6, timing.median * 1e4);
    }
    return allocations;
}

// Mixing passes of the engine's own thread, back to back: the inputs are given several seconds
// while the output holds its buffer back, then one wake-up starts the passes. Returns the
// allocations made while the passes ran; sets matches to whether the last pass gave the scalar
// definition's sum.
uint64_t ReportMixingPasses(const Settings& settings, MixerEngine& engine,
                            RecyclingDeliveryPort& port, bool& matches)
{
    constexpr int kPassesPerRound = 15; // below the pacing threshold of 16 seconds
    const int32_t chunk = ChunkValues(engine.Core().AvgBytesPerSec());
    const auto chunk0 =
        TestMediaSample::WithValues(NoiseValues(static_cast<size_t>(chunk), 7), 0, 10000000);
    const auto chunk1 =
        TestMediaSample::WithValues(NoiseValues(static_cast<size_t>(chunk), 8), 0, 10000000);
    const HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A new negotiation: the rates measured by the receive calls above are forgotten, so input
    // 1 is taken as it comes.
    engine.Prepare(StereoFormat());
    std::vector<double> perPass;
    uint64_t allocations = 0;
    bool allDelivered = done != nullptr;
    for (int round = 0; round < settings.mixRounds && allDelivered; ++round) {
        port.Hold(true);
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            engine.Receive(0, chunk0.Get());
            engine.Receive(1, chunk1.Get());
        }
        port.SignalAtForwards(port.ForwardCalls() + kPassesPerRound, done);
        const AllocationCount counted;
        const Clock::time_point start = Clock::now();
        port.Hold(false);
        engine.Wake();
        allDelivered = WaitForSingleObject(done, 60000) == WAIT_OBJECT_0;
        const double seconds = SecondsSince(start);
        allocations += counted.Allocations();
        perPass.push_back(seconds / kPassesPerRound);
    }
    if (done != nullptr) {
        CloseHandle(done);
    }

    std::vector<int16_t> expected(static_cast<size_t>(chunk));
    MixValuesScalar(chunk0->Values().data(), chunk1->Values().data(), engine.Core().Gain(0),
                    engine.Core().Gain(1), expected.data(), chunk);
    matches = allDelivered && port.Sample().Values() == expected;

    const Timing timing = Summarise(perPass);
    std::printf("\n== mixing passes of the engine's thread, one second (%d values) each\n",
                static_cast<int>(chunk));
    std::printf("per pass: median %.1f us  best %.1f us  (%.4f %% of the second it mixes; "
                "%.0f Mvalues/s)\n",
                timing.median * 1e6, timing.best * 1e6, timing.median * 100.0,
                chunk / timing.median / 1e6);
    std::printf("last pass equals the scalar definition: %s\n", matches ? "yes" : "NO");
    return allocations;
}

// What the receive call and the pass spend outside the engine's own arithmetic: a pass's two
// chunk reads from rings of the engine's size, and the platform calls of a receive call.
void ReportParts(const Settings& settings, uint32_t avgBytesPerSec)
{
    constexpr int kPassesPerRound = 30;
    const int32_t chunk = ChunkValues(avgBytesPerSec);
    const std::vector<int16_t> values = NoiseValues(static_cast<size_t>(chunk), 9);
    SampleRing rings[2];
    std::vector<int16_t> scratch[2];
    for (int k = 0; k < 2; ++k) {
        rings[k].Allocate(static_cast<int32_t>(RingCapacityValues(avgBytesPerSec)));
        scratch[k].resize(static_cast<size_t>(chunk));
    }
    std::vector<double> perPass;
    for (int round = 0; round < settings.mixRounds; ++round) {
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            rings[0].Write(values.data(), chunk);
            rings[1].Write(values.data(), chunk);
        }
        const Clock::time_point start = Clock::now();
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            rings[0].Read(scratch[0].data(), chunk);
            rings[1].Read(scratch[1].data(), chunk);
        }
        perPass.push_back(SecondsSince(start) / kPassesPerRound);
    }
    const Timing reads = Summarise(perPass);
    std::printf("of which the two chunk reads into the scratch arrays: median %.1f us\n",
                reads.median * 1e6);

    IReferenceClock* clock = nullptr;
    if (FAILED(EnginePlatform::CreateSystemClock(&clock)) || clock == nullptr) {
        std::printf("no system clock\n");
        return;
    }
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const Timing setEvent = TimeCalls(settings, [&] { SetEvent(event); });
    REFERENCE_TIME now = 0;
    const Timing getTime = TimeCalls(settings, [&] { clock->GetTime(&now); });
    // Advises in batches that fire 10 ms later, as the receive calls make them.
    std::vector<double> perAdvise;
    for (int batch = 0; batch < settings.receiveBatches; ++batch) {
        clock->GetTime(&now);
        const Clock::time_point start = Clock::now();
        for (int call = 0; call < 100; ++call) {
            DWORD_PTR cookie = 0;
            clock->AdviseTime(now, 100000, reinterpret_cast<HEVENT>(event), &cookie);
        }
        perAdvise.push_back(SecondsSince(start) / 100);
        Sleep(15);
    }
    const Timing advise = Summarise(perAdvise);
    Sleep(20);
    clock->Release();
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
        RecyclingDeliveryPort port(2 * ChunkValues(StereoFormat().nAvgBytesPerSec));
        auto engine = std::make_unique<MixerEngine>();
        if (FAILED(engine->Initialize(port)) || FAILED(engine->Prepare(StereoFormat())) ||
            FAILED(engine->StartThread())) {
            std::printf("the engine cannot be set up\n");
            status = 1;
        } else {
            engine->BeginStreams();
            const uint64_t receiveAllocations = ReportReceive(settings, *engine);
            bool matches = false;
            const uint64_t passAllocations = ReportMixingPasses(settings, *engine, port, matches);
            ReportParts(settings, engine->Core().AvgBytesPerSec());
            std::printf("\n== allocations (operator new calls)\n");
            std::printf("receive calls: %llu   mixing passes: %llu\n",
                        static_cast<unsigned long long>(receiveAllocations),
                        static_cast<unsigned long long>(passAllocations));
            if (receiveAllocations != 0 || passAllocations != 0 || !matches) {
                status = 1;
            }
        }
        engine->EndThread();
    }
    CoUninitialize();
    return status;
}
