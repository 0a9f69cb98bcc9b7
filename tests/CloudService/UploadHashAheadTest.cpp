/*
 * Checks that files due for upload can be hashed on a helper thread before their turn, and that a
 * result is used only while it still holds. A path is named with expect(), begin() starts the
 * work, and take() hands over the digest with an open reader, once for each naming. The first
 * fixture covers hashing alone: changed files, cancelling and concurrent takers. The second adds a
 * callback that asks for a resume point after the hash, and checks when its answer may be used and
 * how it is stopped.
 */
#include "CloudService/engine/UploadHashAhead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "CloudService/records/ResultCode.h"
#include "platform/CancelToken.h"
#include "platform/CryptoMd5.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends and a hash
// begun afterwards sees the full text. Binary mode keeps the byte count equal to the string's
// length.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string md5Of(const std::string& text)
{
    CryptoMd5 digest;
    digest.update(text);
    return digest.hexDigest();
}

// Member order matters: path_ is built from dir_, and ahead_ comes last so that it is destroyed
// before the directory object.
class UploadHashAheadTest : public ::testing::Test {
protected:
    // The file is named and its hash has ended before the test goes on.
    void hashAhead()
    {
        ahead_.expect(path_);
        ahead_.begin();
        // Without this wait a test could change the file before it is hashed, and take() would
        // rightly hand over the digest of the new content.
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
    // Offset 4, length 4 of "the next file" is "next", which shows that the reader is open on the
    // hashed file and can read from the middle.
    auto piece = hashed->reader->piece(4, 4);
    ASSERT_TRUE(piece);
    EXPECT_EQ(std::string(piece->begin(), piece->end()), "next");
    // Handed over once: the next upload of the same path hashes it itself.
    EXPECT_FALSE(ahead_.take(path_).has_value());
}

TEST_F(UploadHashAheadTest, FileThatChangedAfterItsHashIsNotHandedOver)
{
    const std::string other = dir_.str() + "/other.txt";
    // Sets the time forward instead of sleeping; two seconds make a difference even where file
    // times are kept in whole seconds.
    const auto later = [&] { fs::last_write_time(path_, fs::last_write_time(path_) + std::chrono::seconds(2)); };
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"removed", [&] { fs::remove(path_); }},
        {"grown", [&] { std::ofstream(path_, std::ios::binary | std::ios::app) << " and more"; }},
        {"rewritten at its size",
         [&] {
             // The new text has the same 13 bytes in length, so the size gives nothing away and
             // the time has to.
             writeText(path_, "THE NEXT FILE");
             later(); // the same second cannot hide the change
         }},
        {"replaced by another file of the same size and time",
         [&] {
             writeText(other, "THE NEXT FILE");
             // The time is copied before the rename, while path_ still names the hashed file.
             // Afterwards path, size and time all match, and only the file behind the name is
             // another one.
             fs::last_write_time(other, fs::last_write_time(path_));
             fs::rename(other, path_);
         }},
    };
    for (const auto& c : cases) {
        // Each round writes the file anew, since the case before may have removed or replaced it.
        // It also shows that a path once refused can be named and hashed again.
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
    // Asking for a path that was never named must give nothing and must not use up the result held
    // for path_, which the next line still collects.
    EXPECT_FALSE(ahead_.take(dir_.str() + "/unrelated.txt").has_value());
    EXPECT_TRUE(ahead_.take(path_).has_value());

    hashAhead();
    ahead_.cancel();
    EXPECT_FALSE(ahead_.take(path_).has_value());
    // Nothing named: nothing is hashed.
    ahead_.begin();
    EXPECT_FALSE(ahead_.take(path_).has_value());
}

TEST_F(UploadHashAheadTest, SeveralNamedFilesAreEachHandedOverOnce)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back(dir_.str() + "/f" + std::to_string(i) + ".txt");
        writeText(paths.back(), "content " + std::to_string(i));
        ahead_.expect(paths.back());
    }
    ahead_.expect(paths[0]); // named again: still one
    const std::string late = dir_.str() + "/late.txt";
    writeText(late, "late");
    ahead_.begin();
    ahead_.expect(late); // named after begin(): not begun, so not handed over
    // Taken in another order than named, from several threads at once.
    std::vector<std::optional<std::string>> digests(paths.size());
    std::vector<std::thread> takers;
    for (std::size_t i = 0; i < paths.size(); ++i)
        takers.emplace_back([&, i] {
            // Reverses the order: the first thread takes f4 and the last takes f0. As nothing
            // calls settle() here, take() has to wait for a hash that has not ended yet.
            const std::size_t index = paths.size() - 1 - i;
            if (auto hashed = ahead_.take(paths[index]))
                digests[index] = hashed->md5;
        });
    // The digests may be read only after every taker has been joined.
    for (auto& taker : takers)
        taker.join();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(digests[i], md5Of("content " + std::to_string(i))) << i;
        EXPECT_FALSE(ahead_.take(paths[i]).has_value()) << i;
    }
    EXPECT_FALSE(ahead_.take(late).has_value());
}

TEST_F(UploadHashAheadTest, UnreadableFileIsNotHandedOver)
{
    hashAhead(); // path_ does not exist yet
    // The file is there and readable by the time of take(), but the failed hash is what counts:
    // take() does not start over for it.
    writeText(path_, "made later");
    EXPECT_FALSE(ahead_.take(path_).has_value());
}

