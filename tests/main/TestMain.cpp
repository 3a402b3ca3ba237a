// The test programs' main under Wine. googletest starts a thread to watch each thread that first
// uses its per-thread state (a SCOPED_TRACE, a failure), and a short test can end right after.
// Wine 8 can crash a process (SIGSEGV in the new thread) that ends while one of its threads is
// still starting, so after the tests main waits until the loader has called this program's TLS
// callback on every thread of the process, which it does once a thread has started.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

// The threads that have started and not ended. Fixed room and no allocation: a thread may
// start while a test counts allocations. Beyond the room, main does not wait.
constexpr int kRoom = 4096;
std::atomic<DWORD> startedThreads[kRoom];
std::atomic<int> slotsUsed{0};

int SlotsInUse()
{
    return std::min(slotsUsed.load(), kRoom);
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID)
{
    const DWORD self = GetCurrentThreadId();
    if (reason == DLL_THREAD_ATTACH) {
        const int slot = slotsUsed++;
        if (slot < kRoom) {
            startedThreads[slot].store(self);
        }
    } else if (reason == DLL_THREAD_DETACH) {
        // An ended thread's identifier may be given to a new one.
        for (int i = 0; i < SlotsInUse(); ++i) {
            DWORD expected = self;
            startedThreads[i].compare_exchange_strong(expected, 0);
        }
    }
}

bool HasStarted(DWORD thread)
{
    for (int i = 0; i < SlotsInUse(); ++i) {
        if (startedThreads[i].load() == thread) {
            return true;
        }
    }
    return false;
}

// True while a thread of this process other than the caller has not started.
bool ThreadStarting()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool starting = false;
    for (BOOL more = Thread32First(snapshot, &entry); more && !starting;
         more = Thread32Next(snapshot, &entry)) {
        starting = entry.th32OwnerProcessID == GetCurrentProcessId() &&
                   entry.th32ThreadID != GetCurrentThreadId() && !HasStarted(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return starting;
}

void WaitUntilNoThreadIsStarting()
{
    if (slotsUsed.load() > kRoom) {
        return;
    }
    const ULONGLONG giveUp = GetTickCount64() + 10000;
    while (ThreadStarting() && GetTickCount64() < giveUp) {
        Sleep(1);
    }
}

} // namespace

// The loader calls the callbacks that the C runtime's TLS directory lists: those between its
// .CRT$XLA and .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK tarnex_thread_event = OnThreadEvent;

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    WaitUntilNoThreadIsStarting();
    return result;
}
