/*
 * Measures a thread's CPU time by giving it a marker name through SetThreadDescription and then
 * looking for that name in the comm files under Z:\proc. FindLinuxProcessId must run first, as its
 * result tells the constructor which process's task folder to search. The constructor then keeps
 * that task's schedstat open, and Now reads it again on each call. When a step of the search
 * fails, schedstat stays empty and Now uses GetThreadTimes instead.
 */
#include "ThreadCpuTime.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Only in newer systems' kernel32: looked up, not linked.
SetThreadDescriptionFunction SetDescription()
{
    for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
        if (const HMODULE loaded = GetModuleHandleW(module)) {
            if (const FARPROC found = GetProcAddress(loaded, "SetThreadDescription")) {
                return reinterpret_cast<SetThreadDescriptionFunction>(
                    reinterpret_cast<void*>(found));
            }
        }
    }
    return nullptr;
}

// The first line of a small file, without its line end; empty when it cannot be read.
std::string FirstLine(const std::wstring& path)
{
    const UniqueHandle file{CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr)};
    if (!file) {
        return std::string();
    }
    char text[256];
    DWORD got = 0;
    if (!ReadFile(file.Get(), text, sizeof text - 1, &got, nullptr)) {
        return std::string();
    }
    std::string line(text, got);
    // A comm file ends its name with a line feed; left in place, it would make the comparison with
    // a tag fail.
    const size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

// Keeps the search to numbered folders, passing over ".", ".." and entries such as "self"; an
// empty name is refused too.
bool AllDigits(const wchar_t* name)
{
    if (*name == L'\0') {
        return false;
    }
    for (; *name != L'\0'; ++name) {
        if (*name < L'0' || *name > L'9') {
            return false;
        }
    }
    return true;
}

// The numeric entry of folder whose "comm" file reads tag; 0 when none does.
DWORD FindByName(const std::wstring& folder, const std::string& tag)
{
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD found = 0;
    // The first match ends the loop before FindNextFileW can overwrite entry. A process or task
    // that ends during the search reads as an empty line, which equals no tag.
    do {
        if (AllDigits(entry.cFileName) &&
            FirstLine(folder + L"\\" + entry.cFileName + L"\\comm") == tag) {
            found = static_cast<DWORD>(std::wcstoul(entry.cFileName, nullptr, 10));
        }
    } while (found == 0 && FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// Widens char by char, which is right only for ASCII text such as the tags built here.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

DWORD FindLinuxProcessId()
{
    const SetThreadDescriptionFunction describe = SetDescription();
    if (describe == nullptr) {
        return 0;
    }
    // Linux keeps 15 characters of a name. Process ids of other Wine prefixes can be the same
    // as ours: the counter's low bits make the name this run's own.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    char tag[16];
    // Four letters and eight hex digits make 12 characters, within the 15 that are kept. The shift
    // puts the process id's low 12 bits at the top: id 0x1A4 flips bits by 0x1A400000.
    std::snprintf(tag, sizeof tag, "tnxp%08lx",
                  static_cast<unsigned long>(counter.LowPart ^ (GetCurrentProcessId() << 20)));
    if (FAILED(describe(GetCurrentThread(), Wide(tag).c_str()))) {
        return 0;
    }
    return FindByName(L"Z:\\proc", tag);
}

ThreadCpuTime::ThreadCpuTime(DWORD threadId, DWORD linuxProcess)
    : id(threadId),
      thread(OpenThread(THREAD_QUERY_INFORMATION | THREAD_SET_LIMITED_INFORMATION, FALSE, threadId))
{
    const SetThreadDescriptionFunction describe = SetDescription();
    if (!thread || linuxProcess == 0 || describe == nullptr) {
        return;
    }
    char tag[16];
    // Thread id 0x1A4 gives "tnxt1a4"; even eight hex digits stay within 15 characters, so the
    // name read back is whole.
    std::snprintf(tag, sizeof tag, "tnxt%lx", static_cast<unsigned long>(threadId));
    if (FAILED(describe(thread.Get(), Wide(tag).c_str()))) {
        return;
    }
    const std::wstring tasks = L"Z:\\proc\\" + std::to_wstring(linuxProcess) + L"\\task";
    const DWORD task = FindByName(tasks, tag);
    if (task == 0) {
        return;
    }
    schedstat.Reset(CreateFileW((tasks + L"\\" + std::to_wstring(task) + L"\\schedstat").c_str(),
                                GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
}

LONGLONG ThreadCpuTime::Now() const
{
    if (schedstat) {
        // The file is made anew on every read from its start: "run-ns wait-ns slices".
        char text[128];
        DWORD got = 0;
        // A zero offset makes each read start at the beginning; without it, a second call would go
        // on from where the last one stopped.
        OVERLAPPED fromStart = {};
        if (ReadFile(schedstat.Get(), text, sizeof text - 1, &got, &fromStart) && got > 0) {
            text[got] = '\0';
            // Parsing stops at the first space, so "1234567 890 12" gives 1234567 ns, returned as
            // 12345 units of 100 ns.
            return static_cast<LONGLONG>(std::strtoull(text, nullptr, 10) / 100);
        }
        // No fallback to GetThreadTimes here, so that one object's figures never mix two clocks.
        return -1;
    }
    FILETIME created, exited, kernel, user;
    if (!thread || !GetThreadTimes(thread.Get(), &created, &exited, &kernel, &user)) {
        return -1;
    }
    const auto value = [](const FILETIME& time) {
        // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32:
        // high 1 and low 5 give 4294967301.
        return static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
    };
    return value(kernel) + value(user);
}
