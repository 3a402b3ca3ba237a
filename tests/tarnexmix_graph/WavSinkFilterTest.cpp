// The tool's sink in a real graph, fed by a test source: what it writes, and how it completes.
#include "ComOut.h"
#include "WavSinkFilter.h"

#include <control.h>
#include <evcode.h>
#include <objbase.h>
#include <uuids.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ComApartment.h"
#include "StreamType.h"
#include "TestFiles.h"
#include "TestStreamFilter.h"
#include "WavReader.h"

using Microsoft::WRL::ComPtr;

namespace {

// A test source, the sink writing mono 8000 Hz to a temporary file, and the graph around them.
class SinkGraph {
public:
    // `outputFrames` is the number of frames the sink is told to expect. Checks here are EXPECTs
    // because gtest's ASSERT macros return from the function, which a constructor does not allow.
    // Both filters must be in the graph before their pins can be connected directly.
    explicit SinkGraph(std::uint64_t outputFrames)
    {
        const WavFormat format = MakePcm16Format(1, 8000);
        EXPECT_TRUE(writer.Open(folder.PathOf("out.wav"), format));
        EXPECT_EQ(MakeStreamType(format, type), S_OK);
        source = new TestStreamFilter();
        sourceFilter = source->BaseFilter();
        output = source->AddOutputPin(L"Out");
        output->OfferType(type);
        // 64 bytes hold 32 mono 16-bit values. Send copies without comparing sizes, so a test must
        // not pass more than that in one call.
        output->bufferSize = 64;
        sink = new WavSinkFilter(type, format.blockAlign, outputFrames, writer, window, failure);
        sinkFilter = sink->BaseFilter();
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, OutPointer(graph)),
                  S_OK);
        EXPECT_EQ(graph->AddFilter(sourceFilter.Get(), L"source"), S_OK);
        EXPECT_EQ(graph->AddFilter(sinkFilter.Get(), L"sink"), S_OK);
        EXPECT_EQ(
            graph->ConnectDirect(output->PinInterface(), sink->InputPin()->PinInterface(), &type),
            S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, OutPointer(control)), S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, OutPointer(events)), S_OK);
    }
    ~SinkGraph()
    {
        // Streaming ends before the filters leave the graph, and this body runs while all members
        // are still alive.
        control->Stop();
        graph->RemoveFilter(sinkFilter.Get());
        graph->RemoveFilter(sourceFilter.Get());
    }

    // Delivers one buffer as the upstream filter would and returns the first failure or the sink's
    // answer. The actual length is set in bytes, 2 per value, so that the sink does not take the
    // unused rest of the buffer for audio.
    HRESULT Send(const std::vector<std::int16_t>& values)
    {
        ComPtr<IMediaSample> sample;
        if (const HRESULT got = output->AcquireBuffer(sample.GetAddressOf(), nullptr, nullptr, 0);
            FAILED(got)) {
            return got;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, values.data(), values.size() * 2);
        sample->SetActualDataLength(static_cast<long>(values.size() * 2));
        return output->ForwardSample(sample.Get());
    }

    // EC_COMPLETE events taken from the graph within `milliseconds`, without waiting in GetEvent.
    int Completions(DWORD milliseconds)
    {
        int count = 0;
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        // Polls for the whole period instead of stopping at the first hit, so that a second
        // completion would be counted too. Even with 0 milliseconds the queue is emptied once.
        do {
            LONG code = 0;
            LONG_PTR first = 0;
            LONG_PTR second = 0;
            while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
                // Each event taken from the queue may carry allocated parameters, which must be
                // freed whatever its code.
                events->FreeEventParams(code, first, second);
                count += code == EC_COMPLETE ? 1 : 0;
            }
            Sleep(10);
        } while (GetTickCount64() < deadline);
        return count;
    }

    bool WaitUntilCompleted() const
    {
        // Gives up after 500 sleeps of 10 ms, about five seconds, so a sink that never completes
        // fails the test instead of hanging it.
        for (int i = 0; i < 500 && !sink->Completed(); ++i) {
            Sleep(10);
        }
        return sink->Completed();
    }

    // Members are destroyed in reverse order, so COM stays initialised until every ComPtr below
    // has been released. The writer, window and failure handed to the sink likewise outlive its
    // ComPtr.
    const ComApartment com{COINIT_MULTITHREADED};
    TempFolder folder;
    WavWriter writer;
    DeliveryWindow window{8};
    FirstFailure failure;
    MediaTypeRecord type;
    TestStreamFilter* source = nullptr;
    ComPtr<IBaseFilter> sourceFilter;
    TestOutputPin* output = nullptr;
    WavSinkFilter* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
};

