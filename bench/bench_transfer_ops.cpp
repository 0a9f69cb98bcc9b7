// A large file uploaded and downloaded through the operations layer (engine, REST adaptor, HTTP
// client) against stowra-devserver, next to the references of the same run on the same server:
//   download: curl fetching the whole file in one GET;
//   upload:   `openssl dgst -md5` of the file, then curl sending it in one request (the whole-file
//             MD5 must be known before the first piece, so the pair is the honest reference);
//   set:      the same file cut into 8 files, uploaded as one set (the next file is hashed while
//             the current one is sent), next to that hash-then-send pair for each file in turn.
// Prints MB/s, the ratio to the reference and the peak resident memory of each transfer.
//
//   bench_transfer_ops [MiB=1024] [http|https|both=both]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/RunLoopMainQueue.h"
#include "platform/StderrAlertPresenter.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

using namespace stowra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mbPerSecond(std::uint64_t bytes, Clock::duration d) { return static_cast<double>(bytes) / 1e6 / seconds(d); }

// Peak resident memory since the last reset, in MiB (VmHWM; reset through clear_refs).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

// Every measurement starts with the disk's write-back done, so that one transfer does not pay for
// the dirty pages the one before it left.
void settleDisk() { ::sync(); }

// Distinct content in every MiB, written a MiB at a time.
void makeFile(const fs::path& path, std::size_t mib)
{
    std::vector<char> block(kMiB);
    std::ofstream out(path, std::ios::binary);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::size_t i = 0; i < mib; ++i) {
        for (std::size_t j = 0; j < kMiB; j += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            std::memcpy(block.data() + j, &state, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

bool filesEqual(const fs::path& a, const fs::path& b)
{
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(kMiB), by(kMiB);
    while (x && y) {
        x.read(bx.data(), kMiB);
        y.read(by.data(), kMiB);
        if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return true;
}

struct Row {
    std::string what;
    double mbps;
    double seconds;
    double peakMiB;
};

void print(const Row& ours, const Row& reference)
{
    std::printf("  %-34s %8.1f MB/s  %7.2f s  peak %6.1f MiB\n", ours.what.c_str(), ours.mbps, ours.seconds,
                ours.peakMiB);
    std::printf("  %-34s %8.1f MB/s  %7.2f s\n", reference.what.c_str(), reference.mbps, reference.seconds);
    std::printf("  %-34s %8.2f\n", "ratio", ours.mbps / reference.mbps);
    std::fflush(stdout);
}

class Bench {
public:
    Bench(bool tls, std::size_t mib, const fs::path& file) : tls_(tls), mib_(mib), file_(file)
    {
        test::DevServer::Options options;
        options.tls = tls;
        options.extraArgs = {"--xml-namespace", ProtocolSettings{}.answerNamespace, "--max-request",
                             std::to_string(mib * kMiB + kMiB)};
        server_ = std::make_unique<test::DevServer>(options);
    }

    bool run()
    {
        if (!server_->ok()) {
            std::fprintf(stderr, "devserver did not start: %s\n", server_->startError().c_str());
            return false;
        }
        server_->addCompany("bench");
        server_->addUser("bench", "bench", "bench-pw", "Bench");
        if (!signIn())
            return false;
        std::printf("%s, %zu MiB\n", tls_ ? "HTTPS" : "HTTP", mib_);
        std::fflush(stdout);
        return upload() && download() && uploadSet();
    }

private:
    // The engine of this run: the same stack the application builds, with certificate checks off
    // for the self-signed server (a handshake costs the same either way).
    bool signIn()
    {
        auto config = std::make_shared<StorageServiceConfig>();
        config->useHttps = tls_;
        config->sslValidate = !tls_;
        config->connectUrl = server_->url();
        config->loginIP = server_->host();
        config->loginPort = server_->port();
        config->maxUploadSize = kMiB;
        config->maxDownloadSize = kMiB;
        config->baseUUID = "00000000-0000-0000-0000-000000000000";
        auto adaptor = std::make_shared<RestStorageServiceAdaptor>();
        adaptor->initWithConfig(config);
        OperationFrame::setEngineOverride(std::make_shared<CloudService>(adaptor));

        auto account = AppDataManager::shardAppDataManager().configDefine();
        account->companyCode = "bench";
        account->userName = "bench";
        account->userPass = "bench-pw";
        account->deviceID = "BENCH";
        const int result = await([](auto done) { StorageServiceLogic::commonLogin(false, done); });
        if (result != ResultCode::Success)
            std::fprintf(stderr, "sign-in failed with %d\n", result);
        session_ = server_->signIn("bench", "bench", "bench-pw", "BENCH");
        return result == ResultCode::Success;
    }

    bool upload()
    {
        settleDisk();
        resetPeakMemory();
        const auto start = Clock::now();
        const int result = await(
            [&](auto done) { StorageServiceLogic::uploadFileByFile(file_.string(), "/FILE", done); });
        const auto took = Clock::now() - start;
        const double peak = peakMemoryMiB();
        if (result != ResultCode::Success) {
            std::fprintf(stderr, "upload failed with %d\n", result);
            return false;
        }

        // Reference: hash, then one request of the whole file.
        settleDisk();
        const auto refStart = Clock::now();
        const std::string digest = ::run("openssl dgst -md5 -r " + shellQuote(file_.string()));
        const std::string md5 = digest.substr(0, 32);
        const std::uint64_t size = fs::file_size(file_);
        const std::string url = server_->url() + "/FILE/reference.bin?md5=" + md5 + "&size=" + std::to_string(size);
        const std::string status = ::run("curl -s -o /dev/null -w '%{http_code}' --noproxy '*' -k -X POST " +
                                         curlHeaders("file") + " -H 'x-qrv-uptype: 2' -H " +
                                         shellQuote("x-qrv-file-write-range: 0-" + std::to_string(size - 1)) +
                                         " -H 'Expect:' -T " + shellQuote(file_.string()) + " " + shellQuote(url));
        const auto refTook = Clock::now() - refStart;
        if (status != "200" && status != "201")
            std::fprintf(stderr, "reference upload answered %s\n", status.c_str());
        print({"upload through the operations", mbPerSecond(size, took), seconds(took), peak},
              {"openssl md5 + curl one request", mbPerSecond(size, refTook), seconds(refTook), 0});
        return true;
    }

    bool download()
    {
        const std::uint64_t size = fs::file_size(file_);
        const fs::path ours = dir_.path() / "ours.bin", theirs = dir_.path() / "reference.bin";
        const std::string remote = "/FILE/" + file_.filename().string();
        settleDisk();
        resetPeakMemory();
        const auto start = Clock::now();
        const int result = await([&](auto done) {
            StorageServiceLogic::downloadFile(makeBytes(), remote, size, std::nullopt, ours.string(), done);
        });
        const auto took = Clock::now() - start;
        const double peak = peakMemoryMiB();
        if (result != ResultCode::Success || !filesEqual(ours, file_)) {
            std::fprintf(stderr, "download failed with %d or differs\n", result);
            return false;
        }
        fs::remove(ours);

        settleDisk();
        const auto refStart = Clock::now();
        ::run("curl -s --noproxy '*' -k " + curlHeaders("file") + " -o " + shellQuote(theirs.string()) + " " +
              shellQuote(server_->url() + remote));
        const auto refTook = Clock::now() - refStart;
        if (!fs::exists(theirs) || fs::file_size(theirs) != size)
            std::fprintf(stderr, "reference download incomplete\n");
        fs::remove(theirs);
        print({"download through the operations", mbPerSecond(size, took), seconds(took), peak},
              {"curl one GET", mbPerSecond(size, refTook), seconds(refTook), 0});
        return true;
    }

    // The whole-file MD5 of an upload, then curl sending it as one request as the new file remote.
    bool referenceUpload(const fs::path& file, const std::string& remote) const
    {
        const std::string digest = ::run("openssl dgst -md5 -r " + shellQuote(file.string()));
        const std::string md5 = digest.substr(0, 32);
        const std::uint64_t size = fs::file_size(file);
        const std::string url = server_->url() + remote + "?md5=" + md5 + "&size=" + std::to_string(size);
        const std::string status = ::run("curl -s -o /dev/null -w '%{http_code}' --noproxy '*' -k -X POST " +
                                         curlHeaders("file") + " -H 'x-qrv-uptype: 2' -H " +
                                         shellQuote("x-qrv-file-write-range: 0-" + std::to_string(size - 1)) +
                                         " -H 'Expect:' -T " + shellQuote(file.string()) + " " + shellQuote(url));
        return status == "200" || status == "201";
    }

    bool uploadSet()
    {
        constexpr std::size_t kFiles = 8;
        const std::uint64_t size = fs::file_size(file_);
        const std::uint64_t each = size / kFiles;
        std::vector<fs::path> parts;
        {
            std::ifstream in(file_, std::ios::binary);
            std::vector<char> block(each);
            for (std::size_t i = 0; i < kFiles; ++i) {
                parts.push_back(dir_.path() / ("part" + std::to_string(i) + ".bin"));
                in.read(block.data(), static_cast<std::streamsize>(each));
                std::ofstream(parts.back(), std::ios::binary).write(block.data(), in.gcount());
            }
        }
        std::vector<OptionDictionary> files;
        for (const auto& part : parts)
            files.push_back({{"filePath", part.string()}, {"serverPath", "/FILE"}});
        settleDisk();
        resetPeakMemory();
        const auto start = Clock::now();
        const int result = await([&](auto done) { StorageServiceLogic::uploadFiles(files, std::nullopt, done); });
        const auto took = Clock::now() - start;
        const double peak = peakMemoryMiB();
        if (result != ResultCode::Success) {
            std::fprintf(stderr, "set upload failed with %d\n", result);
            return false;
        }

        settleDisk();
        const auto refStart = Clock::now();
        bool stored = true;
        for (const auto& part : parts)
            stored = referenceUpload(part, "/FILE/reference-" + part.filename().string()) && stored;
        const auto refTook = Clock::now() - refStart;
        if (!stored)
            std::fprintf(stderr, "a reference upload of the set failed\n");
        for (const auto& part : parts)
            fs::remove(part);
        const std::uint64_t sent = each * kFiles;
        print({"set of 8 through the operations", mbPerSecond(sent, took), seconds(took), peak},
              {"per file: openssl md5 + curl", mbPerSecond(sent, refTook), seconds(refTook), 0});
        return true;
    }

    std::string curlHeaders(const std::string& applicationType) const
    {
        return "-H " + shellQuote("Authorization: " + session_.authorization) + " -H 'X-Device-Id: BENCH' -H " +
               shellQuote("x-qrv-app-type: " + applicationType) + " -H " + shellQuote("Date: " + HttpDate::now());
    }

    int await(const std::function<void(StorageServiceLogic::ResultCallback)>& start)
    {
        std::optional<int> result;
        start([&](int code) { result = code; });
        mainQueue()->runUntil([&] { return result.has_value(); }, std::chrono::hours(1));
        return result.value_or(-1);
    }

public:
    static std::shared_ptr<RunLoopMainQueue> mainQueue()
    {
        static auto queue = [] {
            auto q = std::make_shared<RunLoopMainQueue>();
            MainQueue::setInstance(q);
            return q;
        }();
        return queue;
    }

private:
    bool tls_;
    std::size_t mib_;
    fs::path file_;
    std::unique_ptr<test::DevServer> server_;
    test::DevServer::SignIn session_;
    test::TempDir dir_{"stowra-bench-ops"};
};

} // namespace

int main(int argc, char** argv)
{
    // The server is started by fork: nothing buffered may be written twice.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const std::string which = argc > 2 ? argv[2] : "both";
    test::TempDir home("stowra-bench-home");
    setenv("STOWRA_HOME", home.str().c_str(), 1);
    Bench::mainQueue();
    AlertView::setPresenter(std::make_shared<StderrAlertPresenter>());

    test::TempDir data("stowra-bench-file");
    const fs::path file = data.path() / "bench.bin";
    makeFile(file, mib ? mib : 1);

    bool ok = true;
    for (bool tls : {false, true}) {
        if ((tls && which == "http") || (!tls && which == "https"))
            continue;
        Bench bench(tls, mib ? mib : 1, file);
        ok = bench.run() && ok;
    }
    return ok ? 0 : 1;
}
