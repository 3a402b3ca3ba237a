#include "EngineTest.h"

#include <vfwmsgs.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Frame j holds (j mod 8192) * channels + c in channel c: each value names its frame and
// channel, so a frame split or shifted by a value shows at once.
constexpr int32_t kFrameCycle = 8192;

std::vector<int16_t> NumberedFrames(int32_t firstFrame, int32_t frames, int32_t channels)
{
    std::vector<int16_t> values;
    values.reserve(static_cast<size_t>(frames * channels));
    for (int32_t j = firstFrame; j < firstFrame + frames; ++j) {
        for (int32_t c = 0; c < channels; ++c) {
            values.push_back(static_cast<int16_t>((j % kFrameCycle) * channels + c));
        }
    }
    return values;
}

// Source frame number (mod kFrameCycle) of each frame; fails if a frame's channels are not
// those of one source frame in order.
std::vector<int32_t> SourceFrames(const std::vector<int16_t>& values, int32_t channels)
{
    std::vector<int32_t> sources;
    EXPECT_EQ(values.size() % static_cast<size_t>(channels), 0u) << "half a frame stored";
    for (size_t i = 0; i + static_cast<size_t>(channels) <= values.size();
         i += static_cast<size_t>(channels)) {
        const int32_t source = values[i] / channels;
        for (int32_t c = 0; c < channels; ++c) {
            if (values[i + static_cast<size_t>(c)] != source * channels + c) {
                ADD_FAILURE() << "channels out of place in frame "
                              << i / static_cast<size_t>(channels);
                return sources;
            }
        }
        sources.push_back(source);
    }
    return sources;
}

using ReceivePath = EngineTest;

TEST_F(ReceivePath, StoppedFilterRefusesAndTouchesNothingPausedIsProcessed)
{
    ASSERT_EQ(Provide(176400), S_OK);
    engine->EndStreams();
    EXPECT_EQ(Receive(0, std::vector<int16_t>(100, 3), 0, 1000), E_FAIL);
    EXPECT_EQ(Receive(1, std::vector<int16_t>(100, 3), 0, 1000), E_FAIL);
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Fill(1), 0);
    EXPECT_EQ(Values(0), 0.0);
    EXPECT_EQ(Duration(1), 0.0);

    engine->BeginStreams();
    EXPECT_EQ(Receive(0, std::vector<int16_t>(100, 3), 0, 1000), S_OK);
    EXPECT_EQ(Fill(0), 100);
    EXPECT_EQ(Values(0), 100.0);
    EXPECT_EQ(Duration(0), 1000.0);
}

TEST_F(ReceivePath, WholeBufferRatiosGiveExactFrames)
{
    struct Case {
        int32_t values0;
        int32_t frames1;
        int32_t step; // source frames advance by step / 2 per output frame
    };
    for (const Case& c : {Case{960, 240, 1}, Case{480, 480, 4}}) {
        SCOPED_TRACE(testing::Message() << c.values0 << " values on input 0");
        ASSERT_EQ(Provide(176400), S_OK);
        ASSERT_EQ(Receive(0, std::vector<int16_t>(static_cast<size_t>(c.values0), 1), 0, 100000),
                  S_OK);
        ASSERT_EQ(Receive(1, NumberedFrames(0, c.frames1, 2), 0, 100000), S_OK);
        std::vector<int32_t> expected;
        for (int32_t m = 0; m * c.step / 2 < c.frames1; ++m) {
            expected.push_back(m * c.step / 2);
        }
        EXPECT_EQ(SourceFrames(Buffered(1), 2), expected);
        EXPECT_EQ(Values(1), 2.0 * c.frames1);
    }
}

