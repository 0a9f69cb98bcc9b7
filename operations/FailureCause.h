// Why the last command failed, in words, kept for the alert of the operation that ran it and for
// the front ends that report the failure of a whole run (the CLI's failure line, the login
// window's alert).
//
// Thread: record() and the per-thread readers belong to the operation's background thread (each
// operation's work starts with a clean slate through beginOperation()); last() may be read from
// any thread.
#pragma once

#include <string>

#include "CloudService/records/ErrorValue.h"

namespace stowra {

class CloudServiceCommand;

class FailureCause {
public:
    // Called when an operation's work starts on this thread: earlier failures are not its own.
    static void beginOperation();
    // Keeps the error of a command that failed (cancelled and successful runs are not failures).
    static void record(const CloudServiceCommand& command);

    // " (reason)" for an alert about result when the last command this operation ran failed with
    // that result and a known reason; "" otherwise.
    static std::string alertSuffix(int result);

    // The error of the last command that failed in any operation of the process; none before
    // the first failure.
    static OptionalError last();
    static void clearLast();
};

} // namespace stowra
