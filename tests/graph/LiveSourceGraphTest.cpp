// The live test source alone in a real graph: TestLiveSource, the platform's Sample Grabber and
// Null Renderer, on the graph manager's own clock, as the mixer's live graph tests use it.
#include <windows.h>
#include <control.h>
#include <qedit.h>
#include <strmif.h>
#include <uuids.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ComOut.h"
#include "GrabberChain.h"
#include "GraphTest.h"
#include "LiveOutputRecorder.h"
#include "TestLiveSource.h"
#include "WaveSource.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr REFERENCE_TIME kMs = 10000;
constexpr REFERENCE_TIME kBuffer = 10 * kMs;
// Generous: a loaded machine delivers late, never early.
constexpr REFERENCE_TIME kLateBound = 5000 * kMs;
constexpr DWORD kWaitMs = 20000;

class LiveSourceGraphTest : public GraphTest {
protected:
    // The source into the Sample Grabber (recording) into the Null Renderer; the graph keeps
    // the clock it chooses itself unless told to run without one.
    void Build(const LiveSourceSettings& settings, bool withClock = true)
    {
        MarkStage("building the live graph");
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, OutPointer(graph)));
        ASSERT_EQ(S_OK, graph.As(&control));
        source = new TestLiveSource;
        source->Configure(settings);
        recorder.SetFormat(settings.format);
        ASSERT_EQ(S_OK, graph->AddFilter(source->BaseFilter(), L"Live source"));
        ASSERT_EQ(S_OK, AddGrabberChain(graph.Get(), &recorder, &recording));
        ASSERT_EQ(S_OK,
                  ConnectGrabberChain(graph.Get(), source->OutputPin()->PinInterface(), recording));
        if (!withClock) {
            ComPtr<IMediaFilter> graphAsFilter;
            ASSERT_EQ(S_OK, graph.As(&graphAsFilter));
            ASSERT_EQ(S_OK, graphAsFilter->SetSyncSource(nullptr));
        }
    }

    // Paused first, so that the graph has chosen its clock for the recorder before anything
    // is delivered.
    void Start()
    {
        MarkStage("starting the live graph");
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        ComPtr<IMediaFilter> graphAsFilter;
        ASSERT_EQ(S_OK, graph.As(&graphAsFilter));
        clock.Reset();
        ASSERT_TRUE(SUCCEEDED(graphAsFilter->GetSyncSource(clock.GetAddressOf())));
        recorder.SetClock(clock.Get());
        ASSERT_TRUE(SUCCEEDED(control->Run()));
    }

    void StopGraph()
    {
        MarkStage("stopping the live graph");
        ASSERT_EQ(S_OK, control->Stop());
        EXPECT_TRUE(source->WaitUntilEnded(kWaitMs)) << "the streaming thread did not end";
    }

    void TearDown() override
    {
        if (control) {
            control->Stop();
        }
        recorder.SetClock(nullptr);
        clock.Reset();
        control.Reset();
        graph.Reset();
        recording = {};
        source.Reset();
        EXPECT_EQ(0, recorder.References());
        GraphTest::TearDown();
    }

    LiveOutputRecorder recorder; // outlives the graph
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IReferenceClock> clock;
    ComPtr<TestLiveSource> source;
    GrabberChain recording;
};

TEST_F(LiveSourceGraphTest, PresentsItselfAsALivePushSource)
{
    Build(LiveSourceSettings());
    ComPtr<IAMPushSource> push;
    ASSERT_EQ(S_OK, source->OutputPin()->PinInterface()->QueryInterface(IID_IAMPushSource,
                                                                        OutPointer(push)));
    ULONG flags = 99;
    EXPECT_EQ(S_OK, push->GetPushSourceFlags(&flags));
    EXPECT_EQ(0u, flags);
    ComPtr<IAMLatency> latency;
    ASSERT_EQ(S_OK, source->OutputPin()->PinInterface()->QueryInterface(IID_IAMLatency,
                                                                        OutPointer(latency)));
    REFERENCE_TIME answer = 0;
    EXPECT_EQ(S_OK, latency->GetLatency(&answer));
    EXPECT_EQ(kBuffer, answer);
}

