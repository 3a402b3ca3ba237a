/*
 * Keeps the pins of a test filter in one vector, whose order gives each pin its index. Each slot
 * owns its pin and records it again under its own kind, leaving the other pointer null.
 */
#include "TestStreamFilter.h"

// Bases are constructed before members, so FilterCore receives the address of a lock that does not
// exist yet and must not enter it while constructing.
TestStreamFilter::TestStreamFilter(const CLSID& filterClassId)
    : FilterCore(nullptr, &filterLock, filterClassId)
{
}

TestStreamFilter::~TestStreamFilter() = default;

TestInputPin* TestStreamFilter::AddInputPin(const wchar_t* name)
{
    auto pin = std::make_unique<TestInputPin>(this, &filterLock, name);
    TestInputPin* const input = pin.get();
    pins.push_back({std::move(pin), input, nullptr});
    return input;
}

TestOutputPin* TestStreamFilter::AddOutputPin(const wchar_t* name)
{
    return AddOutputPin(std::make_unique<TestOutputPin>(this, &filterLock, name));
}

TestOutputPin* TestStreamFilter::AddOutputPin(std::unique_ptr<TestOutputPin> pin)
{
    // Taken before the move, which leaves `pin` null.
    TestOutputPin* const output = pin.get();
    pins.push_back({std::move(pin), nullptr, output});
    return output;
}

LONG TestStreamFilter::PinCount()
{
    return static_cast<LONG>(pins.size());
}

PinCore* TestStreamFilter::PinAt(LONG index)
{
    if (index < 0 || static_cast<size_t>(index) >= pins.size()) {
        return nullptr;
    }
    return pins[static_cast<size_t>(index)].pin.get();
}

// Unlike PinAt, a bad index throws std::out_of_range; -1 becomes a huge size_t and throws too.
TestInputPin* TestStreamFilter::InputAt(LONG index) const
{
    return pins.at(static_cast<size_t>(index)).input;
}

TestOutputPin* TestStreamFilter::OutputAt(LONG index) const
{
    return pins.at(static_cast<size_t>(index)).output;
}
