// The mixer live in real graphs: the DLL's mixer made through its class factory, on the graph
// manager's own clock, with live test sources (or the platform's File Source and WAVE Parser) on
// its inputs and the platform's Sample Grabber and Null Renderer after it. What comes out, where
// the inputs' markers land on it, and what IMixerLive counts.
#include <windows.h>
#include <control.h>
#include <qedit.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ComOut.h"
#include "GrabberChain.h"
#include "GraphTest.h"
#include "LiveOutputRecorder.h"
#include "MixerDll.h"
#include "PcmType.h"
#include "PlatformFilters.h"
#include "TestLiveSource.h"
#include "WavFile.h"
#include "WaveSource.h"
#include "tarnexmixer.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr REFERENCE_TIME kMs = 10000;
constexpr REFERENCE_TIME kSecond = 1000 * kMs;
constexpr int kFramesPerSecond = 48000;
constexpr int kChannels = 2;
// The live pass by default: 20 ms, 960 frames.
constexpr REFERENCE_TIME kPass = 20 * kMs;
constexpr LONG kPassBytes = 960 * kChannels * 2;
constexpr LONG kSecondBytes = kFramesPerSecond * kChannels * 2;
constexpr REFERENCE_TIME kMarkerEvery = 250 * kMs;
constexpr int64_t kMarkerFrames = kFramesPerSecond / 4;
// On channels of their own, so that markers in one frame do not cancel; the mixer's default
// gains halve them.
constexpr int16_t kMarkerValue[2] = {16000, -16000};
constexpr int kMarkerChannel[2] = {0, 1};
// What the sources report through IAMLatency, and so how long the mixer waits for their audio
// beyond its slot: a loaded machine may hold a source's thread back this long without a pass
// missing its audio, which would count as a gap and then as late.
constexpr REFERENCE_TIME kSourceLatency = 200 * kMs;
// Generous: a loaded machine delivers late, never early.
constexpr REFERENCE_TIME kLateBound = 5 * kSecond;
constexpr REFERENCE_TIME kLongestOutputGap = 500 * kMs;
constexpr DWORD kWaitMs = 20000;
constexpr DWORD kCallBoundMs = 5000;

const WAVEFORMATEX kFormat = PcmFormat(kChannels, kFramesPerSecond);
const wchar_t* const kInputNames[2] = {TARNEX_PIN_INPUT_0, TARNEX_PIN_INPUT_1};

REFERENCE_TIME TimeOfFrames(int64_t frames)
{
    return static_cast<REFERENCE_TIME>(
        std::llround(static_cast<double>(frames) * 1e7 / kFramesPerSecond));
}

int64_t FramesOfTime(REFERENCE_TIME time)
{
    return static_cast<int64_t>(std::llround(static_cast<double>(time) * kFramesPerSecond / 1e7));
}

// A frame's place on the output's stream time, as the stamps of its buffer give it.
constexpr REFERENCE_TIME kOneFrame = 209; // 1e7 / 48000, rounded up

// Input k's marker as it came out: the output frame it starts on and that frame's stamp time.
struct Landing {
    int64_t frame = 0;
    REFERENCE_TIME time = 0;
};

// The markers of input k (the recorder's pattern k) by number, marker n being captured at
// n x kMarkerEvery; a marker found further than `off` from such a time on the output's stamps,
// or twice, is a failure of the test.
std::map<int, Landing> LandingsOf(int k, const std::vector<OutputBufferRecord>& buffers,
                                  const std::vector<MarkerHit>& hits,
                                  REFERENCE_TIME off = 2 * kOneFrame)
{
    std::map<int, Landing> landings;
    for (const MarkerHit& hit : hits) {
        if (hit.pattern != k || hit.buffer >= buffers.size()) {
            continue;
        }
        const OutputBufferRecord& buffer = buffers[hit.buffer];
        Landing landing;
        landing.frame = hit.frame;
        landing.time = buffer.start + TimeOfFrames(hit.frame - buffer.firstFrame);
        const auto number = static_cast<int>(
            std::llround(static_cast<double>(landing.time) / static_cast<double>(kMarkerEvery)));
        EXPECT_LE(std::llabs(landing.time - number * kMarkerEvery), off)
            << "input " << k << "'s marker at output frame " << hit.frame
            << " lies at no marker time: " << landing.time;
        EXPECT_EQ(0u, landings.count(number))
            << "input " << k << "'s marker " << number << " came out twice";
        landings[number] = landing;
    }
    return landings;
}

// Every buffer stamped, a sync point, one live pass long, following on from the one before;
// the first (after Run) alone a discontinuity.
void ExpectStampedAndContinuous(const std::vector<OutputBufferRecord>& buffers)
{
    for (size_t i = 0; i < buffers.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "output buffer " << i);
        const OutputBufferRecord& buffer = buffers[i];
        ASSERT_EQ(S_OK, buffer.timeResult);
        EXPECT_TRUE(buffer.syncPoint);
        EXPECT_EQ(i == 0, buffer.discontinuity);
        EXPECT_EQ(kPassBytes, buffer.bytes);
        EXPECT_EQ(kPass, buffer.stop - buffer.start);
        if (i > 0) {
            ASSERT_EQ(buffers[i - 1].stop, buffer.start);
        }
    }
}

// The longest time between two output buffers' arrivals on the clock.
REFERENCE_TIME LongestArrivalGap(const std::vector<OutputBufferRecord>& buffers)
{
    REFERENCE_TIME longest = 0;
    for (size_t i = 1; i < buffers.size(); ++i) {
        longest = std::max(longest, buffers[i].arrival - buffers[i - 1].arrival);
    }
    return longest;
}

class LiveMixingGraphTest : public GraphTest {
protected:
    struct InputCounts {
        LONGLONG gapFrames = -1;
        LONGLONG lateFrames = -1;
    };

