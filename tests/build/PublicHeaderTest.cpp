#include <windows.h>

#include <gtest/gtest.h>

#include "tarnexmixer.h"

// The identifiers a host compiles against are the ones the filter answers to.
TEST(PublicHeader, IdentifiersHaveTheirPublishedText)
{
    wchar_t text[40] = {};
    ASSERT_EQ(39, StringFromGUID2(CLSID_TarnexMixer, text, 40));
    EXPECT_STREQ(L"{5B0C7A31-2E44-4F9D-9A61-3C7E0D2B8F14}", text);
    ASSERT_EQ(39, StringFromGUID2(IID_IMixerControl, text, 40));
    EXPECT_STREQ(L"{7A3F19C2-64B8-4E07-B2D5-1F8C0E9A6D43}", text);
    ASSERT_EQ(39, StringFromGUID2(CLSID_TarnexMixerPage, text, 40));
    EXPECT_STREQ(L"{4F6FDFA2-99DF-4700-96EC-CBAD6EAADE09}", text);
    EXPECT_TRUE(IsEqualIID(__uuidof(IMixerControl), IID_IMixerControl));
}
