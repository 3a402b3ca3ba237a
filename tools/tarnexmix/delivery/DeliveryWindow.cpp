/*
 * Holds a source back until the output has come within a window of its buffer's end:
 * OutputReceived and Close change the state under the mutex and then wake all waiters, which test
 * their condition again.
 */
#include "DeliveryWindow.h"

#include <algorithm>
#include <mutex>

DeliveryWindow::DeliveryWindow(std::uint64_t frames) : windowFrames(frames) {}

bool DeliveryWindow::WaitForRoom(std::uint64_t end)
{
    std::unique_lock<SlimMutex> lock(mutex);
    changed.Wait(lock, [this, end] { return closed || HasRoomLocked(end); });
    return !closed;
}

bool DeliveryWindow::HasRoom(std::uint64_t end) const
{
    std::lock_guard<SlimMutex> lock(mutex);
    return HasRoomLocked(end);
}

void DeliveryWindow::Delivered(int input)
{
    std::lock_guard<SlimMutex> lock(mutex);
    // No waiter's condition reads these counts, so nobody is woken.
    ++delivered[input];
}

void DeliveryWindow::OutputReceived(std::uint64_t totalFrames)
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        // A smaller total arriving late must not move the window back.
        output = std::max(output, totalFrames);
    }
    changed.NotifyAll();
}

void DeliveryWindow::Close()
{
    {
        std::lock_guard<SlimMutex> lock(mutex);
        closed = true;
    }
    changed.NotifyAll();
}

bool DeliveryWindow::IsClosed() const
{
    std::lock_guard<SlimMutex> lock(mutex);
    return closed;
}

std::uint64_t DeliveryWindow::DeliveredBuffers(int input) const
{
    std::lock_guard<SlimMutex> lock(mutex);
    return delivered[input];
}
