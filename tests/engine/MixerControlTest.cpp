/*
 * Checks how the engine takes gain and offset settings while its rings hold known values. There
 * are no rings until Provide sets a byte rate; after that Put fills an input's ring,
 * AdjustInputOffset drops values from it or adds silence, and Fill and Buffered show what is left.
 * An offset becomes a count of values by multiplying it by the byte rate, so 0.25 at 176400 is
 * 44,100 values. Gains are read back through Core().
 */
#include "EngineTest.h"

#include <vfwmsgs.h>

#include <limits>

#include "tarnexmixer.h"

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Values count up from first and start over after 1000, which keeps long blocks inside int16_t. A
// shift by a multiple of 1000 would look the same, so lengths are checked separately with Fill.
std::vector<int16_t> Ramp(int32_t count, int16_t first)
{
    std::vector<int16_t> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        values[static_cast<size_t>(i)] = static_cast<int16_t>(first + i % 1000);
    }
    return values;
}

using MixerControl = EngineTest;

TEST_F(MixerControl, GainsAreClampedToZeroToOne)
{
    struct Case {
        LONG index;
        double gain;
        double stored;
    };
    // Infinite gains are clamped like other values out of range, whereas infinite offsets are
    // refused in the next test.
    for (const Case& c :
         {Case{0, 1.7, 1.0}, Case{1, -0.2, 0.0}, Case{0, 0.25, 0.25}, Case{1, 1.0, 1.0},
          Case{1, 0.0, 0.0}, Case{0, kInfinity, 1.0}, Case{1, -kInfinity, 0.0}}) {
        EXPECT_EQ(engine->SetInputGain(c.index, c.gain), S_OK) << c.gain;
        EXPECT_EQ(engine->Core().Gain(c.index), c.stored) << c.gain;
    }
}

TEST_F(MixerControl, RefusesGainThatIsNotANumberAndUnknownInputs)
{
    // Provide comes before the gain is set because it resets both gains to 0.5.
    ASSERT_EQ(Provide(176400), S_OK);
    ASSERT_EQ(engine->SetInputGain(1, 0.3), S_OK);
    EXPECT_EQ(engine->SetInputGain(1, kNotANumber), E_INVALIDARG);
    EXPECT_EQ(engine->Core().Gain(1), 0.3);
    Put(0, Ramp(100, 1));
    for (LONG index : {-1, 2, 1000}) {
        EXPECT_EQ(engine->SetInputGain(index, 0.5), E_INVALIDARG);
        EXPECT_EQ(engine->AdjustInputOffset(index, 0.25), E_INVALIDARG);
        EXPECT_EQ(engine->AdjustInputOffset(index, -0.25), E_INVALIDARG);
    }
    for (double amount : {kNotANumber, kInfinity, -kInfinity}) {
        EXPECT_EQ(engine->AdjustInputOffset(0, amount), E_INVALIDARG) << amount;
    }
    // Input 0 keeps the gain from Provide and its 100 values: a refused call leaves no partial
    // change behind.
    EXPECT_EQ(engine->Core().Gain(0), 0.5);
    EXPECT_EQ(Fill(0), 100);
    EXPECT_EQ(Fill(1), 0);
}

TEST_F(MixerControl, NegativeAmountDropsOldestValuesUnlessTheRingHoldsTooFew)
{
    ASSERT_EQ(Provide(176400), S_OK);
    const std::vector<int16_t> held = Ramp(100000, 0);
    Put(0, held);
    // This asks for 176,400 values while 100,000 are held. Nothing is dropped then, not even the
    // part that could be.
    EXPECT_EQ(engine->AdjustInputOffset(0, -1.0), TARNEX_S_OFFSET_TOO_LARGE);
    EXPECT_EQ(Fill(0), 100000);
    // 0.5 times 176400 is 88,200 values, which leaves the newest 11,800 of the 100,000.
    EXPECT_EQ(engine->AdjustInputOffset(0, -0.5), S_OK);
    EXPECT_EQ(Fill(0), 11800);
    const std::vector<int16_t> left = Buffered(0);
    EXPECT_TRUE(std::equal(left.begin(), left.end(), held.begin() + 88200));

    // Asking for exactly what is held empties the ring.
    Put(1, Ramp(88200, 0));
    EXPECT_EQ(engine->AdjustInputOffset(1, -0.5), S_OK);
    EXPECT_EQ(Fill(1), 0);
}

