#ifndef TARNEX_TESTS_FRAMEWORK2_CASEDESCRIPTION_H
#define TARNEX_TESTS_FRAMEWORK2_CASEDESCRIPTION_H

#include <gtest/gtest.h>

#include <string>

// A case's description, streamed into each assertion of the case. SCOPED_TRACE is avoided in
// these programs: under Wine, with COM initialised, its per-thread record now and then crashes
// the 32-bit process at exit.
template <class Value> std::string Describe(const Value& value)
{
    return (testing::Message() << value).GetString();
}

#endif