    // Input k's live source: 48 kHz stereo, 10 ms buffers, a marker of two frames every 250 ms
    // on its own channel.
    static LiveSourceSettings LiveInput(int k)
    {
        LiveSourceSettings settings;
        settings.markerEvery = kMarkerEvery;
        settings.markerValue = kMarkerValue[k];
        settings.markerChannel = kMarkerChannel[k];
        settings.markerFrames = 2;
        return settings;
    }

    // The graph and the mixer in it; the inputs next, then ConnectOutput.
    void CreateGraph(bool withClock = true)
    {
        MarkStage("building a live mixing graph");
        clocked = withClock;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, OutPointer(graph)));
        ASSERT_EQ(S_OK, graph.As(&control));
        ASSERT_EQ(S_OK, CreateMixerFromDll(mixer.ReleaseAndGetAddressOf()));
        ASSERT_EQ(S_OK, mixer.As(&live));
        ASSERT_EQ(S_OK, graph->AddFilter(mixer.Get(), L"Mixer"));
    }

    ComPtr<IPin> MixerPin(const wchar_t* name) const
    {
        ComPtr<IPin> pin;
        EXPECT_EQ(S_OK, mixer->FindPin(name, pin.GetAddressOf()));
        return pin;
    }

    // Before the source leaves the stopped state.
    void ConfigureSource(int k, const LiveSourceSettings& settings)
    {
        sources[k]->Configure(settings);
        sources[k]->OutputPin()->SetLatency(kSourceLatency);
    }

    void AddLiveSource(int k, const LiveSourceSettings& settings)
    {
        sources[k] = new TestLiveSource;
        ConfigureSource(k, settings);
        ASSERT_EQ(S_OK, graph->AddFilter(sources[k]->BaseFilter(), k == 0 ? L"Live 0" : L"Live 1"));
        ASSERT_EQ(S_OK, graph->ConnectDirect(sources[k]->OutputPin()->PinInterface(),
                                             MixerPin(kInputNames[k]).Get(), nullptr));
    }

    // A WAV file of these values through the platform's File Source (Async) and WAVE Parser;
    // with a tap, through a Sample Grabber that records what reaches the mixer.
    void AddFileSource(int k, const std::vector<int16_t>& values, LiveOutputRecorder* tap = nullptr)
    {
        files[k] = std::make_unique<WavFile>(kFormat, values);
        ASSERT_FALSE(files[k]->Path().empty()) << "cannot write the WAV file";
        ASSERT_EQ(S_OK, AddWaveSource(graph.Get(), files[k]->Path(), k == 0 ? L"0" : L"1",
                                      &fileSources[k]));
        ComPtr<IPin> parserOutput = fileSources[k].output;
        if (tap != nullptr) {
            ASSERT_EQ(S_OK,
                      CoCreateInstance(CLSID_SampleGrabberFilter, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, OutPointer(taps[k])));
            ComPtr<ISampleGrabber> grabbing;
            ASSERT_EQ(S_OK, taps[k].As(&grabbing));
            ASSERT_EQ(S_OK, grabbing->SetCallback(tap, 0));
            ASSERT_EQ(S_OK, graph->AddFilter(taps[k].Get(), k == 0 ? L"Tap 0" : L"Tap 1"));
            ASSERT_EQ(S_OK,
                      graph->ConnectDirect(parserOutput.Get(),
                                           PinOf(taps[k].Get(), PINDIR_INPUT).Get(), nullptr));
            parserOutput = PinOf(taps[k].Get(), PINDIR_OUTPUT);
        }
        ASSERT_EQ(S_OK, graph->ConnectDirect(parserOutput.Get(), MixerPin(kInputNames[k]).Get(),
                                             nullptr));
    }

    // "PCM Out" into the Sample Grabber (recording, markers of both inputs) and the Null
    // Renderer.
    void ConnectOutput()
    {
        recorder.SetFormat(kFormat);
        recorder.SetKeepValues(true);
        for (int k = 0; k < 2; ++k) {
            recorder.AddMarkerPattern(kMarkerChannel[k], kMarkerValue[k] / 4);
        }
        ASSERT_EQ(S_OK, AddGrabberChain(graph.Get(), &recorder, &recording));
        ASSERT_EQ(S_OK,
                  ConnectGrabberChain(graph.Get(), MixerPin(TARNEX_PIN_OUTPUT).Get(), recording));
        if (!clocked) {
            ComPtr<IMediaFilter> graphAsFilter;
            ASSERT_EQ(S_OK, graph.As(&graphAsFilter));
            ASSERT_EQ(S_OK, graphAsFilter->SetSyncSource(nullptr));
        }
    }

    void BuildLive(const LiveSourceSettings& settings0, const LiveSourceSettings& settings1)
    {
        ASSERT_NO_FATAL_FAILURE(CreateGraph());
        ASSERT_NO_FATAL_FAILURE(AddLiveSource(0, settings0));
        ASSERT_NO_FATAL_FAILURE(AddLiveSource(1, settings1));
        ASSERT_NO_FATAL_FAILURE(ConnectOutput());
    }

    // Pause, then the graph's clock for the recorder, before anything is delivered.
    void Pause()
    {
        MarkStage("pausing the graph");
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        ASSERT_NO_FATAL_FAILURE(TakeClock());
    }

    void TakeClock()
    {
        ComPtr<IMediaFilter> graphAsFilter;
        ASSERT_EQ(S_OK, graph.As(&graphAsFilter));
        clock.Reset();
        ASSERT_TRUE(SUCCEEDED(graphAsFilter->GetSyncSource(clock.GetAddressOf())));
        recorder.SetClock(clock.Get());
    }

    // What comes out from now on is recorded afresh.
    HRESULT Run()
    {
        MarkStage("running the graph");
        recorder.Clear();
        return control->Run();
    }

    void Start()
    {
        ASSERT_NO_FATAL_FAILURE(Pause());
        ASSERT_TRUE(clock) << "the graph chose no clock";
        ASSERT_TRUE(SUCCEEDED(Run()));
    }

    // The start time of the latest Run, as a live source was given it.
    REFERENCE_TIME RunStart() const
    {
        return sources[1] ? sources[1]->RunStart() : sources[0]->RunStart();
    }

    REFERENCE_TIME StreamNow() const
    {
        REFERENCE_TIME now = 0;
        EXPECT_TRUE(SUCCEEDED(clock->GetTime(&now)));
        return now - RunStart();
    }

    void RunUntil(REFERENCE_TIME streamTime)
    {
        MarkStage("waiting for the stream time");
        ASSERT_TRUE(WaitUntil([&] { return StreamNow() >= streamTime; }, kWaitMs));
    }

    // Stop's answer: S_OK, unless a pin of the graph has a reason of its own.
    void StopGraph(HRESULT expected = S_OK)
    {
        MarkStage("stopping the graph");
        ASSERT_EQ(expected, control->Stop());
        for (const ComPtr<TestLiveSource>& source : sources) {
            if (source) {
                EXPECT_TRUE(source->WaitUntilEnded(kWaitMs)) << "a source's thread did not end";
            }
        }
    }

    BOOL IsLive() const
    {
        BOOL answer = 99;
        EXPECT_EQ(S_OK, live->IsLive(&answer));
        return answer;
    }

    InputCounts Counts(int k) const
    {
        InputCounts counts;
        EXPECT_EQ(S_OK, live->GetInputCounts(k, &counts.gapFrames, &counts.lateFrames));
        return counts;
    }

    // What "PCM Out" answers as a push source: its flags and its latency.
    void OutputPushAnswers(ULONG* flags, REFERENCE_TIME* latency) const
    {
        const ComPtr<IPin> output = MixerPin(TARNEX_PIN_OUTPUT);
        ComPtr<IAMPushSource> push;
        ASSERT_EQ(S_OK, output->QueryInterface(IID_IAMPushSource, OutPointer(push)));
        ASSERT_EQ(S_OK, push->GetPushSourceFlags(flags));
        ComPtr<IAMLatency> reported;
        ASSERT_EQ(S_OK, output->QueryInterface(IID_IAMLatency, OutPointer(reported)));
        ASSERT_EQ(S_OK, reported->GetLatency(latency));
    }

    void ExpectTheBedUnderTheMicrophone(REFERENCE_TIME end);

    // Everything the test holds, the graph with it; the recorder stays.
    void ReleaseGraph()
    {
        MarkStage("releasing the live mixing graph");
        if (control) {
            control->Stop();
        }
        recorder.SetClock(nullptr);
        clock.Reset();
        // The parser's output pin goes with its input connection, whatever references it has.
        for (WaveSource& source : fileSources) {
            source.output.Reset();
        }
        live.Reset();
        control.Reset();
        graph.Reset();
        mixer.Reset();
        recording = {};
        for (int k = 0; k < 2; ++k) {
            sources[k].Reset();
            fileSources[k].parser.Reset();
            fileSources[k].reader.Reset();
            taps[k].Reset();
            files[k].reset();
        }
    }

    void TearDown() override
    {
        ReleaseGraph();
        EXPECT_EQ(0, recorder.References());
        EXPECT_EQ(S_OK, MixerDllCanUnloadNow()) << "objects of the mixer's DLL left alive";
        GraphTest::TearDown();
    }

    LiveOutputRecorder recorder; // outlives the graph
    bool clocked = true;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IReferenceClock> clock;
    ComPtr<IBaseFilter> mixer;
    ComPtr<IMixerLive> live;
    ComPtr<TestLiveSource> sources[2];
    std::unique_ptr<WavFile> files[2];
    WaveSource fileSources[2];
    ComPtr<IBaseFilter> taps[2];
    GrabberChain recording;
};

