// The engine's hot paths natively: the mixing arithmetic beside a copy of the same bytes, the
// frame resampler, and the sample ring. Prints a table of mix-to-copy ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchValues.h"
#include "CopyValues.h"
#include "FrameResampler.h"
#include "MixValues.h"
#include "RateMath.h"
#include "SampleRing.h"

namespace {

const int32_t kMixSizes[] = {kTenMillisecondsValues, kOneSecondValues, kSixteenSecondsValues,
                             kBeyondCacheValues};

struct GainPair {
    const char* name;
    double gain0;
    double gain1;
};

// The gains after every buffer negotiation, and gains with no short binary form.
const GainPair kGainPairs[] = {{"0.5,0.5", 0.5, 0.5}, {"0.7,0.3", 0.7, 0.3}};

// Inputs and output of one size, made once and shared by every benchmark of that size.
struct MixArrays {
    explicit MixArrays(int32_t count)
        : values0(NoiseValues(static_cast<size_t>(count), 1)),
          values1(NoiseValues(static_cast<size_t>(count), 2)), output(static_cast<size_t>(count))
    {
    }
    std::vector<int16_t> values0;
    std::vector<int16_t> values1;
    std::vector<int16_t> output;
};

MixArrays& ArraysOf(int32_t count)
{
    static std::map<int32_t, std::unique_ptr<MixArrays>> arrays;
    auto& entry = arrays[count];
    if (!entry) {
        entry = std::make_unique<MixArrays>(count);
    }
    return *entry;
}

void SetValueRates(benchmark::State& state, int64_t valuesPerIteration)
{
    state.SetItemsProcessed(state.iterations() * valuesPerIteration);
    // Two 16-bit arrays read and one written per value.
    state.SetBytesProcessed(state.iterations() * valuesPerIteration * 6);
}

void CopyBenchmark(benchmark::State& state, int32_t count)
{
    MixArrays& arrays = ArraysOf(count);
    for (auto _ : state) {
        XorValues(arrays.values0.data(), arrays.values1.data(), arrays.output.data(), count);
        benchmark::ClobberMemory();
    }
    SetValueRates(state, count);
}

void MixBenchmark(benchmark::State& state, MixFunction mix, GainPair gains, int32_t count)
{
    MixArrays& arrays = ArraysOf(count);
    for (auto _ : state) {
        mix(arrays.values0.data(), arrays.values1.data(), gains.gain0, gains.gain1,
            arrays.output.data(), count);
        benchmark::ClobberMemory();
    }
    SetValueRates(state, count);
}

// Input 1's resampling of one block at a fixed ratio, positions carried from block to block.
void ResampleBenchmark(benchmark::State& state, double ratio, int32_t blockValues)
{
    const std::vector<int16_t> input = NoiseValues(static_cast<size_t>(blockValues), 3);
    std::vector<int16_t> output(static_cast<size_t>(blockValues) * 3 + 16);
    double position = 0.0;
    int64_t produced = 0;
    for (auto _ : state) {
        FrameResampler resampler(input.data(), blockValues, 2, ratio, position,
                                 RingCapacityValues(176400));
        int32_t written = 0;
        while ((written = resampler.Next(output.data(), static_cast<int32_t>(output.size()))) > 0) {
            produced += written;
        }
        position = resampler.CarriedPosition();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(produced);
}

// A write of one block and a read of as much, on a ring of the size the engine gives a
// 44.1 kHz stereo input: positions run all around it and wrap.
void RingBenchmark(benchmark::State& state, int32_t blockValues)
{
    SampleRing ring;
    if (!ring.Allocate(static_cast<int32_t>(RingCapacityValues(176400)))) {
        state.SkipWithError("no memory for the ring");
        return;
    }
    const std::vector<int16_t> block = NoiseValues(static_cast<size_t>(blockValues), 4);
    std::vector<int16_t> readBack(static_cast<size_t>(blockValues));
    // Half a ring ahead, as when the producers are paced.
    for (int32_t filled = 0; filled < ring.Capacity() / 2; filled += blockValues) {
        ring.Write(block.data(), blockValues);
    }
    for (auto _ : state) {
        ring.Write(block.data(), blockValues);
        ring.Read(readBack.data(), blockValues);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockValues);
    state.SetBytesProcessed(state.iterations() * blockValues * 4);
}

// The console output, and at the end one line per size and gains: the mixing kernels' speed as
// a share of the copy's, from the median of repetitions where there are any.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the figures are mostly read from logs and files.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) {
                continue;
            }
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) {
                // A median, once there, stands for its name over the single runs.
                const std::string name = run.run_name.function_name;
                if (median || medians.count(name) == 0) {
                    valuesPerSecond[name] = rate->second.value;
                }
                if (median) {
                    medians[name] = true;
                }
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmixing arithmetic as a share of the copy of the same bytes (copy: %s)\n",
                    XorValuesWidth());
        std::printf("%-10s %-8s %12s", "values", "gains", "copy Mv/s");
        const MixKernel kernels[] = {MixKernel::Scalar, MixKernel::Sse2, MixKernel::Avx2,
                                     MixKernel::Sse2Integer, MixKernel::Avx2Integer};
        for (const MixKernel kernel : kernels) {
            if (MixKernelFunction(kernel)) {
                std::printf(" %9s Mv/s  ratio", MixKernelName(kernel));
            }
        }
        std::printf(" %9s Mv/s  ratio\n", "engine");
        for (const int32_t count : kMixSizes) {
            const auto copy = valuesPerSecond.find(CopyName(count));
            if (copy == valuesPerSecond.end() || copy->second <= 0.0) {
                continue;
            }
            for (const GainPair& gains : kGainPairs) {
                std::printf("%-10d %-8s %12.0f", static_cast<int>(count), gains.name,
                            copy->second / 1e6);
                for (const MixKernel kernel : kernels) {
                    if (!MixKernelFunction(kernel)) {
                        continue;
                    }
                    const auto mix = valuesPerSecond.find(MixName(kernel, gains, count));
                    if (mix == valuesPerSecond.end()) {
                        std::printf(" %14s %6s", "-", "-");
                    } else {
                        std::printf(" %14.0f %6.2f", mix->second / 1e6, mix->second / copy->second);
                    }
                }
                const auto engine = valuesPerSecond.find(DispatchedName(gains, count));
                if (engine != valuesPerSecond.end()) {
                    std::printf(" %14.0f %6.2f", engine->second / 1e6,
                                engine->second / copy->second);
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }

    static std::string CopyName(int32_t count) { return "copy/" + std::to_string(count); }
    static std::string MixName(MixKernel kernel, const GainPair& gains, int32_t count)
    {
        return std::string("mix/") + MixKernelName(kernel) + "/" + gains.name + "/" +
               std::to_string(count);
    }

    static std::string DispatchedName(const GainPair& gains, int32_t count)
    {
        return std::string("mix/dispatched/") + gains.name + "/" + std::to_string(count);
    }

private:
    std::map<std::string, double> valuesPerSecond;
    std::map<std::string, bool> medians;
};

void RegisterBenchmarks()
{
    for (const int32_t count : kMixSizes) {
        benchmark::RegisterBenchmark(RatioReporter::CopyName(count).c_str(), CopyBenchmark, count);
        for (const MixKernel kernel : {MixKernel::Scalar, MixKernel::Sse2, MixKernel::Avx2,
                                       MixKernel::Sse2Integer, MixKernel::Avx2Integer}) {
            const MixFunction mix = MixKernelFunction(kernel);
            if (!mix) {
                continue;
            }
            for (const GainPair& gains : kGainPairs) {
                if (!MixKernelTakes(kernel, gains.gain0, gains.gain1)) {
                    continue;
                }
                benchmark::RegisterBenchmark(RatioReporter::MixName(kernel, gains, count).c_str(),
                                             MixBenchmark, mix, gains, count);
            }
        }
        // What the engine calls, dispatch included.
        for (const GainPair& gains : kGainPairs) {
            benchmark::RegisterBenchmark(RatioReporter::DispatchedName(gains, count).c_str(),
                                         MixBenchmark, MixValues, gains, count);
        }
    }
    for (const double ratio : {1.0, 1.0001, 0.9999, 2.0}) {
        for (const int32_t block : {kTenMillisecondsValues, kOneSecondValues}) {
            char name[64];
            std::snprintf(name, sizeof name, "resample/r:%g/%d", ratio, static_cast<int>(block));
            benchmark::RegisterBenchmark(name, ResampleBenchmark, ratio, block);
        }
    }
    for (const int32_t block : {kTenMillisecondsValues, kOneSecondValues}) {
        benchmark::RegisterBenchmark(("ring/write+read/" + std::to_string(block)).c_str(),
                                     RingBenchmark, block);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("mixing kernels selected: %s for gains 0.5, 0.5; %s for 0.7, 0.3\n",
                MixKernelName(SelectedMixKernel(0.5, 0.5)),
                MixKernelName(SelectedMixKernel(0.7, 0.3)));
    RegisterBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
