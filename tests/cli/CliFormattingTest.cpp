#include "cli/ExitStatus.h"
#include "cli/ProgressLine.h"
#include "cli/RemotePath.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace stowra {
namespace {

TEST(ExitStatus, MapsResultCodes)
{
    const std::pair<long long, int> cases[] = {
        {1, 0}, {0, 100}, {2, 2}, {9, 9}, {16, 16}, {29, 29}, {30, 2}, {-1, 2}, {256, 2}, {257, 2},
    };
    for (auto [result, status] : cases)
        EXPECT_EQ(ExitStatus::forResult(result), status) << "result " << result;
}

TEST(ProgressLine, FormatsPercentageAndRemainingTime)
{
    EXPECT_EQ(ProgressLine::format("get a.txt", 0.0, 3.0), "get a.txt  0%  estimating");
    EXPECT_EQ(ProgressLine::format("get a.txt", 0.25, 10.0), "get a.txt  25%  0:30 left");
    EXPECT_EQ(ProgressLine::format("put", 0.5, 4000.0), "put  50%  1:06:40 left");
    EXPECT_EQ(ProgressLine::format("put", 1.0, 9.0), "put  100%  done");
    // Out-of-range fractions from a confused engine are clamped, never printed as -5% or 300%.
    EXPECT_EQ(ProgressLine::format("x", 3.0, 1.0), "x  100%  done");
    EXPECT_EQ(ProgressLine::format("x", -1.0, 1.0), "x  0%  estimating");
}

TEST(ProgressLine, DrawsOnlyWhenEnabled)
{
    char buffer[256] = {};
    std::FILE* stream = fmemopen(buffer, sizeof buffer, "w");
    ASSERT_NE(stream, nullptr);
    {
        ProgressLine quiet("q", false, stream);
        quiet.update(0.5);
    }
    {
        ProgressLine line("get", true, stream);
        line.update(0.5);
    }
    std::fclose(stream);
    const std::string written = buffer;
    EXPECT_EQ(written.find("q  "), std::string::npos);
    EXPECT_NE(written.find("\rget  50%"), std::string::npos);
    EXPECT_EQ(written.back(), '\n');  // the line is ended when the transfer is over
}

TEST(RemotePath, NormalisesKeysOfTheTwoStorages)
{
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
    EXPECT_FALSE(RemotePath::split("/FOLDER").has_value());
    EXPECT_FALSE(RemotePath::split("/SHAREFOLDER").has_value());
}

TEST(RemotePath, FileAreaAndExtension)
{
    EXPECT_EQ(RemotePath::fileAreaOf("/FOLDER"), "/FILE");
    EXPECT_EQ(RemotePath::fileAreaOf("/FOLDER/x/y"), "/FILE/x/y");
    EXPECT_EQ(RemotePath::fileAreaOf("/SHAREFOLDER/Team"), "/SHAREFILE/Team");
    EXPECT_FALSE(RemotePath::fileAreaOf("/FOLDERS").has_value());
    EXPECT_TRUE(RemotePath::isShared("/SHAREFOLDER/Team"));
    EXPECT_FALSE(RemotePath::isShared("/FOLDER/SHAREFOLDER"));
    EXPECT_EQ(RemotePath::extensionOf("a.b.txt"), "txt");
    EXPECT_EQ(RemotePath::extensionOf("README"), "");
}

} // namespace
} // namespace stowra
