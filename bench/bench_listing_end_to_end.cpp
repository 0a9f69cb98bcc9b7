// Listing folders of 1,000, 10,000 and 100,000 files end to end: `stowra-cli ls` (sign-in, the listing
// read in ranges, parsed and printed) next to libcurl fetching the whole document (counted, not kept:
// the server's and the network's part) and a bare libxml2
// parse of it, all from stowra-devserver in one run. Prints medians and ranges of the rounds, the
// server's first rendering of each folder, the longest wait of another user's small listings sent
// meanwhile (a rendering that held the database would keep them waiting), and how each figure grows
// with the entries (linear growth is 10x per step). Usage: bench_listing_end_to_end [rounds=3] (build stowra-cli first).
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using stowra::test::DevServer;
using stowra::test::TempDir;
using Clock = std::chrono::steady_clock;

namespace {

struct Spread {
    double median = 0, low = 0, high = 0;
};

// Sorts its own copy, so the caller's order stays. The median is the element at half the count:
// index 1 of three values, index 2 of four, which is the upper of the two middle ones. The vector
// must hold at least one value, because the first, middle and last are read unchecked; for the
// round timings main ensures this by running at least one round.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Write callback for libcurl that keeps the body. It may run many times for one response, so it
// appends. It must return the full size * n: libcurl takes any other number as a write error and
// ends the transfer.
std::size_t keep(char* data, std::size_t size, std::size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// The counterpart of keep that adds up lengths and drops the bytes, so the timing holds no cost of
// storing the document.
std::size_t count(char*, std::size_t size, std::size_t n, void* out)
{
    *static_cast<std::size_t*>(out) += size * n;
    return size * n;
}

// The whole listing in one GET, kept when body is given (else only counted); its size, or 0 on a failure.
std::size_t fetchWhole(const std::string& url, const std::string& auth, std::string* body = nullptr)
{
    // Filled by the count callback only. When a body is kept, nothing writes here during the
    // transfer and the body's size is copied in at the end.
    std::size_t received = 0;
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: " + auth).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // An empty proxy string also overrides proxy variables in the environment, so requests to the
    // local server go straight to it.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (body) {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    }
    // Stays 0 when no response arrives, so a refused connection fails the status test as well as
    // the result test.
    long status = 0;
    bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (body)
        received = body->size();
    // An error answer can carry a body too: a 404 with 50 bytes would give received = 50, and the
    // status test turns that into 0.
    return ok && status == 200 ? received : 0;
}

// Runs the command line and counts the lines it prints; -1 when it failed.
long runCounting(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // execve needs arrays of pointers ended by a null. The pointers refer to the strings in
        // args and env, which the child has as its own copy after the fork and which last until
        // the program is replaced.
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end is closed just above; while it stayed open, read would never report
    // the end of the output. The pipe is drained before waitpid, because a child blocked on a full
    // pipe would never exit.
    long lines = 0;
    char buf[65536];
    // Only newlines are counted, so a line split over two reads still counts once. A last line
    // without a newline is not counted.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        lines += std::count(buf, buf + n, '\n');
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal fails WIFEXITED, and the child's own exit code of 127 after a failed
    // execve fails the second test. Both give -1, which can't be mistaken for a count.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max lifts that to 1, so spread never gets an
    // empty set of round timings.
    const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
    const std::string cli = std::string(STOWRA_BINARY_DIR) + "/cli/stowra-cli";
    // Tested before the server starts, so a missing program is reported at once and not after
    // seeding 111,000 files.
    if (::access(cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: build the stowra-cli target first\n", cli.c_str());
        return 1;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    DevServer server;
    // The chain stops at the first step that fails. The second user gets a small folder of 26
    // files, which is what the waiting requests list later.
    if (!server.ok() || !server.addCompany("bench") || !server.addUser("bench", "b", "bench-pass") ||
        !server.addUser("bench", "other", "other-pass") || !server.seed("bench", "other", "/FOLDER/S", 26)) {
        std::fprintf(stderr, "devserver did not start: %s\n", server.startError().c_str());
        return 1;
    }
    const long sizes[] = {1000, 10000, 100000};
    // All three folders are filled before anything is timed, so the user holds the same 111,000
    // files whichever folder is measured.
    for (long n : sizes) {
        if (!server.seed("bench", "b", "/FOLDER/L" + std::to_string(n), n)) {
            std::fprintf(stderr, "seeding %ld files failed\n", n);
            return 1;
        }
    }
    // These two sign-ins serve the direct libcurl requests. The command line gets a password
    // through its environment instead.
    auto signIn = server.signIn("bench", "b", "bench-pass");
    auto otherSignIn = server.signIn("bench", "other", "other-pass");
    if (signIn.status != 200 || otherSignIn.status != 200) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    TempDir home("stowra-bench-home");
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    // This is the child's whole environment: execve passes nothing of the caller's, so settings in
    // the shell that starts the bench can't change the result.
    const std::vector<std::string> env = {"STOWRA_HOME=" + home.str(), "STOWRA_PASSWORD=bench-pass",
                                          "HOME=" + home.str(), "PATH=/usr/bin:/bin"};
    // The program is given by its full path because execve does not search PATH. The result is the
    // number of printed lines, or -1.
    auto ls = [&](const std::string& folder) {
        return runCounting({cli, "--server", hostPort, "--login-server", hostPort, "--http", "--company", "bench",
                            "--user", "b", "ls", folder},
                           env);
    };

    // One table row per folder size, times in milliseconds. The three spreads come from the
    // rounds, while firstRender is a single value, since a folder has only one first rendering.
    struct Row {
        long entries = 0;
        double mib = 0, firstRender = 0, otherLongest = 0, otherMedian = 0;
        std::size_t otherRequests = 0;
        Spread whole, parse, cli;
    };
    std::vector<Row> rows;
    for (long n : sizes) {
        const std::string folder = "/FOLDER/L" + std::to_string(n);
        Row row;
        row.entries = n;
        // Atomic because this thread clears it while the other one reads it. The vector of waits
        // needs no lock: only the other thread touches it until join returns.
        std::atomic<bool> rendering{true};
        std::vector<double> waits;
        // Sends small listings back to back for as long as the large one is fetched. A request in
        // flight when the flag is cleared still finishes and is recorded, so a wait that lasts as
        // long as the rendering is not lost.
        std::thread other([&] {
            while (rendering) {
                const auto t = Clock::now();
                fetchWhole(server.url() + "/FOLDER/S", otherSignIn.authorization);
                waits.push_back(msSince(t));
            }
        });
        auto t0 = Clock::now();
        // This has to be the first request for this folder: any earlier listing of it would take
        // the first rendering out of the measured time. The document is kept for the parse and as
        // the size to compare with.
        std::string doc;
        fetchWhole(server.url() + folder, signIn.authorization, &doc);
        row.firstRender = msSince(t0);
        // Cleared only after firstRender is taken, so the wait for the other thread's last request
        // is not added to it.
        rendering = false;
        other.join();
        row.otherLongest = *std::max_element(waits.begin(), waits.end());
        row.otherMedian = spread(waits).median;
        row.otherRequests = waits.size();
        if (doc.empty()) {
            std::fprintf(stderr, "GET %s failed\n", folder.c_str());
            return 1;
        }
        row.mib = doc.size() / 1048576.0;
        std::vector<double> whole, parse, cliMs;
        for (int r = 0; r < rounds; ++r) {
            t0 = Clock::now();
            std::size_t again = fetchWhole(server.url() + folder, signIn.authorization);
            whole.push_back(msSince(t0));
            // A failed fetch returns 0, which differs from the size of the kept document, so this
            // one test covers both a changed listing and a failure.
            if (again != doc.size()) {
                std::fprintf(stderr, "the listing of %s changed between reads\n", folder.c_str());
                return 1;
            }
            t0 = Clock::now();
            // XML_PARSE_HUGE lifts libxml2's built-in size limits, and XML_PARSE_NONET keeps the
            // parser off the network. The length is passed as an int, so the document has to stay
            // below 2 GiB.
            xmlDocPtr parsed = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                             XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_HUGE);
            // The time is taken before the tree is tested and freed, so it holds the parse alone.
            parse.push_back(msSince(t0));
            if (!parsed) {
                std::fprintf(stderr, "libxml2 could not parse the listing of %s\n", folder.c_str());
                return 1;
            }
            xmlFreeDoc(parsed);
            // Freeing millions of nodes leaves the allocator a consolidation to do at the next allocation
            // (half a second at 100,000 entries); done here, so no timed part pays it.
            malloc_trim(0);
            t0 = Clock::now();
            // One printed line per file is expected. The comparison with n also catches -1, so
            // neither a failed run nor a partial listing gets into the figures.
            long lines = ls(folder);
            cliMs.push_back(msSince(t0));
            if (lines != n) {
                std::fprintf(stderr, "stowra-cli ls %s printed %ld lines, not %ld\n", folder.c_str(), lines, n);
                return 1;
            }
        }
        row.whole = spread(whole);
        row.parse = spread(parse);
        row.cli = spread(cliMs);
        rows.push_back(row);
    }
    // The fixed part of a run: sign-in and a listing of an almost empty folder.
    std::vector<double> fixed;
    // Only a failure is tested here, not the number of lines, because this folder is not one that
    // was seeded above.
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        if (ls("/FOLDER/Photos") < 0) {
            std::fprintf(stderr, "stowra-cli ls /FOLDER/Photos failed\n");
            return 1;
        }
        fixed.push_back(msSince(t0));
    }
    Spread base = spread(fixed);

    std::printf("listing end to end, %d rounds; ms as median [low-high]\n", rounds);
    std::printf("%8s %8s %12s %24s %24s %24s %24s\n", "entries", "MiB", "1st render", "other user: med/max (n)",
                "curl whole (kept)", "libxml2 parse", "stowra-cli ls");
    for (const auto& r : rows)
        std::printf(
            "%8ld %8.1f %12.1f %8.1f /%7.1f (%4zu) %9.1f [%5.1f-%6.1f] %9.1f [%5.1f-%6.1f] %9.1f [%5.1f-%6.1f]\n",
            r.entries, r.mib, r.firstRender, r.otherMedian, r.otherLongest, r.otherRequests, r.whole.median,
            r.whole.low, r.whole.high, r.parse.median, r.parse.low, r.parse.high, r.cli.median, r.cli.low, r.cli.high);
    std::printf("other user: median and longest of its small listings (26 entries) sent during the first rendering\n");
    std::printf("stowra-cli ls of an almost empty folder (sign-in included): %.1f ms [%.1f-%.1f]\n", base.median,
                base.low, base.high);
    // Starts at 1 so that each row is compared with the one before it: 1,000 to 10,000, then
    // 10,000 to 100,000. The cast to double avoids an integer division.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row &a = rows[i - 1], &b = rows[i];
        std::printf(
            "growth %ld -> %ld entries (%.0fx): 1st render %.1fx, curl %.1fx, libxml2 %.1fx, stowra-cli %.1fx\n",
            a.entries, b.entries, double(b.entries) / a.entries, b.firstRender / a.firstRender,
            b.whole.median / a.whole.median, b.parse.median / a.parse.median, b.cli.median / a.cli.median);
    }
    // The last size is 100,000, and a failure in any row has already ended the run. The ratio is
    // made of medians: 900 ms against 400 + 200 ms gives 1.5x.
    const Row& big = rows.back();
    std::printf("100,000 entries: stowra-cli ls takes %.1fx the whole-document GET plus the bare parse\n",
                big.cli.median / (big.whole.median + big.parse.median));
    return 0;
}
