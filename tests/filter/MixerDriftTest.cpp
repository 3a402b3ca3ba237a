/*
 * Checks the IMixerDrift interface of the mixer filter: argument checks, defaults, reference
 * counting under aggregation, and how the resampling method and the measured figures fare across a
 * reconnection of the output. Each test gets the interface through QueryInterface, as a host
 * would. The streaming test sets a method, runs the graph, delivers blocks whose time stamps make
 * one input slower than the other, and reads back rates, ratio and frame counts. The method is a
 * setting and outlives a reconnection, while the figures belong to one connection and start again.
 */
#include <windows.h>
#include <strmif.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <functional>
#include <string>

#include "ComOut.h"
#include "CountingUnknown.h"
#include "CreateMixerFilter.h"
#include "MixerTestSupport.h"

using Microsoft::WRL::ComPtr;

namespace {

using MixerDriftTest = MixerTest;

// A failed query is recorded here but does not end the test, so callers assert the returned
// pointer before they use it.
ComPtr<IMixerDrift> DriftOf(const ComPtr<MixerFilter>& mixer)
{
    ComPtr<IMixerDrift> drift;
    EXPECT_EQ(S_OK, mixer->BaseFilter()->QueryInterface(IID_IMixerDrift, OutPointer(drift)));
    return drift;
}

// Before any connection: the defaults, and every bad argument refused with nothing written.
TEST_F(MixerDriftTest, AnswersBadArgumentsAndGivesTheDefaultsBeforeConnection)
{
    const ComPtr<MixerFilter> mixer = NewMixer();
    ASSERT_TRUE(mixer);
    const ComPtr<IMixerDrift> drift = DriftOf(mixer);
    ASSERT_TRUE(drift);

    // The starting values differ from every default expected below (0, 0.0 and 1.0), so both a
    // stray write by a refused call and a missing write by a good one show.
    constexpr double kUntouched = -7.0;
    double first = kUntouched;
    double second = kUntouched;
    LONGLONG firstCount = -7;
    LONGLONG secondCount = -7;
    LONG method = -7;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // The two-pointer getters are tried with each pointer null in turn; the other points at a
    // marked variable, which shows whether half an answer was written before the refusal.
    const Case cases[] = {
        {"SetResampling(2)", [&] { return drift->SetResampling(2); }, E_INVALIDARG},
        {"SetResampling(-1)", [&] { return drift->SetResampling(-1); }, E_INVALIDARG},
        {"SetResampling(MAXLONG)", [&] { return drift->SetResampling(MAXLONG); }, E_INVALIDARG},
        {"GetResampling(null)", [&] { return drift->GetResampling(nullptr); }, E_POINTER},
        {"GetMeasuredRates(null, rate1)", [&] { return drift->GetMeasuredRates(nullptr, &second); },
         E_POINTER},
        {"GetMeasuredRates(rate0, null)", [&] { return drift->GetMeasuredRates(&first, nullptr); },
         E_POINTER},
        {"GetRatio(null)", [&] { return drift->GetRatio(nullptr); }, E_POINTER},
        {"GetFrameCounts(null, dropped)",
         [&] { return drift->GetFrameCounts(nullptr, &secondCount); }, E_POINTER},
        {"GetFrameCounts(repeated, null)",
         [&] { return drift->GetFrameCounts(&firstCount, nullptr); }, E_POINTER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.call()) << c.name;
    }
    EXPECT_EQ(kUntouched, first);
    EXPECT_EQ(kUntouched, second);
    EXPECT_EQ(-7, firstCount);
    EXPECT_EQ(-7, secondCount);

    // Still the default after the three refused SetResampling calls, so those left the method
    // alone.
    EXPECT_EQ(S_OK, drift->GetResampling(&method));
    EXPECT_EQ(TARNEX_RESAMPLE_FRAMES, method);
    EXPECT_EQ(S_OK, drift->GetMeasuredRates(&first, &second));
    EXPECT_EQ(0.0, first);
    EXPECT_EQ(0.0, second);
    EXPECT_EQ(S_OK, drift->GetRatio(&first));
    EXPECT_EQ(1.0, first);
    EXPECT_EQ(S_OK, drift->GetFrameCounts(&firstCount, &secondCount));
    EXPECT_EQ(0, firstCount);
    EXPECT_EQ(0, secondCount);
    EXPECT_EQ(S_OK, drift->SetResampling(TARNEX_RESAMPLE_BANDLIMITED));
    EXPECT_EQ(S_OK, drift->GetResampling(&method));
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, method);
}