// Two live sources in automatic mode: the mixer runs live and says so, "PCM Out" presents itself
// as a live push source with the latency IMixerLive gives, every output buffer is a stamped 20 ms
// sync point following on from the one before from stream time 0, none reaches the grabber before
// the clock has passed its end, and markers captured at one time land together on the frame of
// that time.
TEST_F(LiveMixingGraphTest, TwoLiveSourcesMixLiveStampedContinuousAndAligned)
{
    ASSERT_NO_FATAL_FAILURE(BuildLive(LiveInput(0), LiveInput(1)));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(RunUntil(2 * kSecond));
    EXPECT_EQ(TRUE, IsLive());
    LONG setting = -1;
    LONG inForce = -1;
    EXPECT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
    EXPECT_EQ(TARNEX_PASS_AUTOMATIC, setting);
    EXPECT_EQ(20, inForce);
    ULONG flags = 99;
    REFERENCE_TIME outputLatency = 0;
    ASSERT_NO_FATAL_FAILURE(OutputPushAnswers(&flags, &outputLatency));
    EXPECT_EQ(0u, flags);
    LONGLONG latency = 0;
    EXPECT_EQ(S_OK, live->GetLatency(&latency));
    EXPECT_EQ(latency, outputLatency);
    EXPECT_GE(latency, kPass + kSourceLatency);
    EXPECT_LT(latency, kPass + kSourceLatency + 100 * kMs);
    ASSERT_NO_FATAL_FAILURE(StopGraph());

    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(ExpectStampedAndContinuous(buffers));
    EXPECT_EQ(0, buffers[0].start);
    const REFERENCE_TIME runStart = RunStart();
    for (size_t i = 0; i < buffers.size(); ++i) {
        const REFERENCE_TIME arrival = buffers[i].arrival - runStart;
        EXPECT_GE(arrival, buffers[i].stop) << "output buffer " << i << " came before its time";
        EXPECT_LT(arrival, buffers[i].stop + kLateBound) << "output buffer " << i;
    }

    const std::vector<MarkerHit> hits = recorder.Markers();
    const std::map<int, Landing> landings[2] = {LandingsOf(0, buffers, hits),
                                                LandingsOf(1, buffers, hits)};
    const REFERENCE_TIME end = buffers.back().stop;
    int expected = 0;
    for (int n = 0; n * kMarkerEvery + 2 * kOneFrame < end; ++n, ++expected) {
        SCOPED_TRACE(testing::Message() << "marker " << n);
        ASSERT_EQ(1u, landings[0].count(n));
        ASSERT_EQ(1u, landings[1].count(n));
        EXPECT_EQ(n * kMarkerFrames, landings[0].at(n).frame);
        EXPECT_EQ(landings[0].at(n).frame, landings[1].at(n).frame);
        EXPECT_LE(std::llabs(landings[0].at(n).time - n * kMarkerEvery), kOneFrame);
    }
    EXPECT_GE(expected, 4);
    for (int k = 0; k < 2; ++k) {
        const InputCounts counts = Counts(k);
        EXPECT_EQ(0, counts.gapFrames) << "input " << k;
        EXPECT_EQ(0, counts.lateFrames) << "input " << k;
    }
}