// A long run at a ratio just off 1: frames stay whole (channels in place) and the output
// tracks the ratio within one frame over the whole run, since positions run on across buffers.
TEST_F(ReceivePath, LongRunKeepsChannelsInPlaceAndTracksTheRatio)
{
    struct Case {
        int32_t channels;
        REFERENCE_TIME duration1;
    };
    for (const Case& c : {Case{2, 100100}, Case{2, 99900}, Case{4, 99950}}) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " channels, input 1 buffers of " << c.duration1);
        const WORD blockAlign = static_cast<WORD>(2 * c.channels);
        ASSERT_EQ(Provide(44100 * blockAlign, blockAlign), S_OK);
        const int32_t framesPerBuffer = 441;
        const int buffers = 1000;
        for (int b = 0; b < buffers; ++b) {
            const int32_t first = b * framesPerBuffer;
            ASSERT_EQ(Receive(0, NumberedFrames(first, framesPerBuffer, c.channels), b * 100000LL,
                              (b + 1) * 100000LL),
                      S_OK);
            ASSERT_EQ(Receive(1, NumberedFrames(first, framesPerBuffer, c.channels),
                              b * c.duration1, (b + 1) * c.duration1),
                      S_OK);
            ASSERT_EQ(Fill(1) % c.channels, 0) << "after buffer " << b;
        }
        const double ratio = static_cast<double>(c.duration1) / 100000.0;
        const std::vector<int32_t> sources = SourceFrames(Buffered(1), c.channels);
        const double inputFrames = static_cast<double>(buffers) * framesPerBuffer;
        EXPECT_LE(std::fabs(static_cast<double>(sources.size()) - ratio * inputFrames), 1.0);
        for (size_t m = 0; m < sources.size(); ++m) {
            // Nearest neighbour at or before m / ratio, within one frame.
            const int64_t ideal = static_cast<int64_t>(std::floor(static_cast<double>(m) / ratio));
            const int64_t offset = ((sources[m] - ideal) % kFrameCycle + kFrameCycle) % kFrameCycle;
            if (offset != 0 && offset != kFrameCycle - 1 && offset != 1) {
                ADD_FAILURE() << "output frame " << m << " took frame " << sources[m]
                              << " instead of " << ideal % kFrameCycle;
                break;
            }
        }
    }
}

// Until input 0 has a measured rate, input 1 is kept as it comes (both carry one format); from
// input 0's first rate on, the measured ratio applies.
TEST_F(ReceivePath, InputOneBeforeInputZeroHasARateIsStoredUnresampled)
{
    for (const REFERENCE_TIME duration0 : {REFERENCE_TIME{-1}, REFERENCE_TIME{0}}) {
        SCOPED_TRACE(duration0 < 0 ? "input 0 has sent nothing" : "input 0 of zero duration");
        ASSERT_EQ(Provide(176400), S_OK);
        if (duration0 == 0) {
            ASSERT_EQ(Receive(0, std::vector<int16_t>(200, 1), 0, 0), S_OK);
        }
        const std::vector<int16_t> early = NumberedFrames(0, 100, 2);
        EXPECT_EQ(Receive(1, early, 0, 100000), S_OK);
        EXPECT_EQ(Values(1), 200.0);
        EXPECT_EQ(Duration(1), 100000.0);
        EXPECT_EQ(Buffered(1), early);
    }
    // Input 0 measured at twice input 1's rate: input 1's frames are doubled from now on.
    ASSERT_EQ(Provide(176400), S_OK);
    ASSERT_EQ(Receive(1, NumberedFrames(0, 100, 2), 0, 100000), S_OK);
    EXPECT_EQ(Fill(1), 200);
    ASSERT_EQ(Receive(0, std::vector<int16_t>(400, 1), 0, 100000), S_OK);
    ASSERT_EQ(Receive(1, NumberedFrames(100, 100, 2), 100000, 200000), S_OK);
    const std::vector<int16_t> held = Buffered(1);
    const std::vector<int32_t> sources = SourceFrames({held.begin() + 200, held.end()}, 2);
    ASSERT_EQ(sources.size(), 200u);
    EXPECT_EQ(sources[0], 100);
    EXPECT_EQ(sources[1], 100);
    EXPECT_EQ(sources[199], 199);
}

TEST_F(ReceivePath, RatiosWithoutAUsableValueStoreNothing)
{
    struct Case {
        const char* what;
        REFERENCE_TIME duration0;
        REFERENCE_TIME duration1;
    };
    for (const Case& c : {Case{"input 1 of zero duration", 100000, 0},
                          Case{"ratio above the bound", 1, 10000000}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Provide(176400), S_OK);
        ASSERT_EQ(Receive(0, std::vector<int16_t>(200, 1), 0, c.duration0), S_OK);
        const ULONGLONG elapsed = MillisecondsOf(
            [&] { EXPECT_EQ(Receive(1, NumberedFrames(0, 100, 2), 0, c.duration1), S_OK); });
        EXPECT_EQ(Fill(1), 0);
        EXPECT_EQ(Values(1), 200.0);
        EXPECT_LT(elapsed, 1000u);
    }
}

