/*
 * Keeps the latest failure in two places: per thread with its result code, for the alert of the
 * operation running there, and once for the process under a mutex. record() writes both, while
 * beginOperation() clears the thread's copy and leaves the shared one.
 */
#include "operations/FailureCause.h"

#include <mutex>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/records/ResultCode.h"

namespace stowra {
namespace {

struct ThreadFailure {
    int result = 0;
    OptionalError error;
};

thread_local ThreadFailure threadFailure;

std::mutex lastMutex;
OptionalError lastError;

} // namespace

void FailureCause::beginOperation() { threadFailure = {}; }

void FailureCause::record(const CloudServiceCommand& command)
{
    if (command.commandRes == ResultCode::Success || command.commandRes == ResultCode::Cancelled)
        return;
    threadFailure = {command.commandRes, command.commandErr};
    std::lock_guard lock(lastMutex);
    lastError = command.commandErr;
}

std::string FailureCause::alertSuffix(int result)
{
    const ThreadFailure& failure = threadFailure;
    // A later success does not erase an earlier failure, so the codes must match before its reason
    // is shown.
    if (failure.result != result || !failure.error || failure.error->reason.empty())
        return {};
    return " (" + failure.error->reason + ")";
}

OptionalError FailureCause::last()
{
    std::lock_guard lock(lastMutex);
    return lastError;
}

void FailureCause::clearLast()
{
    std::lock_guard lock(lastMutex);
    lastError.reset();
}

} // namespace stowra