// One input quiet for 1.5 s or 3 s, without end of stream: the output goes on at the clock's pace
// (no long wait between buffers), the quiet input's channel is silence over the hole, which is
// counted as its gap frames, the other input loses nothing, and the quiet input's markers land
// on the other's again once it is back. Quiet midway and from the start (a loopback capture
// while nothing plays: the output begins on the other input alone), on either input (input 0 is
// the one the other is measured against).
struct QuietCase {
    const char* name;
    int input;
    REFERENCE_TIME from;
    REFERENCE_TIME until;
    REFERENCE_TIME runFor;
};

void PrintTo(const QuietCase& quiet, std::ostream* out)
{
    *out << quiet.name;
}

class LiveQuietTest : public LiveMixingGraphTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(LiveQuietTest, AQuietInputLeavesCountedSilenceAndStaysAligned)
{
    const QuietCase& quiet = GetParam();
    const int other = 1 - quiet.input;
    LiveSourceSettings settings[2] = {LiveInput(0), LiveInput(1)};
    settings[quiet.input].quietFrom = quiet.from;
    settings[quiet.input].quietUntil = quiet.until;
    ASSERT_NO_FATAL_FAILURE(BuildLive(settings[0], settings[1]));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(RunUntil(quiet.runFor));
    const REFERENCE_TIME end = StreamNow();
    ASSERT_NO_FATAL_FAILURE(StopGraph());

    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(ExpectStampedAndContinuous(buffers));
    EXPECT_LE(LongestArrivalGap(buffers), kLongestOutputGap);
    EXPECT_GE(buffers.back().stop, end - kSecond) << "the output fell behind the clock";

    // The quiet input's channel over the hole: its markers are the only other sound there is.
    const std::vector<int16_t> values = recorder.Values();
    int64_t silent = 0;
    for (const OutputBufferRecord& buffer : buffers) {
        const int64_t frames = buffer.bytes / (2 * kChannels);
        for (int64_t f = 0; f < frames; ++f) {
            const REFERENCE_TIME time = buffer.start + TimeOfFrames(f);
            const size_t at = static_cast<size_t>((buffer.firstFrame + f) * kChannels +
                                                  kMarkerChannel[quiet.input]);
            if (time >= quiet.from && time < quiet.until && at < values.size()) {
                ASSERT_EQ(0, values[at]) << "the quiet input's channel at stream time " << time;
                ++silent;
            }
        }
    }
    const int64_t quietFrames = FramesOfTime(quiet.until - quiet.from);
    EXPECT_EQ(quietFrames, silent);

    const InputCounts counts[2] = {Counts(0), Counts(1)};
    EXPECT_GE(counts[quiet.input].gapFrames, quietFrames);
    EXPECT_LE(counts[quiet.input].gapFrames, quietFrames + FramesOfTime(100 * kMs));
    EXPECT_EQ(0, counts[quiet.input].lateFrames);
    EXPECT_EQ(0, counts[other].gapFrames);
    EXPECT_EQ(0, counts[other].lateFrames);

