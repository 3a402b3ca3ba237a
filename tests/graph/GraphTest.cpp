/*
 * Gives each graph test a COM apartment and a watchdog thread, which waits on an event that
 * TearDown sets and ends the process if that takes too long. MarkStage supplies the text for its
 * report.
 */
#include "GraphTest.h"

#include <cstdio>

namespace {

constexpr DWORD kTestLimitMs = 60000;

// Only the pointer is stored, and another thread reads it, so stages must be string literals or
// live as long.
std::atomic<const char*> currentStage{"set-up"};

DWORD WINAPI Watch(void* finished)
{
    if (WaitForSingleObject(static_cast<HANDLE>(finished), kTestLimitMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "graph test stuck for %lu ms at: %s\n", kTestLimitMs,
                     currentStage.load());
        // TerminateProcess flushes no stream buffers, so the report has to be flushed first.
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

} // namespace

void MarkStage(const char* stage)
{
    currentStage.store(stage);
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

void GraphTest::SetUp()
{
    MarkStage("set-up");
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, finished);
    watchdog = CreateThread(nullptr, 0, &Watch, finished, 0, nullptr);
    comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_HRESULT_SUCCEEDED(comResult);
    ObjectLeakCheck::SetUp();
}

void GraphTest::TearDown()
{
    MarkStage("tear-down");
    // The leak check runs while COM is still initialized and the watchdog still waits.
    ObjectLeakCheck::TearDown();
    if (SUCCEEDED(comResult)) {
        CoUninitialize();
    }
    if (finished != nullptr) {
        SetEvent(finished);
        if (watchdog != nullptr) {
            WaitForSingleObject(watchdog, INFINITE);
            CloseHandle(watchdog);
        }
        CloseHandle(finished);
    }
}
