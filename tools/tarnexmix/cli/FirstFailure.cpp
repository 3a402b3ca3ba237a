/*
 * Keeps one outcome behind a mutex: the first Record with a code other than Ok sets it, and later
 * calls change nothing.
 */
#include "FirstFailure.h"

void FirstFailure::Record(ExitCode code, const std::string& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!first.Failed() && code != ExitCode::Ok) {
        first = Outcome{code, message};
    }
}

bool FirstFailure::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return first.Failed();
}

Outcome FirstFailure::Recorded() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return first;
}
