#ifndef TARNEX_TESTS_DOUBLES_TESTSINKFILTER_H
#define TARNEX_TESTS_DOUBLES_TESTSINKFILTER_H

#include <windows.h>
#include <strmif.h>

#include "SampleLog.h"
#include "TestStreamFilter.h"

// {B3C91E5D-7A2F-4E68-8D04-1F6A9C3B5E27}
constexpr CLSID CLSID_TarnexTestSinkFilter = {
    0xb3c91e5d, 0x7a2f, 0x4e68, {0x8d, 0x04, 0x1f, 0x6a, 0x9c, 0x3b, 0x5e, 0x27}};

// A sink that records every sample that reaches its one input pin "In" (a TestInputPin, so on
// InputPinCore): bytes, times and flags, in arrival order, on whatever thread delivers them.
// It accepts any MEDIATYPE_Audio type (AcceptOnly narrows that), receives only while paused or
// running and not flushing (ReadyToReceive), never blocks, and keeps the allocator that the
// upstream pin agrees with it (the platform's memory allocator unless told otherwise).
class TestSinkFilter : public TestStreamFilter {
public:
    TestSinkFilter();
    ~TestSinkFilter() override;

    // GUID_NULL fields of the pattern stand for any value.
    void AcceptOnly(const AM_MEDIA_TYPE& pattern);

    TestInputPin* InputPin() const { return input; }
    const SampleLog& Received() const { return input->Log(); }
    bool WaitForEndOfStream(DWORD timeoutMs) const { return input->WaitForEndOfStream(timeoutMs); }
    int EndOfStreamCount() const { return input->endOfStreamCalls.load(); }

private:
    TestInputPin* const input;
};

#endif
