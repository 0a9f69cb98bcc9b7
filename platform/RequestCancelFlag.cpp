/*
 * Holds one atomic flag, initially false, that all callers share by reference.
 */
#include "platform/RequestCancelFlag.h"

namespace stowra {

std::atomic<bool>& requestCancelFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace stowra
