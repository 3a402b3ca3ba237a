// The output's stream: whether the filter streams, where the output stands and where it stops,
// whether a seek holds it, and whether its end has gone downstream.
//
// Written under the engine's ring lock (EngineCore::ringLock), so that a pass's values and the
// position they move the output to belong together; read without it by the pass plan, the
// seeking interface and the getters, hence atomic. It has no lock of its own.
#ifndef TARNEX_ENGINE_OUTPUTTIMELINE_H
#define TARNEX_ENGINE_OUTPUTTIMELINE_H

#include <atomic>
#include <cstdint>

#include "PassShape.h"

class OutputTimeline {
public:
    // The filter is out of the stopped state: receives are taken and passes go downstream.
    bool Streaming() const { return streaming.load(); }
    void SetStreaming(bool value) { streaming.store(value); }
    // The previous value.
    bool ExchangeStreaming(bool value) { return streaming.exchange(value); }

    // A seek in progress holds the passes, as a flush does.
    bool Seeking() const { return seeking.load(); }
    void SetSeeking(bool value) { seeking.store(value); }

    bool EndDelivered() const { return endDelivered.load(); }
    void SetEndDelivered(bool value) { endDelivered.store(value); }

    // The next value the output delivers, and where it stops (kNoStop: with its inputs), in
    // values of the output's timeline, all channels together.
    int64_t Position() const { return position.load(); }
    void SetPosition(int64_t values) { position.store(values); }
    void Advance(int64_t values) { position.fetch_add(values); }
    int64_t Stop() const { return stop.load(); }
    void SetStop(int64_t values) { stop.store(values); }
    // Values left before the stop: kNoStop without one.
    int64_t ValuesToStop() const
    {
        const int64_t at = stop.load();
        return at == kNoStop ? kNoStop : at - position.load();
    }
    // The output's end as the pass rule sees it.
    OutputEnd End() const
    {
        if (endDelivered.load()) {
            return OutputEnd::Delivered;
        }
        // A stopped filter sends nothing downstream; its rings are empty anyway.
        return streaming.load() ? OutputEnd::Due : OutputEnd::Held;
    }

private:
    std::atomic<bool> streaming{false};
    std::atomic<bool> seeking{false};
    std::atomic<bool> endDelivered{false};
    std::atomic<int64_t> position{0};
    std::atomic<int64_t> stop{kNoStop};
};

#endif
