// The tool's source: the buffers it asks its allocator for.
#include "WavSourceFilter.h"

#include <objbase.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "ComApartment.h"
#include "DirectFrames.h"
#include "StreamType.h"
#include "TestAllocator.h"

using Microsoft::WRL::ComPtr;

namespace {

// The plan's buffer size goes to the allocator as it is; one that the allocator's LONG sizes
// cannot hold (two seconds at byte rates from 2^30 on, which the reader takes) is refused
// before the allocator is asked, never wrapped into a small or negative size.
TEST(WavSourceFilterTest, AsksForThePlansBufferOrRefusesOneTooLargeToAskFor)
{
    const ComApartment com{COINIT_MULTITHREADED};
    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        bool sized;
    };
    const Case cases[] = {
        {2, 44100, true},       {1, 8000, true}, {2, 1u << 28, false}, // 2^31 bytes
        {2, 1u << 29, false},                                          // 2^32 bytes
        {1, 0x7FFFFFFF, false},                                        // 2^33 - 4 bytes
    };
    for (const Case& c : cases) {
        const WavFormat format = MakePcm16Format(c.channels, c.rate);
        const std::uint64_t frames[2] = {10, 10};
        const double offsets[2] = {0, 0};
        const DeliveryPlan plan = MakeDeliveryPlan(format, frames, offsets, DurationMode::First);
        MediaTypeRecord type;
        ASSERT_EQ(MakeStreamType(format, type), S_OK);
        WavReader reader;
        DirectFrames input(reader);
        DeliveryWindow window(plan.buffer.frames);
        ClipCounter clips(0.5, 0.5);
        FirstFailure failure;
        TestAllocator allocator;
        ASSERT_TRUE(allocator.Usable());
        {
            auto* const source = new WavSourceFilter(0, input, plan, type, window, clips, failure);
            const ComPtr<IBaseFilter> held = source->BaseFilter();
            ALLOCATOR_PROPERTIES properties = {0, 0, 1, 0};
            const HRESULT sized = source->OutputPin()->SizeBuffers(&allocator, &properties);
            if (c.sized) {
                EXPECT_EQ(sized, S_OK) << c.channels << " x " << c.rate;
                EXPECT_EQ(allocator.LastRequest().cbBuffer, static_cast<LONG>(plan.buffer.bytes));
            } else {
                EXPECT_TRUE(FAILED(sized)) << c.channels << " x " << c.rate;
                EXPECT_EQ(allocator.setPropertiesCalls.load(), 0) << c.channels << " x " << c.rate;
            }
        }
        EXPECT_EQ(allocator.References(), 0);
    }
}

} // namespace
