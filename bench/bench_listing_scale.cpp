// Folder listings of 10, 10,000 and 100,000 entries through the operations layer against
// stowra-devserver, next to curl fetching the same listing in one GET plus libxml2's bare parse of
// those bytes, in the same run; the growth from 10,000 to 100,000; the peak resident growth of a
// listing against the document's size; and `stowra-cli get` of one file in the folder of 100,000
// against the same get in the folder of 10. The folders are seeded by curl --parallel uploads.
// Several rounds; medians and ranges.
//
//   bench_listing_scale [rounds=3] [large=100000]
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Creates the queue on the first call and installs it as the MainQueue instance; later calls
// return the same one. main calls it early, so the queue is in place before the sign-in and the
// listings need it.
std::shared_ptr<RunLoopMainQueue> mainQueue()
{
    static auto queue = [] {
        auto q = std::make_shared<RunLoopMainQueue>();
        MainQueue::setInstance(q);
        return q;
    }();
    return queue;
}

// Turns an operation that reports through a callback into a blocking call. It starts the operation
// and then runs the main queue on this thread until the callback has stored a code. After an hour
// without one it gives up and returns -1.
int await(const std::function<void(StorageServiceLogic::ResultCallback)>& start)
{
    std::optional<int> result;
    start([&](int code) { result = code; });
    mainQueue()->runUntil([&] { return result.has_value(); }, std::chrono::hours(1));
    return result.value_or(-1);
}

// On Linux, writing 5 here sets the process's peak resident size (VmHWM) back to its current
// resident size, so a later reading tells the peak since this call.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The field name is given with its colon, as in "VmRSS:", and must start the line. strtod skips
// the blanks after it and stops at the unit, so "VmRSS:  2048 kB" gives 2048 / 1024 = 2. A field
// that is not found gives -1.
double residentMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return -1;
}

// Formats the median and the range. The scale is applied at printing only, which is how a size in
// MiB becomes a multiple of the document. The vector must not be empty.
std::string stats(std::vector<double> v, double scale = 1)
{
    std::sort(v.begin(), v.end());
    char text[96];
    std::snprintf(text, sizeof text, "%8.3f (%.3f-%.3f)", v[v.size() / 2] * scale, v.front() * scale, v.back() * scale);
    return text;
}

