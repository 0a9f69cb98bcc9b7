#include "CloudService/engine/UploadHashAhead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/CryptoMd5.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string md5Of(const std::string& text)
{
    CryptoMd5 digest;
    digest.update(text);
    return digest.hexDigest();
}

class UploadHashAheadTest : public ::testing::Test {
protected:
    // The file is named and its hash has ended before the test goes on.
    void hashAhead()
    {
        ahead_.expect(path_);
        ahead_.begin();
        ahead_.settle();
    }

    test::TempDir dir_{"stowra-hash-ahead"};
    std::string path_ = dir_.str() + "/next.txt";
    UploadHashAhead ahead_;
};

TEST_F(UploadHashAheadTest, UnchangedFileIsHandedOverOpenWithItsDigest)
{
    writeText(path_, "the next file");
    hashAhead();
    auto hashed = ahead_.take(path_);
    ASSERT_TRUE(hashed.has_value());
    EXPECT_EQ(hashed->md5, md5Of("the next file"));
    auto piece = hashed->reader->piece(4, 4);
    ASSERT_TRUE(piece);
    EXPECT_EQ(std::string(piece->begin(), piece->end()), "next");
    // Handed over once: the next upload of the same path hashes it itself.
    EXPECT_FALSE(ahead_.take(path_).has_value());
}

TEST_F(UploadHashAheadTest, FileThatChangedAfterItsHashIsNotHandedOver)
{
    const std::string other = dir_.str() + "/other.txt";
    const auto later = [&] { fs::last_write_time(path_, fs::last_write_time(path_) + std::chrono::seconds(2)); };
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"removed", [&] { fs::remove(path_); }},
        {"grown", [&] { std::ofstream(path_, std::ios::binary | std::ios::app) << " and more"; }},
        {"rewritten at its size",
         [&] {
             writeText(path_, "THE NEXT FILE");
             later(); // the same second cannot hide the change
         }},
        {"replaced by another file of the same size and time",
         [&] {
             writeText(other, "THE NEXT FILE");
             fs::last_write_time(other, fs::last_write_time(path_));
             fs::rename(other, path_);
         }},
    };
    for (const auto& c : cases) {
        writeText(path_, "the next file");
        hashAhead();
        c.change();
        EXPECT_FALSE(ahead_.take(path_).has_value()) << c.name;
    }
}

TEST_F(UploadHashAheadTest, AnotherFileLeavesTheHeldOneAndCancelForgetsIt)
{
    writeText(path_, "the next file");
    hashAhead();
    EXPECT_FALSE(ahead_.take(dir_.str() + "/unrelated.txt").has_value());
    EXPECT_TRUE(ahead_.take(path_).has_value());

    hashAhead();
    ahead_.cancel();
    EXPECT_FALSE(ahead_.take(path_).has_value());
    // Nothing named: nothing is hashed.
    ahead_.begin();
    EXPECT_FALSE(ahead_.take(path_).has_value());
}

TEST_F(UploadHashAheadTest, UnreadableFileIsNotHandedOver)
{
    hashAhead(); // path_ does not exist yet
    writeText(path_, "made later");
    EXPECT_FALSE(ahead_.take(path_).has_value());
}

} // namespace
} // namespace stowra
