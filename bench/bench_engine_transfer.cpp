// Chunked transfers through the engine with an in-memory adaptor (no network): a 256 MiB file
// downloaded in 1 MiB ranges to disk, uploaded from disk in 1 MiB pieces, and its MD5, each next
// to a plain copy of the same bytes on the same disk in the same run. It also reports how much
// the peak resident size grew, which should stay near a few chunks, never near the file size.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CloudService/commands/CommandType.h"
#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/records/ResultCode.h"
#include "tests/support/TempDir.h"

using namespace stowra;
using Clock = std::chrono::steady_clock;

namespace {

// Given to the adaptor's configuration as both the upload and the download limit, and the
// yardstick for the memory growth reported at the end.
constexpr std::uint64_t kChunk = 1048576;
constexpr std::uint64_t kFileSize = 256 * kChunk;

// Serves ranges of a generated file and accepts every piece without keeping it.
class MemoryAdaptor : public StorageServiceAdaptor {
public:
    // Works each byte out from its position in the file, so no 256 MiB buffer exists to spoil the
    // memory figures, and the content is the same however the file is cut into ranges. The end is
    // clamped to the file size.
    int get(const std::string&, BytesPtr dataMemory, const std::string&, std::int64_t startPosition,
            std::int64_t dataLength, ProgressReceiver* progress, std::uint64_t, std::uint64_t, OptionsPtr,
            std::optional<TimePoint>, RangeAnswer* answer) override
    {
        if (answer)
            answer->total = kFileSize;
        const auto start = static_cast<std::uint64_t>(startPosition);
        const auto end = std::min<std::uint64_t>(kFileSize, start + static_cast<std::uint64_t>(dataLength));
        // A start at or past the end gives an empty answer; without the test the unsigned
        // subtraction would wrap to a huge size.
        dataMemory->resize(end > start ? end - start : 0);
        // The cast keeps the low 8 bits: position 10 gives 310, stored as 54. The pattern repeats
        // every 256 bytes.
        for (std::size_t i = 0; i < dataMemory->size(); ++i)
            (*dataMemory)[i] = static_cast<std::uint8_t>((start + i) * 31);
        if (progress)
            progress->setProgress(static_cast<float>(end) / static_cast<float>(kFileSize));
        return ResultCode::Success;
    }
    // Only counts the bytes, and a null buffer counts as none, so the upload's time holds no cost
    // of storing them.
    int put(const std::string&, std::int64_t&, std::uint64_t, const std::string&, std::shared_ptr<const Bytes> data,
            const std::string&, int, ProgressReceiver*, OptionsPtr) override
    {
        received += data ? data->size() : 0;
        return ResultCode::Success;
    }
    int mv(const std::string&, const std::string&, const std::string&, int, int, bool, OptionsPtr) override
    {
        return ResultCode::Success;
    }
    std::uint64_t received = 0;
};

// ru_maxrss is a high-water mark, in KiB on Linux, and never falls. A later step therefore shows
// growth only where it goes above all earlier ones.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Each phase handles the same kFileSize bytes, so only the time varies: 0.5 seconds gives about
// 536.9 MB/s.
double mbPerSecond(double secs) { return static_cast<double>(kFileSize) / 1e6 / secs; }

} // namespace

int main()
{
    test::TempDir dir("stowra-bench");
    setenv("STOWRA_HOME", dir.str().c_str(), 1);
    auto adaptor = std::make_shared<MemoryAdaptor>();
    // The configuration has to be in place before the two limits are set through config() below.
    adaptor->initWithConfig(std::make_shared<StorageServiceConfig>());
    adaptor->config()->maxUploadSize = kChunk;
    adaptor->config()->maxDownloadSize = kChunk;
    CloudService engine(adaptor);
    // Answers yes without looking at any network, as the adaptor needs none.
    engine.setReachabilityCheck([] { return true; });
    engine.doCommand(ExecuteMode::Now, CommandFactory::makeConnectCommand());
    engine.doCommand(ExecuteMode::Now, CommandFactory::makeLoginCommand("c,u,p,d"));

    const std::string file = dir.str() + "/big.bin";
    // Taken after the connect and login, so what the engine needs to start is not counted as
    // growth of the download.
    const long baseKiB = peakKiB();

    auto start = Clock::now();
    // Comes first because it creates the file on disk that the upload, the MD5 and the plain copy
    // then read.
    auto get = CommandFactory::makeGetCommand(file, "/FILE/big.bin", makeBytes());
    engine.doCommand(ExecuteMode::Now, get);
    const double getSecs = seconds(start);
    const long afterGetKiB = peakKiB();

    start = Clock::now();
    auto put = CommandFactory::makePutCommand(file, "/FILE/big.bin", nullptr);
    engine.doCommand(ExecuteMode::Now, put);
    const double putSecs = seconds(start);
    const long afterPutKiB = peakKiB();

    start = Clock::now();
    auto md5 = CloudService::fileMD5(file);
    const double md5Secs = seconds(start);

    start = Clock::now();
    // Throws if it fails or if the target exists, so no rate is printed for a copy that did not
    // happen.
    std::filesystem::copy_file(file, dir.str() + "/copy.bin");
    const double copySecs = seconds(start);

    std::printf("download to file : %8.1f MB/s  result %d\n", mbPerSecond(getSecs), get->commandRes);
    std::printf("upload from file : %8.1f MB/s  result %d, %llu bytes sent\n", mbPerSecond(putSecs), put->commandRes,
                static_cast<unsigned long long>(adaptor->received));
    std::printf("file MD5         : %8.1f MB/s  %s\n", mbPerSecond(md5Secs), md5.value_or("(none)").c_str());
    std::printf("plain file copy  : %8.1f MB/s  (reference)\n", mbPerSecond(copySecs));
    // The upload is measured from the peak after the download: peaks of 20000, 24000 and 24000 KiB
    // print as 4000 and 0, meaning the upload needed no more than the download had.
    std::printf("peak resident growth: download %ld KiB, upload %ld KiB (file %llu KiB, chunk %llu KiB)\n",
                afterGetKiB - baseKiB, afterPutKiB - afterGetKiB, static_cast<unsigned long long>(kFileSize / 1024),
                static_cast<unsigned long long>(kChunk / 1024));
    // The exit status follows the results of the two transfers alone; speed, memory growth and a
    // missing MD5 are only printed.
    return get->commandRes == ResultCode::Success && put->commandRes == ResultCode::Success ? 0 : 1;
}
