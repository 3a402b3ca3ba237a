#include "PassShape.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kChunk = 100;

struct Case {
    const char* what;
    PassInput input0;
    PassInput input1;
    OutputEnd end;
    int32_t values;
    bool endsStream;
};

TEST(PassShape, FollowsTheFillsAndEndsOfBothInputs)
{
    const Case cases[] = {
        // Both streaming: both must hold a chunk.
        {"both short", {99, false}, {500, false}, OutputEnd::Due, 0, false},
        {"both hold a chunk", {100, false}, {250, false}, OutputEnd::Due, 100, false},
        // One ended: the other alone decides, the ended one adds silence.
        {"input 0 ended and empty", {0, true}, {100, false}, OutputEnd::Due, 100, false},
        {"input 0 ended, input 1 short", {300, true}, {99, false}, OutputEnd::Due, 0, false},
        {"input 1 ended with a remainder", {150, false}, {30, true}, OutputEnd::Due, 100, false},
        // Both ended: chunks while either has one, then the longer remainder, once.
        {"both ended, one holds a chunk", {20, true}, {130, true}, OutputEnd::Due, 100, false},
        {"both ended, remainders", {20, true}, {70, true}, OutputEnd::Due, 70, true},
        {"both ended, empty", {0, true}, {0, true}, OutputEnd::Due, 0, true},
        {"end held while stopped", {20, true}, {70, true}, OutputEnd::Held, 0, false},
        {"chunks go on while held", {20, true}, {170, true}, OutputEnd::Held, 100, false},
        {"nothing after the end", {0, true}, {170, true}, OutputEnd::Delivered, 0, false},
        // The end delivered concerns only both ended inputs.
        {"streaming again", {100, false}, {100, false}, OutputEnd::Delivered, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PassShape shape = ShapeNextPass(kChunk, c.input0, c.input1, c.end);
        EXPECT_EQ(shape.values, c.values);
        EXPECT_EQ(shape.endsStream, c.endsStream);
        EXPECT_EQ(shape.Runs(), c.values > 0 || c.endsStream);
    }
}

// A stop position cuts the passes: the pass that reaches it takes only what is left and ends
// the stream; at the stop only the end goes, once.
TEST(PassShape, StopPositionEndsTheStreamThere)
{
    struct StopCase {
        const char* what;
        PassInput input0;
        PassInput input1;
        OutputEnd end;
        int64_t valuesToStop;
        int32_t values;
        bool endsStream;
    };
    const StopCase cases[] = {
        {"far from the stop", {150, false}, {150, false}, OutputEnd::Due, 1000, 100, false},
        {"the pass that reaches it", {60, false}, {70, false}, OutputEnd::Due, 60, 60, true},
        {"short of what the stop needs", {50, false}, {70, false}, OutputEnd::Due, 60, 0, false},
        {"an ended input adds silence", {10, true}, {60, false}, OutputEnd::Due, 60, 60, true},
        {"both ended before the stop", {10, true}, {30, true}, OutputEnd::Due, 60, 30, true},
        {"at the stop", {500, false}, {500, false}, OutputEnd::Due, 0, 0, true},
        {"after the end", {500, false}, {500, false}, OutputEnd::Delivered, 0, 0, false},
        {"stopped filter", {60, false}, {70, false}, OutputEnd::Held, 60, 0, false},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PassShape shape = ShapeNextPass(kChunk, c.input0, c.input1, c.end, c.valuesToStop);
        EXPECT_EQ(shape.values, c.values);
        EXPECT_EQ(shape.endsStream, c.endsStream);
    }
}

TEST(PassShape, NoPassWithoutAChunk)
{
    for (const int32_t chunk : {0, -4}) {
        EXPECT_FALSE(ShapeNextPass(chunk, {10, false}, {10, false}, OutputEnd::Due).Runs());
        EXPECT_FALSE(ShapeNextPass(chunk, {0, true}, {0, true}, OutputEnd::Due).Runs());
    }
}

} // namespace
