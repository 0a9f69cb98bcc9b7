/*
 * Keeps the calling thread's token and heed flag in thread-local variables; a Scope saves and
 * replaces both, and its destructor restores them, so nested scopes must end in reverse order.
 */
#include "platform/CancelToken.h"

namespace stowra {
namespace {
thread_local const CancelToken* currentToken = nullptr;
thread_local bool sharedStopHeededHere = true;
} // namespace

const CancelToken* CancelToken::current() { return currentToken; }

bool CancelToken::sharedStopHeeded() { return sharedStopHeededHere; }

// The token is borrowed and must outlive the scope.
CancelToken::Scope::Scope(const CancelToken* token, bool heedSharedStop)
    : previous_(currentToken), previousHeed_(sharedStopHeededHere)
{
    currentToken = token;
    sharedStopHeededHere = heedSharedStop;
}

CancelToken::Scope::~Scope()
{
    currentToken = previous_;
    sharedStopHeededHere = previousHeed_;
}

} // namespace stowra