// Buffer n covers [n x 10 ms, (n + 1) x 10 ms) of stream time, is stamped so, follows the one
// before without a gap, and reaches the grabber once the graph's clock has passed its end.
TEST_F(LiveSourceGraphTest, StampsFollowTheGraphClockWithoutGaps)
{
    Build(LiveSourceSettings());
    Start();
    ASSERT_TRUE(recorder.WaitForBuffers(50, kWaitMs));
    StopGraph();
    ASSERT_TRUE(clock) << "the graph chose no clock";
    const REFERENCE_TIME runStart = source->RunStart();
    const std::vector<LiveBufferRecord> sent = source->Buffers();
    const std::vector<OutputBufferRecord> seen = recorder.Buffers();
    ASSERT_GE(sent.size(), 50u);
    ASSERT_GE(seen.size(), 50u);
    for (size_t i = 0; i < 50; ++i) {
        SCOPED_TRACE(testing::Message() << "buffer " << i);
        const REFERENCE_TIME captureStart = static_cast<REFERENCE_TIME>(i) * kBuffer;
        EXPECT_EQ(captureStart, sent[i].captureStart);
        EXPECT_TRUE(sent[i].stamped);
        EXPECT_EQ(480, sent[i].frames);
        EXPECT_EQ(static_cast<int64_t>(i) * 480, sent[i].firstFrame);
        EXPECT_EQ(S_OK, sent[i].result);
        EXPECT_GE(sent[i].sentAt, captureStart + kBuffer);

        EXPECT_EQ(S_OK, seen[i].timeResult);
        EXPECT_EQ(captureStart, seen[i].start);
        EXPECT_EQ(captureStart + kBuffer, seen[i].stop);
        if (i > 0) {
            EXPECT_EQ(seen[i - 1].stop, seen[i].start);
        }
        EXPECT_TRUE(seen[i].syncPoint);
        EXPECT_EQ(i == 0, seen[i].discontinuity);
        EXPECT_EQ(480 * 4, seen[i].bytes);
        const REFERENCE_TIME arrival = seen[i].arrival - runStart;
        EXPECT_GE(arrival, seen[i].stop) << "delivered before its capture ended";
        EXPECT_LT(arrival, seen[i].stop + kLateBound);
    }
}

// A new Run after Stop captures anew: stamps from 0 on the new start, a discontinuity first.
TEST_F(LiveSourceGraphTest, RestartsFromStreamTimeZeroAfterStop)
{
    Build(LiveSourceSettings());
    Start();
    ASSERT_TRUE(recorder.WaitForBuffers(10, kWaitMs));
    StopGraph();
    const REFERENCE_TIME firstStart = source->RunStart();
    recorder.Clear();
    Start();
    ASSERT_TRUE(recorder.WaitForBuffers(10, kWaitMs));
    StopGraph();
    EXPECT_GT(source->RunStart(), firstStart);
    const std::vector<LiveBufferRecord> sent = source->Buffers();
    const std::vector<OutputBufferRecord> seen = recorder.Buffers();
    ASSERT_GE(sent.size(), 10u);
    ASSERT_GE(seen.size(), 10u);
    EXPECT_EQ(0, sent[0].captureStart);
    EXPECT_EQ(0, seen[0].start);
    EXPECT_TRUE(seen[0].discontinuity);
    for (size_t i = 1; i < 10; ++i) {
        EXPECT_EQ(seen[i - 1].stop, seen[i].start) << "buffer " << i;
        EXPECT_GE(seen[i].arrival - source->RunStart(), seen[i].stop) << "buffer " << i;
    }
}

// Without a clock nothing is stamped, and buffers still come at about the system's pace.
TEST_F(LiveSourceGraphTest, WithoutAClockDeliversUnstampedAtTheSystemPace)
{
    Build(LiveSourceSettings(), false);
    const ULONGLONG started = GetTickCount64();
    Start();
    EXPECT_FALSE(clock);
    ASSERT_TRUE(recorder.WaitForBuffers(30, kWaitMs));
    const ULONGLONG took = GetTickCount64() - started;
    StopGraph();
    EXPECT_GE(took, 250u) << "30 buffers of 10 ms came too fast";
    const std::vector<OutputBufferRecord> seen = recorder.Buffers();
    for (size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, seen[i].timeResult) << "buffer " << i;
        EXPECT_EQ(480 * 4, seen[i].bytes) << "buffer " << i;
    }
}

