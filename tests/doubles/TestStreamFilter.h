#ifndef TARNEX_TESTS_DOUBLES_TESTSTREAMFILTER_H
#define TARNEX_TESTS_DOUBLES_TESTSTREAMFILTER_H

#include <windows.h>
#include <strmif.h>

#include <memory>
#include <vector>

#include "CriticalSection.h"
#include "FilterCore.h"
#include "TestInputPin.h"
#include "TestOutputPin.h"

// {6F2D4B1A-0C3E-4A57-9B18-2E7C5D9A3F60}
constexpr CLSID CLSID_TarnexTestStreamFilter = {
    0x6f2d4b1a, 0x0c3e, 0x4a57, {0x9b, 0x18, 0x2e, 0x7c, 0x5d, 0x9a, 0x3f, 0x60}};

// A filter on FilterCore whose pins are streaming test pins (TestInputPin on InputPinCore,
// TestOutputPin on OutputPinCore), added in index order before use. Born with no reference,
// like every object core: hold it in a ComPtr from the start.
class TestStreamFilter : public FilterCore {
public:
    explicit TestStreamFilter(const CLSID& filterClassId = CLSID_TarnexTestStreamFilter);
    ~TestStreamFilter() override;

    // The new pin (owned by the filter, not a reference).
    TestInputPin* AddInputPin(const wchar_t* name);
    TestOutputPin* AddOutputPin(const wchar_t* name);
    // A pin of a derived kind, made by the caller with this filter and Lock().
    TestOutputPin* AddOutputPin(std::unique_ptr<TestOutputPin> pin);

    LONG PinCount() override;
    PinCore* PinAt(LONG index) override;

    // The pin at index as its kind, or null when it is of the other kind.
    TestInputPin* InputAt(LONG index) const;
    TestOutputPin* OutputAt(LONG index) const;
    CriticalSection& Lock() { return filterLock; }

protected:
    // Members are destroyed in reverse order: the pins before the lock they use.
    CriticalSection filterLock;

private:
    struct PinSlot {
        std::unique_ptr<PinCore> pin;
        TestInputPin* input;
        TestOutputPin* output;
    };
    std::vector<PinSlot> pins;
};

#endif
