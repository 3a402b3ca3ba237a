/*
 * Runs the framework's test source and test sink inside the platform's real filter graph, next to
 * filters that come with the platform. The fixture creates the graph manager, and a test stores
 * its own filters in the fixture, adds everything to the graph, connects pin to pin in the
 * direction of the data, runs, and waits with a time limit before it compares bytes and time
 * stamps. Teardown depends on order: stop, release both graph pointers, and only then count the
 * references left on the test filters.
 */
#include <windows.h>
#include <objbase.h>
#include <control.h>
#include <mmreg.h>
#include <qedit.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CaseDescription.h"
#include "ComOut.h"
#include "ObjectLeakCheck.h"
#include "PcmType.h"
#include "PinLookup.h"
#include "PlatformFilters.h"
#include "SampleGrabberRecorder.h"
#include "TestSinkFilter.h"
#include "TestSourceFilter.h"
#include "UniqueResource.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr DWORD kDeliveryTimeoutMs = 20000;

// A ramp that differs in every value, so lost, repeated or reordered bytes show.
std::vector<int16_t> Ramp(size_t count)
{
    // The step 7 is odd, so modulo 65536 no value returns before index 65536. Values wrap into the
    // negative range on the way: index 4681 gives 32770, stored as -32766.
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        values[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 7 + 3));
    }
    return values;
}

// Needs COM initialised on the calling thread. An ASSERT cannot be used in a function that returns
// a value, so a failure is only recorded and the pointer comes back empty; callers must test it
// before use.
ComPtr<IBaseFilter> CreatePlatformFilter(const CLSID& classId)
{
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     OutPointer(filter)));
    return filter;
}

// A WAV file of 16-bit PCM in the temporary folder, removed with the object.
class TemporaryWavFile {
public:
    TemporaryWavFile(const WAVEFORMATEX& format, const std::vector<BYTE>& data)
    {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        EXPECT_NE(0u, GetTempPathW(MAX_PATH, folder));
        // With 0 as its number argument the call picks a unique name and also creates an empty
        // file under it, which CREATE_ALWAYS below then overwrites.
        EXPECT_NE(0u, GetTempFileNameW(folder, L"twv", 0, name));
        path = name;
        std::vector<BYTE> file;
        // RIFF numbers are little-endian, so the low byte goes first: 16 becomes 10 00 00 00 in
        // hexadecimal.
        auto put32 = [&](uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8) {
                file.push_back(static_cast<BYTE>(value >> shift));
            }
        };
        auto putTag = [&](const char* tag) { file.insert(file.end(), tag, tag + 4); };
        putTag("RIFF");
        // Counts everything after this field: the WAVE tag (4), the fmt chunk (8 + 16), the data
        // header (8) and the data. For 90668 data bytes that is 90704. No pad byte is written, so
        // the data must have an even length, as 16-bit values do.
        put32(static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size()));
        putTag("WAVE");
        putTag("fmt ");
        put32(16);
        const BYTE* const formatBytes = reinterpret_cast<const BYTE*>(&format);
        // Plain PCM needs only the first 16 bytes of WAVEFORMATEX; the trailing cbSize is left
        // out, which matches the chunk size written above.
        file.insert(file.end(), formatBytes, formatBytes + 16);
        putTag("data");
        put32(static_cast<uint32_t>(data.size()));
        file.insert(file.end(), data.begin(), data.end());
        // Share mode 0 keeps the file from being opened elsewhere while this handle is open. The
        // handle is local to the constructor, so it is gone before a reader is given the path.
        const UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_NE(INVALID_HANDLE_VALUE, handle.Get());
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(handle.Get(), file.data(), static_cast<DWORD>(file.size()), &written,
                              nullptr));
        EXPECT_EQ(file.size(), written);
    }
    ~TemporaryWavFile() { DeleteFileW(path.c_str()); }
    // A copy would delete the file while the other object still names it.
    TemporaryWavFile(const TemporaryWavFile&) = delete;
    TemporaryWavFile& operator=(const TemporaryWavFile&) = delete;

    const wchar_t* Path() const { return path.c_str(); }

