/*
 * Exercises a fixed-capacity ring of 16-bit values, chiefly through a capacity of 8 so that wraps
 * and overflows can be followed by hand. Values go in as rising sequences, so a lost, repeated or
 * misplaced one shows up when they are read back. Writes make room by dropping the oldest values,
 * while reads and peeks stop at the fill. The index checks also fix a detail of the position rule:
 * an index may rest at the capacity itself and wraps only on the next transfer. The last test
 * covers the allocation helper at impossible sizes.
 */
#include "SampleRing.h"
#include "ValueStorage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<int16_t> Sequence(int16_t first, int16_t last)
{
    // Both ends are included, so Sequence(3, 10) holds 8 values; last must not be below first - 1,
    // or the size would wrap to a huge number.
    std::vector<int16_t> values(static_cast<size_t>(last - first + 1));
    std::iota(values.begin(), values.end(), first);
    return values;
}

void WriteValues(SampleRing& ring, const std::vector<int16_t>& values)
{
    ring.Write(values.data(), static_cast<int32_t>(values.size()));
}

std::vector<int16_t> ReadValues(SampleRing& ring, int32_t count)
{
    std::vector<int16_t> values(static_cast<size_t>(count));
    ring.Read(values.data(), count);
    return values;
}

void ExpectCounts(const SampleRing& ring, int32_t fill, int32_t free)
{
    EXPECT_EQ(ring.FillCount(), fill);
    EXPECT_EQ(ring.FreeCount(), free);
}

TEST(SampleRing, FullWriteDropsOldestValues)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 6));
    ExpectCounts(ring, 6, 2);
    WriteValues(ring, Sequence(7, 10));
    // 6 held + 4 new is 2 over the capacity of 8, so the write itself moves the read position past
    // values 1 and 2.
    EXPECT_EQ(ring.ReadIndex(), 2);
    ExpectCounts(ring, 8, 0);
    EXPECT_EQ(ReadValues(ring, 8), Sequence(3, 10));
    ExpectCounts(ring, 0, 8);
}

TEST(SampleRing, WriteIntoFullRingDropsAsManyAsItAdds)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 8));
    WriteValues(ring, Sequence(9, 11));
    EXPECT_EQ(ReadValues(ring, 8), Sequence(4, 11));
}

TEST(SampleRing, CountZeroChangesNothing)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 3));
    ring.Write(nullptr, 0);
    int16_t untouched = 99;
    ring.Read(&untouched, 0);
    EXPECT_EQ(untouched, 99);
    ExpectCounts(ring, 3, 5);
    EXPECT_EQ(ring.ReadIndex(), 0);
    EXPECT_EQ(ring.WriteIndex(), 3);
}

TEST(SampleRing, WriteEndingAtEndOfStorageContinuesFromStart)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 5));
    EXPECT_EQ(ReadValues(ring, 5), Sequence(1, 5));
    WriteValues(ring, Sequence(6, 8));
    // The position rests at 8 rather than wrapping to 0; the next write starts at the beginning of
    // storage and ends at 2.
    EXPECT_EQ(ring.WriteIndex(), 8);
    WriteValues(ring, Sequence(9, 10));
    EXPECT_EQ(ring.WriteIndex(), 2);
    ExpectCounts(ring, 5, 3);
    EXPECT_EQ(ReadValues(ring, 5), Sequence(6, 10));
}

TEST(SampleRing, ReadWrapsAroundEndOfStorage)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 6));
    EXPECT_EQ(ReadValues(ring, 4), Sequence(1, 4));
    // 5 and 6 remain at positions 4 and 5. The new values fill 6 and 7, then 0 to 3, so the read
    // below runs from 4 to the end and on from the start, back to 4.
    WriteValues(ring, Sequence(7, 12));
    EXPECT_EQ(ReadValues(ring, 8), Sequence(5, 12));
    EXPECT_EQ(ring.ReadIndex(), 4);
}

TEST(SampleRing, AbsentSourceStoresSilenceAndAbsentDestinationDiscards)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    // Earlier audio in every position: an absent source must not bring it back.
    WriteValues(ring, Sequence(1, 8));
    ring.Read(nullptr, 8);
    ExpectCounts(ring, 0, 8);
    EXPECT_EQ(ring.ReadIndex(), 8);

    WriteValues(ring, Sequence(20, 21));
    // These zeros land on positions 2 to 6, which still hold old audio; skipping the store and
    // only moving the index would replay it.
    ring.Write(nullptr, 5);
    ExpectCounts(ring, 7, 1);
    EXPECT_EQ(ReadValues(ring, 7), (std::vector<int16_t>{20, 21, 0, 0, 0, 0, 0}));

    // The write position is 7, so this silence and the discarding read after it both cross the end
    // of storage: the read position goes from 7 to 2.
    ring.Write(nullptr, 3);
    const int32_t readBefore = ring.ReadIndex();
    ring.Read(nullptr, 3);
    ExpectCounts(ring, 0, 8);
    EXPECT_EQ(ring.ReadIndex(), (readBefore + 3) % 8);
}