TEST_F(ReceivePath, LargeRatioKeepsTheNewestRingfulWithoutUnboundedWork)
{
    ASSERT_EQ(Provide(1000), S_OK); // rings of 16,000 values
    ASSERT_EQ(Receive(0, std::vector<int16_t>(1000, 1), 0, 1), S_OK);
    // Input 1 at a thousandth of input 0's rate: 10,000 frames become 10,000,000.
    const ULONGLONG elapsed =
        MillisecondsOf([&] { EXPECT_EQ(Receive(1, NumberedFrames(0, 10000, 2), 0, 20000), S_OK); });
    EXPECT_LT(elapsed, 2000u);
    EXPECT_EQ(Fill(1), 16000);
    const std::vector<int32_t> sources = SourceFrames(Buffered(1), 2);
    ASSERT_EQ(sources.size(), 8000u);
    // The last 8,000 of 10,000,000 output frames come from the last 8 input frames.
    EXPECT_EQ(sources.front(), 9992 % kFrameCycle);
    EXPECT_EQ(sources.back(), 9999 % kFrameCycle);
}

TEST_F(ReceivePath, BlockLongerThanTheResampleBufferIsResampledInPieces)
{
    ASSERT_EQ(Provide(256000), S_OK); // rings of 4,096,000 values
    ASSERT_EQ(Receive(0, std::vector<int16_t>(1024, 1), 0, 1024), S_OK);
    const int32_t frames = 1000000;
    ASSERT_EQ(Receive(1, NumberedFrames(0, frames, 2), 0, 4000000), S_OK); // ratio 2
    ASSERT_GT(2 * 2 * frames, kResampleBufferValues);
    const std::vector<int32_t> sources = SourceFrames(Buffered(1), 2);
    ASSERT_EQ(sources.size(), static_cast<size_t>(2 * frames));
    for (size_t m = 0; m < sources.size(); ++m) {
        if (sources[m] != static_cast<int32_t>(m / 2) % kFrameCycle) {
            ADD_FAILURE() << "output frame " << m << " took frame " << sources[m];
            break;
        }
    }
}

// After end of stream an input refuses data, as the platform's pins do; while it flushes it
// refuses data too. Neither stores nor counts anything, and the other input goes on.
TEST_F(ReceivePath, EndedAndFlushingInputsTakeNothing)
{
    ASSERT_EQ(Provide(176400), S_OK);
    engine->EndOfStream(0);
    EXPECT_EQ(Receive(0, std::vector<int16_t>(100, 3), 0, 1000), VFW_E_SAMPLE_REJECTED_EOS);
    engine->BeginFlush(1);
    EXPECT_EQ(Receive(1, std::vector<int16_t>(100, 3), 0, 1000), S_FALSE);
    // End of stream during a flush belongs to the stream being flushed away.
    engine->EndOfStream(1);
    EXPECT_FALSE(engine->Core().InputEnded(1));
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(Fill(1), 0);
    EXPECT_EQ(Values(0), 0.0);
    EXPECT_EQ(Values(1), 0.0);

    engine->EndFlush(1);
    EXPECT_EQ(Receive(1, std::vector<int16_t>(100, 3), 0, 1000), S_OK);
    EXPECT_EQ(Fill(1), 100);
    // A new stream takes data again; end of stream while stopped changes nothing.
    engine->EndStreams();
    engine->BeginStreams();
    EXPECT_EQ(Receive(0, std::vector<int16_t>(100, 3), 0, 1000), S_OK);
    EXPECT_EQ(Fill(0), 100);
    engine->EndStreams();
    engine->EndOfStream(0);
    EXPECT_FALSE(engine->Core().InputEnded(0));
}

// A stop, a flush of the input or a buffer negotiation while a receive is under way (here while
// it reads the sample's times): none of the sample reaches the rings or the accounting.
TEST_F(ReceivePath, ResetDuringAReceiveKeepsItsSampleOut)
{
    struct Case {
        const char* what;
        std::function<void(MixerEngine&, int)> reset;
    };
    const Case cases[] = {{"stop", [](MixerEngine& mixing, int) { mixing.EndStreams(); }},
                          {"flush", [](MixerEngine& mixing, int k) { mixing.BeginFlush(k); }},
                          {"negotiation", [](MixerEngine& mixing, int) {
                               EXPECT_EQ(mixing.Prepare(PcmFormat(176400)), S_OK);
                           }}};
    for (const Case& c : cases) {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(std::string(c.what) + " on input " + std::to_string(k));
            ASSERT_EQ(Provide(176400), S_OK);
            auto sample = TestMediaSample::WithValues(NumberedFrames(0, 100, 2), 0, 1000);
            sample->SetGetTimeHook([&] { c.reset(*engine, k); });
            engine->Receive(k, sample.Get());
            EXPECT_EQ(Fill(k), 0);
            EXPECT_EQ(Values(k), 0.0);
            EXPECT_EQ(Duration(k), 0.0);
            engine->EndFlush(k);
            engine->BeginStreams();
        }
    }
}

