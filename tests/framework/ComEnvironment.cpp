#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

namespace {

// The test program's thread joins the multithreaded apartment for the whole run, as a host's
// graph thread would.
class ComEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        initResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(SUCCEEDED(initResult));
    }
    void TearDown() override
    {
        if (SUCCEEDED(initResult)) {
            CoUninitialize();
        }
    }

private:
    HRESULT initResult = E_FAIL;
};

testing::Environment* const comEnvironment = testing::AddGlobalTestEnvironment(new ComEnvironment);

} // namespace
