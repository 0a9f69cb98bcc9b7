/*
 * Tests the password prompt on a pseudo terminal, with the test acting as the person at the
 * keyboard on the master side, and then on a pipe, which is no terminal.
 */
#include "cli/PasswordPrompt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace stowra {
namespace {

// Everything the pseudo terminal showed so far.
std::string drain(int master)
{
    std::string text;
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    // Collects output until the terminal has been silent for 100 ms, so a call returns even when
    // nothing arrives.
    while (poll(&p, 1, 100) > 0) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(PasswordPrompt, ReadsWithoutEchoAndRestoresTheTerminal)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);

    std::optional<std::string> answer;
    // ask blocks until a line is entered, so it runs on its own thread while this one types.
    std::thread asker([&] { answer = PasswordPrompt::ask("Password: ", slave, slave); });
    // Wait for the prompt before typing, so the typing meets the echo-off settings.
    std::string shown;
    // Each round without output lasts 100 ms, so the prompt has about 5 seconds to appear.
    for (int i = 0; i < 50 && shown.find("Password: ") == std::string::npos; ++i)
        shown += drain(master);
    ASSERT_NE(shown.find("Password: "), std::string::npos);
    const std::string typed = "s3cr3t pass\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    asker.join();
    shown += drain(master);

    // The newline that ends the input is dropped, while the space inside the password is kept.
    EXPECT_EQ(answer, "s3cr3t pass");
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << "the secret was echoed: " << shown;
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    close(master);
    close(slave);
}

TEST(PasswordPrompt, RefusesANonTerminal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Nothing is written to the pipe and its write end stays open, so an ask that tried to read
    // would hang here.
    EXPECT_FALSE(PasswordPrompt::ask("Password: ", fds[0], fds[1]).has_value());
    close(fds[0]);
    close(fds[1]);
}

} // namespace
} // namespace stowra
