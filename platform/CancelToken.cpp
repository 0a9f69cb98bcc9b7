#include "platform/CancelToken.h"

namespace stowra {
namespace {
thread_local const CancelToken* currentToken = nullptr;
}

const CancelToken* CancelToken::current() { return currentToken; }

CancelToken::Scope::Scope(const CancelToken* token) : previous_(currentToken) { currentToken = token; }

CancelToken::Scope::~Scope() { currentToken = previous_; }

} // namespace stowra