private:
    std::wstring path;
};

// The platform's filter graph manager with the framework's filters in it. Every test ends with
// the graph released, the test filters holding one reference (the test's) and no object of the
// module left.
class PlatformGraphTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so that everything the fixture
        // holds is created and released between the two. If an ASSERT fails here, the test body is
        // skipped but TearDown still runs, hence its null checks.
        ObjectLeakCheck::SetUp();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, OutPointer(graph)));
        ASSERT_EQ(S_OK, graph.As(&control));
    }
    void TearDown() override
    {
        if (control) {
            control->Stop();
        }
        // Both pointers refer to the one graph manager object, so both must go before it lets go
        // of its filters. A test may have reset them already; a second Reset does nothing.
        control.Reset();
        graph.Reset();
        if (source) {
            // Only the test's own pointer may be left at this point. Counting before the graph is
            // released would include the graph's references as well.
            EXPECT_EQ(1u, ReferencesOf(source->BaseFilter())) << "the graph kept the source";
            source.Reset();
        }
        if (sink) {
            EXPECT_EQ(1u, ReferencesOf(sink->BaseFilter())) << "the graph kept the sink";
            sink.Reset();
        }
        ObjectLeakCheck::TearDown();
    }

    static ULONG ReferencesOf(IUnknown* object)
    {
        // Release reports the count that remains, so the pair leaves the object as it was: with
        // one owner it goes 1, 2, 1 and returns 1. The object must not be null, and the number
        // means something only while no other thread takes or drops references.
        object->AddRef();
        return object->Release();
    }

    // No clock: the graph runs as fast as its filters go.
    void RunWithoutClock()
    {
        ComPtr<IMediaFilter> graphAsFilter;
        ASSERT_EQ(S_OK, graph.As(&graphAsFilter));
        // Has to come before Run, because a graph that was never told about a clock chooses a
        // default one when it starts.
        ASSERT_EQ(S_OK, graphAsFilter->SetSyncSource(nullptr));
        // Run may return S_FALSE while the change of state is still under way, so any success code
        // counts. An ASSERT leaves only this helper, and the calling test carries on to its own
        // time-limited waits.
        ASSERT_TRUE(SUCCEEDED(control->Run()));
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    // Empty unless a test fills them; TearDown checks and releases whichever is set.
    ComPtr<TestSourceFilter> source;
    ComPtr<TestSinkFilter> sink;
};

