#include "FlushAndSeek.h"

#include <algorithm>

#include "InputStream.h"
#include "LivePlacement.h"
#include "MixingPass.h"
#include "OutputTimeline.h"

FlushAndSeek::FlushAndSeek(EngineLock& streamLock, InputStream (&streams)[2],
                           OutputTimeline& outputTimeline, LivePlacement& livePlacement,
                           MixingPass& mixingPass)
    : ringLock(streamLock), inputs(streams), timeline(outputTimeline), placement(livePlacement),
      pass(mixingPass)
{
}

void FlushAndSeek::BeginDownstream(PassOutput& output)
{
    if (!downstreamFlushing) {
        downstreamFlushing = true;
        output.BeginFlush();
    }
}

void FlushAndSeek::EndDownstream(PassOutput& output)
{
    if (downstreamFlushing) {
        downstreamFlushing = false;
        output.EndFlush();
    }
}

void FlushAndSeek::BeginFlush(int k, PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    {
        EngineLockGuard ringGuard(ringLock);
        InputStream& input = inputs[k];
        if (input.Flushing()) {
            return;
        }
        input.SetFlushing(true);
        if (input.RestartPending()) {
            input.Restart();
        } else {
            input.Discard();
        }
        // A flush starts a new stream on this input, which will end the output again; a live
        // output's timeline starts afresh too.
        input.SetEnded(false);
        timeline.SetEndDelivered(false);
        placement.Restart();
    }
    // Also releases a pass blocked in a downstream Receive.
    BeginDownstream(output);
}

bool FlushAndSeek::EndFlush(int k, PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    bool last = false;
    pass.BetweenDeliveries([&] {
        {
            EngineLockGuard ringGuard(ringLock);
            if (!inputs[k].Flushing()) {
                return;
            }
            inputs[k].SetFlushing(false);
            last = !inputs[1 - k].Flushing() && !timeline.Seeking();
        }
        if (last) {
            EndDownstream(output);
        }
    });
    return last;
}

void FlushAndSeek::BeginSeek(PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    bool streaming = false;
    {
        EngineLockGuard ringGuard(ringLock);
        streaming = timeline.Streaming();
        timeline.SetSeeking(true);
    }
    // A seek while stopped flushes nothing downstream: nothing streams there.
    if (streaming) {
        BeginDownstream(output);
    }
}

void FlushAndSeek::EndSeek(int64_t positionValues, int64_t stopValues, PassOutput& output)
{
    EngineLockGuard flushGuard(flushLock);
    pass.BetweenDeliveries([&] {
        bool last = false;
        {
            EngineLockGuard ringGuard(ringLock);
            if (!timeline.Seeking()) {
                return;
            }
            if (timeline.Streaming()) {
                for (InputStream& input : inputs) {
                    if (input.RestartPending()) {
                        // Its source did not flush: what it held is from before the seek, and
                        // its end too. (A source that flushed may have ended again since.)
                        input.Restart();
                        input.SetEnded(false);
                    }
                }
            }
            timeline.SetPosition(std::max<int64_t>(positionValues, 0));
            timeline.SetStop(stopValues);
            timeline.SetEndDelivered(false);
            timeline.SetSeeking(false);
            placement.Restart();
            last = !inputs[0].Flushing() && !inputs[1].Flushing();
        }
        // Also after a stop or a start within the seek: downstream's flush, if one began, ends
        // once.
        if (last) {
            EndDownstream(output);
        }
    });
}
