// stowra-devserver next to nginx serving the same 1 GiB file as 1 MiB ranges over one keep-alive
// connection, in one run: first with the user holding a few items, then with the same user holding
// 100,000 more (seeded). The goal is at least 0.8 of nginx in both, so the server never limits a client
// benchmark; beside it, the time of a small GET in both cases (goal: the seeded one within 1.5 times the
// other), since a request's cost must not grow with the user's files.
// Usage: bench_devserver_vs_nginx [MiB] [range KiB] [rounds] (default 1024 MiB in 1024 KiB ranges, 5
// rounds; small ranges show the fixed cost of a request).
#include "tests/support/DevServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempDir.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using stowra::test::freeLoopbackPort;
using stowra::test::loopbackPortAccepts;

using stowra::test::DevServer;
using stowra::test::TempDir;

namespace {

// Also serves as the bytes in one MiB when main works out the total, so the file is a whole number
// of pieces and uploadFile never meets a short last one.
constexpr std::size_t kPiece = 1048576; // file writing and upload pieces
// Set once from the command line, before any read. It has to divide the file size, because
// readRanges takes any piece shorter than this as a failure.
std::size_t gRange = 1048576;           // the ranges read back

// libcurl's write callback: counter is whatever was given as CURLOPT_WRITEDATA, here a size_t. It
// must return size * n, since libcurl ends the transfer with a write error on any other count.
std::size_t discard(char*, std::size_t size, std::size_t n, void* counter)
{
    *static_cast<std::size_t*>(counter) += size * n;
    return size * n;
}

// Reads [0, total) as 1 MiB ranges over one connection; gives MB/s, or 0 when a piece came back short.
double readRanges(const std::string& url, std::size_t total, const std::string& auth)
{
    // The one handle lives through the whole loop because libcurl keeps the open connection with
    // it; a handle per range would add a TCP connect to each request.
    CURL* curl = curl_easy_init();
    std::size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    // Stays null for nginx, which is asked without authorization, and a null list leaves libcurl's
    // own headers alone. libcurl does not copy the list, so it is freed only after the last
    // request.
    curl_slist* headers = nullptr;
    if (!auth.empty())
        headers = curl_slist_append(headers, ("Authorization: " + auth).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    auto t0 = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start < total; start += gRange) {
        // Both ends of a byte range are inclusive, hence the -1: with 1 MiB ranges the first is
        // 0-1048575 and the second 1048576-2097151.
        std::string range = std::to_string(start) + "-" + std::to_string(start + gRange - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        // received runs on over the whole loop, so the size of this piece is the difference from
        // here.
        std::size_t before = received;
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK)
            return 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // A server that ignored the range would answer 200 with the whole file, so only 206
        // counts; the length check then catches a 206 that carries less or more than was asked.
        if (status != 206 || received - before != gRange)
            return 0;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // MB here means 1e6 bytes while the sizes asked for are in MiB: 1024 MiB read in 2 seconds
    // gives 1073741824 / 2 / 1e6, about 536.9 MB/s. The time includes the connect made by the
    // first request.
    return received / seconds / 1e6;
}

std::string md5Of(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    // Two digits a byte and a closing NUL. Each snprintf writes its own NUL, which the next byte's
    // digits overwrite; MD5's 16 bytes end up as 32 characters.
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < len; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 2 * len);
}

// The median and range of a few figures.
struct Spread {
    double median = 0, low = 0, high = 0;
};

// Takes a copy, so sorting leaves the caller's rounds in order. The vector must not be empty,
// which main ensures by refusing fewer than one round. With an even count the median is the upper
// of the two middle values: index 2 of 4.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Milliseconds per GET of url (a small answer) over one connection, over count requests; 0 on a failure.
double smallGetMs(const std::string& url, const std::string& auth, int count)
{
    CURL* curl = curl_easy_init();
    std::size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: " + auth).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    bool ok = true;
    auto t0 = std::chrono::steady_clock::now();
    // Stops at the first request that fails or is not answered 200. The average below then covers
    // too few requests, so the return swaps it for 0.
    for (int i = 0; ok && i < count; ++i) {
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        ok = ok && status == 200;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / count;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok ? ms : 0;
}

// Sends the file in order, one kPiece at a time over one handle, each request naming the MD5 and
// size of the whole file in its URL and its own place in a header. The first piece not answered
// 200 ends the loop and gives false. total must be a multiple of kPiece, as each request sends a
// full buffer.
bool uploadFile(const DevServer& server, const std::string& auth, const std::string& file, std::size_t total,
                const std::string& md5)
{
    CURL* curl = curl_easy_init();
    std::vector<char> piece(kPiece);
    std::ifstream in(file, std::ios::binary);
    std::string url = server.url() + "/FILE/big.bin?md5=" + md5 + "&size=" + std::to_string(total);
    bool ok = true;
    for (std::size_t start = 0; ok && start < total; start += kPiece) {
        in.read(piece.data(), kPiece);
        curl_slist* h = nullptr;
        h = curl_slist_append(h, ("Authorization: " + auth).c_str());
        h = curl_slist_append(
            h, ("x-qrv-file-write-range: " + std::to_string(start) + "-" + std::to_string(start + kPiece - 1)).c_str());
        h = curl_slist_append(h, "x-qrv-uptype: 2");
        // A header name with nothing after the colon removes that header. libcurl may otherwise
        // add "Expect: 100-continue" to a large POST and hold the body back while it waits for the
        // interim answer, which would be timed as upload.
        h = curl_slist_append(h, "Expect:");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
        // libcurl keeps only the pointer, so the buffer must stay unchanged until the perform
        // returns; the next read into it comes after that.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, piece.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kPiece));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h);
        std::size_t sink = 0;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        ok = ok && status == 200;
        curl_slist_free_all(h);
    }
    curl_easy_cleanup(curl);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    std::size_t total = mib * kPiece;
    if (argc > 2)
        gRange = std::strtoul(argv[2], nullptr, 10) * 1024;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    // strtoul gives 0 for text that is not a number, so such sizes end here too. gRange is tested
    // for zero before it is used as a divisor. Ranges of 3 KiB over 1 MiB are refused, for
    // instance, as 1048576 % 3072 leaves 1024.
    if (mib == 0 || gRange == 0 || total % gRange != 0 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_devserver_vs_nginx [MiB] [range KiB dividing the size] [rounds]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TempDir work("stowra-bench");
    // nginx's worker drops to an unprivileged user when started as root; it must be able to read the file.
    chmod(work.str().c_str(), 0755);
    std::string file = work.str() + "/big.bin";
    std::string md5;
    {
        // Pseudo-random content, so nothing along the way can take a shortcut on repeated bytes.
        std::ofstream out(file, std::ios::binary);
        std::vector<char> buf(kPiece);
        unsigned x = 12345;
        // The digest is built up while the pieces are written, so the file is neither held in
        // memory whole nor read a second time.
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_DigestInit_ex(md, EVP_md5(), nullptr);
        for (std::size_t i = 0; i < mib; ++i) {
            for (auto& c : buf) {
                // Unsigned arithmetic wraps, which is well defined, and the fixed start value
                // gives the same file on each run. The byte comes from bits 16 to 23 because the
                // lowest bits of such a generator repeat after very few steps.
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 16);
            }
            out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
            EVP_DigestUpdate(md, buf.data(), buf.size());
        }
        unsigned char digest[16];
        unsigned int len = 0;
        EVP_DigestFinal_ex(md, digest, &len);
        EVP_MD_CTX_free(md);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        // Pushes the last buffered bytes to disk before the upload and nginx open the file by its
        // name.
        out.close();
        md5 = hex;
    }

    DevServer server;
    if (!server.ok() || !server.addCompany("bench") || !server.addUser("bench", "b", "bench-pass", "B", 1LL << 40)) {
        std::fprintf(stderr, "devserver did not start: %s\n", server.startError().c_str());
        return 1;
    }
    auto signIn = server.signIn("bench", "b", "bench-pass");
    auto t0 = std::chrono::steady_clock::now();
    if (!uploadFile(server, signIn.authorization, file, total, md5)) {
        std::fprintf(stderr, "upload to the devserver failed\n");
        return 1;
    }
    double up = total / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 1e6;

    int nginxPort = freeLoopbackPort();
    std::string conf = work.str() + "/nginx.conf";
    {
        std::ofstream c(conf);
        // With "daemon off" nginx stays the process that was forked, so the pid kept below is the
        // one to signal and wait for. The high keepalive_requests keeps nginx from closing the
        // connection partway through a run of small ranges: 1 GiB in 64 KiB ranges is 16384
        // requests.
        c << "daemon off;\nworker_processes 1;\npid " << work.str() << "/nginx.pid;\nerror_log " << work.str()
          << "/nginx-error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n"
          << "  keepalive_requests 1000000;\n  keepalive_timeout 60s;\n  server {\n    listen 127.0.0.1:" << nginxPort
          << ";\n    root " << work.str() << ";\n  }\n}\n";
    }
    pid_t nginx = fork();
    if (nginx == 0) {
        execl("/usr/sbin/nginx", "nginx", "-p", work.str().c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl failed. _exit skips the exit handlers and the flushing of stdio
        // buffers that the child copied from its parent.
        _exit(127);
    }
    std::string nginxUrl = "http://127.0.0.1:" + std::to_string(nginxPort) + "/big.bin";
    std::string devUrl = server.url() + "/FILE/big.bin";
    // Waits up to about 3 seconds (300 times 10 ms) for nginx to listen. If it never does, the
    // first readRanges gives 0 and the run is reported as failed below.
    for (int i = 0; i < 300 && !loopbackPortAccepts(nginxPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // A small file for the fixed cost of a request.
    {
        CURL* curl = curl_easy_init();
        std::string small(100, 's');
        std::string url = server.url() + "/FILE/small.txt?md5=" + md5Of(small) + "&size=100";
        curl_slist* h = curl_slist_append(nullptr, ("Authorization: " + signIn.authorization).c_str());
        // The range is inclusive, so 0-99 covers the 100 bytes. The file is stored once, before
        // the first case, so both cases read the same one.
        h = curl_slist_append(h, "x-qrv-file-write-range: 0-99");
        h = curl_slist_append(h, "x-qrv-uptype: 2");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, small.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 100L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h);
        std::size_t sink = 0;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        long status = 0;
        bool ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(h);
        curl_easy_cleanup(curl);
        if (!ok || status != 200) {
            std::fprintf(stderr, "upload of the small file failed\n");
            return 1;
        }
    }
    std::printf("upload to devserver (1 MiB pieces): %.1f MB/s\n", up);
    std::printf("%d rounds of %zu MiB in %zu KiB ranges; MB/s as median [low-high]\n\n", rounds, mib, gRange / 1024);

    struct Case {
        const char* name;
        Spread nginx, dev, ratio, smallGet;
    };
    std::vector<Case> cases;
    for (const char* name : {"few items", "100,000 items"}) {
        // The number of finished cases tells which pass this is: seeding happens once, at the
        // start of the second pass, when the figures with few items are already taken. The order
        // of the two names therefore matters.
        if (cases.size() == 1 && !server.seed("bench", "b", "/FOLDER/Big", 100000)) {
            std::fprintf(stderr, "seeding 100,000 files failed\n");
            return 1;
        }
        std::vector<double> nginxRates, devRates, smallMs;
        // Other work on the machine makes single runs noisy: alternating rounds, medians and ranges.
        for (int round = 0; round < rounds; ++round) {
            nginxRates.push_back(readRanges(nginxUrl, total, ""));
            devRates.push_back(readRanges(devUrl, total, signIn.authorization));
            smallMs.push_back(smallGetMs(server.url() + "/FILE/small.txt", signIn.authorization, 1000));
        }
        // Both measuring functions report failure as 0. This has to come before the ratios, which
        // divide by the nginx rates.
        bool failed = std::count(nginxRates.begin(), nginxRates.end(), 0.0) > 0 ||
                      std::count(devRates.begin(), devRates.end(), 0.0) > 0 ||
                      std::count(smallMs.begin(), smallMs.end(), 0.0) > 0;
        if (failed) {
            std::printf("a run failed (short or refused piece)\n");
            kill(nginx, SIGTERM);
            waitpid(nginx, nullptr, 0);
            return 1;
        }
        // Each round's own ratio as well: the two servers of one round met the same load on the machine.
        std::vector<double> ratios;
        // Each round added one entry to both vectors, so an index stands for one round. A round at
        // 450 against 500 MB/s and another at 900 against 1000 both give 0.9, although the speeds
        // differ twofold.
        for (std::size_t i = 0; i < devRates.size(); ++i)
            ratios.push_back(devRates[i] / nginxRates[i]);
        cases.push_back({name, spread(nginxRates), spread(devRates), spread(ratios), spread(smallMs)});
    }
    // The wait after the signal reaps the child, so nginx has ended before the results are
    // printed.
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);

    for (const auto& c : cases) {
        // The goal is judged on the median of the rounds' ratios, which can differ from the ratio
        // of the two medians printed above it.
        double ratio = c.ratio.median;
        std::printf("user holding %s:\n", c.name);
        std::printf("  ranged GET, nginx:            %8.1f MB/s [%.1f-%.1f]\n", c.nginx.median, c.nginx.low,
                    c.nginx.high);
        std::printf("  ranged GET, stowra-devserver: %8.1f MB/s [%.1f-%.1f]\n", c.dev.median, c.dev.low, c.dev.high);
        std::printf("  devserver / nginx per round:  %8.2f [%.2f-%.2f] (goal >= 0.80) %s\n", ratio, c.ratio.low,
                    c.ratio.high, ratio >= 0.8 ? "ok" : "BELOW GOAL");
        std::printf("  small GET (100 bytes):        %8.3f ms [%.3f-%.3f]\n", c.smallGet.median, c.smallGet.low,
                    c.smallGet.high);
    }
    // Index 0 is the case with few items and 1 the seeded one; neither time can be 0 here. 0.12 ms
    // against 0.10 ms gives 1.20, within the goal. A missed goal changes only the printed word,
    // not the exit status.
    double growth = cases[1].smallGet.median / cases[0].smallGet.median;
    std::printf("small GET, 100,000 items / few: %8.2f (goal <= 1.50) %s\n", growth,
                growth <= 1.5 ? "ok" : "ABOVE GOAL");
    return 0;
}