// The test source's output (an OutputPinCore) feeds the platform's Sample Grabber, configured
// for audio, followed by the Null Renderer: every byte arrives in order with the source's
// times, and nothing is left when the graph is gone.
TEST_F(PlatformGraphTest, SourceFeedsSampleGrabberAndNullRenderer)
{
    // The grabber keeps a reference to this stack object, so the graph must be gone before the
    // test returns. The block below also ends the test's own pointers to the platform filters,
    // which leaves the graph as their holder.
    SampleGrabberRecorder recorder;
    {
        const WAVEFORMATEX format = PcmFormat(2, 22050);
        source = new TestSourceFilter;
        source->SetFormat(format);
        source->SetData(Ramp(22050)); // half a second of stereo
        source->SetBufferSizes({4000, 1236, 8820});
        // In units of 100 ns. A start other than zero makes a lost offset visible in the time
        // checks below.
        source->SetStartTime(1000);
        ComPtr<IBaseFilter> grabberFilter = CreatePlatformFilter(CLSID_SampleGrabberFilter);
        ComPtr<IBaseFilter> renderer = CreatePlatformFilter(CLSID_NullRendererFilter);
        ASSERT_TRUE(grabberFilter && renderer);
        ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(S_OK, grabberFilter.As(&grabber));
        AM_MEDIA_TYPE audio;
        // The structure starts out uninitialised. Only the major type and subtype are filled in
        // afterwards, so rate and channel count are left to the source and checked once the pins
        // are connected.
        ClearType(&audio);
        audio.majortype = MEDIATYPE_Audio;
        audio.subtype = MEDIASUBTYPE_PCM;
        ASSERT_EQ(S_OK, grabber->SetMediaType(&audio));
        ASSERT_EQ(S_OK, grabber->SetBufferSamples(FALSE));
        // Method 0 hands over the media sample itself, with its times; method 1 would pass only a
        // buffer and a start time.
        ASSERT_EQ(S_OK, grabber->SetCallback(&recorder, 0));

        ASSERT_EQ(S_OK, graph->AddFilter(source->BaseFilter(), L"Source"));
        ASSERT_EQ(S_OK, graph->AddFilter(grabberFilter.Get(), L"Grabber"));
        ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"Null"));
        // ConnectDirect puts no other filter in between and needs both filters in the graph
        // already. The null type leaves the pins to agree on one.
        ASSERT_EQ(S_OK,
                  graph->ConnectDirect(source->OutputPin()->PinInterface(),
                                       PinOf(grabberFilter.Get(), PINDIR_INPUT).Get(), nullptr));
        ASSERT_EQ(S_OK,
                  graph->ConnectDirect(PinOf(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                       PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr));
        EXPECT_TRUE(source->OutputPin()->IsConnected());
        EXPECT_NE(nullptr, source->OutputPin()->Allocator());
        EXPECT_NE(nullptr, source->OutputPin()->DownstreamInput());
        AM_MEDIA_TYPE agreed;
        ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&agreed));
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, agreed.subtype));
        ASSERT_EQ(sizeof(WAVEFORMATEX), agreed.cbFormat);
        EXPECT_EQ(22050u, reinterpret_cast<WAVEFORMATEX*>(agreed.pbFormat)->nSamplesPerSec);
        // GetConnectedMediaType allocates the format block for its caller, who has to free it.
        ReleaseTypeContents(&agreed);
    }

    RunWithoutClock();
    ASSERT_TRUE(source->WaitUntilDelivered(kDeliveryTimeoutMs));
    EXPECT_EQ(S_OK, source->DeliveryResult());
    EXPECT_TRUE(source->DeliveredAll());
    EXPECT_EQ(S_OK, source->EndOfStreamResult());
    const std::vector<BYTE> data = source->Bytes();
    ASSERT_TRUE(recorder.Log().WaitForBytes(data.size(), kDeliveryTimeoutMs));
    EXPECT_EQ(data, recorder.Log().AllBytes());

    const std::vector<ReceivedSample> sent = source->Sent().Samples();
    const std::vector<ReceivedSample> grabbed = recorder.Log().Samples();
    ASSERT_EQ(sent.size(), grabbed.size());
    const LONG sizes[] = {4000, 1236, 8820};
    unsigned long long offset = 0;
    for (size_t i = 0; i < grabbed.size(); ++i) {
        const std::string where = Describe(testing::Message() << "sample " << i);
        // Sizes beyond the third repeat the last one, and the final sample takes what is left. The
        // 44100 bytes split into 4000, 1236, four times 8820, and 3584: seven samples.
        const size_t expectedSize = static_cast<size_t>(
            std::min<unsigned long long>(sizes[std::min<size_t>(i, 2)], data.size() - offset));
        EXPECT_EQ(expectedSize, grabbed[i].bytes.size()) << where;
        ASSERT_EQ(S_OK, grabbed[i].timeResult) << where;
        // Both times are computed from the byte offset, not by adding up durations, so rounding
        // cannot build up. At 88200 bytes per second, the second sample starts about 45.35 ms
        // after the first.
        EXPECT_EQ(source->TimeAt(offset), grabbed[i].start) << where;
        EXPECT_EQ(source->TimeAt(offset + expectedSize), grabbed[i].end) << where;
        EXPECT_EQ(sent[i].start, grabbed[i].start) << where;
        EXPECT_EQ(sent[i].end, grabbed[i].end) << where;
        offset += expectedSize;
    }
    EXPECT_EQ(1000, grabbed.front().start);

    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(State_Stopped, source->State());
    // Releasing the graph frees the grabber, and with it the reference to the recorder. The source
    // survives through the fixture's pointer, so its pin can still be asked whether it was
    // disconnected.
    control.Reset();
    graph.Reset();
    EXPECT_EQ(0, recorder.References());
    EXPECT_FALSE(source->OutputPin()->IsConnected());
}

