// A set of 2,000 small files uploaded and downloaded through the operations layer against
// stowra-devserver with 1, 2, 4 and 8 transfers at once, next to curl on the same server in the
// same run: one invocation sending one request per file (connection reused), and the same with
// --parallel --parallel-max N. curl is handed each file's MD5; the client takes its own.
// Several rounds; medians and ranges of the seconds and of the ratios (curl time / ours).
//
//   bench_small_files [files=2000] [KiB=8] [rounds=3] [transfers=1,2,4,8]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/engine/CloudService.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "operations/TransferSlots.h"
#include "platform/AlertView.h"
#include "platform/CryptoMd5.h"
#include "platform/RunLoopMainQueue.h"
#include "platform/StderrAlertPresenter.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempDir.h"

using namespace stowra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The conversion to a double keeps the fraction of a second, so 1500 ms gives 1.5.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Inside single quotes the shell treats nothing as special except the closing quote. A quote in
// the text therefore closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The static initializer runs on the first call only: it creates the queue and registers it as the
// MainQueue instance. Later calls return the same object, so await() drives the queue that was
// registered.
std::shared_ptr<RunLoopMainQueue> mainQueue()
{
    static auto queue = [] {
        auto q = std::make_shared<RunLoopMainQueue>();
        MainQueue::setInstance(q);
        return q;
    }();
    return queue;
}

// Turns an operation that answers through a callback into a blocking call. The callback stores the
// code, and this thread runs the main queue until the code is there. If none has come when the
// hour's limit ends the wait, the result is -1.
int await(const std::function<void(StorageServiceLogic::ResultCallback)>& start)
{
    std::optional<int> result;
    start([&](int code) { result = code; });
    mainQueue()->runUntil([&] { return result.has_value(); }, std::chrono::hours(1));
    return result.value_or(-1);
}

// Sorts its own copy, so the caller's rounds keep their order. The middle is index size / 2: the
// second of 3 values, the third of 4. The list must not be empty, and the format must take three
// doubles in the order median, lowest, highest.
std::string median(std::vector<double> v, const char* format)
{
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, format, v[v.size() / 2], v.front(), v.back());
    return text;
}

// A curl config: one request per file, each with its own URL, method, headers and file.
std::string curlConfig(const std::vector<std::string>& lines)
{
    std::string config;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // In a curl config "next" ends the options of one request and starts a clean set, so it
        // goes between blocks and not before the first. This is why each block has to repeat the
        // headers.
        if (i)
            config += "next\n";
        config += lines[i];
    }
    return config;
}

// The time covers the whole command, including the start of the shell and of curl and the reading
// of the config. A non-zero status is only reported; the time is returned all the same.
double runCurl(const fs::path& config, int parallel)
{
    // --noproxy '*' keeps a proxy set in the environment out of the measurement.
    std::string command = "curl -s --noproxy '*' -k -K " + shellQuote(config.string());
    if (parallel > 1)
        command += " --parallel --parallel-max " + std::to_string(parallel);
    const auto start = Clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double took = seconds(Clock::now() - start);
    if (status != 0)
        std::fprintf(stderr, "curl ended with %d\n", status);
    return took;
}

} // namespace

