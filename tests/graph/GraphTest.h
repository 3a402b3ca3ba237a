#ifndef TARNEX_TESTS_GRAPH_GRAPHTEST_H
#define TARNEX_TESTS_GRAPH_GRAPHTEST_H

#include <windows.h>
#include <objbase.h>

#include "ObjectLeakCheck.h"

// Each graph test in its own multithreaded apartment, as a host's graph thread; no object of the
// module (mixer, test filters, their pins) may be left alive at its end.
class GraphTest : public ObjectLeakCheck {
protected:
    void SetUp() override
    {
        comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_HRESULT_SUCCEEDED(comResult);
        ObjectLeakCheck::SetUp();
    }
    void TearDown() override
    {
        ObjectLeakCheck::TearDown();
        if (SUCCEEDED(comResult)) {
            CoUninitialize();
        }
    }

private:
    HRESULT comResult = E_FAIL;
};

#endif
