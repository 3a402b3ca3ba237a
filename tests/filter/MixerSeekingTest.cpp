// "PCM Out"'s IMediaSeeking against sources whose seeking the test controls: where each source is
// sent, what happens when one refuses, and the answers to bad calls.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "MixerTestSupport.h"
#include "TestSeeking.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr LONGLONG kSecond = 10'000'000;

// A connected rig whose sources answer IMediaSeeking with the test's objects: source 0 three
// seconds long, source 1 two.
class MixerSeekingTest : public MixerTest {
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        rig = std::make_unique<DirectRig>();
        for (int k = 0; k < 2; ++k) {
            sources[k].duration = (3 - k) * kSecond;
            rig->sources[k]->OutputPin()->SetSeeking(&sources[k]);
        }
        ASSERT_EQ(S_OK, rig->ConnectAll());
        ComPtr<IPin> output;
        ASSERT_EQ(S_OK, rig->mixer->FindPin(TARNEX_PIN_OUTPUT, output.GetAddressOf()));
        ASSERT_EQ(S_OK, output.As(&seeking));
    }

    void TearDown() override
    {
        seeking.Reset();
        rig.reset();
        for (const TestSeeking& source : sources) {
            EXPECT_EQ(0, source.References());
        }
        MixerTest::TearDown();
    }

    HRESULT SeekTo(LONGLONG position)
    {
        return seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning);
    }

    // Delays input k by so many seconds (AdjustInputOffset counts two seconds a unit).
    void Delay(int k, double seconds)
    {
        ASSERT_EQ(S_OK, rig->mixer->AdjustInputOffset(k, seconds / 2));
    }

    TestSeeking sources[2];
    std::unique_ptr<DirectRig> rig;
    ComPtr<IMediaSeeking> seeking;
};

struct MappingCase {
    const char* name;
    double delaySeconds[2];
    LONGLONG target;
    LONGLONG sourceAt[2];
    LONGLONG duration;
};

void PrintTo(const MappingCase& c, std::ostream* out)
{
    *out << c.name;
}

class SeekMapping : public MixerSeekingTest, public testing::WithParamInterface<MappingCase> {};

// Each source is sent to where its input must stand for the output to be at the target: less
// its delay (at its start while the target lies in the delay), at its end once the target is
// past it. The duration is the longer input's with its delay; the position is the target.
TEST_P(SeekMapping, EachSourceGoesWhereItsInputStandsAtTheTarget)
{
    const MappingCase& c = GetParam();
    for (int k = 0; k < 2; ++k) {
        if (c.delaySeconds[k] > 0) {
            Delay(k, c.delaySeconds[k]);
        }
    }
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(c.duration, duration);
    ASSERT_EQ(S_OK, SeekTo(c.target));
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(c.sourceAt[k], sources[k].Position()) << "source " << k;
    }
    LONGLONG current = -1;
    ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&current));
    EXPECT_EQ(c.target, current);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SeekMapping,
    testing::Values(
        MappingCase{"NoOffsets", {0, 0}, kSecond, {kSecond, kSecond}, 3 * kSecond},
        MappingCase{
            "PastTheShorter", {0, 0}, 5 * kSecond / 2, {5 * kSecond / 2, 2 * kSecond}, 3 * kSecond},
        MappingCase{"InputZeroDelayed",
                    {1, 0},
                    5 * kSecond / 2,
                    {3 * kSecond / 2, 2 * kSecond},
                    4 * kSecond},
        MappingCase{"InsideTheDelay", {1, 0}, 4 * kSecond / 10, {0, 4 * kSecond / 10}, 4 * kSecond},
        MappingCase{"InputOneDelayedPastInputZero",
                    {0, 2},
                    7 * kSecond / 2,
                    {3 * kSecond, 3 * kSecond / 2},
                    4 * kSecond}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// Input 0 is moved first; when input 1 refuses, input 0 goes back where it was, the error is
// returned, and the output's position is what it was.
TEST_F(MixerSeekingTest, RefusalOfInputOnePutsInputZeroBack)
{
    ASSERT_EQ(S_OK, SeekTo(kSecond / 2));
    sources[1].moveResult = VFW_E_WRONG_STATE;
    EXPECT_EQ(VFW_E_WRONG_STATE, SeekTo(2 * kSecond));
    const std::vector<SeekCall> calls = sources[0].Calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(2 * kSecond, calls[1].current);
    EXPECT_EQ(kSecond / 2, calls[2].current);
    EXPECT_EQ(kSecond / 2, sources[0].Position());
    LONGLONG current = -1;
    ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&current));
    EXPECT_EQ(kSecond / 2, current);
}

