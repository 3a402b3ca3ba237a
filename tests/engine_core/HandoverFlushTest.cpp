// A flush of input 1 that lands inside its switch from the band-limited method back to the frame
// method, between the drain of what the band-limited resampler held back and the switch storing
// the frame method's position. The switch asks the resampler where its next frame lies
// (SincResampler::NextOutputPosition) in exactly that gap; this program's link wraps that call
// (GNU ld's --wrap) so that a test can flush there, on the storing thread itself, every time.
#include "EngineCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Runs once, at the next call of NextOutputPosition.
std::function<void()> atNextOutputPosition;

} // namespace

extern "C" double __real__ZNK13SincResampler18NextOutputPositionEv(const SincResampler* self);

extern "C" double __wrap__ZNK13SincResampler18NextOutputPositionEv(const SincResampler* self)
{
    if (atNextOutputPosition) {
        const std::function<void()> hook = std::move(atNextOutputPosition);
        atNextOutputPosition = nullptr;
        hook();
    }
    return __real__ZNK13SincResampler18NextOutputPositionEv(self);
}

namespace {

// Input 0's one block: 480 frames in 1000 units each, so that input 1's blocks of u units a
// frame are resampled with the ratio u / 1000.
constexpr int64_t kUnitsPerFrame0 = 1000;
constexpr int32_t kChannels = 2;

class NoOutput final : public PassOutput {
public:
    bool Acquire() override { return false; }
    int16_t* Room(int32_t) override { return nullptr; }
    bool Deliver(int32_t) override { return false; }
    void Release() override {}
    void EndOfStream() override {}
    void BeginFlush() override {}
    void EndFlush() override {}
};

// Stereo frames firstFrame.. of a sine, the channels a radian apart.
std::vector<int16_t> Sine(int32_t firstFrame, int32_t frames)
{
    std::vector<int16_t> values;
    for (int32_t j = firstFrame; j < firstFrame + frames; ++j) {
        for (int32_t c = 0; c < kChannels; ++c) {
            values.push_back(static_cast<int16_t>(std::lrint(20000 * std::cos(0.13 * j + c))));
        }
    }
    return values;
}

// Frame j holds j in its first channel: each output frame names the input frame it took.
std::vector<int16_t> Numbered(int32_t frames)
{
    std::vector<int16_t> values;
    for (int32_t j = 0; j < frames; ++j) {
        values.insert(values.end(), {static_cast<int16_t>(j), 0});
    }
    return values;
}

// A streaming 48 kHz stereo engine whose input 1 has run band-limited at ratio, and has just
// been switched back to frames.
class SwitchingEngine {
public:
    explicit SwitchingEngine(double ratio) : ratio(ratio)
    {
        EXPECT_TRUE(core.Initialize());
        EXPECT_EQ(core.Prepare(96000 * kChannels, 2 * kChannels), EngineCore::Preparation::Ready);
        core.BeginStreams();
        Store(0, std::vector<int16_t>(480 * kChannels), 480 * kUnitsPerFrame0);
        EXPECT_TRUE(core.SetResampleMethod(ResampleMethod::BandLimited));
        StoreInput1(Sine(0, 4800));
        EXPECT_TRUE(core.SetResampleMethod(ResampleMethod::Frames));
    }

    void Store(int k, const std::vector<int16_t>& values, int64_t duration)
    {
        const EngineCore::Ticket ticket = core.Admit(k);
        ASSERT_EQ(ticket.admission, EngineCore::Admission::Open);
        core.Store(k, ticket, values.data(), static_cast<int32_t>(values.size()), duration);
    }

    void StoreInput1(const std::vector<int16_t>& values)
    {
        const int64_t frames = static_cast<int64_t>(values.size()) / kChannels;
        Store(1, values, frames * std::llround(ratio * kUnitsPerFrame0));
    }

    void Flush()
    {
        core.BeginFlush(1, output);
        core.EndFlush(1, output);
    }

    const double ratio;
    EngineCore core;
    NoOutput output;
};

// The flush begins a new stream on input 1, which starts afresh at position 0: nothing the
// switch it interrupted stores reaches that start, and the new stream's first block comes out
// exactly as after a flush once the switch was over, its position carried on alike.
TEST(HandoverFlush, FlushWithinTheSwitchBackToFramesKeepsTheNewStreamsStart)
{
    for (const double ratio : {1.01, 0.99, 1.37}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        SwitchingEngine interrupted(ratio);
        bool flushed = false;
        atNextOutputPosition = [&] {
            interrupted.Flush();
            flushed = true;
        };
        interrupted.StoreInput1(Sine(4800, 480));
        ASSERT_TRUE(flushed) << "the switch back to frames did not ask for the position";
        EXPECT_TRUE(interrupted.core.CopyBuffered(1).empty()) << "kept audio of the old stream";

        SwitchingEngine afterwards(ratio);
        afterwards.StoreInput1(Sine(4800, 480));
        afterwards.Flush();

        interrupted.StoreInput1(Numbered(960));
        afterwards.StoreInput1(Numbered(960));
        const std::vector<int16_t> taken = interrupted.core.CopyBuffered(1);
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(0, taken[0]) << "the new stream's first frame";
        EXPECT_EQ(afterwards.core.CopyBuffered(1), taken);
        // Whatever the interrupted switch stored, the new stream carries on from its own start.
        EXPECT_EQ(afterwards.core.ResamplePosition(), interrupted.core.ResamplePosition());
    }
}

} // namespace
