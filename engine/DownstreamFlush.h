// What downstream has been told of flushing, so that it hears BeginFlush and EndFlush in pairs
// whatever the order of the inputs' flushes, seeks and state changes.
//
// Guarded by its own flush lock, which serialises the inputs' flushes and the seeks: it is taken
// first of all the engine's locks (before the delivery, storage and ring locks).
#ifndef TARNEX_ENGINE_DOWNSTREAMFLUSH_H
#define TARNEX_ENGINE_DOWNSTREAMFLUSH_H

#include "EngineLock.h"
#include "PassOutput.h"

class DownstreamFlush {
public:
    // Held over a change of what holds the passes (a flush or a seek beginning or ending).
    EngineLock& Lock() { return flushLock; }
    // Under Lock(): downstream begins to flush, unless it already does.
    void Begin(PassOutput& output)
    {
        if (!flushing) {
            flushing = true;
            output.BeginFlush();
        }
    }
    // Under Lock(): downstream's flush ends, when one was begun.
    void End(PassOutput& output)
    {
        if (flushing) {
            flushing = false;
            output.EndFlush();
        }
    }

private:
    EngineLock flushLock;
    bool flushing = false;
};

#endif