    const std::vector<MarkerHit> hits = recorder.Markers();
    const std::map<int, Landing> landings[2] = {LandingsOf(0, buffers, hits),
                                                LandingsOf(1, buffers, hits)};
    int after = 0;
    for (int n = 0; n * kMarkerEvery + 2 * kOneFrame < buffers.back().stop; ++n) {
        SCOPED_TRACE(testing::Message() << "marker " << n);
        ASSERT_EQ(1u, landings[other].count(n));
        EXPECT_EQ(n * kMarkerFrames, landings[other].at(n).frame);
        const REFERENCE_TIME captured = n * kMarkerEvery;
        if (captured >= quiet.from && captured < quiet.until) {
            EXPECT_EQ(0u, landings[quiet.input].count(n)) << "sent in the quiet window";
            continue;
        }
        ASSERT_EQ(1u, landings[quiet.input].count(n));
        EXPECT_LE(std::llabs(landings[quiet.input].at(n).frame - landings[other].at(n).frame), 1);
        after += captured >= quiet.until ? 1 : 0;
    }
    EXPECT_GE(after, 2) << "too few markers after the quiet window";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LiveQuietTest,
    testing::Values(QuietCase{"Input1MidwayFor3s", 1, 500 * kMs, 3500 * kMs, 4500 * kMs},
                    QuietCase{"Input1FromTheStart", 1, 0, 1500 * kMs, 3 * kSecond},
                    QuietCase{"Input0Midway", 0, 500 * kMs, 2000 * kMs, 3 * kSecond},
                    QuietCase{"Input0FromTheStart", 0, 0, 1500 * kMs, 3 * kSecond}),
    [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// Input 1's stamps jump 500 ms back at 1 s and run on from there: what they place lies where the
// output has been mixed or input 1's ring is filled already, so it is dropped and counted as late
// frames, and input 1 is silence from then on; input 0 loses nothing.
TEST_F(LiveMixingGraphTest, ABackwardStampJumpIsDroppedAndCounted)
{
    constexpr REFERENCE_TIME kJumpAt = 1000 * kMs;
    LiveSourceSettings jumping = LiveInput(1);
    jumping.jumpAt = kJumpAt;
    jumping.jumpBy = 500 * kMs;
    ASSERT_NO_FATAL_FAILURE(BuildLive(LiveInput(0), jumping));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(RunUntil(2 * kSecond));
    ASSERT_NO_FATAL_FAILURE(StopGraph());

    LONGLONG jumpedFrames = 0;
    for (const LiveBufferRecord& sent : sources[1]->Buffers()) {
        if (sent.captureStart >= kJumpAt && sent.result == S_OK) {
            jumpedFrames += sent.frames;
        }
    }
    ASSERT_GT(jumpedFrames, 0);
    const InputCounts counts[2] = {Counts(0), Counts(1)};
    // The last buffer may have met the Stop inside the mixer and gone uncounted.
    EXPECT_LE(counts[1].lateFrames, jumpedFrames);
    EXPECT_GE(counts[1].lateFrames, jumpedFrames - 480);
    EXPECT_GT(counts[1].gapFrames, 0);
    EXPECT_EQ(0, counts[0].gapFrames);
    EXPECT_EQ(0, counts[0].lateFrames);

    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(ExpectStampedAndContinuous(buffers));
    EXPECT_LE(LongestArrivalGap(buffers), kLongestOutputGap);
    const std::vector<MarkerHit> hits = recorder.Markers();
    const std::map<int, Landing> landings[2] = {LandingsOf(0, buffers, hits),
                                                LandingsOf(1, buffers, hits)};
    int numbers = 0;
    for (int n = 0; n * kMarkerEvery + 2 * kOneFrame < buffers.back().stop; ++n, ++numbers) {
        SCOPED_TRACE(testing::Message() << "marker " << n);
        ASSERT_EQ(1u, landings[0].count(n));
        EXPECT_EQ(n * kMarkerFrames, landings[0].at(n).frame);
        if (n * kMarkerEvery < kJumpAt) {
            ASSERT_EQ(1u, landings[1].count(n));
            EXPECT_EQ(landings[0].at(n).frame, landings[1].at(n).frame);
        }
    }
    EXPECT_GE(numbers, 5);
    for (const auto& [n, landing] : landings[1]) {
        EXPECT_LT(n * kMarkerEvery, kJumpAt) << "input 1's marker " << n << " after its jump";
    }
}

// Input 1's stamps jitter by up to 5 ms either way, its audio and delivery as they are: each
// buffer follows on from the one before, so input 1 keeps the one place its first buffer's stamp
// gave it: every marker of input 1 lands the same number of frames from input 0's, the first
// buffer's jitter, and neither input loses or gains more than that jitter at the start. Two
// seeds: the first stamp early, and late.
struct JitterCase {
    const char* name;
    unsigned seed;
};

void PrintTo(const JitterCase& jitter, std::ostream* out)
{
    *out << jitter.name;
}

class LiveJitterTest : public LiveMixingGraphTest,
                       public testing::WithParamInterface<JitterCase> {};

TEST_P(LiveJitterTest, StampJitterNeverMovesTheAudio)
{
    LiveSourceSettings jittered = LiveInput(1);
    jittered.stampJitter = 5 * kMs;
    jittered.jitterSeed = GetParam().seed;
    ASSERT_NO_FATAL_FAILURE(BuildLive(LiveInput(0), jittered));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(RunUntil(2 * kSecond));
    ASSERT_NO_FATAL_FAILURE(StopGraph());

    const std::vector<LiveBufferRecord> sent = sources[1]->Buffers();
    ASSERT_GE(sent.size(), 10u);
    ASSERT_EQ(0, sent[0].captureStart);
    bool moved = false;
    for (const LiveBufferRecord& buffer : sent) {
        moved = moved || buffer.stampStart != buffer.captureStart;
        ASSERT_LE(std::llabs(buffer.stampStart - buffer.captureStart), 5 * kMs);
    }
    ASSERT_TRUE(moved) << "no stamp was jittered";
    const REFERENCE_TIME firstJitter = sent[0].stampStart;
    const int64_t startFrames = std::llabs(FramesOfTime(firstJitter)) + 1;

    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(ExpectStampedAndContinuous(buffers));
    const std::vector<MarkerHit> hits = recorder.Markers();
    const std::map<int, Landing> landings[2] = {
        LandingsOf(0, buffers, hits), LandingsOf(1, buffers, hits, 5 * kMs + 2 * kOneFrame)};
    ASSERT_EQ(1u, landings[0].count(1));
    ASSERT_EQ(1u, landings[1].count(1));
    const int64_t shift = landings[1].at(1).frame - landings[0].at(1).frame;
    EXPECT_LE(std::llabs(shift - FramesOfTime(firstJitter)), 1)
        << "the first buffer's jitter: " << firstJitter;
    // Marker 0 of the input placed later may lie before the output's first frame: its frames
    // are dropped as late (whichever input's first buffer came first set the output's start).
    if (landings[0].count(0) == 1 && landings[1].count(0) == 1) {
        EXPECT_EQ(shift, landings[1].at(0).frame - landings[0].at(0).frame);
    } else {
        EXPECT_TRUE(landings[0].count(0) == 1 || landings[1].count(0) == 1);
    }
    int numbers = 0;
    for (int n = 1; n * kMarkerEvery + 2 * kOneFrame + 5 * kMs < buffers.back().stop;
         ++n, ++numbers) {
        SCOPED_TRACE(testing::Message() << "marker " << n);
        ASSERT_EQ(1u, landings[0].count(n));
        ASSERT_EQ(1u, landings[1].count(n));
        EXPECT_EQ(shift, landings[1].at(n).frame - landings[0].at(n).frame);
        EXPECT_LE(std::llabs(landings[0].at(n).time - n * kMarkerEvery), kOneFrame);
    }
    EXPECT_GE(numbers, 5);
    for (int k = 0; k < 2; ++k) {
        const InputCounts counts = Counts(k);
        EXPECT_LE(counts.gapFrames, startFrames) << "input " << k;
        EXPECT_LE(counts.lateFrames, startFrames) << "input " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LiveJitterTest,
                         testing::Values(JitterCase{"FirstStampEarly", 7},
                                         JitterCase{"FirstStampLate", 4}),
                         [](const testing::TestParamInfo<JitterCase>& info) {
                             return std::string(info.param.name);
                         });

// A music bed of this many seconds, 48 kHz stereo, with input 0's markers on its channel.
std::vector<int16_t> MusicBed(int seconds)
{
    std::vector<int16_t> bed(static_cast<size_t>(seconds) * kFramesPerSecond * kChannels, 0);
    for (int64_t n = 0; n * kMarkerFrames < int64_t{seconds} * kFramesPerSecond; ++n) {
        for (int64_t f = n * kMarkerFrames; f < n * kMarkerFrames + 2; ++f) {
            bed[static_cast<size_t>(f * kChannels + kMarkerChannel[0])] = kMarkerValue[0];
        }
    }
    return bed;
}

// A run of a file through the platform's File Source and WAVE Parser on input 0 (a music bed)
// under a live source on input 1 (a microphone), stopped at stream time `end`: nothing of either
// input was lost or late, the output ran at the clock's pace (never ahead of it: the
// microphone's audio is in every pass; and not far behind), and the file's stamps (stream times
// from its start, which is Run) and the source's (capture times from Run) put a marker the file
// holds at t with the source's marker captured at t.
void LiveMixingGraphTest::ExpectTheBedUnderTheMicrophone(REFERENCE_TIME end)
{
    for (int k = 0; k < 2; ++k) {
        const InputCounts counts = Counts(k);
        EXPECT_EQ(0, counts.gapFrames) << "input " << k;
        EXPECT_EQ(0, counts.lateFrames) << "input " << k;
    }
    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 40u);
    ASSERT_NO_FATAL_FAILURE(ExpectStampedAndContinuous(buffers));
    EXPECT_LE(std::llabs(buffers[0].start), kOneFrame);
    EXPECT_LE(buffers.back().stop, end);
    EXPECT_GE(buffers.back().stop, end - kSecond);
    EXPECT_LE(LongestArrivalGap(buffers), kLongestOutputGap);

    const std::vector<MarkerHit> hits = recorder.Markers();
    const std::map<int, Landing> landings[2] = {LandingsOf(0, buffers, hits),
                                                LandingsOf(1, buffers, hits)};
    int numbers = 0;
    for (int n = 0; n * kMarkerEvery + 2 * kOneFrame < buffers.back().stop; ++n, ++numbers) {
        SCOPED_TRACE(testing::Message() << "marker " << n);
        ASSERT_EQ(1u, landings[0].count(n));
        ASSERT_EQ(1u, landings[1].count(n));
        EXPECT_LE(std::llabs(landings[1].at(n).frame - landings[0].at(n).frame), 2);
    }
    EXPECT_GE(numbers, 8);
}

// A short bed (10 s: all of it fits below the pacing mark, so the parser delivers it at once,
// while the graph pauses) under a live source: the mixer is live, and the bed and the
// microphone are aligned by their stamps.
TEST_F(LiveMixingGraphTest, AFileBesideALiveSourceIsAlignedByItsStamps)
{
    ASSERT_NO_FATAL_FAILURE(CreateGraph());
    ASSERT_NO_FATAL_FAILURE(AddFileSource(0, MusicBed(10)));
    ASSERT_NO_FATAL_FAILURE(AddLiveSource(1, LiveInput(1)));
    ASSERT_NO_FATAL_FAILURE(ConnectOutput());
    ASSERT_NO_FATAL_FAILURE(Pause());
    ASSERT_TRUE(clock);
    Sleep(300); // the parser delivers while paused
    ASSERT_TRUE(SUCCEEDED(Run()));
    ASSERT_NO_FATAL_FAILURE(RunUntil(3 * kSecond));
    EXPECT_EQ(TRUE, IsLive());
    const REFERENCE_TIME end = StreamNow();
    ASSERT_NO_FATAL_FAILURE(StopGraph());
    ExpectTheBedUnderTheMicrophone(end);
}

// A long bed (40 s, more than the input's 32 s of storage) under a live source: the file is no
// live source, so it is still paced and runs at the clock's pace instead of filling its ring,
// which would drop its oldest audio. Seen through the platform's Sample Grabber between the parser
// and the mixer: no buffer reaches the mixer more than 20 s of stream time ahead of the clock (the
// pacing mark is 16 s), while paused or running.
TEST_F(LiveMixingGraphTest, ALongFileBesideALiveSourceIsPacedToTheClock)
{
    constexpr REFERENCE_TIME kFarthestAhead = 20 * kSecond;
    LiveOutputRecorder tap; // outlives the graph
    tap.SetFormat(kFormat);
    ASSERT_NO_FATAL_FAILURE(CreateGraph());
    ASSERT_NO_FATAL_FAILURE(AddFileSource(0, MusicBed(40), &tap));
    ASSERT_NO_FATAL_FAILURE(AddLiveSource(1, LiveInput(1)));
    ASSERT_NO_FATAL_FAILURE(ConnectOutput());
    ASSERT_NO_FATAL_FAILURE(Pause());
    ASSERT_TRUE(clock);
    tap.SetClock(clock.Get());
    Sleep(300);
    ASSERT_TRUE(SUCCEEDED(Run()));
    ASSERT_NO_FATAL_FAILURE(RunUntil(3 * kSecond));
    EXPECT_EQ(TRUE, IsLive());
    const REFERENCE_TIME end = StreamNow();
    // The Sample Grabber's output, passing the parser's buffers on, gives the mixer's input no
    // allocator of its own, and a framework input pin without one reports VFW_E_NO_ALLOCATOR
    // from Stop; the mixer stops all the same.
    ASSERT_NO_FATAL_FAILURE(StopGraph(VFW_E_NO_ALLOCATOR));
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, mixer->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    tap.SetClock(nullptr);

    const std::vector<OutputBufferRecord> delivered = tap.Buffers();
    ASSERT_FALSE(delivered.empty());
    const REFERENCE_TIME runStart = RunStart();
    REFERENCE_TIME farthest = 0;
    size_t at = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
        const REFERENCE_TIME ahead = delivered[i].stop - (delivered[i].arrival - runStart);
        if (ahead > farthest) {
            farthest = ahead;
            at = i;
        }
    }
    EXPECT_LE(farthest, kFarthestAhead)
        << "the file's buffer " << at << " (to " << delivered[at].stop
        << ") reached the mixer at stream time " << delivered[at].arrival - runStart << "; "
        << delivered.size() << " buffers, to " << delivered.back().stop << ", by stream time "
        << delivered.back().arrival - runStart;
    ExpectTheBedUnderTheMicrophone(end);
    ReleaseGraph();
    EXPECT_EQ(0, tap.References());
}

// Forced off beside live sources: the mixer is not live, "PCM Out" says it is no live source,
// and the output is what it always was: unstamped one-second buffers.
TEST_F(LiveMixingGraphTest, ForcedOffMixesLiveSourcesUnstampedInSecondBuffers)
{
    ASSERT_NO_FATAL_FAILURE(BuildLive(LiveInput(0), LiveInput(1)));
    ASSERT_EQ(S_OK, live->SetLiveMode(TARNEX_LIVE_OFF));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(recorder.WaitForBuffers(2, kWaitMs));
    EXPECT_EQ(FALSE, IsLive());
    LONG setting = -1;
    LONG inForce = -1;
    EXPECT_EQ(S_OK, live->GetPassDuration(&setting, &inForce));
    EXPECT_EQ(1000, inForce);
    ULONG flags = 0;
    REFERENCE_TIME outputLatency = 0;
    ASSERT_NO_FATAL_FAILURE(OutputPushAnswers(&flags, &outputLatency));
    EXPECT_EQ(static_cast<ULONG>(AM_PUSHSOURCECAPS_NOT_LIVE), flags);
    ASSERT_NO_FATAL_FAILURE(StopGraph());
    LONG mode = -1;
    EXPECT_EQ(S_OK, live->GetLiveMode(&mode));
    EXPECT_EQ(TARNEX_LIVE_OFF, mode);
    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    ASSERT_GE(buffers.size(), 2u);
    for (size_t i = 0; i < buffers.size(); ++i) {
        EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, buffers[i].timeResult) << "output buffer " << i;
        EXPECT_EQ(kSecondBytes, buffers[i].bytes) << "output buffer " << i;
    }
}

