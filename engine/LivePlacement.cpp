#include "LivePlacement.h"

#include <algorithm>

#include "CheckedTime.h"
#include "InputStream.h"
#include "LiveTiming.h"
#include "OutputTimeline.h"

namespace {

constexpr double kUnitsPerSecond = 1e7;

} // namespace

LivePlacement::LivePlacement(InputStream (&streams)[2], OutputTimeline& outputTimeline,
                             LiveTiming& liveTiming)
    : inputs(streams), timeline(outputTimeline), timing(liveTiming)
{
}

void LivePlacement::SetFormat(double frameRate, int32_t frameValues)
{
    framesPerSecond.store(frameRate);
    channelValues.store(std::max(frameValues, 1));
}

int64_t LivePlacement::RingEnd(int k) const
{
    return timeline.Position() + inputs[k].Ring().FillCount();
}

void LivePlacement::Restart()
{
    anchored.store(false);
    discontinuityDue = true;
    for (int k = 0; k < 2; ++k) {
        placeEnd[k] = RingEnd(k);
    }
}

int64_t LivePlacement::PlaceOf(int k, int64_t start) const
{
    if (!anchored.load()) {
        // The block that will anchor the timeline goes on from what its input holds.
        return RingEnd(k);
    }
    const int64_t frames = SaturatingScale(SaturatingDifference(start, t0.load()),
                                           framesPerSecond.load() / kUnitsPerSecond);
    return SaturatingSum(
        SaturatingSum(base.load(), SaturatingProduct(frames, channelValues.load())),
        inputs[k].NetOffset());
}

bool LivePlacement::Jumps(int k, const int64_t* start, bool discontinuity) const
{
    if (!timing.Live() || start == nullptr || framesPerSecond.load() <= 0) {
        return false;
    }
    const int64_t threshold = SaturatingProduct(
        SaturatingScale(kAlignmentThresholdUnits, framesPerSecond.load() / kUnitsPerSecond),
        channelValues.load());
    const int64_t apart = SaturatingDifference(PlaceOf(k, *start), placeEnd[k]);
    return discontinuity || apart > threshold || apart < -threshold;
}

void LivePlacement::Place(int k, const int64_t* start, bool discontinuity, bool estimated)
{
    if (estimated && anchored.load()) {
        return;
    }
    if (!Jumps(k, start, discontinuity) && (start == nullptr || anchored.load())) {
        return;
    }
    if (!anchored.load()) {
        // The first stamped block goes on from what its own input holds (less its offset):
        // audio stored before the output's timeline began, such as a file's while the graph
        // paused, keeps its place, and the other input is placed against it by its stamps.
        t0.store(*start);
        base.store(SaturatingDifference(RingEnd(k), inputs[k].NetOffset()));
        anchored.store(true);
    }
    if (Jumps(k, start, discontinuity)) {
        placeEnd[k] = PlaceOf(k, *start);
    }
}

void LivePlacement::Put(int k, const int16_t* values, int32_t count)
{
    SampleRing& ring = inputs[k].Ring();
    if (!timing.Live()) {
        ring.Write(values, count);
        return;
    }
    if (count <= 0 || ring.Capacity() == 0) {
        return;
    }
    const int64_t end = RingEnd(k);
    const int64_t place = placeEnd[k];
    placeEnd[k] = SaturatingSum(place, count);
    if (place > end) {
        // A forward jump: silence up to the block's place, as much as the ring can hold.
        const auto silence = static_cast<int32_t>(
            std::min<int64_t>(place - end, ring.Capacity() - ring.FillCount()));
        ring.Write(nullptr, silence);
        timing.CountGap(k, silence / channelValues.load());
    } else if (place < end) {
        // Their place is mixed already, or holds what came before.
        const auto late = static_cast<int32_t>(std::min<int64_t>(end - place, count));
        timing.CountLate(k, late / channelValues.load());
        if (values != nullptr) {
            values += late;
        }
        count -= late;
    }
    // Beyond the ring's room the block's newest values go, counted as late: dropping the oldest,
    // as the ring itself would, would move everything it keeps before the place its stamps give.
    const int32_t room = ring.Capacity() - ring.FillCount();
    const int32_t overflow = std::max(count - room, 0);
    timing.CountLate(k, overflow / channelValues.load());
    ring.Write(values, count - overflow);
}

void LivePlacement::Shifted(int k, int64_t values)
{
    placeEnd[k] = SaturatingSum(placeEnd[k], values);
}

void LivePlacement::AnchorAt(int64_t position, int64_t time)
{
    t0.store(time);
    base.store(position);
    anchored.store(true);
}

int64_t LivePlacement::TimeAt(int64_t position) const
{
    const double frameRate = framesPerSecond.load();
    if (frameRate <= 0) {
        return t0.load();
    }
    const double unitsPerValue = kUnitsPerSecond / frameRate / channelValues.load();
    return SaturatingSum(
        t0.load(), SaturatingScale(SaturatingDifference(position, base.load()), unitsPerValue));
}

PassStamps LivePlacement::TakeStamps(int64_t position, int32_t values)
{
    PassStamps stamps;
    stamps.start = TimeAt(position);
    stamps.stop = TimeAt(SaturatingSum(position, values));
    stamps.discontinuity = discontinuityDue;
    discontinuityDue = false;
    return stamps;
}

int64_t LivePlacement::DeadlineOf(int64_t position, int32_t values) const
{
    return SaturatingSum(TimeAt(SaturatingSum(position, values)), timing.DeadlineLatency());
}
