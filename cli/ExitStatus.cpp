/*
 * Maps a run's result code to its process exit status; negative codes and codes above 29 become
 * GeneralFailure.
 */
#include "cli/ExitStatus.h"

namespace stowra {

int ExitStatus::forResult(long long resultCode)
{
    if (resultCode == 1)
        return Success;
    if (resultCode == 0)
        return NotRun;
    if (resultCode >= 2 && resultCode <= 29)
        return static_cast<int>(resultCode);
    return GeneralFailure;
}

} // namespace stowra
