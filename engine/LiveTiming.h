// When the mixer is live, and the timing it then keeps: the host's live mode and pass duration,
// whether the mixer is live now, the latency upstream reports, and the gap and late frames of
// each input.
//
// The settings and the counts are atomic, read and written without a lock; what changes with a
// stream (whether live, the upstream latency) is set by the engine as the filter starts running.
#ifndef TARNEX_ENGINE_LIVETIMING_H
#define TARNEX_ENGINE_LIVETIMING_H

#include <atomic>
#include <cstdint>

// Whether the mixer runs live: chosen by the host, automatic by default.
enum class LiveMode : int32_t {
    // Live while the filter runs with a reference clock and a live push source upstream.
    Automatic = 0,
    On = 1,
    Off = 2,
};

// How much one output buffer holds, in milliseconds: the host's setting, or automatic (0): one
// second when not live, 20 ms when live.
constexpr int32_t kPassAutomatic = 0;
constexpr int32_t kShortestPassMilliseconds = 10;
constexpr int32_t kLongestPassMilliseconds = 1000;
constexpr int32_t kLivePassMilliseconds = 20;

bool IsKnownLiveMode(int32_t mode);
bool IsKnownPassSetting(int32_t milliseconds);

class LiveTiming {
public:
    // False (nothing stored) for a value that names no mode, or a pass outside 10 .. 1000 ms
    // that is not automatic. Both hold until changed.
    bool SetMode(LiveMode mode);
    LiveMode Mode() const { return static_cast<LiveMode>(mode.load()); }
    bool SetPassSetting(int32_t milliseconds);
    int32_t PassSetting() const { return passSetting.load(); }

    // Whether the mixer is live now, as decided when the filter last started running.
    bool Live() const { return live.load(); }
    void SetLive(bool value) { live.store(value); }
    // The pass duration in force: the setting, or the automatic one for the mode the mixer is in.
    int32_t PassMilliseconds() const;
    // The largest latency upstream reports, in 100 ns units, with the margin the deadlines add.
    void SetUpstreamLatency(int64_t units) { upstreamLatency.store(units); }
    int64_t DeadlineLatency() const;
    // P + L: how far behind the clock the output runs while live, in 100 ns units.
    int64_t Latency() const;

    // Frames of input k given silence because nothing of theirs had come by their deadline, or
    // by a forward jump in its stamps; and frames of input k dropped because their place was
    // already mixed. Counted since the filter last started running.
    int64_t GapFrames(int k) const { return gapFrames[k].load(std::memory_order_relaxed); }
    int64_t LateFrames(int k) const { return lateFrames[k].load(std::memory_order_relaxed); }
    void CountGap(int k, int64_t frames) { gapFrames[k].fetch_add(frames, std::memory_order_relaxed); }
    void CountLate(int k, int64_t frames) { lateFrames[k].fetch_add(frames, std::memory_order_relaxed); }
    void ResetCounts();

private:
    std::atomic<int32_t> mode{static_cast<int32_t>(LiveMode::Automatic)};
    std::atomic<int32_t> passSetting{kPassAutomatic};
    std::atomic<bool> live{false};
    std::atomic<int64_t> upstreamLatency{0};
    std::atomic<int64_t> gapFrames[2] = {{0}, {0}};
    std::atomic<int64_t> lateFrames[2] = {{0}, {0}};
};

#endif
