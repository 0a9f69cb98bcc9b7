/*
 * Runs tinyproxy as a child process with a configuration written into a temporary folder. The
 * constructor returns once the proxy accepts connections or the attempt has failed, and the
 * destructor stops it; the log is read from the same folder.
 */
#include "tests/cli/TinyProxy.h"
#include "tests/support/LoopbackPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace stowra::test {

TinyProxy::TinyProxy(const std::string& user, const std::string& password)
{
    // Without a free port nothing is started, and port_ stays 0, so ok() is false.
    const int port = freeLoopbackPort();
    if (port == 0)
        return;
    const std::string config = folder_.str() + "/tinyproxy.conf";
    std::ofstream(config) << "Port " << port << "\n"
                          << "Listen 127.0.0.1\n"
                          << "Timeout 60\n"
                          << "LogFile \"" << folder_.str() << "/tinyproxy.log\"\n"
                          << "LogLevel Info\n"
                          << "MaxClients 20\n"
                          << "Allow 127.0.0.1\n"
                          << "BasicAuth " << user << " " << password << "\n"
                          << "ConnectPort 443\n";
    // posix_spawn takes non-const char pointers, hence the named strings, which stay alive until
    // the call. With -d tinyproxy stays in the foreground, so pid_ is the proxy itself and the
    // destructor's signal reaches it.
    std::string binary = "/usr/bin/tinyproxy";
    std::string foreground = "-d";
    std::string configFlag = "-c";
    std::string configPath = config;
    char* argv[] = {binary.data(), foreground.data(), configFlag.data(), configPath.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // After a failed spawn the value of pid_ is not to be relied on; -1 keeps the destructor
        // from signalling anything.
        pid_ = -1;
        return;
    }
    // Waits up to about 5 seconds (100 times 50 ms). port_ is set only when the port accepts, and
    // after a timeout the destructor still ends the child.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (loopbackPortAccepts(port)) {
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TinyProxy::~TinyProxy()
{
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child and makes sure it has ended before folder_ is destroyed.
        waitpid(pid_, &status, 0);
    }
}

std::string TinyProxy::log() const
{
    std::ifstream in(folder_.str() + "/tinyproxy.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace stowra::test