// Sets up one server, one signed-in client and one set of local files, then reuses them for each
// transfer count and round. Only the transfers themselves are timed; making folders, listing and
// writing curl configs happen outside the clock.
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::size_t kib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    std::vector<int> transferCounts;
    // strtol stops at the comma, and the next number is read after it. Zero and negative numbers
    // are skipped, while text that is no number ends the list: "2,0,4" gives 2 and 4, "2,x,4"
    // gives only 2.
    for (const char* p = argc > 4 ? argv[4] : "1,2,4,8"; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p)
            break;
        if (n > 0)
            transferCounts.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
    }
    test::TempDir home("stowra-bench-home");
    // Set before the first use of the application's objects below, so that a home looked up by
    // them is the temporary one.
    setenv("STOWRA_HOME", home.str().c_str(), 1);
    mainQueue();
    AlertView::setPresenter(std::make_shared<StderrAlertPresenter>());

    test::DevServer::Options options;
    // The server is given the namespace from the client's own default settings, so that both sides
    // agree on the XML of the answers.
    options.extraArgs = {"--xml-namespace", ProtocolSettings{}.answerNamespace};
    test::DevServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "devserver did not start: %s\n", server.startError().c_str());
        return 1;
    }
    server.addCompany("bench");
    server.addUser("bench", "bench", "bench-pw", "Bench");
    auto config = std::make_shared<StorageServiceConfig>();
    config->useHttps = false;
    config->connectUrl = server.url();
    config->loginIP = server.host();
    config->loginPort = server.port();
    config->baseUUID = "00000000-0000-0000-0000-000000000000";
    auto adaptor = std::make_shared<RestStorageServiceAdaptor>();
    adaptor->initWithConfig(config);
    // Has to come before the first StorageServiceLogic call, so that the operations use the engine
    // connected to this server.
    OperationFrame::setEngineOverride(std::make_shared<CloudService>(adaptor));
    // commonLogin gets no credentials as arguments, so the account has to be filled in before it
    // is called.
    auto account = AppDataManager::shardAppDataManager().configDefine();
    account->companyCode = "bench";
    account->userName = "bench";
    account->userPass = "bench-pw";
    account->deviceID = "BENCH";
    if (await([](auto done) { StorageServiceLogic::commonLogin(false, done); }) != ResultCode::Success) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // A separate sign-in made for curl, whose requests need an authorization value of their own to
    // put in the headers.
    const auto session = server.signIn("bench", "bench", "bench-pw", "BENCH");
    const std::string headers = "header = \"Authorization: " + session.authorization +
                                "\"\nheader = \"X-Device-Id: BENCH\"\nheader = \"Date: " + HttpDate::now() +
                                "\"\nheader = \"x-qrv-app-type: file\"\n";

    // The files, each of its own content, and their digests for curl.
    test::TempDir data("stowra-bench-small");
    std::vector<std::string> locals, digests;
    for (int i = 0; i < files; ++i) {
        // File i is filled with one of 26 letters and its start is overwritten with its number.
        // Files 1 and 27 are both filled with 'b' but begin with "1" and "27", so their contents
        // and digests differ.
        std::string content(kib * 1024, static_cast<char>('a' + i % 26));
        const std::string tag = std::to_string(i);
        content.replace(0, tag.size(), tag);
        const fs::path path = data.path() / ("f" + tag + ".bin");
        std::ofstream(path, std::ios::binary) << content;
        // Hashed here, outside the clock, so curl's times do not include the digests.
        CryptoMd5 md5;
        md5.update(content);
        locals.push_back(path.string());
        digests.push_back(md5.hexDigest());
    }
    const std::size_t size = kib * 1024;

    std::printf("%d files of %zu KiB, %d rounds: seconds (median, range) and curl / ours (median, range)\n", files, kib,
                rounds);
    // Counts on across the transfer counts without a reset, so no folder name comes twice. The
    // first round uses r0 and c1, the second r1 and c2.
    int folderCount = 0;
    std::string downloadFolder;
    for (const int transfers : transferCounts) {
        // The same number is given to curl below, so both sides of a ratio run with equal
        // concurrency.
        TransferSlots::setCount(transfers);
        std::vector<double> upOurs, upCurl, upRatio, downOurs, downCurl, downRatio;
        for (int round = 0; round < rounds; ++round) {
            // Ours: a new folder each round, so every file is new.
            const std::string name = "r" + std::to_string(folderCount++);
            if (await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/" + name, done); }) !=
                ResultCode::Success)
                std::fprintf(stderr, "folder %s not made\n", name.c_str());
            std::vector<OptionDictionary> set;
            for (const auto& local : locals)
                set.push_back({{"filePath", local}, {"serverPath", "/FILE/" + name}});
            auto start = Clock::now();
            const int up = await([&](auto done) { StorageServiceLogic::uploadFiles(set, std::nullopt, done); });
            upOurs.push_back(seconds(Clock::now() - start));
            if (up != ResultCode::Success)
                std::fprintf(stderr, "upload set ended with %d\n", up);
            downloadFolder = name;

            // curl: the same files as new files of another folder.
            const std::string refName = "c" + std::to_string(folderCount);
            await([&](auto done) { StorageServiceLogic::makeFolder("/FOLDER/" + refName, done); });
            std::vector<std::string> requests;
            // Each request carries a whole file, so the range ends at size - 1: 0-8191 for 8 KiB.
            // The empty "Expect:" removes that header, so curl does not wait for a 100 Continue
            // before the body.
            for (int i = 0; i < files; ++i)
                requests.push_back(
                    headers +
                    "request = \"POST\"\nheader = \"x-qrv-uptype: 2\"\nheader = \"Expect:\"\n"
                    "header = \"x-qrv-file-write-range: 0-" +
                    std::to_string(size - 1) + "\"\nupload-file = \"" + locals[static_cast<std::size_t>(i)] +
                    "\"\nurl = \"" + server.url() + "/FILE/" + refName + "/f" + std::to_string(i) +
                    ".bin?md5=" + digests[static_cast<std::size_t>(i)] + "&size=" + std::to_string(size) + "\"\n");
            const fs::path upConfig = data.path() / "up.curl";
            // The temporary stream is closed at the end of this statement, so the config is
            // complete on disk before curl reads it.
            std::ofstream(upConfig) << curlConfig(requests);
            upCurl.push_back(runCurl(upConfig, transfers));
            // Taken from the two times of the same round. Above 1 means ours was faster: curl 3.0
            // s and ours 2.0 s give 1.5.
            upRatio.push_back(upCurl.back() / upOurs.back());

            // Downloads of the set just sent: ours into a new local folder, curl's likewise.
            auto folder = std::make_shared<fileInformation>();
            folder->uk = "/FOLDER/" + name;
            folder->fileType = 1;
            // The listing is not timed. Its result code is not looked at here, but a short list
            // shows up below, where the number of records is compared with the number of files.
            await([&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); });
            const FileInfoList records = folder->childrensSnapshot();
            const fs::path ours = data.path() / ("down-" + name);
            fs::create_directories(ours);
            start = Clock::now();
            const int down = await([&](auto done) {
                StorageServiceLogic::downloadItemsToPath(records, ours.string(), nullptr, {}, done);
            });
            downOurs.push_back(seconds(Clock::now() - start));
            if (down != ResultCode::Success || records.size() != static_cast<std::size_t>(files))
                std::fprintf(stderr, "download set ended with %d (%zu records)\n", down, records.size());
            const fs::path theirs = data.path() / ("curl-" + name);
            fs::create_directories(theirs);
            requests.clear();
            // curl fetches from the folder our client filled, so both sides download the same
            // stored files. Each block names its own output file in the directory created above.
            for (int i = 0; i < files; ++i)
                requests.push_back(headers + "output = \"" + (theirs / ("f" + std::to_string(i) + ".bin")).string() +
                                   "\"\nurl = \"" + server.url() + "/FILE/" + name + "/f" + std::to_string(i) +
                                   ".bin\"\n");
            const fs::path downConfig = data.path() / "down.curl";
            std::ofstream(downConfig) << curlConfig(requests);
            downCurl.push_back(runCurl(downConfig, transfers));
            downRatio.push_back(downCurl.back() / downOurs.back());
            // Both copies go after the clock has stopped, so the disk holds the downloads of one
            // round at a time.
            fs::remove_all(ours);
            fs::remove_all(theirs);
        }
        const bool parallel = transfers > 1;
        std::printf("transfers %d (curl %s)\n", transfers,
                    parallel ? ("--parallel-max " + std::to_string(transfers)).c_str() : "one after another");
        std::printf("  upload    ours %s  curl %s  ratio %s\n", median(upOurs, "%.2f (%.2f-%.2f)").c_str(),
                    median(upCurl, "%.2f (%.2f-%.2f)").c_str(), median(upRatio, "%.2f (%.2f-%.2f)").c_str());
        std::printf("  download  ours %s  curl %s  ratio %s\n", median(downOurs, "%.2f (%.2f-%.2f)").c_str(),
                    median(downCurl, "%.2f (%.2f-%.2f)").c_str(), median(downRatio, "%.2f (%.2f-%.2f)").c_str());
    }
    return 0;
}
