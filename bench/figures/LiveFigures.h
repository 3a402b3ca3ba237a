// The live benchmark's figures from what the sources sent and the recorder saw. Times are stream
// times in 100 ns units; no platform call.
#ifndef TARNEX_BENCH_LIVEFIGURES_H
#define TARNEX_BENCH_LIVEFIGURES_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct SentMarker {
    int index = 0; // captured at index x the marker spacing
    int64_t sentAt = 0;
};

struct LandedMarker {
    int64_t frame = 0;   // in the output stream
    int64_t arrival = 0; // of the output buffer that holds it
};

struct MarkerLatency {
    size_t sent = 0;
    size_t delivered = 0; // sent markers found in the output
    double medianMs = 0;
    double maxMs = 0;
    // Sent but not out by the end, and how long the oldest of them had waited by then.
    size_t waiting = 0;
    double longestWaitMs = 0;
};

// The i-th marker found in the output is taken as the i-th sent (a mixer that loses none keeps
// their order); a marker found with none sent before it is not counted.
MarkerLatency MeasureLatency(const std::vector<SentMarker>& sent,
                             const std::vector<LandedMarker>& landed, int64_t end);

struct MarkerOffset {
    size_t pairs = 0;        // markers of input 1 from the chosen capture time on, found out
    size_t extrapolated = 0; // of them, those whose input 0 counterpart was not out yet
    int64_t medianFrames = 0;
    int64_t minFrames = 0;
    int64_t maxFrames = 0;
};

// For each marker of input 1 captured at or after fromIndex, its output frame less that of input
// 0's marker of the same index. Input 0 never pauses, so where its marker is not out yet its
// frame is carried on from its last one found at spacingFrames per index.
MarkerOffset MeasureOffset(const std::vector<SentMarker>& sent0,
                           const std::vector<LandedMarker>& landed0,
                           const std::vector<SentMarker>& sent1,
                           const std::vector<LandedMarker>& landed1, int fromIndex,
                           int64_t spacingFrames);

// The largest difference of consecutive arrivals (sorted as given); 0 for fewer than two.
int64_t LargestGap(const std::vector<int64_t>& arrivals);

double Median(std::vector<double> values);

#endif
