/*
 * Checks the wide string helpers for length, bounded copy, comparison and duplication on task
 * memory or the heap. Buffers and output pointers are filled with marker values beforehand, so
 * that a missing or an extra write shows up.
 */
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "AllocationFailer.h"
#include "WideString.h"

namespace {

TEST(WideString, LengthCountsCodeUnitsBeforeTheZero)
{
    EXPECT_EQ(0u, WideStringLength(L""));
    EXPECT_EQ(3u, WideStringLength(L"abc"));
    const std::wstring longName(200, L'n');
    EXPECT_EQ(200u, WideStringLength(longName.c_str()));
}

TEST(WideString, CopyCutsToTheCapacityAndAlwaysEndsInZero)
{
    struct Case {
        size_t capacity;
        const wchar_t* expected;
    };
    // The capacity counts the ending zero: 3 leaves room for two characters and gives "ab", and 1
    // leaves room for the zero alone.
    const Case cases[] = {{1, L""}, {2, L"a"}, {3, L"ab"}, {4, L"abc"}, {10, L"abc"}};
    for (const Case& c : cases) {
        wchar_t buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        EXPECT_EQ(buffer, CopyWideString(buffer, L"abc", c.capacity));
        EXPECT_STREQ(c.expected, buffer) << "capacity " << c.capacity;
        // Nothing is written past the copied zero.
        const size_t written = WideStringLength(c.expected) + 1;
        for (size_t i = written; i < 12; ++i) {
            EXPECT_EQ(L'#', buffer[i]) << "capacity " << c.capacity << " index " << i;
        }
    }
    wchar_t untouched[2] = {L'#', L'#'};
    // With no capacity there is no room even for the zero, so the buffer stays as it was.
    CopyWideString(untouched, L"abc", 0);
    EXPECT_EQ(L'#', untouched[0]);
}

TEST(WideString, CompareIsExactAndUnsigned)
{
    EXPECT_EQ(0, CompareWideStrings(L"Mixer Input 1", L"Mixer Input 1"));
    EXPECT_EQ(0, CompareWideStrings(L"", L""));
    EXPECT_LT(CompareWideStrings(L"Mixer Input 0", L"Mixer Input 1"), 0);
    // The shorter string's zero is compared with 'c', so a prefix sorts before the longer string.
    EXPECT_GT(CompareWideStrings(L"abc", L"ab"), 0);
    EXPECT_LT(CompareWideStrings(L"ab", L"abc"), 0);
    // The result is the difference of the first units that differ, here 97 - 65 = 32, and not just
    // a sign.
    EXPECT_EQ(L'a' - L'A', CompareWideStrings(L"a", L"A"));
    // 65535 - 97 = 65438. Read as signed 16-bit values, 0xFFFF would be -1 and the result
    // negative.
    EXPECT_EQ(0xFFFF - L'a', CompareWideStrings(L"\xFFFF", L"a"));
}

TEST(WideString, DuplicateIsATaskMemoryCopy)
{
    EXPECT_EQ(E_POINTER, DuplicateWideString(L"x", nullptr));
    wchar_t* copy = nullptr;
    const std::wstring name(200, L'q');
    ASSERT_EQ(S_OK, DuplicateWideString(name.c_str(), &copy));
    EXPECT_NE(name.c_str(), copy);
    EXPECT_EQ(name, copy);
    // The copy belongs to the caller, who gives it back with CoTaskMemFree.
    CoTaskMemFree(copy);
}

TEST(WideString, DuplicateWithoutMemoryLeavesNull)
{
    AllocationFailer failer;
    ASSERT_TRUE(failer.Registered());
    const wchar_t* const name = L"thirty-seven characters long, no more"; // 38 units with zero
    ASSERT_EQ(37u, WideStringLength(name));
    // 37 characters and the zero make 76 bytes with two-byte units; a different text needs a
    // different size here, or the allocation would not fail.
    failer.FailAllocationsOfSize(38 * sizeof(wchar_t));
    // Starts non-null, so the null below must come from the failing call.
    wchar_t* copy = reinterpret_cast<wchar_t*>(&failer);
    EXPECT_EQ(E_OUTOFMEMORY, DuplicateWideString(name, &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(1, failer.FailedCount());
}

TEST(WideString, HeapCopyOfNothingIsNothing)
{
    // A null source gives an empty owner; a real copy is freed when its owner leaves scope.
    EXPECT_EQ(nullptr, HeapWideStringCopy(nullptr));
    const auto copy = HeapWideStringCopy(L"Output");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ(L"Output", copy.get());
}

} // namespace
