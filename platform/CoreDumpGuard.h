// Keeps the process's memory, which holds the signed-in user's password, out of core dumps and away
// from other processes of the same user (no dump, no ptrace attach, /proc memory unreadable).
//
// Thread: call once, early in main, before a password is read.
#pragma once

namespace stowra {

class CoreDumpGuard {
public:
    // True when both the dump limit and the non-dumpable mark took effect.
    static bool disableCoreDumps();
};

} // namespace stowra
