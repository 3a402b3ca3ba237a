#include "FirstFailure.h"

void FirstFailure::Record(ExitCode failureCode, const std::string& failureMessage)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (code == ExitCode::Ok && failureCode != ExitCode::Ok) {
        code = failureCode;
        message = failureMessage;
    }
}

bool FirstFailure::Failed() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return code != ExitCode::Ok;
}

ExitCode FirstFailure::Code() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return code;
}

std::string FirstFailure::Message() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return message;
}