TEST(WavSinkFilterTest, AnEndOfStreamWhilePausedCompletesTheGraphOnceItRuns)
{
    SinkGraph run(5);
    ASSERT_EQ(run.control->Pause(), S_OK);
    ASSERT_EQ(run.Send({1, -2, 3}), S_OK);
    // The window spans 8 frames. With 3 received there is room up to frame 11 but not 12.
    EXPECT_TRUE(run.window.HasRoom(3 + 8)) << "the window hears of the output received";
    EXPECT_FALSE(run.window.HasRoom(3 + 9));
    ASSERT_EQ(run.Send({-4, 5}), S_OK);
    ASSERT_EQ(run.output->ForwardEndOfStream(), S_OK);
    ASSERT_TRUE(run.WaitUntilCompleted());
    // The sink has seen all its input, but the graph must hear nothing until it runs; the single
    // completion is counted after Run below.
    EXPECT_EQ(run.Completions(100), 0) << "not while paused";
    // Once the end of stream has passed, further samples are refused, so the file and the frame
    // count stay at 5.
    EXPECT_EQ(run.Send({7, 8}), VFW_E_SAMPLE_REJECTED_EOS);

    ASSERT_EQ(run.control->Run(), S_OK);
    EXPECT_EQ(run.Completions(500), 1);
    EXPECT_FALSE(run.failure.Failed()) << run.failure.Recorded().message;
    EXPECT_EQ(run.sink->FramesWritten(), 5u);
    // The peak is a magnitude: the largest among 1, 2, 3, 4 and 5.
    EXPECT_EQ(run.sink->Level().PeakValue(), 5u);
    // The graph stops before the file is finished, and the file is finished before the reader
    // opens it.
    run.control->Stop();
    ASSERT_TRUE(run.writer.Finish());
    WavReader reader;
    ASSERT_EQ(reader.Open(run.folder.PathOf("out.wav")), WavError::None);
    std::vector<std::int16_t> written(5);
    std::size_t framesRead = 0;
    ASSERT_EQ(reader.ReadFrames(written.data(), 6, framesRead), WavError::None);
    EXPECT_EQ(framesRead, 5u);
    EXPECT_EQ(written, (std::vector<std::int16_t>{1, -2, 3, -4, 5}));
}

TEST(WavSinkFilterTest, AStreamOfAnotherLengthIsAFailureAndStillCompletes)
{
    struct Case {
        std::vector<std::vector<std::int16_t>> buffers;
        const char* message;
    };
    // Four frames are due in each case: a stream one short, one that goes over in its second
    // buffer, and one that ends without any data.
    const Case cases[] = {
        {{{1, 2}, {3}}, "the mixer delivered 3 frames where 4 were due"},
        {{{1, 2, 3}, {4, 5}}, "the mixer delivered 5 frames where 4 were due"},
        {{}, "the mixer delivered 0 frames where 4 were due"},
    };
    for (const Case& c : cases) {
        SinkGraph run(4);
        ASSERT_EQ(run.control->Run(), S_OK);
        for (const std::vector<std::int16_t>& buffer : c.buffers) {
            // Even the buffer that exceeds the expected length is accepted with S_OK; the mismatch
            // shows up in the recorded failure, not in the delivery result.
            ASSERT_EQ(run.Send(buffer), S_OK);
        }
        ASSERT_EQ(run.output->ForwardEndOfStream(), S_OK);
        // A wrong length must still produce exactly one completion, or whoever waits for the graph
        // to end would wait forever.
        EXPECT_EQ(run.Completions(500), 1) << c.message;
        EXPECT_EQ(run.failure.Recorded().code, ExitCode::GraphFailure) << c.message;
        EXPECT_EQ(run.failure.Recorded().message, c.message);
    }
}

} // namespace
