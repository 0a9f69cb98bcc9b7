/*
 * Reads one line from a terminal with echo switched off. The one-argument ask opens the
 * controlling terminal and passes it to the three-argument ask, which saves the settings, prompts,
 * reads and puts everything back. Two file-level globals share the saved settings with the signal
 * handler, so only one prompt can be active at a time.
 */
#include "cli/PasswordPrompt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace stowra {

namespace {

// The settings to restore when Ctrl-C arrives during the prompt; only touched by the prompt and
// by the signal handler, which uses async-signal-safe calls alone.
struct termios g_savedTerminal;
// -1 means that no prompt is active; the handler then leaves the terminal settings alone.
volatile sig_atomic_t g_promptFd = -1;

void restoreAndReraise(int signal)
{
    if (g_promptFd >= 0)
        tcsetattr(g_promptFd, TCSAFLUSH, &g_savedTerminal);
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
    // The default action has to be back before the raise, so that the process ends by the signal
    // itself and its parent sees that.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

std::optional<std::string> PasswordPrompt::ask(const std::string& prompt)
{
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    auto answer = ask(prompt, fd, fd);
    close(fd);
    return answer;
}

std::optional<std::string> PasswordPrompt::ask(const std::string& prompt, int inFd, int outFd)
{
    struct termios saved;
    if (tcgetattr(inFd, &saved) != 0)
        return std::nullopt;
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // Canonical mode keeps the terminal's own line editing, so backspace works and read sees
    // finished lines only.
    quiet.c_lflag |= ICANON;

    // Settings first, then the descriptor, then the handlers: a signal in between never restores
    // settings that were not saved yet.
    g_savedTerminal = saved;
    g_promptFd = inFd;
    struct sigaction handler {};
    handler.sa_handler = restoreAndReraise;
    sigemptyset(&handler.sa_mask);
    struct sigaction previousInt {
    }, previousTerm{};
    sigaction(SIGINT, &handler, &previousInt);
    sigaction(SIGTERM, &handler, &previousTerm);

    writeAll(outFd, prompt);
    std::optional<std::string> answer;
    if (tcsetattr(inFd, TCSAFLUSH, &quiet) == 0) {
        std::string line;
        bool ended = false;
        char c = 0;
        while (true) {
            ssize_t n = read(inFd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ended = true;
                break;
            }
            if (c == '\n' || c == '\r')
                break;
            line.push_back(c);
        }
        // Enter alone gives an empty password, while input that ends before any character gives
        // none.
        if (!ended || !line.empty())
            answer = std::move(line);
        tcsetattr(inFd, TCSAFLUSH, &saved);
    }
    // The user's Enter was not echoed, so the line break is written here.
    writeAll(outFd, "\n");

    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    g_promptFd = -1;
    return answer;
}

} // namespace stowra
