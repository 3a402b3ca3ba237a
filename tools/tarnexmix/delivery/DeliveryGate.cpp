#include "DeliveryGate.h"

#include <algorithm>

DeliveryGate::DeliveryGate(std::uint64_t bufferSize, std::uint64_t chunkSize,
                           std::uint64_t windowSize)
    : bufferValues(bufferSize), chunkValues(chunkSize > 0 ? chunkSize : 1),
      windowValues(std::max(windowSize, bufferSize + chunkSize))
{
}

std::uint64_t DeliveryGate::Chunks(std::uint64_t values, std::uint64_t chunkSize)
{
    return values / chunkSize;
}

bool DeliveryGate::MayDeliver(int input) const
{
    if (!mixing) {
        return prerollCredits[input] > 0;
    }
    // The mixer takes input 1's audio in only once input 0 has delivered something: it brings
    // input 1 to input 0's measured rate, which is not known before. So input 0 always may
    // deliver its first buffer, and input 1 waits for it.
    if (input == 0 && granted[0] == 0) {
        return true;
    }
    if (input == 1 && delivered[0] == 0) {
        return false;
    }
    if (timeline[input] + bufferValues <= output + windowValues) {
        return true;
    }
    // Past its window input 0 still delivers once per newly completed second: without that
    // delivery the mixer would never mix the second, and the output would stop.
    return input == 0 && Chunks(std::min(timeline[0], timeline[1]), chunkValues) > chunksTriggered;
}

bool DeliveryGate::WaitForTurn(int input)
{
    std::unique_lock<SlimMutex> lock(mutex);
    changed.Wait(lock, [this, input] { return closed || MayDeliver(input); });
    if (closed) {
        return false;
    }
    TakeTurn(input);
    return true;
}

bool DeliveryGate::TryTakeTurn(int input)
{
    std::lock_guard<SlimMutex> lock(mutex);
    if (closed || !MayDeliver(input)) {
        return false;
    }
    TakeTurn(input);
    return true;
}

void DeliveryGate::TakeTurn(int input)
{
    ++granted[input];
    if (!mixing) {
        --prerollCredits[input];
    } else if (input == 0) {
        timeline[0] += bufferValues;
        // Everything complete in both rings when this buffer arrives is mixed after it: input 1's
        // position counts only what it has delivered, so its audio is in the ring by then.
        chunksTriggered = Chunks(std::min(timeline[0], timeline[1]), chunkValues);
    }
}

void DeliveryGate::Delivered(int input)
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        ++delivered[input];
        if (mixing && input == 1) {
            timeline[1] += bufferValues;
        }
    }
    changed.NotifyAll();
}

void DeliveryGate::OutputReceived(std::uint64_t totalValues)
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        output = std::max(output, totalValues);
    }
    changed.NotifyAll();
}

void DeliveryGate::GrantPreroll(int input, std::uint64_t buffers)
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        prerollCredits[input] += buffers;
    }
    changed.NotifyAll();
}

bool DeliveryGate::WaitForDelivered(int input, std::uint64_t count,
                                    std::chrono::milliseconds timeout)
{
    std::unique_lock<SlimMutex> lock(mutex);
    const bool done = changed.WaitFor(
        lock, timeout, [this, input, count] { return closed || delivered[input] >= count; });
    return done && !closed;
}

void DeliveryGate::StartMix(std::uint64_t timeline0, std::uint64_t timeline1)
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        mixing = true;
        prerollCredits[0] = 0;
        prerollCredits[1] = 0;
        timeline[0] = timeline0;
        timeline[1] = timeline1;
        chunksTriggered = 0;
    }
    changed.NotifyAll();
}

void DeliveryGate::Close()
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        closed = true;
    }
    changed.NotifyAll();
}

std::uint64_t DeliveryGate::DeliveredBuffers(int input) const
{
    std::lock_guard<SlimMutex> lock(mutex);
    return delivered[input];
}

bool DeliveryGate::IsClosed() const
{
    std::lock_guard<SlimMutex> lock(mutex);
    return closed;
}
