/*
 * Checks how result codes are turned into text: a code in the table gets its own name and meaning,
 * any other code falls back on the text the caller passes in.
 */
#include "ResultNames.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultNamesTest, KnownCodesGetNameAndMeaningOthersTheSystemsText)
{
    EXPECT_EQ(DescribeResult(0x80040217, "ignored"),
              "0x80040217 (VFW_E_CANNOT_CONNECT: no way to connect these pins was found)");
    EXPECT_EQ(DescribeResult(0x00000103, ""),
              "0x00000103 (TARNEX_S_OFFSET_TOO_LARGE: the input holds less audio than asked to "
              "drop)");
    EXPECT_EQ(DescribeResult(0x80070005, "Access denied"), "0x80070005 (Access denied)");
    // With no text to show, the parentheses go too.
    EXPECT_EQ(DescribeResult(0x80070005, ""), "0x80070005");
    EXPECT_STREQ(ResultName(0x8007000E), "E_OUTOFMEMORY");
    EXPECT_EQ(ResultName(0x12345678), nullptr);
    EXPECT_EQ(ResultMeaning(0x12345678), nullptr);
}

} // namespace
