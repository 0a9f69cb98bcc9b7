/*
 * Applies two separate process settings, trying the second even if the first fails, and reports
 * success only for both.
 */
#include "platform/CoreDumpGuard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace stowra {

bool CoreDumpGuard::disableCoreDumps()
{
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool marked = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && marked;
}

} // namespace stowra
