/*
 * Lets SIGINT and SIGTERM wind a run down in two steps, with one handler for both signals that
 * passes its state on through atomic flags.
 */
#include "cli/CliInterrupt.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

#include "platform/RequestCancelFlag.h"

namespace stowra {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onSignal(int signal)
{
    // The exchange sets the flag and reads its old value in one step, so just one signal takes the
    // first path; SIGTERM after SIGINT counts as the second.
    if (g_interrupted.exchange(true)) {
        std::signal(signal, SIG_DFL);
        // The signal stays blocked while its handler runs, so the default action strikes when the
        // handler returns.
        std::raise(signal);
        return;
    }
    requestCancelFlag().store(true);
    static const char note[] = "\nstowra-cli: cancelling (press Ctrl-C again to quit at once)\n";
    (void)!write(STDERR_FILENO, note, sizeof note - 1);
}

} // namespace

void CliInterrupt::install()
{
    requestCancelFlag(); // its static is made here, never first inside the handler
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool CliInterrupt::interrupted() { return g_interrupted.load(); }

} // namespace stowra
