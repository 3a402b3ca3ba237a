// The first failure that any of tarnexmix's threads (sources, sink, the run) meets: the one
// that is reported, with its exit code. Later failures are usually its consequences.
#ifndef TARNEXMIX_FIRSTFAILURE_H
#define TARNEXMIX_FIRSTFAILURE_H

#include "ExitCode.h"

#include <mutex>
#include <string>

class FirstFailure {
public:
    // Keeps code and message unless a failure is already recorded.
    void Record(ExitCode code, const std::string& message);
    bool Failed() const;
    // The failure recorded first; Ok while there is none.
    Outcome Recorded() const;

private:
    mutable std::mutex mutex;
    Outcome first;
};

#endif
