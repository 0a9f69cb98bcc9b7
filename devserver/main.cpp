// stowra-devserver: the reference storage server for development, tests, demos and benchmarks.
#include "devserver/ServerOptions.h"
#include "devserver/StorageServer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv)
{
    using namespace stowra::devserver;
    ServerOptions options;
    std::string error;
    if (!ServerOptions::parse(argc, argv, options, error)) {
        bool asked = error == ServerOptions::usage() || error == ServerOptions::version();
        std::fprintf(asked ? stdout : stderr, "%s", error.c_str());
        return asked ? 0 : 2;
    }
    // Signals are taken by one thread that stops the server; the pool threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    StorageServer server(options);
    if (!server.start(error)) {
        std::fprintf(stderr, "stowra-devserver: %s\n", error.c_str());
        return 1;
    }
    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        signalled = true;
        server.stop();
    });
    bool drained = server.run();
    // run() also ends when a listener fails; wake the waiter so it can be joined.
    if (!signalled)
        pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (!drained) {
        // A request still runs on a worker: tearing the server down under it is not safe.
        std::fflush(stdout);
        std::_Exit(0);
    }
    return 0;
}
