#ifndef TARNEX_TESTS_GRAPH_GRAPHTEST_H
#define TARNEX_TESTS_GRAPH_GRAPHTEST_H

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>

#include "ObjectLeakCheck.h"

// Polls done every few milliseconds until it holds (true) or timeoutMs have passed (false).
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);

// What a graph test is doing, for the watchdog's report.
void MarkStage(const char* stage);

// Each graph test in its own multithreaded apartment, as a host's graph thread; no object of the
// module (mixer, test filters, their pins) may be left alive at its end. A test that has not
// ended after a minute is reported with the stage it was in and its process is ended, so that a
// hang shows where it happened.
class GraphTest : public ObjectLeakCheck {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    HRESULT comResult = E_FAIL;
    HANDLE finished = nullptr;
    HANDLE watchdog = nullptr;
};

#endif