// With an even count this is the upper of the two middle values, the same choice as in stats, so
// printed medians and ratios agree.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a shell command and measures it from outside, so starting the shell and the program is part
// of the time. A failure is reported on stderr, and the elapsed time is returned all the same.
double timed(const std::string& command)
{
    const auto start = Clock::now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.substr(0, 200).c_str());
    return seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows the progress line by line even when the output goes to a file or a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    // Seeding goes through the server's own upload path, which slows as it fills: a smaller
    // largest folder gives a quicker (and proportionally smaller) run.
    const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
    test::TempDir home("stowra-bench-home");
    // Set before any class of the app layer is used, so the bench works in a temporary folder and
    // not in the user's own.
    setenv("STOWRA_HOME", home.str().c_str(), 1);
    mainQueue();
    AlertView::setPresenter(std::make_shared<StderrAlertPresenter>());

    // The server is told to write the same XML namespace that the client's default settings expect
    // in answers.
    const std::string ns = ProtocolSettings{}.answerNamespace;
    test::DevServer::Options options;
    options.extraArgs = {"--xml-namespace", ns};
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
    // The operations layer gets an engine built on the adaptor configured above. This has to come
    // before commonLogin, the first operation that is run.
    OperationFrame::setEngineOverride(std::make_shared<CloudService>(adaptor));
    auto account = AppDataManager::shardAppDataManager().configDefine();
    account->companyCode = "bench";
    account->userName = "bench";
    account->userPass = "bench-pw";
    account->deviceID = "BENCH";
    if (await([](auto done) { StorageServiceLogic::commonLogin(false, done); }) != ResultCode::Success) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // A separate sign-in for the plain curl commands. It uses the device id BENCH, as the account
    // above does, and the curl headers below carry the same id.
    const auto session = server.signIn("bench", "bench", "bench-pw", "BENCH");
    // Lines in the syntax of a curl configuration file. They are made once and repeated for each
    // upload, so the uploads share one Date value.
    const std::string headers = "header = \"Authorization: " + session.authorization +
                                "\"\nheader = \"X-Device-Id: BENCH\"\nheader = \"Date: " + HttpDate::now() + "\"\n";

    test::TempDir data("stowra-bench-listing");
    const fs::path one = data.path() / "one.bin";
    // A single byte is enough, since the bench measures listings and not contents. All uploads
    // send this file, so its MD5 is computed once and goes into each URL.
    std::ofstream(one, std::ios::binary) << "x";
    CryptoMd5 md5;
    md5.update(std::string_view("x"));
    const std::string digest = md5.hexDigest();

    // The names are used again below: "large" and "tenk" as keys for the growth figure, "large"
    // and "ten" in the paths of the command line. Renaming one here means changing it there.
    const std::vector<std::pair<std::string, int>> folders = {{"ten", 10}, {"tenk", 10000}, {"large", large}};
    for (const auto& [name, entries] : folders) {
        // The copy name = name is needed because C++17 does not let a lambda capture a structured
        // binding directly. The folder is made before files are uploaded into it.
        await([&, name = name](auto done) { StorageServiceLogic::makeFolder("/FOLDER/" + name, done); });
        const fs::path seed = data.path() / ("seed-" + name + ".curl");
        std::ofstream out(seed);
        for (int i = 0; i < entries; ++i) {
            // "next" separates transfers in a curl configuration file and starts with fresh
            // options, so the headers are written again for each one. The first transfer has none
            // before it.
            if (i)
                out << "next\n";
            // upload-file alone would send a PUT, so the method is set to POST. The empty Expect
            // header stops curl from asking for a 100-continue answer first. The range 0-0 is
            // inclusive and covers the one byte that size=1 announces.
            out << headers << "header = \"x-qrv-app-type: file\"\nrequest = \"POST\"\nheader = \"x-qrv-uptype: 2\"\n"
                << "header = \"x-qrv-file-write-range: 0-0\"\nheader = \"Expect:\"\nupload-file = \"" << one.string()
                << "\"\nurl = \"" << server.url() << "/FILE/" << name << "/report%20" << i << ".docx?md5=" << digest
                << "&size=1\"\n";
        }
        // Closed explicitly so that the whole configuration is on disk before curl reads it.
        out.close();
        const double took = timed("curl -s --noproxy '*' --parallel --parallel-max 8 -K '" + seed.string() + "'");
        std::printf("seeded %s with %d files in %.1f s\n", name.c_str(), entries, took);
    }

    std::printf("%d rounds: seconds, median (range)\n", rounds);
    std::map<std::string, double> ours;
    for (const auto& [name, entries] : folders) {
        std::vector<double> client, reference, parse, peak;
        std::size_t documentBytes = 0;
        std::size_t records = 0;
        for (int round = 0; round < rounds; ++round) {
            // A fresh record for each round, so the children counted afterwards come from this
            // listing and not from an earlier one.
            auto folder = std::make_shared<fileInformation>();
            folder->uk = "/FOLDER/" + name;
            folder->fileType = 1;
            // The order matters: read the resident size, reset the peak, run the listing, then
            // read the peak. A size of 90 MiB before and a peak of 240 MiB give a growth of 150
            // MiB.
            const double before = residentMiB("VmRSS:");
            resetPeakMemory();
            const auto start = Clock::now();
            const int result = await(
                [&](auto done) { StorageServiceLogic::getFolderInfo(folder, true, nullptr, done); });
            client.push_back(seconds(Clock::now() - start));
            peak.push_back(residentMiB("VmHWM:") - before);
            records = folder->childrensSnapshot().size();
            if (result != ResultCode::Success)
                std::fprintf(stderr, "listing %s ended with %d\n", name.c_str(), result);

            const fs::path document = data.path() / "listing.xml";
            // The time covers starting curl and writing the document to disk. Reading the file
            // back happens outside both timed parts.
            reference.push_back(
                timed("curl -s --noproxy '*' -H 'Authorization: " + session.authorization +
                      "' -H 'X-Device-Id: BENCH' -H 'x-qrv-app-type: folder' -H 'Date: " + HttpDate::now() + "' -o '" +
                      document.string() + "' '" + server.url() + "/FOLDER/" + name + "'"));
            std::ifstream in(document, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            documentBytes = bytes.size();
            const auto parseStart = Clock::now();
            xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                          XML_PARSE_NONET | XML_PARSE_COMPACT);
            // Taken before the tree is freed, so the reference holds no release cost.
            parse.push_back(seconds(Clock::now() - parseStart));
            if (doc)
                xmlFreeDoc(doc);
        }
        std::vector<double> refTotal, ratio;
        // Client and reference are paired by round, so a slow moment of the machine tends to hit
        // both sides. A client time of 1.2 s against 0.6 s of curl and 0.2 s of parse gives 1.2 /
        // 0.8 = 1.5.
        for (std::size_t i = 0; i < client.size(); ++i) {
            refTotal.push_back(reference[i] + parse[i]);
            ratio.push_back(client[i] / refTotal.back());
        }
        ours[name] = median(client);
        std::printf("%s: %zu records, document %.1f MiB\n", name.c_str(), records, documentBytes / 1048576.0);
        std::printf("  listing through the operations  %s\n", stats(client).c_str());
        std::printf("  curl one GET + bare parse       %s\n", stats(refTotal).c_str());
        std::printf("  ours / reference                %s  (goal <= 1.5 at 100k)\n", stats(ratio).c_str());
        // The peaks are in MiB, so multiplying by 1048576 / bytes gives multiples of the document:
        // 60 MiB for a document of 20 MiB prints 3.0. The lower bound of 1 avoids a division by
        // zero when the document is empty.
        std::printf("  peak resident growth / document %s  (goal <= 3.0)\n",
                    stats(peak, 1048576.0 / static_cast<double>(std::max<std::size_t>(documentBytes, 1))).c_str());
    }
    std::printf("growth 10k -> %d: %.2fx (goal <= 11 at 100k)\n", large, ours["large"] / ours["tenk"]);

    // One file fetched by stowra-cli out of the largest and the smallest folder.
    const std::string cli = std::string(STOWRA_BINARY_DIR) + "/cli/stowra-cli";
    test::TempDir cliHome("stowra-bench-cli");
    // A shell command line: the variables before the program apply to that command only. The
    // client gets a home of its own, apart from the one this process uses.
    const std::string prefix = "STOWRA_HOME='" + cliHome.str() + "' STOWRA_PASSWORD=bench-pw LANG=C '" + cli +
                               "' --server 127.0.0.1:" + std::to_string(server.port()) +
                               " --http --company bench --user bench --yes get ";
    std::vector<double> big, small;
    // The two gets alternate within a round, so a drift in the machine's speed affects both. Each
    // takes a file from the middle of its folder: report 50000 of 100,000 and report 5 of 10. The
    // space in the name was uploaded as %20.
    for (int round = 0; round < rounds; ++round) {
        big.push_back(timed(prefix + "'/FOLDER/large/report " + std::to_string(large / 2) + ".docx' '" +
                            (data.path() / "got").string() + "'"));
        small.push_back(timed(prefix + "'/FOLDER/ten/report 5.docx' '" + (data.path() / "got").string() + "'"));
    }
    std::printf("stowra-cli get of one file: largest folder %s, folder of 10 %s, ratio %.2f (goal <= 1.5)\n",
                stats(big).c_str(), stats(small).c_str(), median(big) / median(small));
    return 0;
}