// Forced on in a graph without a clock: the mixer cannot run live, so its Run answers
// VFW_E_NO_CLOCK and it stays paused, not live. The platform's graph manager here does not pass a
// filter's failed Run back (IMediaControl::Run succeeds), but then the graph never completes its
// change to running. Stopped and back in automatic mode, the mixer runs, not live (there is no
// clock), its output unstamped.
TEST_F(LiveMixingGraphTest, ForcedOnWithoutAClockRefusesToRun)
{
    ASSERT_NO_FATAL_FAILURE(CreateGraph(false));
    ASSERT_NO_FATAL_FAILURE(AddLiveSource(0, LiveInput(0)));
    ASSERT_NO_FATAL_FAILURE(AddLiveSource(1, LiveInput(1)));
    ASSERT_NO_FATAL_FAILURE(ConnectOutput());
    ASSERT_EQ(S_OK, live->SetLiveMode(TARNEX_LIVE_ON));
    MarkStage("running the graph without a clock");
    const HRESULT ran = control->Run();
    OAFilterState graphState = State_Stopped;
    const HRESULT settled = control->GetState(200, &graphState);
    EXPECT_TRUE(FAILED(ran) || settled == VFW_S_STATE_INTERMEDIATE)
        << "Run gave " << std::hex << ran << ", GetState " << settled;
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, mixer->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    EXPECT_EQ(FALSE, IsLive());
    EXPECT_EQ(VFW_E_NO_CLOCK, mixer->Run(0));
    EXPECT_EQ(S_OK, mixer->GetState(0, &state));
    EXPECT_EQ(State_Paused, state);
    EXPECT_EQ(FALSE, IsLive());
    ASSERT_NO_FATAL_FAILURE(StopGraph());

    ASSERT_EQ(S_OK, live->SetLiveMode(TARNEX_LIVE_AUTOMATIC));
    ASSERT_TRUE(SUCCEEDED(Run()));
    EXPECT_EQ(S_OK, control->GetState(kWaitMs, &graphState));
    EXPECT_EQ(State_Running, graphState);
    EXPECT_EQ(FALSE, IsLive());
    ASSERT_TRUE(recorder.WaitForBuffers(1, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(StopGraph());
    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, buffers[0].timeResult);
    EXPECT_EQ(kSecondBytes, buffers[0].bytes);
}

// Two files through the platform's parsers: no live source upstream, so automatic mode stays
// off: the mixer is not live while it runs, and its output is unstamped one-second buffers.
TEST_F(LiveMixingGraphTest, FileSourcesLeaveAutomaticModeOff)
{
    std::vector<int16_t> values(static_cast<size_t>(3) * kFramesPerSecond * kChannels);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int16_t>(i * 37 % 2001 - 1000);
    }
    ASSERT_NO_FATAL_FAILURE(CreateGraph());
    ASSERT_NO_FATAL_FAILURE(AddFileSource(0, values));
    ASSERT_NO_FATAL_FAILURE(AddFileSource(1, values));
    ASSERT_NO_FATAL_FAILURE(ConnectOutput());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(FALSE, IsLive());
    ASSERT_TRUE(recorder.WaitForBuffers(2, kWaitMs));
    EXPECT_EQ(FALSE, IsLive());
    ULONG flags = 0;
    REFERENCE_TIME outputLatency = 0;
    ASSERT_NO_FATAL_FAILURE(OutputPushAnswers(&flags, &outputLatency));
    EXPECT_EQ(static_cast<ULONG>(AM_PUSHSOURCECAPS_NOT_LIVE), flags);
    const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, buffers[i].timeResult) << "output buffer " << i;
        EXPECT_EQ(kSecondBytes, buffers[i].bytes) << "output buffer " << i;
    }
}

