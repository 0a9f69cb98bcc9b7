// A large file uploaded and downloaded through the operations layer (engine, REST adaptor, HTTP
// client) against stowra-devserver, next to the references of the same run on the same server:
//   download: curl fetching the whole file in one GET;
//   upload:   `openssl dgst -md5` of the file, then curl sending it in one request (the whole-file
//             MD5 must be known before the first piece, so the pair is the honest reference);
//   set:      the same file cut into 8 files, uploaded as one set (the next file is hashed while
//             the current one is sent), next to that hash-then-send pair for each file in turn.
// Each row runs ROUNDS times, ours and its reference in turn, on a fresh server and on one where
// the user holds 100,000 more items; prints the median and the range of the seconds, the MB/s and
// the ratio to the reference (each round's own), and the highest peak resident memory of a transfer.
//
//   bench_transfer_ops [MiB=1024] [http|https|both=both] [ROUNDS=5] [fresh|seeded|both=both]
#include <algorithm>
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

// Used for file sizes, buffers and transfer limits; the speeds below count in units of 1,000,000
// bytes instead.
constexpr std::size_t kMiB = 1024 * 1024;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
// Decimal megabytes: 1 GiB (1,073,741,824 bytes) in 2 s is about 536.9 MB/s.
double mbPerSecond(std::uint64_t bytes, Clock::duration d) { return static_cast<double>(bytes) / 1e6 / seconds(d); }