// The resume-point question asked on the helper thread once the file is hashed.
class ResumeQuestionAheadTest : public UploadHashAheadTest {
protected:
    // One call of the question as the helper thread saw it. The two flags are noted inside the
    // call because they describe the calling thread and could not be read from the test's thread
    // later.
    struct Asked {
        UploadHashAhead::UploadTarget target;
        std::int64_t total = 0;
        std::string md5;
        bool ownStop = false;     // the helper's own token is the thread's current one
        bool sharedHeeded = true; // the process-wide flag would be heeded
    };

    UploadHashAhead::UploadTarget target_{"/FILE/next.txt", "file", 1};
    std::vector<Asked> asked_;
    // By default the question succeeds and reports 7 bytes held. A test replaces this function
    // before begin() to get another answer.
    std::function<int(std::int64_t&)> answer_ = [](std::int64_t& held) {
        held = 7;
        return ResultCode::Success;
    };
    // Looks up answer_ at the time of the call, so a replacement set by the test takes effect. It
    // is declared after asked_ and answer_, which its callback uses, and so is destroyed before
    // them. The inherited ahead_ has no question to ask.
    UploadHashAhead asking_{[this](const UploadHashAhead::UploadTarget& target, std::int64_t total,
                                   const std::string& md5, std::int64_t& held) {
        asked_.push_back({target, total, md5, CancelToken::current() != nullptr, CancelToken::sharedStopHeeded()});
        return answer_(held);
    }};
};

TEST_F(ResumeQuestionAheadTest, AnswerServesOnlyItsTargetWhileFresh)
{
    writeText(path_, "the next file");
    asking_.expect(path_, target_);
    asking_.begin();
    auto hashed = asking_.take(path_);
    ASSERT_TRUE(hashed.has_value());
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].target, target_);
    // "the next file" is 13 bytes long.
    EXPECT_EQ(asked_[0].total, 13);
    EXPECT_EQ(asked_[0].md5, md5Of("the next file"));
    EXPECT_TRUE(asked_[0].ownStop);
    EXPECT_FALSE(asked_[0].sharedHeeded);
    ASSERT_TRUE(hashed->answer.has_value());
    // Times are counted from the answer's own time stamp and passed in, so the freshness limit is
    // tested without waiting. The limit is inclusive: at exactly kAnswerFreshFor the answer still
    // serves, one millisecond later it does not.
    const auto at = hashed->answer->at;
    EXPECT_EQ(hashed->resumePointFor(target_, at), 7);
    EXPECT_EQ(hashed->resumePointFor(target_, at + UploadHashAhead::kAnswerFreshFor), 7);
    EXPECT_FALSE(hashed->resumePointFor(target_, at + UploadHashAhead::kAnswerFreshFor + std::chrono::milliseconds(1)));
    // Each of these differs from target_ in one field, the remote path or postOrPut, and one
    // difference is enough to withhold the answer.
    for (const UploadHashAhead::UploadTarget& other : {UploadHashAhead::UploadTarget{"/FILE/other.txt", "file", 1},
                                                       UploadHashAhead::UploadTarget{"/FILE/next.txt", "file", 0}})
        EXPECT_FALSE(hashed->resumePointFor(other, at)) << other.remote << " " << other.postOrPut;
    // The calling thread's own requests still heed the process-wide flag.
    EXPECT_TRUE(CancelToken::sharedStopHeeded());
}

TEST_F(ResumeQuestionAheadTest, FailedOrUnaskedQuestionGivesNoAnswer)
{
    writeText(path_, "the next file");
    // Writes a value and then fails: the result code decides, so the 99 must not show up as an
    // answer. The digest does not depend on the question and is still handed over.
    answer_ = [](std::int64_t& held) {
        held = 99;
        return ResultCode::ServerError;
    };
    asking_.expect(path_, target_);
    asking_.begin();
    auto failed = asking_.take(path_);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->md5, md5Of("the next file"));
    EXPECT_FALSE(failed->answer.has_value());

    // Named without a target: hashed, not asked.
    asking_.expect(path_);
    asking_.begin();
    auto hashedOnly = asking_.take(path_);
    ASSERT_TRUE(hashedOnly.has_value());
    EXPECT_FALSE(hashedOnly->answer.has_value());
    // Still the one call from the first half.
    EXPECT_EQ(asked_.size(), 1u);
}

TEST_F(ResumeQuestionAheadTest, CancelStopsAQuestionInProgress)
{
    writeText(path_, "the next file");
    std::promise<void> asking;
    bool stoppedByItsToken = false;
    answer_ = [&](std::int64_t&) {
        // Tells the test that the question is running, so that cancel() below meets it midway and
        // not before it has begun.
        asking.set_value();
        // As a request does: it ends when its token is cancelled.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The ten-second limit keeps a cancel that never arrives from hanging the run; the flag
        // then stays false and the test fails.
        while (!CancelToken::current()->cancelled() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stoppedByItsToken = CancelToken::current()->cancelled();
        return ResultCode::Cancelled;
    };
    asking_.expect(path_, target_);
    asking_.begin();
    asking.get_future().wait();
    asking_.cancel();
    // A plain bool written on the helper thread, so reading it here relies on cancel() returning
    // only after the question has ended.
    EXPECT_TRUE(stoppedByItsToken);
    EXPECT_FALSE(asking_.take(path_).has_value());
}

} // namespace
} // namespace stowra