// The refusing input keeps what it holds: here, while stopped, the delay set for the next run.
TEST_F(MixerSeekingTest, RefusingInputKeepsWhatItHolds)
{
    Delay(1, 0.5);
    const int32_t held = Fill(rig->mixer.Get(), 1);
    ASSERT_GT(held, 0);
    sources[1].moveResult = VFW_E_WRONG_STATE;
    EXPECT_EQ(VFW_E_WRONG_STATE, SeekTo(kSecond));
    ASSERT_EQ(S_OK, rig->RunAll());
    EXPECT_EQ(held, Fill(rig->mixer.Get(), 1));
}

// When input 0 refuses, input 1 is not asked at all.
TEST_F(MixerSeekingTest, RefusalOfInputZeroLeavesInputOneAlone)
{
    sources[0].moveResult = E_FAIL;
    EXPECT_EQ(E_FAIL, SeekTo(kSecond));
    EXPECT_TRUE(sources[1].Calls().empty());
}

// A stop position alone moves nothing and flushes nothing: each source is told where to end
// (less its delay), and the output's stop is the one given.
TEST_F(MixerSeekingTest, StopAloneTellsTheSourcesWhereToEnd)
{
    Delay(0, 1);
    LONGLONG stop = 3 * kSecond / 2;
    ASSERT_EQ(S_OK, seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning));
    for (int k = 0; k < 2; ++k) {
        const std::vector<SeekCall> calls = sources[k].Calls();
        ASSERT_EQ(1u, calls.size()) << k;
        EXPECT_FALSE(calls[0].moves);
        EXPECT_TRUE(calls[0].stops);
    }
    EXPECT_EQ(kSecond / 2, sources[0].Calls()[0].stop);
    EXPECT_EQ(3 * kSecond / 2, sources[1].Calls()[0].stop);
    LONGLONG answer = 0;
    ASSERT_EQ(S_OK, seeking->GetStopPosition(&answer));
    EXPECT_EQ(stop, answer);
    EXPECT_EQ(0, rig->sink->InputPin()->beginFlushCalls.load());
}

// Relative positions at the ends of the range are held there, never wrapped: the furthest seek
// forward sends both sources to their ends, the furthest back to their starts, and a stop that
// far back is at the start.
TEST_F(MixerSeekingTest, RelativePositionsAtTheEndsOfTheRangeAreHeldThere)
{
    ASSERT_EQ(S_OK, SeekTo(kSecond));
    LONGLONG forward = std::numeric_limits<LONGLONG>::max();
    ASSERT_EQ(S_OK, seeking->SetPositions(&forward, AM_SEEKING_RelativePositioning, nullptr,
                                          AM_SEEKING_NoPositioning));
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(sources[k].duration, sources[k].Position()) << "source " << k;
    }
    LONGLONG back = std::numeric_limits<LONGLONG>::min();
    LONGLONG stop = std::numeric_limits<LONGLONG>::min();
    ASSERT_EQ(S_OK, seeking->SetPositions(&back,
                                          AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime,
                                          &stop, AM_SEEKING_IncrementalPositioning |
                                                     AM_SEEKING_ReturnTime));
    EXPECT_EQ(0, back);
    EXPECT_EQ(0, stop);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(0, sources[k].Position()) << "source " << k;
    }
}