// Peak resident memory since the last reset, in MiB (VmHWM; reset through clear_refs).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The kernel gives the value in kB, so 2048 becomes 2.0. It covers this process only, not the
// server or curl, which run as processes of their own. Without a VmHWM line the result is -1.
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
    // The generator's state must not be zero, since shifts and xors would keep it at zero. The
    // fixed start gives the same file on each run, and as the state carries on from block to
    // block, the blocks differ.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (std::size_t i = 0; i < mib; ++i) {
        for (std::size_t j = 0; j < kMiB; j += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            std::memcpy(block.data() + j, &state, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Needed for paths and for URLs, whose & and ? the shell would otherwise interpret.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers judge success by the text or by the files left
// behind.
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

// Comparing the sizes first settles most differences without reading. file_size throws for a file
// that does not exist, so both must be there.
bool filesEqual(const fs::path& a, const fs::path& b)
{
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(kMiB), by(kMiB);
    while (x && y) {
        // The last read usually comes up short and ends the loop, so only gcount() bytes are
        // compared. For a file of exactly n MiB one more pass reads 0 bytes on both sides and
        // counts as equal.
        x.read(bx.data(), kMiB);
        y.read(by.data(), kMiB);
        if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return true;
}

// The heading printed by Bench::run() spells this number out as text, so the two have to be
// changed together.
constexpr long long kSeededItems = 100000;

// One round of a row: ours and the reference, timed in the same round.
struct Sample {
    double seconds;
    double mbps;
    // Measured for our transfer only; the reference runs in other processes.
    double peakMiB;
    double refSeconds;
    double refMbps;
};

struct Spread {
    double median, low, high;
};

// An odd count gives the middle value, an even one the mean of the two middle values: 1, 2, 3, 10
// gives 2.5. The list must not be empty, because its first and last elements are read.
Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Applies field to each sample and passes the numbers to the overload above. The field may also be
// computed, as the ratio in Row::print() is.
template <typename Field>
Spread spreadOf(const std::vector<Sample>& samples, Field field)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(field(sample));
    return spreadOf(std::move(values));
}

// Leaves the line open, so that Row::print() can put the peak memory at the end of ours and a bare
// line break after the reference.
void printLine(const char* what, const Spread& mbps, const Spread& seconds)
{
    std::printf("  %-34s %8.1f MB/s [%7.1f-%7.1f]  %7.2f s [%6.2f-%6.2f]", what, mbps.median, mbps.low, mbps.high,
                seconds.median, seconds.low, seconds.high);
}

// A row: ours, the reference and the ratio, as medians with their ranges over the rounds.
struct Row {
    std::string ours;
    std::string reference;
    // One entry for each round in which our own transfer succeeded.
    std::vector<Sample> samples;

    void print() const
    {
        // A row stays empty when an operation fails in the first round, and spreadOf() cannot work
        // on an empty list.
        if (samples.empty())
            return;
        // The highest of the rounds, not the median, because one round with a large peak is what
        // matters for memory.
        double peak = 0;
        for (const Sample& sample : samples)
            peak = std::max(peak, sample.peakMiB);
        printLine(ours.c_str(), spreadOf(samples, [](const Sample& s) { return s.mbps; }),
                  spreadOf(samples, [](const Sample& s) { return s.seconds; }));
        std::printf("  peak %6.1f MiB\n", peak);
        printLine(reference.c_str(), spreadOf(samples, [](const Sample& s) { return s.refMbps; }),
                  spreadOf(samples, [](const Sample& s) { return s.refSeconds; }));
        std::printf("\n");
        // Divided round by round before the median is taken, so it can differ from the ratio of
        // the two medians above. Both speeds of a sample are for the same bytes, so 2.0 means ours
        // took half the time.
        const Spread ratio = spreadOf(samples, [](const Sample& s) { return s.mbps / s.refMbps; });
        std::printf("  %-34s %8.2f      [%7.2f-%7.2f]\n", "ratio", ratio.median, ratio.low, ratio.high);
        std::fflush(stdout);
    }
};

// One case of the benchmark: a server of its own, with or without TLS, with or without the extra
// items. The constructor starts the server, and run() does the rest: accounts, seeding, sign-in,
// the rounds and the printed rows. The three operations each time ours and then the reference, and
// add one sample to their row.
class Bench {
public:
    Bench(bool tls, bool seeded, std::size_t mib, int rounds, const fs::path& file)
        : tls_(tls), seeded_(seeded), mib_(mib), rounds_(rounds), file_(file)
    {
        test::DevServer::Options options;
        options.tls = tls;
        // The reference sends the whole file in one request, so the server's limit has to exceed
        // the file size. One MiB is added on top: for 1024 MiB the limit is 1,074,790,400 bytes.
        options.extraArgs = {"--xml-namespace", ProtocolSettings{}.answerNamespace, "--max-request",
                             std::to_string(mib * kMiB + kMiB)};
        server_ = std::make_unique<test::DevServer>(options);
    }

    // False when the setup or one of our own transfers failed. A reference that fails is only
    // reported on stderr.
    bool run()
    {
        if (!server_->ok()) {
            std::fprintf(stderr, "devserver did not start: %s\n", server_->startError().c_str());
            return false;
        }
        server_->addCompany("bench");
        server_->addUser("bench", "bench", "bench-pw", "Bench");
        if (seeded_ && !server_->seed("bench", "bench", "/FOLDER/Many", kSeededItems)) {
            std::fprintf(stderr, "seeding %lld items failed\n", kSeededItems);
            return false;
        }
        if (!signIn())
            return false;
        bool ok = true;
        // The first failure ends the rounds, but the samples gathered until then are still printed
        // below.
        for (int round = 0; ok && round < rounds_; ++round) {
            std::fprintf(stderr, "%s %s: round %d of %d\n", tls_ ? "HTTPS" : "HTTP", seeded_ ? "seeded" : "fresh",
                         round + 1, rounds_);
            // The order matters: download() fetches the file that upload() has stored, and &&
            // skips the later steps once one has failed.
            ok = upload() && download() && uploadSet();
        }
        std::printf("%s, %zu MiB, %s, %d rounds: median [lowest-highest]\n", tls_ ? "HTTPS" : "HTTP", mib_,
                    seeded_ ? "the user holds 100,000 more items" : "fresh server", rounds_);
        for (const Row* row : {&upload_, &download_, &set_})
            row->print();
        return ok;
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
        // Replaces the engine of the previous case, which was connected to that case's server.
        OperationFrame::setEngineOverride(std::make_shared<CloudService>(adaptor));

        auto account = AppDataManager::shardAppDataManager().configDefine();
        account->companyCode = "bench";
        account->userName = "bench";
        account->userPass = "bench-pw";
        account->deviceID = "BENCH";
        const int result = await([](auto done) { StorageServiceLogic::commonLogin(false, done); });
        if (result != ResultCode::Success)
            std::fprintf(stderr, "sign-in failed with %d\n", result);
        // Signs in once more for curl: curlHeaders() takes its authorization from session_, so the
        // references can only run after this.
        session_ = server_->signIn("bench", "bench", "bench-pw", "BENCH");
        return result == ResultCode::Success;
    }

    bool upload()
    {
        // The disk is settled and the peak reset before the clock starts, so neither adds to the
        // time. The peak is read again right after the transfer, before other work can raise it.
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
        // This clock covers the hashing as well as the sending, since our upload also has to take
        // the MD5 within its time.
        const auto refStart = Clock::now();
        // The :: is needed because Bench::run() hides the free function of that name. With -r the
        // output starts with the digest, so its first 32 characters are the MD5 in hex.
        const std::string digest = ::run("openssl dgst -md5 -r " + shellQuote(file_.string()));
        const std::string md5 = digest.substr(0, 32);
        const std::uint64_t size = fs::file_size(file_);
        const std::string url = server_->url() + "/FILE/reference.bin?md5=" + md5 + "&size=" + std::to_string(size);
        // The body goes to /dev/null and -w prints the status code, so the captured text is just
        // that code, such as 200. The byte range includes its end, hence size - 1.
        const std::string status = ::run("curl -s -o /dev/null -w '%{http_code}' --noproxy '*' -k -X POST " +
                                         curlHeaders("file") + " -H 'x-qrv-uptype: 2' -H " +
                                         shellQuote("x-qrv-file-write-range: 0-" + std::to_string(size - 1)) +
                                         " -H 'Expect:' -T " + shellQuote(file_.string()) + " " + shellQuote(url));
        const auto refTook = Clock::now() - refStart;
        if (status != "200" && status != "201")
            std::fprintf(stderr, "reference upload answered %s\n", status.c_str());
        // Filled by position, so the values must stay in the order of Sample's fields.
        upload_.samples.push_back(
            {seconds(took), mbPerSecond(size, took), peak, seconds(refTook), mbPerSecond(size, refTook)});
        return true;
    }

    bool download()
    {
        const std::uint64_t size = fs::file_size(file_);
        const fs::path ours = dir_.path() / "ours.bin", theirs = dir_.path() / "reference.bin";
        // The path under which upload() stored the file: /FILE plus its local name.
        const std::string remote = "/FILE/" + file_.filename().string();
        settleDisk();
        resetPeakMemory();
        const auto start = Clock::now();
        const int result = await([&](auto done) {
            StorageServiceLogic::downloadFile(makeBytes(), remote, size, std::nullopt, ours.string(), done);
        });
        // Taken before the comparison below, so that reading both files back does not count as
        // transfer time.
        const auto took = Clock::now() - start;
        const double peak = peakMemoryMiB();
        // The result is tested first: after a failed download there may be no file, and
        // filesEqual() would throw.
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
        // An incomplete reference is reported, but its time still goes into the sample.
        if (!fs::exists(theirs) || fs::file_size(theirs) != size)
            std::fprintf(stderr, "reference download incomplete\n");
        fs::remove(theirs);
        download_.samples.push_back(
            {seconds(took), mbPerSecond(size, took), peak, seconds(refTook), mbPerSecond(size, refTook)});
        return true;
    }

    // The whole-file MD5 of an upload, then curl sending it as one request as the new file remote.
    bool referenceUpload(const fs::path& file, const std::string& remote) const
    {
        // Hashing is part of the work measured here; the caller keeps the clock around the calls
        // for the whole set.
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
        // The file is a whole number of MiB, so it divides by 8 without a remainder: 1024 MiB
        // gives parts of 128 MiB.
        const std::uint64_t each = size / kFiles;
        std::vector<fs::path> parts;
        {
            // The inner scope frees the block, which is as large as a part, before the peak is
            // reset. Otherwise our transfer would be charged for it.
            std::ifstream in(file_, std::ios::binary);
            std::vector<char> block(each);
            for (std::size_t i = 0; i < kFiles; ++i) {
                parts.push_back(dir_.path() / ("part" + std::to_string(i) + ".bin"));
                // Successive reads continue where the last one ended, so the parts are consecutive
                // pieces of the file.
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
        // The call stands before && so that a failed part does not skip the remaining ones, which
        // would make the reference look faster.
        for (const auto& part : parts)
            stored = referenceUpload(part, "/FILE/reference-" + part.filename().string()) && stored;
        const auto refTook = Clock::now() - refStart;
        if (!stored)
            std::fprintf(stderr, "a reference upload of the set failed\n");
        // Only now, because the reference reads the same part files as our upload.
        for (const auto& part : parts)
            fs::remove(part);
        const std::uint64_t sent = each * kFiles;
        set_.samples.push_back(
            {seconds(took), mbPerSecond(sent, took), peak, seconds(refTook), mbPerSecond(sent, refTook)});
        return true;
    }

    // Returns options already quoted for the shell, to be pasted into a command as they are. The
    // Date header is made anew on each call.
    std::string curlHeaders(const std::string& applicationType) const
    {
        return "-H " + shellQuote("Authorization: " + session_.authorization) + " -H 'X-Device-Id: BENCH' -H " +
               shellQuote("x-qrv-app-type: " + applicationType) + " -H " + shellQuote("Date: " + HttpDate::now());
    }

    // Blocks until the operation has called back, running the main queue on this thread meanwhile.
    // No answer within the hour gives -1, which the callers treat as a failure like any code other
    // than Success.
    int await(const std::function<void(StorageServiceLogic::ResultCallback)>& start)
    {
        std::optional<int> result;
        start([&](int code) { result = code; });
        mainQueue()->runUntil([&] { return result.has_value(); }, std::chrono::hours(1));
        return result.value_or(-1);
    }

public:
    // Static and public so that main() can register the queue before the first Bench exists. All
    // cases share the one queue.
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
    bool seeded_;
    std::size_t mib_;
    int rounds_;
    fs::path file_;
    Row upload_{"upload through the operations", "openssl md5 + curl one request", {}};
    Row download_{"download through the operations", "curl one GET", {}};
    Row set_{"set of 8 through the operations", "per file: openssl md5 + curl", {}};
    // Held by pointer because its options are put together in the constructor's body.
    std::unique_ptr<test::DevServer> server_;
    test::DevServer::SignIn session_;
    test::TempDir dir_{"stowra-bench-ops"};
};

} // namespace

// Makes one test file and runs the chosen cases on it, up to four: HTTP and then HTTPS, each fresh
// and then seeded.
int main(int argc, char** argv)
{
    // The server is started by fork: nothing buffered may be written twice.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Text that is no number gives 0, which is raised to 1 MiB where the value is used.
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    // Only "http" and "https" narrow the choice; other text runs both. The last argument works the
    // same way with "fresh" and "seeded".
    const std::string which = argc > 2 ? argv[2] : "both";
    // At least one round, so that a case that succeeds has samples to print.
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const std::string cases = argc > 4 ? argv[4] : "both";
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
        for (bool seeded : {false, true}) {
            if ((seeded && cases == "fresh") || (!seeded && cases == "seeded"))
                continue;
            // Built anew for each case and destroyed at the end of the pass, so files uploaded in
            // one case are not on the next one's server.
            Bench bench(tls, seeded, mib ? mib : 1, rounds, file);
            // run() stands before && so that the remaining cases still run after a failure, while
            // the exit code keeps it.
            ok = bench.run() && ok;
        }
    }
    return ok ? 0 : 1;
}
