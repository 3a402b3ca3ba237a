#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "ModuleState.h"
#include "ReliabilitySupport.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kDefaultSeconds = 20;
// A worker that has not moved on for this long is stuck.
constexpr ULONGLONG kStuckMs = 30000;

int StressSeconds()
{
    const char* const setting = std::getenv("TARNEX_STRESS_SECONDS");
    const int seconds = setting != nullptr ? std::atoi(setting) : 0;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

// The workers' progress, watched by a thread of its own: one that stops moving ends the process
// with a report of which one it was.
class ProgressWatch {
public:
    static constexpr int kWorkers = 4;
    const char* const names[kWorkers] = {"input 0 producer", "input 1 producer", "control",
                                         "state and reconnection"};

    ProgressWatch() : watcher([this] { Watch(); }) {}
    ~ProgressWatch()
    {
        finished.store(true);
        watcher.join();
    }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    void Beat(int worker) { beats[worker].fetch_add(1, std::memory_order_relaxed); }
    long long Beats(int worker) const { return beats[worker].load(); }
    // The worker has ended: it is no longer watched.
    void Done(int worker) { done[worker].store(true); }

private:
    void Watch()
    {
        long long seen[kWorkers] = {};
        ULONGLONG movedAt[kWorkers];
        for (ULONGLONG& each : movedAt) {
            each = GetTickCount64();
        }
        while (!finished.load()) {
            Sleep(250);
            const ULONGLONG now = GetTickCount64();
            for (int worker = 0; worker < kWorkers; ++worker) {
                const long long current = beats[worker].load();
                if (current != seen[worker] || done[worker].load()) {
                    seen[worker] = current;
                    movedAt[worker] = now;
                } else if (now - movedAt[worker] > kStuckMs) {
                    std::fprintf(stderr,
                                 "stress: the %s thread is stuck (no progress for %llu ms)\n",
                                 names[worker], now - movedAt[worker]);
                    std::fflush(stderr);
                    TerminateProcess(GetCurrentProcess(), 3);
                }
            }
        }
    }

    std::atomic<long long> beats[kWorkers] = {};
    std::atomic<bool> done[kWorkers] = {};
    std::atomic<bool> finished{false};
    std::thread watcher;
};

using StressTest = MixerTest;

// Two producers deliver to both inputs, now and then end their streams and flush them, a third
// thread changes gains and offsets, a fourth stops, pauses and runs the filters in any order
// and reconnects the output, all at once for TARNEX_STRESS_SECONDS (20 by default). Nothing may
// hang, every output buffer holds at most one second (a shorter one only ends a stream), every
// call gets one of its documented answers, and afterwards no object of the module is left and
// the module may unload.
TEST_F(StressTest, MixerHoldsUnderConcurrentStreamingControlAndStateChanges)
{
    const int seconds = StressSeconds();
    const WAVEFORMATEX format = PcmFormat(2, 8000);
    const size_t secondBytes = format.nAvgBytesPerSec / 2 * 2;
    const long objectsAtStart = TheModuleState().activeObjectCount.load();

    std::atomic<long long> buffersMixed{0};
    std::atomic<long long> shortBuffers{0};
    std::atomic<long long> wrongSizes{0};
    std::atomic<long long> unexpectedAnswers{0};
    std::atomic<long long> refusedWhileStopped{0};
    std::atomic<long long> refused{0}; // while flushing, or after end of stream
    std::atomic<long long> streamEnds{0};
    std::atomic<long long> flushes{0};
    long long stateCycles = 0;
    long long reconnections = 0;
    {
        ProgressWatch watch;
        DirectRig rig(format);
        for (auto& source : rig.sources) {
            source->SetEndOfStream(false);
        }
        rig.sink->InputPin()->SetReceiveHook([&](IMediaSample* sample) {
            buffersMixed.fetch_add(1);
            const long length = sample->GetActualDataLength();
            if (length <= 0 || static_cast<size_t>(length) > secondBytes || length % 2 != 0) {
                wrongSizes.fetch_add(1);
            } else if (static_cast<size_t>(length) < secondBytes) {
                shortBuffers.fetch_add(1);
            }
        });
        ASSERT_EQ(S_OK, rig.ConnectAll());
        ASSERT_EQ(S_OK, rig.RunAll());
        ComPtr<IMixerControl> control;
        ASSERT_EQ(S_OK, rig.mixer->QueryInterface(IID_IMixerControl, &control));

        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
        const auto running = [deadline] { return GetTickCount64() < deadline; };
        MixerFilter* const mixer = rig.mixer.Get();

        std::vector<std::thread> workers;
        for (int k = 0; k < 2; ++k) {
            workers.emplace_back([&, k] {
                // A tenth of a second each, at a slightly different rate per input.
                const size_t values = k == 0 ? 1600 : 1640;
                REFERENCE_TIME at = 0;
                int seed = k * 1000;
                std::mt19937 random(static_cast<unsigned>(11 + k));
                IPin* const pin = mixer->InputPin(k)->PinInterface();
                while (running()) {
                    const HRESULT answer =
                        Deliver(mixer, k, Ramp(values, seed++), at, at + 1'000'000);
                    at += 1'000'000;
                    if (answer == E_FAIL) {
                        refusedWhileStopped.fetch_add(1);
                    } else if (answer == S_FALSE || answer == VFW_E_SAMPLE_REJECTED_EOS) {
                        refused.fetch_add(1);
                    } else if (answer != S_OK) {
                        unexpectedAnswers.fetch_add(1);
                    }
                    // As an upstream filter does at the end of its file, and when it seeks.
                    if (random() % 64 == 0) {
                        streamEnds.fetch_add(1);
                        if (pin->EndOfStream() != S_OK) {
                            unexpectedAnswers.fetch_add(1);
                        }
                    }
                    if (random() % 48 == 0) {
                        flushes.fetch_add(1);
                        const HRESULT begun = pin->BeginFlush();
                        Sleep(1);
                        if (begun != S_OK || pin->EndFlush() != S_OK) {
                            unexpectedAnswers.fetch_add(1);
                        }
                    }
                    watch.Beat(k);
                    Sleep(1);
                }
                watch.Done(k);
            });
        }
        workers.emplace_back([&] {
            std::mt19937 random(7);
            std::uniform_real_distribution<double> gain(-0.5, 1.5);
            std::uniform_real_distribution<double> amount(-0.3, 0.3);
            while (running()) {
                const LONG index = static_cast<LONG>(random() % 2);
                const double wanted = random() % 16 == 0 ? std::nan("") : gain(random);
                const HRESULT gainAnswer = control->SetInputGain(index, wanted);
                if (gainAnswer != (std::isnan(wanted) ? E_INVALIDARG : S_OK)) {
                    unexpectedAnswers.fetch_add(1);
                }
                const HRESULT offsetAnswer = control->AdjustInputOffset(index, amount(random));
                if (offsetAnswer != S_OK && offsetAnswer != TARNEX_S_OFFSET_TOO_LARGE &&
                    offsetAnswer != VFW_E_NOT_CONNECTED) {
                    unexpectedAnswers.fetch_add(1);
                }
                watch.Beat(2);
                Sleep(2);
            }
            watch.Done(2);
        });
        workers.emplace_back([&] {
            std::mt19937 random(5);
            while (running()) {
                // Stop, pause or run, in any order; every fourth stop reconnects the output.
                HRESULT changed = S_OK;
                switch (random() % 3) {
                case 0:
                    changed = rig.StopAll();
                    if (++stateCycles % 4 == 0) {
                        rig.DisconnectOutput();
                        if (rig.ConnectOutput() != S_OK) {
                            unexpectedAnswers.fetch_add(1);
                        }
                        ++reconnections;
                    }
                    break;
                case 1:
                    changed = rig.PauseAll();
                    break;
                default:
                    changed = rig.RunAll();
                    break;
                }
                if (changed != S_OK) {
                    unexpectedAnswers.fetch_add(1);
                }
                // The sink's record is not needed: its hook counts and checks every buffer.
                rig.sink->InputPin()->Log().Clear();
                watch.Beat(3);
                Sleep(random() % 2 == 0 ? 20 : 150);
            }
            watch.Done(3);
        });
        for (std::thread& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(S_OK, rig.StopAll());
        rig.sink->InputPin()->SetReceiveHook(nullptr);
        std::printf("stress held %d s with 4 threads: %lld input buffers, %lld refused while "
                    "stopped, %lld while flushing or ended, %lld ends of stream, %lld flushes, "
                    "%lld control pairs, %lld stops, %lld output reconnections, %lld output "
                    "buffers mixed (%lld short), %d ends of stream downstream\n",
                    seconds, watch.Beats(0) + watch.Beats(1), refusedWhileStopped.load(),
                    refused.load(), streamEnds.load(), flushes.load(), watch.Beats(2), stateCycles,
                    reconnections, buffersMixed.load(), shortBuffers.load(),
                    rig.sink->EndOfStreamCount());
    }
    EXPECT_EQ(0, wrongSizes.load()) << "output buffers empty or longer than one second";
    EXPECT_EQ(0, unexpectedAnswers.load());
    EXPECT_GT(buffersMixed.load(), seconds) << "hardly anything was mixed";
    // The linked module's own counts, as DllCanUnloadNow reads them.
    EXPECT_EQ(objectsAtStart, TheModuleState().activeObjectCount.load());
    if (objectsAtStart == 0) {
        EXPECT_EQ(S_OK, DllCanUnloadNow());
    }
}

} // namespace