TEST_F(ReceivePath, PacingHoldsTheCallerOnlyAboveHalfFullForAtMostTheDuration)
{
    ASSERT_EQ(Provide(1), S_OK); // rings of 16 values
    const REFERENCE_TIME oneSecond = 10000000;
    EXPECT_LT(MillisecondsOf([&] { Receive(0, std::vector<int16_t>(8, 1), 0, oneSecond); }), 500u)
        << "8 of 16 must not wait";
    const ULONGLONG paced = MillisecondsOf([&] { Receive(0, {1}, 0, 3000000); });
    EXPECT_GE(paced, 250u) << "9 of 16 waits for the buffer's 300 ms";
    EXPECT_LT(paced, 1500u);
    EXPECT_LT(MillisecondsOf([&] { Receive(0, {1}, 0, 5000); }), 200u)
        << "a buffer under 1 ms waits with a timeout of 0";
    EXPECT_EQ(Fill(0), 10);

    // Input 1 is paced by its own ring's fill (at a ratio of exactly 1 here), on its own event:
    // the last advise above has left input 0's set.
    auto receive1 = [&](const std::vector<int16_t>& values, REFERENCE_TIME duration) {
        auto sample = TestMediaSample::WithValues(values, 0, duration);
        EXPECT_EQ(engine->Receive(1, sample.Get()), S_OK);
    };
    ASSERT_EQ(Provide(1), S_OK);
    ASSERT_EQ(Receive(0, std::vector<int16_t>(8, 1), 0, 8000000), S_OK);
    EXPECT_LT(MillisecondsOf([&] { receive1(NumberedFrames(0, 4, 2), 8000000); }), 500u);
    EXPECT_EQ(Fill(1), 8);
    const ULONGLONG pacedInput1 =
        MillisecondsOf([&] { receive1(NumberedFrames(4, 1, 2), 2000000); });
    EXPECT_EQ(Fill(1), 10);
    EXPECT_GE(pacedInput1, 150u);
    EXPECT_LT(pacedInput1, 1500u);
}

TEST_F(ReceivePath, SampleWithoutUsableTimesLastsItsLengthAtTheByteRate)
{
    struct Case {
        const char* what;
        void (*prepare)(TestMediaSample&);
    };
    const Case cases[] = {
        {"no times", [](TestMediaSample& s) { s.ClearTimes(); }},
        {"end before start", [](TestMediaSample& s) { s.SetTimesDirectly(5000000, 4000000); }},
        {"start only", [](TestMediaSample& s) { s.SetStartTimeOnly(5000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Provide(176400), S_OK);
        auto sample = TestMediaSample::WithValues(std::vector<int16_t>(8820, 1), 0, 0);
        c.prepare(*sample.Get());
        ASSERT_EQ(engine->Receive(0, sample.Get()), S_OK);
        EXPECT_EQ(Duration(0), 1000000.0); // 17,640 bytes at 176,400 bytes a second
        EXPECT_EQ(Fill(0), 8820);
    }
}

TEST_F(ReceivePath, BeforeStorageDataIsDiscardedAndNothingCounted)
{
    EXPECT_EQ(Receive(0, std::vector<int16_t>(100, 1), 0, 1000), S_OK);
    EXPECT_EQ(Receive(1, std::vector<int16_t>(100, 1), 0, 1000), S_OK);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(Values(k), 0.0);
        EXPECT_EQ(Duration(k), 0.0);
        EXPECT_EQ(engine->Core().RingCapacity(k), 0);
    }
}

TEST_F(ReceivePath, UnusableCallsAreRefusedOrDropped)
{
    ASSERT_EQ(Provide(176400), S_OK);
    EXPECT_EQ(engine->Receive(0, nullptr), E_POINTER);
    auto sample = TestMediaSample::WithValues(std::vector<int16_t>(100, 1), 0, 1000);
    EXPECT_EQ(engine->Receive(2, sample.Get()), E_INVALIDARG);
    EXPECT_EQ(engine->Receive(-1, sample.Get()), E_INVALIDARG);
    sample->FailGetPointer(true);
    EXPECT_EQ(engine->Receive(0, sample.Get()), S_OK);
    EXPECT_EQ(Values(0), 0.0);
    EXPECT_EQ(Fill(0), 0);
    EXPECT_EQ(sample->References(), 1u);
}

} // namespace
