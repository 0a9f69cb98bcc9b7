// The upload planner on real folders: what is created and sent, in which order, and what is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "CloudService/records/ResultCode.h"
#include "CloudService/records/fileInformation.h"
#include "operations/UploadNameConflicts.h"
#include "operations/UploadPlanner.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace stowra::test {
namespace {

void writeFile(const fs::path& path, const std::string& content = "x")
{
    // Creating the parents here lets a test name a nested path at once.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// "F key" for a folder to create, "f key" for a file to send.
std::vector<std::string> described(const UploadPlan& plan)
{
    std::vector<std::string> lines;
    for (const PlannedUpload& item : plan.items())
        lines.push_back(std::string(item.isFolder ? "F " : "f ") + item.remoteKey);
    return lines;
}

std::vector<std::string> pathsOf(const MissingItems& items)
{
    std::vector<std::string> paths;
    for (const MissingItem& item : items)
        paths.push_back(item.path);
    return paths;
}

// Reads the disk as an unprivileged user would for as long as it lives: root reads past any mode,
// so the file-system identity of this thread is lowered (and the folder opened to others).
class UnprivilegedReads {
public:
    explicit UnprivilegedReads(const fs::path& top)
    {
        // The lowered identity no longer matches the owner's, so the top folder needs read and
        // search rights for group and others. Otherwise everything below it would look unreadable.
        fs::permissions(top,
                        fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        // Only the file-system ids change. The effective id stays 0, so the same test in the
        // destructor still holds and the ids can be put back. A process not running as root is
        // already bound by the modes and needs no change.
        if (::geteuid() == 0) {
            ::setfsgid(65534);
            ::setfsuid(65534);
        }
    }
    ~UnprivilegedReads()
    {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
};

class UploadPlannerTest : public ::testing::Test {
protected:
    fs::path at(const std::string& relative) const { return dir.path() / relative; }

    TempDir dir;
};

// Top-level files come first in the order given, then the folders. Inside a folder, files and
// subfolders are sorted together by name, so "2024" precedes "a.jpg" and "empty" comes last. Each
// folder precedes its contents because it must exist before anything is put in it.
TEST_F(UploadPlannerTest, FilesFirstThenEachFolderBeforeItsEntriesByName)
{
    writeFile(at("Photos/b.jpg"));
    writeFile(at("Photos/a.jpg"));
    writeFile(at("Photos/2024/z c.jpg"));
    writeFile(at("Photos/.hidden"));
    fs::create_directories(at("Photos/empty"));
    writeFile(at("notes.txt"));
    writeFile(at(".profile")); // named itself, so it goes

    struct Case {
        std::string target, folderArea, fileArea;
    };
    // Folders and files live in parallel areas, so the file key comes from the target with FOLDER
    // changed to FILE: "/SHAREFOLDER/team" gives "/SHAREFILE/team". The bare "/FOLDER" checks a
    // target with nothing after the area name.
    for (const Case& c : {Case{"/FOLDER/me", "/FOLDER/me", "/FILE/me"}, Case{"/FOLDER", "/FOLDER", "/FILE"},
                          Case{"/SHAREFOLDER/team", "/SHAREFOLDER/team", "/SHAREFILE/team"}}) {
        SCOPED_TRACE(c.target);
        const UploadPlan plan = UploadPlanner::plan(
            {at("Photos/").string(), at("notes.txt").string(), at(".profile").string()}, c.target);
        EXPECT_EQ(described(plan), (std::vector<std::string>{
                                       "f " + c.fileArea + "/notes.txt",
                                       "f " + c.fileArea + "/.profile",
                                       "F " + c.folderArea + "/Photos",
                                       "F " + c.folderArea + "/Photos/2024",
                                       "f " + c.fileArea + "/Photos/2024/z c.jpg",
                                       "f " + c.fileArea + "/Photos/a.jpg",
                                       "f " + c.fileArea + "/Photos/b.jpg",
                                       "F " + c.folderArea + "/Photos/empty",
                                   }));
        // The hidden file inside Photos is dropped without being reported, whereas .profile is
        // sent because it was named directly.
        EXPECT_TRUE(plan.leftOut().empty());
        EXPECT_TRUE(plan.clashes.empty());
        const std::vector<PlannedUpload> items = plan.items();
        EXPECT_EQ(items[2].localPath, at("Photos").string()); // "Photos/" names the folder itself
        EXPECT_EQ(items[4].localPath, at("Photos/2024/z c.jpg").string());
        EXPECT_EQ(items[4].name, "z c.jpg");
    }
}

TEST_F(UploadPlannerTest, LinksAreNeverFollowedAndAbsentPathsAreNamed)
{
    writeFile(at("Tree/kept.txt"));
    writeFile(at("target.txt"));
    fs::create_directories(at("elsewhere/secret"));
    writeFile(at("elsewhere/secret/s.txt"));
    fs::create_symlink(at("target.txt"), at("Tree/to-file"));
    fs::create_directory_symlink(at("elsewhere"), at("Tree/to-folder"));
    // This link leads back to its own parent folder, so a walk that followed links would not end.
    fs::create_directory_symlink(at("Tree"), at("Tree/loop"));
    fs::create_symlink(at("target.txt"), at("named-link"));
    // A pipe is not a link, but it is neither a file nor a folder, so it is reported in the same
    // list. Opening one to read could block until a writer appears.
    ASSERT_EQ(::mkfifo(at("Tree/pipe").c_str(), 0600), 0);

    const UploadPlan plan = UploadPlanner::plan({at("Tree").string(), "named-link-gone", at("named-link").string()},
                                                "/FOLDER");
    EXPECT_EQ(described(plan), (std::vector<std::string>{"F /FOLDER/Tree", "f /FILE/Tree/kept.txt"}));
    // Links named directly come first, then those found inside Tree in name order.
    EXPECT_EQ(pathsOf(plan.skippedLinks),
              (std::vector<std::string>{at("named-link").string(), at("Tree/loop").string(), at("Tree/pipe").string(),
                                        at("Tree/to-file").string(), at("Tree/to-folder").string()}));
    EXPECT_EQ(pathsOf(plan.absent), (std::vector<std::string>{"named-link-gone"}));
    for (const MissingItem& item : plan.leftOut())
        EXPECT_EQ(item.code, ResultCode::Failure);
    EXPECT_EQ(plan.leftOut().size(), 5u); // what does not exist is not a left-out item
}

// Each failure concerns one entry alone: open.txt is still sent although its neighbours cannot be
// read.
TEST_F(UploadPlannerTest, UnreadableEntriesAreLeftOutWithTheSystemsReason)
{
    writeFile(at("Tree/open.txt"));
    writeFile(at("Tree/closed.txt"));
    writeFile(at("Tree/shut/inner.txt"));
    writeFile(at("lone.txt"));
    // The rights are removed only after all files have been written, since nothing could be
    // created in "shut" afterwards.
    fs::permissions(at("Tree/closed.txt"), fs::perms::none);
    fs::permissions(at("Tree/shut"), fs::perms::none);
    fs::permissions(at("lone.txt"), fs::perms::none);

    UploadPlan plan;
    {
        // The lowered identity is limited to this block, so the rights can be changed again under
        // the normal one. The plan is declared outside to survive it.
        UnprivilegedReads reads(dir.path());
        plan = UploadPlanner::plan({at("Tree").string(), at("lone.txt").string()}, "/FOLDER/in");
    }
    // Without these rights, an owner other than root could not delete inner.txt when the tree is
    // cleared away. closed.txt needs no such step, because deleting a file depends on the rights
    // of its folder.
    fs::permissions(at("Tree/shut"), fs::perms::owner_all);

    // A folder that cannot be listed is still made; only what it holds is missing.
    EXPECT_EQ(described(plan),
              (std::vector<std::string>{"F /FOLDER/in/Tree", "f /FILE/in/Tree/open.txt", "F /FOLDER/in/Tree/shut"}));
    // inner.txt is not named, since the planner could not list the folder and so never learned of
    // it; the entry for "shut" stands for everything inside.
    EXPECT_EQ(
        pathsOf(plan.unreadable),
        (std::vector<std::string>{at("lone.txt").string(), at("Tree/closed.txt").string(), at("Tree/shut").string()}));
    for (const MissingItem& item : plan.unreadable)
        EXPECT_EQ(item.reason, std::generic_category().message(EACCES)) << item.path;
}

TEST_F(UploadPlannerTest, NamesTheServerCannotHoldAreRefused)
{
    // Three of these hold control characters (tab, line break, delete). In the fourth, the byte E9
    // followed by "." is not valid UTF-8.
    for (const std::string& bad :
         {std::string("tab\there"), std::string("line\nbreak"), std::string("del\x7f"), std::string("latin\xe9.txt")})
        writeFile(at("Tree/" + bad));
    // 255 bytes is the longest name accepted. A name of 256 is tried further down through
    // nameProblem() directly, because it could not be created on disk.
    writeFile(at("Tree/" + std::string(255, 'n')));
    writeFile(at("Tree/a?b #1 50%.txt"));
    writeFile(at("Tree/\xE5\xA0\xB1\xE5\x91\x8A.txt"));
    // The literal is split because a hex escape takes every hex digit that follows: "\x01folder"
    // would read the "f" as part of the number.
    fs::create_directories(at("Tree/bad\x01"
                              "folder/inside"));

    const UploadPlan plan = UploadPlanner::plan({at("Tree").string()}, "/FOLDER");
    EXPECT_EQ(described(plan), (std::vector<std::string>{"F /FOLDER/Tree", "f /FILE/Tree/a?b #1 50%.txt",
                                                         "f /FILE/Tree/" + std::string(255, 'n'),
                                                         "f /FILE/Tree/\xE5\xA0\xB1\xE5\x91\x8A.txt"}));
    // The four files and the one folder make five. What is inside the refused folder is neither
    // planned nor counted separately.
    EXPECT_EQ(plan.refusedNames.size(), 5u);
    for (const MissingItem& item : plan.refusedNames)
        EXPECT_FALSE(item.reason.empty()) << item.path;

    // What no local file system names either.
    for (const std::string& bad :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string(256, 'n')})
        EXPECT_TRUE(UploadPlanner::nameProblem(bad).has_value()) << bad;
}

TEST_F(UploadPlannerTest, TwoSourcesOfOneNameClashAndTheLaterIsKeptBothOrSkipped)
{
    writeFile(at("one/report.txt"), "1");
    writeFile(at("two/report.txt"), "2");
    writeFile(at("three/report.txt/inside.txt"), "3"); // a folder of that name too

    UploadPlan plan = UploadPlanner::plan(
        {at("one/report.txt").string(), at("two/report.txt").string(), at("three/report.txt").string()}, "/FOLDER");
    // source and earlier are positions in the list of paths given to plan(), so 1 clashes with 0.
    // The third path clashes too, although it is a folder and the others are files.
    ASSERT_EQ(plan.clashes.size(), 2u);
    EXPECT_EQ(plan.clashes[0].source, 1u);
    EXPECT_EQ(plan.clashes[0].earlier, 0u);
    EXPECT_EQ(plan.clashes[1].source, 2u);

    // Kept both: the later ones take free names, and the folder's contents follow its new name.
    UploadPlan keptBoth = plan;
    // Nothing exists at the destination, so every conflict here is between the sources themselves.
    // Each outcome is settled on its own copy, because settle() changes the plan.
    UploadNameConflicts::settle(keptBoth, {}, true);
    // The first source keeps its name. The file gets its number before the extension and the
    // folder at the end, so the results differ and both can use 2.
    EXPECT_EQ(described(keptBoth),
              (std::vector<std::string>{"f /FILE/report.txt", "f /FILE/report (2).txt", "F /FOLDER/report.txt (2)",
                                        "f /FILE/report.txt (2)/inside.txt"}));

    // Asked, the clash has its own question, and skipping leaves the later ones out.
    auto questions = std::make_shared<ScriptedQuestionPresenter>();
    QuestionView::setPresenter(questions);
    questions->script({1}); // skip
    UploadPlan skipped = plan;
    UploadNameConflicts::settle(skipped, {}, false);
    QuestionView::setPresenter(nullptr);
    ASSERT_EQ(questions->asked().size(), 1u);
    EXPECT_EQ(questions->asked()[0].messageText, L("message_question_same_name_keep_both"));
    // Both later sources are settled by one question, which repeats the name once for each, and
    // the single answer skips them both.
    EXPECT_EQ(questions->asked()[0].informativeText, "report.txt\nreport.txt");
    EXPECT_EQ(described(skipped), (std::vector<std::string>{"f /FILE/report.txt"}));

    // Leaving a source out leaves out all it holds, and what is inside it is not missing.
    fs::create_symlink("/etc/hostname", at("three/report.txt/link"));
    // The link inside the second source is the only item left out, and it belongs to that source
    // alone.
    plan = UploadPlanner::plan({at("one/report.txt").string(), at("three/report.txt").string()}, "/FOLDER");
    ASSERT_EQ(plan.leftOut().size(), 1u);
    // The argument is the source's position. Its planned items and its reports go together, so the
    // link is no longer counted as missing from an upload that was not wanted.
    plan.leaveOut(1);
    EXPECT_EQ(described(plan), (std::vector<std::string>{"f /FILE/report.txt"}));
    EXPECT_TRUE(plan.leftOut().empty());
}

TEST_F(UploadPlannerTest, AnExistingNameIsSettledOnTheSourceAndItsTree)
{
    writeFile(at("Photos/a.jpg"));
    auto existing = std::make_shared<fileInformation>();
    existing->displayName = "Photos";
    existing->fileType = 1;

    UploadPlan plan = UploadPlanner::plan({at("Photos").string()}, "/SHAREFOLDER/team");
    // The new name is set on the source, and the keys below it are built from that. The folder key
    // and the file key change together, each in its own area.
    UploadNameConflicts::settle(plan, {existing}, true);
    EXPECT_EQ(described(plan),
              (std::vector<std::string>{"F /SHAREFOLDER/team/Photos (2)", "f /SHAREFILE/team/Photos (2)/a.jpg"}));
    EXPECT_EQ(plan.items()[0].name, "Photos (2)");
}

TEST_F(UploadPlannerTest, OutsideBothStoragesTheItemsEndBeforeTheFirstFile)
{
    writeFile(at("Only/sub/a.txt"));
    writeFile(at("Only/z.txt"));
    // "/ELSEWHERE" belongs to neither area, so folders can be planned but there is no file key to
    // build. The list stops at the first file, sub/a.txt; z.txt comes after it and is not listed
    // either.
    const UploadPlan plan = UploadPlanner::planFolder(at("Only").string(), "Only", "/ELSEWHERE");
    EXPECT_EQ(described(plan), (std::vector<std::string>{"F /ELSEWHERE/Only", "F /ELSEWHERE/Only/sub"}));
}

} // namespace
} // namespace stowra::test
