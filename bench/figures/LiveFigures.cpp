/*
 * Matches sent markers to landed ones purely by their position in the two lists, then reduces the
 * matches to summary figures. Latency is taken straight from those pairs, while the offset first
 * keys each input's landed frames by marker index, so that the two inputs can be compared index by
 * index. Both take their middle value from the same median, and the largest arrival gap is worked
 * out separately.
 */
#include "LiveFigures.h"

#include <algorithm>
#include <map>

namespace {

constexpr double kUnitsPerMs = 10000.0;

// Each found marker's frame by its index, pairing in order.
std::map<int, int64_t> FramesByIndex(const std::vector<SentMarker>& sent,
                                     const std::vector<LandedMarker>& landed)
{
    std::map<int, int64_t> frames;
    for (size_t i = 0; i < sent.size() && i < landed.size(); ++i) {
        // An index sent twice keeps the frame of its later pair.
        frames[sent[i].index] = landed[i].frame;
    }
    return frames;
}

} // namespace

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

MarkerLatency MeasureLatency(const std::vector<SentMarker>& sent,
                             const std::vector<LandedMarker>& landed, int64_t end)
{
    MarkerLatency latency;
    latency.sent = sent.size();
    latency.delivered = std::min(sent.size(), landed.size());
    std::vector<double> waits;
    for (size_t i = 0; i < latency.delivered; ++i) {
        waits.push_back(static_cast<double>(landed[i].arrival - sent[i].sentAt) / kUnitsPerMs);
    }
    latency.medianMs = Median(waits);
    // Dereferencing the maximum of an empty range would be undefined.
    latency.maxMs = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    latency.waiting = sent.size() - latency.delivered;
    if (latency.waiting > 0) {
        // Pairing in order makes the first unpaired marker the oldest: with 5 sent and 3 landed,
        // that is sent[3].
        latency.longestWaitMs =
            static_cast<double>(end - sent[latency.delivered].sentAt) / kUnitsPerMs;
    }
    return latency;
}

MarkerOffset MeasureOffset(const std::vector<SentMarker>& sent0,
                           const std::vector<LandedMarker>& landed0,
                           const std::vector<SentMarker>& sent1,
                           const std::vector<LandedMarker>& landed1, int fromIndex,
                           int64_t spacingFrames)
{
    const std::map<int, int64_t> frames0 = FramesByIndex(sent0, landed0);
    const std::map<int, int64_t> frames1 = FramesByIndex(sent1, landed1);
    MarkerOffset offset;
    std::vector<double> offsets;
    for (const auto& [index, frame1] : frames1) {
        if (index < fromIndex) {
            continue;
        }
        int64_t frame0 = 0;
        const auto found = frames0.find(index);
        if (found != frames0.end()) {
            frame0 = found->second;
        } else if (!frames0.empty() && frames0.rbegin()->first < index) {
            // With input 0 last found at index 7, frame 48000, and a spacing of 4800, index 9
            // gives 57600.
            frame0 = frames0.rbegin()->second + (index - frames0.rbegin()->first) * spacingFrames;
            ++offset.extrapolated;
        } else {
            // A gap before input 0's last found index is not filled in, so this marker counts in
            // no figure.
            continue;
        }
        offsets.push_back(static_cast<double>(frame1 - frame0));
    }
    offset.pairs = offsets.size();
    if (!offsets.empty()) {
        // The cast drops a half towards zero: -2.5 becomes -2.
        offset.medianFrames = static_cast<int64_t>(Median(offsets));
        offset.minFrames = static_cast<int64_t>(*std::min_element(offsets.begin(), offsets.end()));
        offset.maxFrames = static_cast<int64_t>(*std::max_element(offsets.begin(), offsets.end()));
    }
    return offset;
}

int64_t LargestGap(const std::vector<int64_t>& arrivals)
{
    // Starting from 0 means arrivals that step backwards never give a negative gap.
    int64_t largest = 0;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        largest = std::max(largest, arrivals[i] - arrivals[i - 1]);
    }
    return largest;
}