// With the graph's own clock the source's times are kept: half a second of audio takes about
// that long.
TEST_F(PlatformGraphTest, SourcePlaysInRealTimeWithTheGraphClock)
{
    ComPtr<IBaseFilter> renderer = CreatePlatformFilter(CLSID_NullRendererFilter);
    ASSERT_TRUE(renderer);
    source = new TestSourceFilter;
    source->SetFormat(PcmFormat(1, 8000));
    source->SetData(Ramp(4000));   // 0.5 s
    source->SetBufferSizes({800}); // 50 ms each
    ASSERT_EQ(S_OK, graph->AddFilter(source->BaseFilter(), L"Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"Null"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->OutputPin()->PinInterface(),
                                         PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr));
    // No call removes the clock here, so the graph uses its own. The lower limit of 300 ms stays
    // 150 ms below the last buffer's start, which leaves room for the coarse tick count; there is
    // no tight upper limit, as a busy machine may take longer.
    const ULONGLONG started = GetTickCount64();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(source->WaitUntilDelivered(kDeliveryTimeoutMs));
    const ULONGLONG elapsed = GetTickCount64() - started;
    EXPECT_TRUE(source->DeliveredAll());
    EXPECT_EQ(S_OK, source->DeliveryResult());
    // The renderer holds each buffer until its start time; the last one starts at 450 ms.
    EXPECT_GE(elapsed, 300u);
    ASSERT_EQ(S_OK, control->Stop());
}

// Stopping the graph in the middle ends the source's delivery, and a second run starts over.
TEST_F(PlatformGraphTest, StopInTheMiddleEndsTheDeliveryAndRunStartsOver)
{
    ComPtr<IBaseFilter> renderer = CreatePlatformFilter(CLSID_NullRendererFilter);
    ASSERT_TRUE(renderer);
    source = new TestSourceFilter;
    source->SetFormat(PcmFormat(1, 8000));
    source->SetData(Ramp(80000)); // 10 s, played in real time
    // 1600 bytes are 800 mono values, or 100 ms, so the whole ramp makes 100 buffers.
    source->SetBufferSizes({1600});
    ASSERT_EQ(S_OK, graph->AddFilter(source->BaseFilter(), L"Source"));
    ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"Null"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->OutputPin()->PinInterface(),
                                         PinOf(renderer.Get(), PINDIR_INPUT).Get(), nullptr));
    for (int run = 1; run <= 2; ++run) {
        const std::string where = Describe(run);
        ASSERT_TRUE(SUCCEEDED(control->Run())) << where;
        // Long enough for some buffers to go out, yet far short of the 10 s of audio. Without a
        // clock the source could finish within this time.
        Sleep(300);
        ASSERT_EQ(S_OK, control->Stop()) << where;
        ASSERT_TRUE(source->WaitUntilDelivered(kDeliveryTimeoutMs)) << where;
        EXPECT_FALSE(source->DeliveredAll()) << where;
        EXPECT_GT(source->Sent().Count(), 0u) << where;
        // The run counter is not reset by Stop, so it equals the loop number.
        EXPECT_EQ(run, source->DeliveryRuns()) << where;
    }
}