TEST_F(MixerControl, PositiveAmountDelaysTheInputBySilence)
{
    ASSERT_EQ(Provide(176400), S_OK);
    // Old audio in the positions the shift passes over must not come back: the ring has held
    // 60,000 values, dropped again, before the shift.
    Put(1, Ramp(60000, 1));
    // The extra half value keeps rounding in the division from giving just under 60,000, which
    // whole frames would cut to 59,998 and leave one frame in the ring.
    ASSERT_EQ(engine->AdjustInputOffset(1, -60000.5 / 176400), S_OK);
    ASSERT_EQ(Fill(1), 0);
    Put(1, {11, 12, 13, 14});
    EXPECT_EQ(engine->AdjustInputOffset(1, 0.25), S_OK);
    EXPECT_EQ(Fill(1), 44104);
    Put(1, {21, 22});
    std::vector<int16_t> expected = {11, 12, 13, 14};
    // The silence goes behind the four values already held and ahead of whatever arrives later.
    expected.insert(expected.end(), 44100, 0);
    expected.insert(expected.end(), {21, 22});
    EXPECT_EQ(Buffered(1), expected);
}

// 0.0001 s of 44.1 kHz stereo is 17.64 values by the byte rate: the shift is 16 values, whole
// frames, so that the input's channels stay in their places.
TEST_F(MixerControl, ShiftsAreWholeFramesSoChannelsKeepTheirPlaces)
{
    ASSERT_EQ(Provide(176400), S_OK);
    const std::vector<int16_t> held = Ramp(100, 1);
    Put(0, held);
    EXPECT_EQ(engine->AdjustInputOffset(0, -0.0001), S_OK);
    EXPECT_EQ(Buffered(0), std::vector<int16_t>(held.begin() + 16, held.end()));

    Put(1, {1, 2});
    EXPECT_EQ(engine->AdjustInputOffset(1, 0.0001), S_OK);
    Put(1, {3, 4});
    std::vector<int16_t> expected = {1, 2};
    expected.insert(expected.end(), 16, 0);
    expected.insert(expected.end(), {3, 4});
    EXPECT_EQ(Buffered(1), expected);
}

TEST_F(MixerControl, PositiveAmountBeyondTheCapacityShiftsByTheCapacity)
{
    ASSERT_EQ(Provide(176400), S_OK);
    Put(0, Ramp(500, 1));
    // The product is 17,640,000 values, but the ring holds 16 times 176400, or 2,822,400. Silence
    // of that length pushes out all 500 held values.
    EXPECT_EQ(engine->AdjustInputOffset(0, 100.0), S_OK);
    EXPECT_EQ(Fill(0), 2822400);
    EXPECT_EQ(Buffered(0), std::vector<int16_t>(2822400, 0));
    // This product fits no integer type, so the amount has to be bounded before it is converted to
    // a count.
    EXPECT_EQ(engine->AdjustInputOffset(0, 1e300), S_OK);
    EXPECT_EQ(Fill(0), 2822400);
}

TEST_F(MixerControl, AmountZeroChangesNothing)
{
    ASSERT_EQ(Provide(176400), S_OK);
    Put(0, Ramp(10, 1));
    EXPECT_EQ(engine->AdjustInputOffset(0, 0.0), S_OK);
    // Negative zero has its sign bit set but compares equal to zero, so it must not be taken for a
    // drop.
    EXPECT_EQ(engine->AdjustInputOffset(0, -0.0), S_OK);
    EXPECT_EQ(Buffered(0), Ramp(10, 1));
}

TEST_F(MixerControl, OffsetBeforeStorageIsRefused)
{
    // Zero is in the list because even an offset that would change nothing is refused while there
    // is no storage.
    for (double amount : {-0.5, 0.0, 0.5}) {
        EXPECT_EQ(engine->AdjustInputOffset(0, amount), VFW_E_NOT_CONNECTED) << amount;
        EXPECT_EQ(engine->AdjustInputOffset(1, amount), VFW_E_NOT_CONNECTED) << amount;
    }
    EXPECT_EQ(engine->Core().RingCapacity(0), 0);
    EXPECT_EQ(Fill(0), 0);
    // Gains can be set at any time; the buffer negotiation then resets them.
    EXPECT_EQ(engine->SetInputGain(0, 0.8), S_OK);
    ASSERT_EQ(Provide(176400), S_OK);
    EXPECT_EQ(engine->Core().Gain(0), 0.5);
}

} // namespace
