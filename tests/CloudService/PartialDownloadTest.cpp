// The partial file of a download on real files: what it resumes from and what it drops.
#include "tests/support/CaseName.h"
#include "CloudService/files/PartialDownload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

// Replaces earlier content; the temporary stream is closed when the statement ends, so the file
// can be examined at once.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct NoteCase {
    const char* name;
    std::string note; // content of the note beside a partial file of 100 bytes
    std::optional<std::string> stamp;
    // 0 stands for a size the listing does not give; the size in the note is then not compared
    // with it.
    std::uint64_t listedSize;
    // Bytes open() should report as already held; 0 means the download starts from the beginning.
    std::uint64_t resumesFrom;
};

// Lets gtest show the case by its name instead of dumping the bytes of the struct.
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class PartialDownloadNoteTest : public testing::TestWithParam<NoteCase> {
protected:
    test::TempDir dir{"stowra-partial"};
};

TEST_P(PartialDownloadNoteTest, ResumesOnlyFromAPartialFileItsNoteDescribes)
{
    const NoteCase& c = GetParam();
    const std::string target = dir.str() + "/a.bin";
    PartialDownload partial(target);
    writeText(partial.partialPath(), std::string(100, 'x'));
    // A note has three lines, each ended by a newline: the layout mark, the stamp and the full
    // size.
    writeText(partial.notePath(), c.note);

    // The result is optional, so a start from 0 is a success and differs from a refusal, which
    // holds no value.
    const auto held = partial.open(c.stamp, c.listedSize);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, c.resumesFrom);
    EXPECT_EQ(fs::file_size(partial.partialPath()), c.resumesFrom) << "a partial file not resumed is emptied";
    EXPECT_EQ(fs::exists(partial.notePath()), c.resumesFrom != 0);
}

// Resuming needs the known layout, an equal stamp and a size that fits. The 100 bytes held exceed
// a noted size of 50, so that partial file is dropped. A size without its closing newline is not
// accepted either, since 30 could be the beginning of 300. The cases with a listed size of 0 take
// the listing out of the decision, leaving it to the note and the stamp.
INSTANTIATE_TEST_SUITE_P(Notes, PartialDownloadNoteTest,
                         testing::Values(NoteCase{"SameStampAndSize", "stowra-partial 1\n77\n300\n", "77", 300, 100},
                                         NoteCase{"SizeUnlisted", "stowra-partial 1\n77\n300\n", "77", 0, 100},
                                         NoteCase{"OtherStamp", "stowra-partial 1\n76\n300\n", "77", 300, 0},
                                         NoteCase{"OtherListedSize", "stowra-partial 1\n77\n300\n", "77", 301, 0},
                                         NoteCase{"NoStamp", "stowra-partial 1\n77\n300\n", std::nullopt, 300, 0},
                                         NoteCase{"PartialLongerThanTheFile", "stowra-partial 1\n77\n50\n", "77", 0, 0},
                                         NoteCase{"CutNote", "stowra-partial 1\n77\n30", "77", 0, 0},
                                         NoteCase{"GarbageInTheSize", "stowra-partial 1\n77\n3x0\n", "77", 0, 0},
                                         NoteCase{"UnknownLayout", "stowra-partial 2\n77\n300\n", "77", 0, 0},
                                         NoteCase{"EmptyNote", "", "77", 0, 0}),
                         test::CaseName());

TEST(PartialDownloadTest, SecondDownloadToTheSameTargetIsRefusedAndLeavesTheFirstAlone)
{
    test::TempDir dir{"stowra-partial"};
    const std::string target = dir.str() + "/a.bin";
    PartialDownload first(target);
    // The calls follow the order of a real download: open, note the full size, append the pieces,
    // commit.
    ASSERT_TRUE(first.open("7", 10));
    ASSERT_TRUE(first.noteSize(10));
    ASSERT_TRUE(first.append(Bytes(4, 'a')));
    {
        // The second object is refused while the first is open, and its destruction at the end of
        // this block must leave the first one's files in place. The four bytes checked afterwards
        // show that it neither emptied nor removed them.
        PartialDownload second(target);
        EXPECT_FALSE(second.open("7", 10));
        EXPECT_EQ(second.error(), EWOULDBLOCK);
    }
    EXPECT_EQ(fs::file_size(first.partialPath()), 4u);
    ASSERT_TRUE(first.append(Bytes(6, 'b')));
    // Commit puts the 4 + 6 bytes under the target name and leaves neither the partial file nor
    // its note behind.
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(fs::file_size(target), 10u);
    EXPECT_FALSE(fs::exists(first.partialPath()));
    EXPECT_FALSE(fs::exists(first.notePath()));
}

TEST(PartialDownloadTest, LinkUnderThePartialNameIsNotFollowed)
{
    test::TempDir dir{"stowra-partial"};
    const std::string precious = dir.str() + "/precious.txt";
    writeText(precious, "keep me");
    PartialDownload partial(dir.str() + "/a.bin");
    // There is no note, so an ordinary partial file would be emptied by open(). Following the link
    // would do that to the 7 bytes of the other file.
    fs::create_symlink(precious, partial.partialPath());
    EXPECT_FALSE(partial.open("7", 10));
    EXPECT_EQ(fs::file_size(precious), 7u);
    EXPECT_TRUE(fs::is_symlink(partial.partialPath())) << "not ours to remove";
}

TEST(PartialDownloadTest, KeptOnlyWhenItCanBeResumed)
{
    test::TempDir dir{"stowra-partial"};
    for (bool withStamp : {true, false}) {
        const std::string target = dir.str() + "/k.bin";
        PartialDownload partial(target);
        // The listed size is 0 here, so noteSize() supplies the 20 that the later open() is
        // compared with.
        ASSERT_TRUE(partial.open(withStamp ? std::optional<std::string>("9") : std::nullopt, 0));
        ASSERT_TRUE(partial.noteSize(20));
        ASSERT_TRUE(partial.append(Bytes(5, 'k')));
        // Without a stamp nothing could later prove that the remote file is unchanged, so keep()
        // removes the partial file instead.
        partial.keep();
        EXPECT_EQ(fs::exists(partial.partialPath()), withStamp) << withStamp;
        EXPECT_FALSE(fs::exists(target));

        // The earlier object still exists at this point, so keep() must already have given up its
        // hold on the partial file.
        PartialDownload again(target);
        EXPECT_EQ(again.open("9", 20), withStamp ? 5u : 0u) << withStamp;
        // Both rounds share one target, so the first has to clean up before the second starts.
        again.discard();
        EXPECT_FALSE(fs::exists(again.partialPath()));
    }
}

} // namespace
} // namespace stowra
