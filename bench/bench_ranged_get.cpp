// Throughput of a download in 1 MiB ranged GETs through the protocol adaptor, next to one
// whole-file GET of the same bytes by libcurl from the same loopback server in the same run.
// The server is stowra-devserver (signed in, the file uploaded first) when it is built, measured twice:
// with the user holding a few items, then holding 100,000 more (seeded), since a request's cost must not
// grow with the user's files; "nginx" serves the file from a temporary folder straight from disk;
// "scripted" uses the test server. Each case prints its rounds, then medians and ranges.
//
//   bench_ranged_get [MiB=64] [rounds=5] [devserver|nginx|scripted]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <csignal>
#include <fstream>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "CloudService/records/AccountInformation.h"
#include "tests/support/LoopbackPort.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "platform/NotificationCenter.h"
#include "tests/support/DevServer.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"

using stowra::test::freeLoopbackPort;
using stowra::test::loopbackPortAccepts;

using namespace stowra;
using Clock = std::chrono::steady_clock;

namespace {

// Used as the upload piece, the step of the ranged GETs and the configured maximum download size,
// so these three stay equal. It is signed to match the offsets it is added to.
constexpr std::int64_t kPiece = 1024 * 1024;

// Counts decimal megabytes, although the pieces are binary: 10,000,000 bytes in 0.1 s give 100
// MB/s.
double megabytesPerSecond(std::size_t bytes, Clock::duration took)
{
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// Checks arriving bytes against the expected content as they come, holding none of them, as the
// ranged path checks each piece it holds.
struct StreamCheck {
    // Points to the caller's string, which must outlive the transfer. Once intact is false it
    // stays false.
    const std::string* content;
    std::size_t offset = 0;
    bool intact = true;
};

size_t checkBody(char* data, size_t size, size_t count, void* out)
{
    auto* check = static_cast<StreamCheck*>(out);
    size_t n = size * count;
    // The order of the tests matters: the length is checked before memcmp, so a body longer than
    // expected is never compared past the end of the content. After a mismatch nothing more is
    // compared.
    check->intact = check->intact && check->offset + n <= check->content->size() &&
                    std::memcmp(data, check->content->data() + check->offset, n) == 0;
    check->offset += n;
    // Reports the bytes as taken even after a mismatch, so the transfer runs to its end and the
    // verdict falls in wholeFileGet.
    return n;
}

// One plain GET of the whole file: the reference for what the loopback server can deliver.
bool wholeFileGet(const std::string& url, const std::vector<std::string>& headerLines, const std::string& content,
                  Clock::duration& took)
{
    StreamCheck check{&content};
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& line : headerLines)
        headers = curl_slist_append(headers, line.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &checkBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &check);
    // Only the transfer itself is timed. The handle is new, so opening the connection is part of
    // it.
    auto t0 = Clock::now();
    CURLcode code = curl_easy_perform(curl);
    took = Clock::now() - t0;
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    // The length is tested as well, because a body cut short would match as far as it goes. An
    // error page fails too, since its bytes are not those of the file.
    return code == CURLE_OK && check.intact && check.offset == content.size();
}

// nginx in the foreground, one process, serving <folder>/FILE/ on a loopback port; stopped with the object.
class NginxFileServer {
public:
    // Writes a configuration into the folder, starts nginx as a child and waits until the port
    // accepts connections. It returns nothing when nginx is not installed, exits early or is not
    // ready in time, and then leaves no child behind.
    static std::optional<NginxFileServer> start(const std::filesystem::path& folder)
    {
        const char* binary = "/usr/sbin/nginx";
        if (::access(binary, X_OK) != 0)
            return std::nullopt;
        int port = freeLoopbackPort();
        std::string dir = folder.string();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the fork. "daemon off" and "master_process off" keep nginx in the forked
        // process, so its pid is the one to stop. The temporary paths all lie in the folder.
        std::ofstream(folder / "nginx.conf")
            << "daemon off; master_process off; worker_processes 1; pid " << dir << "/nginx.pid;\n"
            << "error_log " << dir << "/error.log;\n"
            << "events { worker_connections 64; }\n"
            << "http { access_log off; sendfile on; keepalive_requests 100000;\n"
            << "  client_body_temp_path " << dir << "/body; proxy_temp_path " << dir << "/proxy;\n"
            << "  fastcgi_temp_path " << dir << "/fcgi; uwsgi_temp_path " << dir << "/uwsgi; scgi_temp_path " << dir
            << "/scgi;\n"
            << "  server { listen 127.0.0.1:" << port << "; root " << dir << "/www; } }\n";
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string conf = dir + "/nginx.conf";
            ::execl(binary, binary, "-q", "-p", dir.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Tries up to 200 times with 10 ms between, about two seconds. The waitpid inside returns
        // at once with WNOHANG; if it reports the child, nginx has ended and is already reaped, so
        // no signal is sent.
        for (int i = 0; i < 200; ++i) {
            if (loopbackPortAccepts(port))
                return NginxFileServer(pid, port);
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return std::nullopt;
            ::usleep(10000);
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // Reached when nginx is still running but never accepted a connection; it has just been
        // stopped and reaped.
        return std::nullopt;
    }
    // The source is left with -1, so its destructor stops nothing. Without that, the temporary
    // returned by start would end the server as soon as it was moved from.
    NginxFileServer(NginxFileServer&& o) noexcept : pid_(std::exchange(o.pid_, -1)), port_(o.port_) {}
    ~NginxFileServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Private, so that start is the only way to make one from a pid, and the object then owns a
    // child known to accept connections.
    NginxFileServer(pid_t pid, int port) : pid_(pid), port_(port) {}
    pid_t pid_;
    int port_;
};

struct Spread {
    double median = 0, low = 0, high = 0;
};

// The median of an even count is the upper middle value. An empty vector is not allowed; main runs
// at least one round.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Writes the high half of each byte first, so 0xAF becomes "af".
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Signs a bench user in on the devserver and uploads the content as the client does, in 1 MiB
// pieces. Returns the account for the adaptor's headers, or none with a message on failure.
std::optional<AccountInformation> seedDevServer(const test::DevServer& server, const std::string& key,
                                                const std::string& content)
{
    if (!server.addCompany("bench") || !server.addUser("bench", "bench", "bench-pass"))
        return std::nullopt;
    auto signIn = server.signIn("bench", "bench", "bench-pass");
    if (signIn.status != 200)
        return std::nullopt;
    const std::string md5 = md5Hex(content);
    // The ranges are inclusive, hence the - 1. With the default size of 67,121,209 bytes the last
    // piece starts at 67,108,864, has 12,345 bytes and is sent as 67108864-67121208. Each piece
    // carries the MD5 and size of the whole file, not its own.
    for (std::size_t offset = 0; offset < content.size(); offset += kPiece) {
        std::size_t n = std::min<std::size_t>(kPiece, content.size() - offset);
        auto reply = server.request(
            "POST", key + "?md5=" + md5 + "&size=" + std::to_string(content.size()),
            {{"Authorization", signIn.authorization},
             {"X-Device-Id", "dev-test"},
             {"x-qrv-app-type", "file"},
             {"x-qrv-uptype", "2"},
             {"x-qrv-file-write-range", std::to_string(offset) + "-" + std::to_string(offset + n - 1)}},
            content.substr(offset, n));
        if (reply.status != 200) {
            std::fprintf(stderr, "upload piece at %zu answered %ld\n", offset, reply.status);
            return std::nullopt;
        }
    }
    AccountInformation account;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits the authorization value at its colons. The loop stores the parts that end in a colon
    // and the line after it stores the rest, so "a:b:c:d" gives three and then one. Any number but
    // four is refused, since the fields below are filled by position.
    for (std::size_t colon; (colon = signIn.authorization.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(signIn.authorization.substr(start, colon - start));
    parts.push_back(signIn.authorization.substr(start));
    if (parts.size() != 4)
        return std::nullopt;
    account.ZulID = parts[0];
    account.VarID = parts[1];
    account.KigyoID = parts[2];
    account.UserKey = parts[3];
    return account;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const std::size_t size = mebibytes * kPiece + 12345; // a short last piece as in real files

    std::string content(size, '\0');
    // The bytes vary with their position; a constant fill would let a piece from the wrong offset
    // pass the comparison.
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 24);

    // Declared before the nginx object, so it is destroyed after it: the server is stopped before
    // its folder is removed. In the same way, content outlives the scripted server, whose route
    // refers to it.
    test::TempDir home("stowra-bench");
    const std::string mode = argc > 3 ? argv[3] : "devserver";
    const std::string key = "/FILE/bench.bin";

    std::string baseUrl;
    std::string serverName;
    std::vector<std::string> referenceHeaders;
    std::optional<AccountInformation> account;

    std::unique_ptr<test::DevServer> devserver;
    std::optional<NginxFileServer> nginx;
    test::ScriptedHttpServer scripted;
    if (mode == "devserver") {
        devserver = std::make_unique<test::DevServer>();
        if (devserver->ok())
            account = seedDevServer(*devserver, key, content);
        // An empty account means that the server did not start or that seeding failed. Resetting
        // the pointer matters, because a set devserver is later taken as the sign that it is in
        // use.
        if (!account) {
            std::fprintf(stderr, "stowra-devserver unavailable (%s); using nginx\n", devserver->startError().c_str());
            devserver.reset();
        } else {
            baseUrl = devserver->url();
            serverName = "stowra-devserver";
            referenceHeaders = {"Authorization: " + account->authorization(), "X-Device-Id: dev-test"};
        }
    }
    // Reached for "nginx" and also when the devserver was not usable. Only an explicit "scripted"
    // skips it.
    if (baseUrl.empty() && mode != "scripted") {
        std::filesystem::create_directories(home.path() / "www" / "FILE");
        std::ofstream(home.path() / "www" / "FILE" / "bench.bin", std::ios::binary) << content;
        // Built in place because the class has a move constructor but no assignment.
        if (auto started = NginxFileServer::start(home.path()))
            nginx.emplace(std::move(*started));
        if (nginx) {
            baseUrl = nginx->baseUrl();
            serverName = "nginx";
        }
    }
    // The last resort when neither of the others gave an address. The route answers with the
    // requested range of the content held in memory.
    if (baseUrl.empty()) {
        scripted.route("GET", "/FILE/*",
                       [&](const test::RecordedRequest& r) { return test::ScriptedResponse::rangedBody(r, content); });
        baseUrl = scripted.baseUrl();
        serverName = "scripted test server";
    }

    // Declared before the adaptor, so it outlives it; the settings hold only its address.
    NotificationCenter center;
    ProtocolSettings settings;
    settings.reachable = [] { return true; };
    settings.notificationCenter = &center;
    settings.noticeVersionFile = (home.path() / "info_ver").string();
    RestStorageServiceAdaptor adaptor(settings);
    auto config = std::make_shared<StorageServiceConfig>();
    config->connectUrl = baseUrl;
    config->maxDownloadSize = kPiece;
    adaptor.initWithConfig(config);
    // Needed for the devserver alone. The device id is the one that the uploads and the reference
    // request carry.
    if (account) {
        adaptor.headerInfo()->setAcountInfo(*account);
        adaptor.headerInfo()->setTheNewDeviceId("dev-test");
    }

    std::printf("file of %zu bytes from %s at %s, %d rounds\n", size, serverName.c_str(), baseUrl.c_str(), rounds);
    const char* cases[] = {"user holding a few items", "user holding 100,000 more items"};
    for (int c = 0; c < 2; ++c) {
        const char* name = cases[c];
        // The second case needs a server that keeps users, so with nginx or the scripted server
        // the loop ends after the first. The extra files are added between the two cases, outside
        // the timed parts.
        if (c == 1) {
            if (!devserver)
                break;
            if (!devserver->seed("bench", "bench", "/FOLDER/Big", 100000)) {
                std::fprintf(stderr, "seeding 100,000 files failed\n");
                return 1;
            }
        }
        std::printf("\n%s:\n", devserver ? name : serverName.c_str());
        std::vector<double> rangedRates, wholeRates, ratios;
        for (int round = 1; round <= rounds; ++round) {
            // One buffer serves all requests of a round, so each piece has to be compared before
            // the next GET.
            auto piece = makeBytes();
            std::size_t received = 0;
            bool intact = true;
            auto t0 = Clock::now();
            int requests = 0;
            // The default size takes 65 requests: 64 full pieces and one with the last 12,345
            // bytes. The last one asks for a full piece too, so what arrived is counted from the
            // buffer.
            for (std::int64_t offset = 0; offset < static_cast<std::int64_t>(size); offset += kPiece) {
                int result = adaptor.get(key, piece, "file", offset, kPiece, nullptr, size,
                                         static_cast<std::uint64_t>(offset), nullptr, std::nullopt, nullptr);
                ++requests;
                if (result != 1) {
                    std::fprintf(stderr, "ranged GET at %lld failed with result %d\n", static_cast<long long>(offset),
                                 result);
                    return 1;
                }
                // An empty piece is refused explicitly, because comparing zero bytes would
                // succeed. The comparison lies inside the timed part, as it does for the
                // whole-file GET, whose callback compares as well.
                intact = intact && !piece->empty() &&
                         std::memcmp(piece->data(), content.data() + offset, piece->size()) == 0;
                received += piece->size();
            }
            Clock::duration ranged = Clock::now() - t0;

            Clock::duration whole{};
            if (!wholeFileGet(baseUrl + key, referenceHeaders, content, whole)) {
                std::fprintf(stderr, "whole-file GET failed\n");
                return 1;
            }
            // Tested before the rates are stored, so a damaged or incomplete download never enters
            // the figures.
            if (!intact || received != size) {
                std::fprintf(stderr, "ranged download came back damaged (%zu of %zu bytes)\n", received, size);
                return 1;
            }
            double rangedRate = megabytesPerSecond(received, ranged);
            double wholeRate = megabytesPerSecond(size, whole);
            rangedRates.push_back(rangedRate);
            wholeRates.push_back(wholeRate);
            // The ratio is taken within the round, where both downloads ran one after the other:
            // 800 against 1000 MB/s gives 0.80. The median of these ratios can differ from the
            // ratio of the two medians.
            ratios.push_back(rangedRate / wholeRate);
            std::printf("  round %d: adaptor 1 MiB ranged GETs %8.1f MB/s (%d requests) | "
                        "libcurl whole-file GET %8.1f MB/s | ratio %.2f\n",
                        round, rangedRate, requests, wholeRate, rangedRate / wholeRate);
        }
        Spread r = spread(rangedRates), w = spread(wholeRates), q = spread(ratios);
        std::printf("  median [low-high]: ranged %.1f [%.1f-%.1f] MB/s | whole %.1f [%.1f-%.1f] MB/s | "
                    "ratio %.2f [%.2f-%.2f]\n",
                    r.median, r.low, r.high, w.median, w.low, w.high, q.median, q.low, q.high);
    }
    return 0;
}
