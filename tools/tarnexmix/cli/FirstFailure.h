// The first failure that any of tarnexmix's threads (sources, sink, coordinator) meets: the one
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
    ExitCode Code() const;
    std::string Message() const;

private:
    mutable std::mutex mutex;
    ExitCode code = ExitCode::Ok;
    std::string message;
};

#endif