TEST(SampleRing, OverLongWriteKeepsNewestCapacityValues)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 3));
    // 20 values exceed the whole capacity: the 3 held are dropped along with the first 12 of the
    // new ones, leaving 113 to 120.
    WriteValues(ring, Sequence(101, 120));
    ExpectCounts(ring, 8, 0);
    EXPECT_EQ(ReadValues(ring, 8), Sequence(113, 120));

    WriteValues(ring, Sequence(1, 3));
    ring.Write(nullptr, 50);
    ExpectCounts(ring, 8, 0);
    EXPECT_EQ(ReadValues(ring, 8), std::vector<int16_t>(8, 0));
}

TEST(SampleRing, WithoutStorageNothingHappens)
{
    SampleRing ring;
    const std::vector<int16_t> values = Sequence(1, 4);
    ring.Write(values.data(), 4);
    ring.Write(nullptr, 4);
    int16_t untouched = 7;
    ring.Read(&untouched, 1);
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(ring.Capacity(), 0);
    ExpectCounts(ring, 0, 0);
}

TEST(SampleRing, AllocateEmptiesAndReplacesStorage)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 6));
    // Moves the read position off 0, so the reset by the second Allocate can be seen.
    ring.Read(nullptr, 2);
    ASSERT_TRUE(ring.Allocate(4));
    EXPECT_EQ(ring.Capacity(), 4);
    ExpectCounts(ring, 0, 4);
    EXPECT_EQ(ring.ReadIndex(), 0);
    EXPECT_EQ(ring.WriteIndex(), 0);
    WriteValues(ring, Sequence(1, 5));
    EXPECT_EQ(ReadValues(ring, 4), Sequence(2, 5));

    // A failed Allocate does not keep the previous storage: the ring ends up with capacity 0.
    EXPECT_FALSE(ring.Allocate(-1));
    EXPECT_EQ(ring.Capacity(), 0);
    ExpectCounts(ring, 0, 0);
}

TEST(SampleRing, ReadBeyondFillTakesOnlyWhatIsHeld)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 3));
    std::vector<int16_t> values(5, -1);
    ring.Read(values.data(), 5);
    EXPECT_EQ(values, (std::vector<int16_t>{1, 2, 3, -1, -1}));
    ExpectCounts(ring, 0, 8);
}

// Peek copies the oldest values in order, across the end of storage and from a read position
// standing at the capacity, and leaves the ring as it was.
TEST(SampleRing, PeekCopiesWithoutTaking)
{
    SampleRing ring;
    ASSERT_TRUE(ring.Allocate(8));
    WriteValues(ring, Sequence(1, 8));
    ReadValues(ring, 8); // the read position stands at 8
    WriteValues(ring, Sequence(9, 11));
    std::vector<int16_t> peeked(3);
    // The values sit at positions 0 to 2 while the read position is 8, so Peek has to treat 8 as
    // the start.
    ring.Peek(peeked.data(), 3);
    EXPECT_EQ(peeked, Sequence(9, 11));
    ReadValues(ring, 1);
    // 10 and 11 are left; adding 7 makes 9, so 10 is dropped and 11 to 18 remain across the end of
    // storage.
    WriteValues(ring, Sequence(12, 18));
    std::vector<int16_t> wrapped(9, -1);
    ring.Peek(wrapped.data(), 9); // at most the fill
    EXPECT_EQ(std::vector<int16_t>(wrapped.begin(), wrapped.begin() + 8), Sequence(11, 18));
    EXPECT_EQ(wrapped[8], -1);
    ExpectCounts(ring, 8, 0);
    EXPECT_EQ(ReadValues(ring, 8), Sequence(11, 18));
}

TEST(ValueStorage, SizesBeyondTheAddressSpaceGiveNoneInsteadOfThrowing)
{
    EXPECT_EQ(AllocateValues(-1), nullptr);
    // Zero values still give a non-null result, which keeps null as the sign of failure.
    EXPECT_NE(AllocateValues(0), nullptr);
    // Only a 32-bit size_t makes these sizes impossible; with 64 bits the allocation could really
    // succeed.
    if (sizeof(size_t) == 4) {
        EXPECT_EQ(AllocateValues(int64_t{1} << 31), nullptr);
        SampleRing ring;
        EXPECT_FALSE(ring.Allocate(0x7FFFFFFF));
        EXPECT_EQ(ring.Capacity(), 0);
    }
}

} // namespace
