/*
 * Checks the pure text and number conversions behind the command line, comparing literal inputs
 * with exact results. Result codes become exit statuses, transfer amounts become a progress line,
 * and remote keys are normalised, split and mapped between folder and file areas. The tests share
 * no state; the drawing test alone needs a stream, which it keeps in memory.
 */
#include "cli/ExitStatus.h"
#include "cli/ProgressLine.h"
#include "cli/RemotePath.h"
#include "CloudService/records/Path.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace stowra {
namespace {

TEST(ExitStatus, MapsResultCodes)
{
    // Result 1 is success and becomes status 0, so result 0 needs another value, 100. A process
    // status keeps only its low 8 bits: passed on unchanged, 256 would reach the shell as 0, a
    // success, so codes outside the range give 2.
    const std::pair<long long, int> cases[] = {
        {1, 0}, {0, 100}, {2, 2}, {9, 9}, {16, 16}, {29, 29}, {30, 2}, {-1, 2}, {256, 2}, {257, 2},
    };
    for (auto [result, status] : cases)
        EXPECT_EQ(ExitStatus::forResult(result), status) << "result " << result;
}

TEST(ProgressLine, FormatsBytesRateAndRemainingTime)
{
    constexpr double MiB = 1024.0 * 1024.0;
    // The remaining time comes from the unrounded rate. In the second row 2.5 MiB in 10 s is 256
    // KiB/s, leaving 7.5 MiB for 30 s; in the third, 0.128 B/s prints as 0 B/s yet still yields
    // 4000 s, or 1:06:40.
    const struct {
        TransferAmount amount;
        double elapsed;
        const char* line;
    } cases[] = {
        {{0, 10 * MiB}, 3.0, "get  0%  0 B of 10.0 MiB  estimating"},
        {{2.5 * MiB, 10 * MiB}, 10.0, "get  25%  2.5 MiB of 10.0 MiB  256.0 KiB/s  0:30 left"},
        {{512, 1024}, 4000.0, "get  50%  512 B of 1.0 KiB  0 B/s  1:06:40 left"},
        {{3 * 1024.0 * MiB, 3 * 1024.0 * MiB}, 3.0, "get  100%  3.0 GiB of 3.0 GiB  1.0 GiB/s  done"},
        // Out-of-range amounts from a confused engine are clamped, never printed as -5% or 300%.
        {{3000, 1000}, 1.0, "get  100%  1000 B of 1000 B  1000 B/s  done"},
        {{-1, 1000}, 1.0, "get  0%  0 B of 1000 B  estimating"},
        {{0, 0}, 1.0, "get  0%  0 B of 0 B  estimating"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLine::format("get", c.amount, c.elapsed), c.line);
}

TEST(ProgressLine, DrawsOnlyWhenEnabled)
{
    char buffer[256] = {};
    std::FILE* stream = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(stream, nullptr);
    {
        ProgressLine quiet("q", false, stream);
        quiet.update({50, 100});
    }
    {
        // The inner scope destroys the line before fclose, so a newline written at destruction
        // still reaches the buffer.
        ProgressLine line("get", true, stream);
        line.update({50, 100});
    }
    std::fclose(stream);
    const std::string written = buffer;
    EXPECT_EQ(written.find("q  "), std::string::npos);
    EXPECT_NE(written.find("\rget  50%"), std::string::npos);
    EXPECT_EQ(written.back(), '\n'); // the line is ended when the transfer is over
}

TEST(RemotePath, NormalisesKeysOfTheTwoStorages)
{
    // The storage name must match as a whole segment. Dot segments are refused rather than
    // resolved, since ".." could lead from one storage into the other.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/FOLDER", "/FOLDER"},
        {"/FOLDER/", "/FOLDER"},
        {"//FOLDER//Docs///a.txt", "/FOLDER/Docs/a.txt"},
        {"/SHAREFOLDER/Team", "/SHAREFOLDER/Team"},
        {"/FILE/Docs/a.txt", "/FILE/Docs/a.txt"},
        {"/FOLDERX/a", std::nullopt},
        {"FOLDER/a", std::nullopt},
        {"/FOLDER/../SHAREFOLDER", std::nullopt},
        {"/FOLDER/./a", std::nullopt},
        {"/", std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(RemotePath::normalise(input), expected) << input;
}

TEST(RemotePath, SplitsIntoParentFolderAndName)
{
    EXPECT_EQ(RemotePath::split("/FOLDER/Docs/a.txt"), (RemotePathParts{"/FOLDER/Docs", "a.txt"}));
    EXPECT_EQ(RemotePath::split("/FOLDER/a.txt"), (RemotePathParts{"/FOLDER", "a.txt"}));
    // File keys are listed through their folder key.
    EXPECT_EQ(RemotePath::split("/FILE/Docs/a.txt"), (RemotePathParts{"/FOLDER/Docs", "a.txt"}));
    EXPECT_EQ(RemotePath::split("/SHAREFILE/Team/b.txt"), (RemotePathParts{"/SHAREFOLDER/Team", "b.txt"}));
    EXPECT_EQ(RemotePath::split("/FILE/a.txt"), (RemotePathParts{"/FOLDER", "a.txt"}));
    // A storage root has no parent to list it through, so there is nothing to split.
    EXPECT_FALSE(RemotePath::split("/FOLDER").has_value());
    EXPECT_FALSE(RemotePath::split("/SHAREFOLDER").has_value());
}

TEST(RemotePath, FileAreaAndExtension)
{
    EXPECT_EQ(Path::fileAreaKey("/FOLDER"), "/FILE");
    EXPECT_EQ(Path::fileAreaKey("/FOLDER/x/y"), "/FILE/x/y");
    EXPECT_EQ(Path::fileAreaKey("/SHAREFOLDER/Team"), "/SHAREFILE/Team");
    EXPECT_FALSE(Path::fileAreaKey("/FOLDERS").has_value());
    EXPECT_TRUE(RemotePath::isShared("/SHAREFOLDER/Team"));
    // Only the first segment decides; a private folder may itself be called SHAREFOLDER.
    EXPECT_FALSE(RemotePath::isShared("/FOLDER/SHAREFOLDER"));
    EXPECT_EQ(RemotePath::extensionOf("a.b.txt"), "txt");
    EXPECT_EQ(RemotePath::extensionOf("README"), "");
}

} // namespace
} // namespace stowra
