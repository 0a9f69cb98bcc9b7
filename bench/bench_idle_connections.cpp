// How long a new client waits while others hold idle keep-alive connections, and how long the server
// takes to end on SIGTERM with them still open. stowra-devserver runs with the test helper's worker
// count; the held connections outnumber its workers.
//
//   bench_idle_connections [held=64] [rounds=20]
#include "tests/support/DevServer.h"
#include "tests/support/RawHttpConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace stowra::test;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    int held = argc > 1 ? std::atoi(argv[1]) : 64;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    DevServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "devserver did not start: %s\n", server.startError().c_str());
        return 1;
    }
    std::vector<std::unique_ptr<RawHttpConnection>> idle;
    for (int i = 0; i < held; ++i) {
        idle.push_back(std::make_unique<RawHttpConnection>(server.port()));
        idle.back()->send(RawHttpConnection::get("/Version"));
    }
    int answered = 0;
    for (auto& c : idle)
        answered += c->read().status == 200;
    if (answered != held) {
        std::fprintf(stderr, "only %d of %d held connections were answered\n", answered, held);
        return 1;
    }

    // A fresh connection each round: connect, ask, read the answer.
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        RawHttpConnection next(server.port());
        next.send(RawHttpConnection::get("/Version"));
        if (next.read().status != 200) {
            std::fprintf(stderr, "request %d with %d idle connections held was not answered\n", r, held);
            return 1;
        }
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    double worst = times.back();
    std::printf("request with %d idle connections held: median %7.2f ms, worst %7.2f ms (goal < 100) %s\n", held,
                times[times.size() / 2], worst, worst < 100 ? "ok" : "ABOVE GOAL");

    auto start = Clock::now();
    int status = server.terminate();
    double stop = msSince(start);
    std::printf("exit on SIGTERM with them open:         %7.1f ms, status %d (goal < 1000) %s\n", stop, status,
                stop < 1000 && status == 0 ? "ok" : "ABOVE GOAL");
    return 0;
}
