// How far tarnexmix's two sources may run ahead of the output. A source delivers a buffer only
// while the buffer's end lies within a window of the output the sink has received, so neither of
// the mixer's inputs ever holds enough to be paced, and both always hold what the next mixing
// pass needs. Positions count frames of the output's timeline, on which both sources start at 0.
#ifndef TARNEXMIX_DELIVERYWINDOW_H
#define TARNEXMIX_DELIVERYWINDOW_H

#include <cstdint>

#include "SlimSync.h"

class DeliveryWindow {
public:
    // windowFrames: at least a buffer and a mixing pass, or the sources and the mixer would wait
    // for each other.
    explicit DeliveryWindow(std::uint64_t windowFrames);
    DeliveryWindow(const DeliveryWindow&) = delete;
    DeliveryWindow& operator=(const DeliveryWindow&) = delete;

    // A source: waits until a buffer that ends at stream frame `end` lies within the window;
    // false once the window is closed. Delivered follows each buffer the mixer has taken.
    bool WaitForRoom(std::uint64_t end);
    // The same without waiting: whether such a buffer lies within the window now.
    bool HasRoom(std::uint64_t end) const;
    void Delivered(int input);

    // The sink: frames of mixed output received so far, in all.
    void OutputReceived(std::uint64_t totalFrames);

    // Wakes every waiting source for good: the run is ending.
    void Close();
    bool IsClosed() const;

    // For the run's stall watch.
    std::uint64_t DeliveredBuffers(int input) const;

private:
    bool HasRoomLocked(std::uint64_t end) const { return end <= output + windowFrames; }

    const std::uint64_t windowFrames;
    mutable SlimMutex mutex;
    SlimCondition changed;
    bool closed = false;
    std::uint64_t delivered[2] = {0, 0};
    std::uint64_t output = 0;
};

#endif