// Stop, Pause and Run in any order while live.
enum class Step { Run, Pause, Stop };

struct StateSequence {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const StateSequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

std::string SequenceName(const testing::TestParamInfo<StateSequence>& info)
{
    return info.param.name;
}

const char* StepName(Step step)
{
    switch (step) {
    case Step::Run:
        return "Run";
    case Step::Pause:
        return "Pause";
    case Step::Stop:
        return "Stop";
    }
    return "?";
}

class LiveStateChangeTest : public LiveMixingGraphTest,
                            public testing::WithParamInterface<StateSequence> {
protected:
    // The marker value of input k from its e-th start on: another after every Stop, so that
    // audio from before a Stop is told apart from the new run's.
    static int16_t MarkerValue(int k, int epoch)
    {
        const auto size = static_cast<int16_t>(16000 - 2000 * epoch);
        return k == 0 ? size : static_cast<int16_t>(-size);
    }

    static LiveSourceSettings EpochInput(int k, int epoch)
    {
        LiveSourceSettings settings = LiveInput(k);
        settings.markerValue = MarkerValue(k, epoch);
        return settings;
    }
};

// Every call returns in good time; after each Run the output comes again, stamped and following
// on, its first buffer a discontinuity whose start is that run's stream time (0 after a Stop,
// where the sources capture anew; where the stream stood when paused, after a Pause), and holds
// no audio from before a Stop.
TEST_P(LiveStateChangeTest, NeverHangsLeavesNoStaleAudioAndRestartsTheStamps)
{
    ASSERT_NO_FATAL_FAILURE(BuildLive(EpochInput(0, 0), EpochInput(1, 0)));
    int epoch = 0;
    bool freshStream = true; // no Run since the last Stop
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "step " << s << ": " << StepName(steps[s]));
        const ULONGLONG before = GetTickCount64();
        switch (steps[s]) {
        case Step::Pause: {
            MarkStage("pausing the live graph");
            EXPECT_TRUE(SUCCEEDED(control->Pause()));
            EXPECT_LE(GetTickCount64() - before, kCallBoundMs);
            ASSERT_NO_FATAL_FAILURE(TakeClock());
            ASSERT_TRUE(clock);
            Sleep(200);
            break;
        }
        case Step::Stop: {
            MarkStage("stopping the live graph");
            ASSERT_NO_FATAL_FAILURE(StopGraph());
            EXPECT_LE(GetTickCount64() - before, kCallBoundMs);
            EXPECT_EQ(FALSE, IsLive());
            ++epoch;
            for (int k = 0; k < 2; ++k) {
                ConfigureSource(k, EpochInput(k, epoch));
            }
            freshStream = true;
            Sleep(100);
            break;
        }
        case Step::Run: {
            const HRESULT ran = Run();
            EXPECT_TRUE(SUCCEEDED(ran)) << std::hex << ran;
            EXPECT_LE(GetTickCount64() - before, kCallBoundMs);
            ASSERT_NO_FATAL_FAILURE(TakeClock());
            ASSERT_TRUE(clock);
            const REFERENCE_TIME streamAtRun = StreamNow();
            ASSERT_NO_FATAL_FAILURE(RunUntil(streamAtRun + 400 * kMs));
            ASSERT_TRUE(recorder.WaitForBuffers(10, kWaitMs)) << "no output after Run";
            EXPECT_EQ(TRUE, IsLive());

            const std::vector<OutputBufferRecord> buffers = recorder.Buffers();
            ASSERT_NO_FATAL_FAILURE(ExpectStampedAndContinuous(buffers));
            if (freshStream) {
                EXPECT_EQ(0, buffers[0].start);
            } else {
                EXPECT_LE(std::llabs(buffers[0].start - streamAtRun), 500 * kMs)
                    << "the first start " << buffers[0].start << " against the stream time "
                    << streamAtRun << " at Run";
            }
            // Only this epoch's markers, each on its own channel (halved by the gains).
            const std::vector<int16_t> values = recorder.Values();
            for (size_t i = 0; i < values.size(); ++i) {
                const int channel = static_cast<int>(i % kChannels);
                const int16_t marker = static_cast<int16_t>(MarkerValue(channel, epoch) / 2);
                if (values[i] != 0) {
                    ASSERT_EQ(marker, values[i]) << "value " << i << " of the output after Run";
                }
            }
            if (freshStream) {
                const std::vector<MarkerHit> hits = recorder.Markers();
                const std::map<int, Landing> landings[2] = {LandingsOf(0, buffers, hits),
                                                            LandingsOf(1, buffers, hits)};
                for (int k = 0; k < 2; ++k) {
                    ASSERT_FALSE(landings[k].empty()) << "input " << k;
                    EXPECT_EQ(0, landings[k].begin()->first) << "input " << k;
                    EXPECT_EQ(0, landings[k].begin()->second.frame) << "input " << k;
                }
            }
            freshStream = false;
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LiveStateChangeTest,
    testing::Values(StateSequence{"RunPauseRun", {Step::Run, Step::Pause, Step::Run}},
                    StateSequence{"RunStopRun", {Step::Run, Step::Stop, Step::Run}},
                    StateSequence{"PauseRunStopPauseRun",
                                  {Step::Pause, Step::Run, Step::Stop, Step::Pause, Step::Run}},
                    StateSequence{"RunPauseStopRun",
                                  {Step::Run, Step::Pause, Step::Stop, Step::Run}},
                    StateSequence{"RunPauseRunPauseRun",
                                  {Step::Run, Step::Pause, Step::Run, Step::Pause, Step::Run}}),
    SequenceName);

} // namespace