// A seek with a stop, to sources that deliver their whole streams whatever they are told (the
// test sources know nothing of the seeking objects): the output is exactly the mix from the
// start to the stop, then one end of stream, and the output's stop is the one given.
TEST_F(MixerSeekingTest, SeeksStopCutsTheOutputWhereTheSourcesGoOn)
{
    const WAVEFORMATEX& format = rig->format;
    const size_t frameValues = format.nChannels;
    const std::vector<int16_t> values[2] = {Ramp(3 * 44100 * frameValues, 11, 7),
                                            Ramp(2 * 44100 * frameValues, -300, 13)};
    for (int k = 0; k < 2; ++k) {
        rig->sources[k]->SetData(values[k]);
        rig->sources[k]->SetBufferSizes({static_cast<LONG>(format.nAvgBytesPerSec / 20)});
        rig->sources[k]->SetEndOfStream(true);
    }
    LONGLONG start = kSecond / 2;
    LONGLONG stop = 17 * kSecond / 10;
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                          AM_SEEKING_AbsolutePositioning));
    EXPECT_EQ(stop, sources[0].Calls().back().stop) << "the source was told where to end";
    LONGLONG answer = 0;
    ASSERT_EQ(S_OK, seeking->GetStopPosition(&answer));
    EXPECT_EQ(stop, answer);

    ASSERT_EQ(S_OK, rig->RunAll());
    ASSERT_TRUE(rig->sink->WaitForEndOfStream(10000)) << "no end of stream";
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(rig->sources[k]->WaitUntilDelivered(10000)) << k;
        EXPECT_EQ(values[k].size() * sizeof(int16_t), rig->sources[k]->Sent().TotalBytes())
            << "source " << k << " delivered past the stop";
    }
    const size_t first = 44100 / 2 * frameValues;
    const size_t end = 44100 * 17 / 10 * frameValues;
    const std::vector<BYTE> bytes = rig->sink->Received().AllBytes();
    ASSERT_EQ((end - first) * sizeof(int16_t), bytes.size());
    for (size_t i = first; i < end; ++i) {
        const size_t at = (i - first) * sizeof(int16_t);
        const auto value = static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
        // trunc(a / 2 + b / 2): the default gains, never clipped.
        const auto mixed =
            static_cast<int16_t>(std::trunc(0.5 * values[0][i] + 0.5 * values[1][i]));
        ASSERT_EQ(mixed, value) << "value " << i;
    }
    ASSERT_EQ(S_OK, seeking->GetStopPosition(&answer));
    EXPECT_EQ(stop, answer);
    // The inputs' ends after the stop add nothing.
    Sleep(200);
    EXPECT_EQ(1, rig->sink->EndOfStreamCount());
}

// Bad calls get clear answers and move nothing; an input whose source cannot seek makes the
// whole output unseekable.
TEST_F(MixerSeekingTest, BadCallsAndSourcesWithoutSeeking)
{
    EXPECT_EQ(E_POINTER, seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning));
    EXPECT_EQ(E_POINTER, seeking->GetDuration(nullptr));
    EXPECT_EQ(E_POINTER, seeking->GetCurrentPosition(nullptr));
    EXPECT_EQ(E_POINTER, seeking->GetCapabilities(nullptr));
    EXPECT_EQ(E_POINTER, seeking->GetRate(nullptr));
    EXPECT_EQ(E_INVALIDARG, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, seeking->SetRate(2.0));
    LONGLONG converted = 0;
    EXPECT_EQ(E_INVALIDARG,
              seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_SAMPLE, 5, nullptr));
    EXPECT_TRUE(sources[0].Calls().empty());

    rig->sources[1]->OutputPin()->SetSeeking(nullptr);
    LONGLONG duration = 0;
    DWORD capabilities = 0;
    EXPECT_EQ(E_NOTIMPL, seeking->GetDuration(&duration));
    EXPECT_EQ(E_NOTIMPL, seeking->GetCapabilities(&capabilities));
    EXPECT_EQ(0u, capabilities);
    EXPECT_EQ(E_NOTIMPL, SeekTo(kSecond));
    EXPECT_TRUE(sources[0].Calls().empty());

    rig->DisconnectInput(1);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, SeekTo(kSecond));
}

} // namespace