// An aggregated filter's IMixerDrift counts and queries on the outer object.
TEST_F(MixerDriftTest, AggregatedFilterCountsItsDriftInterfaceOnTheOuterObject)
{
    CountingUnknown outer;
    HRESULT failure = S_OK;
    ObjectCore* const inner = CreateMixerFilter(&outer, &failure);
    ASSERT_NE(nullptr, inner);
    // This reference is the test's own on the inner object; the InnerRelease at the end gives it
    // back and must bring the count to 0.
    inner->InnerAddRef();
    IMixerDrift* drift = nullptr;
    ASSERT_EQ(S_OK, inner->InnerQueryInterface(IID_IMixerDrift, reinterpret_cast<void**>(&drift)));
    // The reference that came with the interface was counted on the outer object.
    EXPECT_EQ(1, outer.References());
    void* answer = nullptr;
    // The refusal is the outer object's answer: its query count goes from 0 to 1 with this call.
    EXPECT_EQ(E_NOINTERFACE, drift->QueryInterface(IID_IMixerControl, &answer));
    EXPECT_EQ(1, outer.QueryCalls());
    drift->Release();
    EXPECT_EQ(0, outer.References());
    EXPECT_EQ(0u, inner->InnerRelease());
}

// Starts at -1 throughout, a value no expectation here accepts, so a getter that fails or writes
// nothing is noticed.
struct Figures {
    LONG method = -1;
    double rates[2] = {-1, -1};
    double ratio = -1;
    LONGLONG repeated = -1;
    LONGLONG dropped = -1;
};

Figures FiguresOf(IMixerDrift* drift)
{
    Figures figures;
    EXPECT_EQ(S_OK, drift->GetResampling(&figures.method));
    EXPECT_EQ(S_OK, drift->GetMeasuredRates(&figures.rates[0], &figures.rates[1]));
    EXPECT_EQ(S_OK, drift->GetRatio(&figures.ratio));
    EXPECT_EQ(S_OK, drift->GetFrameCounts(&figures.repeated, &figures.dropped));
    return figures;
}

// The method set before connection holds through the connections and a reconnection of the
// output; the figures follow what the inputs receive and start again with the reconnection.
TEST_F(MixerDriftTest, MethodSurvivesAReconnectionAndTheFiguresStartAgain)
{
    DirectRig rig;
    const ComPtr<IMixerDrift> drift = DriftOf(rig.mixer);
    ASSERT_TRUE(drift);
    ASSERT_EQ(S_OK, drift->SetResampling(TARNEX_RESAMPLE_BANDLIMITED));
    ASSERT_EQ(S_OK, rig.ConnectAll());
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, FiguresOf(drift.Get()).method);

    // Stereo at 44.1 kHz: 4410 frames in 100 ms on input 0, in 101 ms on input 1.
    const auto stream = [&](LONG method) {
        // A failed assertion in this lambda leaves only the lambda; the test body goes on after
        // it.
        ASSERT_EQ(S_OK, drift->SetResampling(method));
        ASSERT_EQ(S_OK, rig.mixer->Run(0));
        for (int block = 0; block < 3; ++block) {
            // Times are in units of 100 ns, so 1'000'000 is 100 ms; 8820 values are 4410 stereo
            // frames. Each block starts where the last one stopped, leaving no gap in the stream.
            ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 0, Ramp(8820, 1), block * 1'000'000,
                                    (block + 1) * 1'000'000));
            ASSERT_EQ(S_OK, Deliver(rig.mixer.Get(), 1, Ramp(8820, 2), block * 1'010'000,
                                    (block + 1) * 1'010'000));
        }
        const Figures figures = FiguresOf(drift.Get());
        EXPECT_EQ(method, figures.method);
        EXPECT_DOUBLE_EQ(44100.0, figures.rates[0]);
        // 4410 frames in 0.101 s are about 43,663 a second; the ratio is input 0's rate over input
        // 1's, 44100 / 43,663 = 1.01.
        EXPECT_DOUBLE_EQ(44100.0 / 1.01, figures.rates[1]);
        EXPECT_DOUBLE_EQ(1.01, figures.ratio);
        // At 1.01 the frame method repeats one frame in a hundred (13,230 frames give 13,363)
        // and drops none.
        EXPECT_EQ(method == TARNEX_RESAMPLE_FRAMES ? 133 : 0, figures.repeated);
        EXPECT_EQ(0, figures.dropped);
        ASSERT_EQ(S_OK, rig.mixer->Stop());
    };
    stream(TARNEX_RESAMPLE_BANDLIMITED);
    rig.DisconnectOutput();
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    const Figures afresh = FiguresOf(drift.Get());
    EXPECT_EQ(TARNEX_RESAMPLE_BANDLIMITED, afresh.method);
    EXPECT_EQ(0.0, afresh.rates[0]);
    EXPECT_EQ(0.0, afresh.rates[1]);
    EXPECT_EQ(1.0, afresh.ratio);
    // The band-limited run left the repeated count at 0; this run brings it to 133, so that the
    // last check sees a reconnection clear a count that was not zero.
    stream(TARNEX_RESAMPLE_FRAMES);
    rig.DisconnectOutput();
    ASSERT_EQ(S_OK, rig.ConnectOutput());
    EXPECT_EQ(0, FiguresOf(drift.Get()).repeated);
}

} // namespace