// The device options the benchmark and the mixer's tests lean on, together in one run: a device
// 0.1 % fast, a quiet window, stamp jitter, a backward jump, and markers.
TEST_F(LiveSourceGraphTest, OptionsShapeTheCapture)
{
    LiveSourceSettings settings;
    settings.rateFactor = 1.001;
    settings.quietFrom = 200 * kMs;
    settings.quietUntil = 400 * kMs;
    settings.stampJitter = 5 * kMs;
    settings.jitterSeed = 7;
    settings.jumpAt = 600 * kMs;
    settings.jumpBy = 100 * kMs;
    settings.markerEvery = 100 * kMs;
    settings.markerValue = 16000;
    settings.markerChannel = 1;
    settings.markerFrames = 2;
    Build(settings);
    recorder.SetKeepValues(true);
    recorder.AddMarkerPattern(1, 8000);
    Start();
    ASSERT_TRUE(recorder.WaitForBuffers(60, kWaitMs)); // up to 800 ms of capture
    StopGraph();
    const std::vector<LiveBufferRecord> sent = source->Buffers();
    const std::vector<OutputBufferRecord> seen = recorder.Buffers();
    ASSERT_GE(sent.size(), 60u);
    ASSERT_GE(seen.size(), 60u);

    const auto frameAt = [](REFERENCE_TIME time) {
        return static_cast<int64_t>(std::floor(time * 48048.0 / 1e7 + 1e-6));
    };
    bool jittered = false;
    for (size_t i = 0; i < 60; ++i) {
        SCOPED_TRACE(testing::Message() << "buffer " << i);
        const size_t n = i < 20 ? i : i + 20; // buffers 20 to 39 fall in the quiet window
        const REFERENCE_TIME captureStart = static_cast<REFERENCE_TIME>(n) * kBuffer;
        EXPECT_EQ(captureStart, sent[i].captureStart);
        EXPECT_EQ(frameAt(captureStart), sent[i].firstFrame);
        EXPECT_EQ(frameAt(captureStart + kBuffer) - frameAt(captureStart), sent[i].frames);
        EXPECT_EQ(n == 0 || n == 40, seen[i].discontinuity);
        const REFERENCE_TIME expected = captureStart - (n >= 60 ? 100 * kMs : 0);
        EXPECT_LE(std::llabs(seen[i].start - expected), 5 * kMs);
        EXPECT_EQ(kBuffer, seen[i].stop - seen[i].start);
        jittered = jittered || seen[i].start != expected;
    }
    EXPECT_TRUE(jittered);

    // Markers at 0, 100, 400, 500 ... ms: none in the quiet window, each two frames of 16000 on
    // the right channel alone, where the grabber found them.
    const std::vector<LiveMarkerRecord> markers = source->Markers();
    const std::vector<MarkerHit> hits = recorder.Markers();
    const std::vector<int16_t> values = recorder.Values();
    ASSERT_GE(markers.size(), 5u);
    ASSERT_GE(hits.size(), 5u);
    const int expectedIndex[5] = {0, 1, 4, 5, 6};
    for (size_t m = 0; m < 5; ++m) {
        SCOPED_TRACE(testing::Message() << "marker " << m);
        const LiveMarkerRecord& marker = markers[m];
        EXPECT_EQ(expectedIndex[m], marker.index);
        EXPECT_EQ(marker.index * 100 * kMs, marker.captureTime);
        EXPECT_EQ(sent[marker.buffer].sentAt, marker.sentAt);
        const int64_t frame = seen[marker.buffer].firstFrame + marker.frameInBuffer;
        EXPECT_EQ(frameAt(marker.captureTime),
                  sent[marker.buffer].firstFrame + marker.frameInBuffer);
        EXPECT_EQ(frame, hits[m].frame);
        ASSERT_LT(static_cast<size_t>(frame + 1) * 2 + 1, values.size());
        EXPECT_EQ(16000, values[frame * 2 + 1]);
        EXPECT_EQ(16000, values[(frame + 1) * 2 + 1]);
        EXPECT_EQ(0, values[frame * 2]);
        EXPECT_EQ(0, values[(frame + 2) * 2 + 1]);
    }
}

} // namespace