// The platform's File Source and WAVE Parser read a WAV file into the test sink, whose input
// pin is an InputPinCore: every data byte arrives in order, with the parser's times.
TEST_F(PlatformGraphTest, FileSourceAndWaveParserFeedTheSink)
{
    const WAVEFORMATEX format = PcmFormat(2, 22050);
    // One second of stereo plus 617 frames, so the length is not a whole number of seconds.
    const std::vector<BYTE> data = PcmBytes(Ramp(2 * 22050 + 1234)); // about 1.03 s
    const TemporaryWavFile file(format, data);

    ComPtr<IBaseFilter> reader = CreatePlatformFilter(CLSID_AsyncReader);
    ComPtr<IBaseFilter> parser = CreatePlatformFilter(CLSID_WaveParserFilter);
    ASSERT_TRUE(reader && parser);
    ComPtr<IFileSourceFilter> fileSource;
    ASSERT_EQ(S_OK, reader.As(&fileSource));
    // The File Source has nothing to offer on its output pin until a file is loaded, so this
    // precedes the connections.
    ASSERT_EQ(S_OK, fileSource->Load(file.Path(), nullptr));
    sink = new TestSinkFilter;
    ASSERT_EQ(S_OK, graph->AddFilter(reader.Get(), L"File"));
    ASSERT_EQ(S_OK, graph->AddFilter(parser.Get(), L"Parser"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink->BaseFilter(), L"Sink"));
    // This connection comes first because the parser offers its output pin only after it has read
    // the file's header through its input.
    ASSERT_EQ(S_OK, graph->ConnectDirect(PinOf(reader.Get(), PINDIR_OUTPUT).Get(),
                                         PinOf(parser.Get(), PINDIR_INPUT).Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(PinOf(parser.Get(), PINDIR_OUTPUT).Get(),
                                         sink->InputPin()->PinInterface(), nullptr));
    {
        // The connection type is read through a reference, so the lock is held meanwhile. The
        // block ends before the graph runs, so the test does not hold the lock while states
        // change.
        LockGuard guard(sink->Lock());
        ASSERT_TRUE(sink->InputPin()->IsConnected());
        const MediaTypeRecord& agreed = sink->InputPin()->ConnectionType();
        EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Audio, agreed.majortype));
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, agreed.subtype));
        ASSERT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, agreed.formattype));
        // 16 bytes cover the fields read below; cbSize, which follows them, may be absent.
        ASSERT_GE(agreed.cbFormat, 16u);
        const auto* agreedFormat = reinterpret_cast<const WAVEFORMATEX*>(agreed.pbFormat);
        EXPECT_EQ(format.nSamplesPerSec, agreedFormat->nSamplesPerSec);
        EXPECT_EQ(format.nChannels, agreedFormat->nChannels);
        EXPECT_NE(nullptr, sink->InputPin()->Allocator());
    }

    RunWithoutClock();
    // End of stream follows the last sample, so the received bytes are complete once it has
    // arrived.
    ASSERT_TRUE(sink->WaitForEndOfStream(kDeliveryTimeoutMs));
    EXPECT_EQ(data, sink->Received().AllBytes());
    const std::vector<ReceivedSample> received = sink->Received().Samples();
    ASSERT_FALSE(received.empty());
    // The parser's times run on without a gap, each within one unit (100 ns, its rounding) of
    // the exact time of the sample's first and past-the-last byte.
    unsigned long long offset = 0;
    for (size_t i = 0; i < received.size(); ++i) {
        const std::string where = Describe(testing::Message() << "sample " << i);
        ASSERT_EQ(S_OK, received[i].timeResult) << where;
        if (i > 0) {
            EXPECT_NEAR(received[i - 1].end, received[i].start, 1) << where;
        }
        EXPECT_NEAR(TimeOfByte(0, offset, format.nAvgBytesPerSec), received[i].start, 1) << where;
        // Moves from the sample's first byte to just past its last between the two checks. One
        // stereo frame lasts about 453.5 units, so a tolerance of 1 still exposes a single lost
        // frame.
        offset += received[i].bytes.size();
        EXPECT_NEAR(TimeOfByte(0, offset, format.nAvgBytesPerSec), received[i].end, 1) << where;
    }
    EXPECT_EQ(0, received.front().start);
    EXPECT_TRUE(received.front().discontinuity);
    EXPECT_EQ(1, sink->EndOfStreamCount());

    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(State_Stopped, sink->State());
}

} // namespace
