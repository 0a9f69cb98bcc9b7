// Names that exist in an upload's destination: the free name of "keep both" and the questions
// that settle each item.
#include <gtest/gtest.h>

#include <memory>

#include "CloudService/records/fileInformation.h"
#include "operations/UploadNameConflicts.h"
#include "platform/LocalizedStrings.h"
#include "platform/QuestionView.h"

namespace stowra::test {
namespace {

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct FreeNameCase {
    const char* label;
    std::string name;
    bool folder;
    std::set<std::string> taken;
    std::string expected;
};

class FreeNameTest : public ::testing::TestWithParam<FreeNameCase> {};

TEST_P(FreeNameTest, IsTheFirstNumberNotTaken)
{
    const FreeNameCase& c = GetParam();
    EXPECT_EQ(UploadNameConflicts::freeName(c.name, c.folder, c.taken), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FreeNameTest,
    ::testing::Values(
        FreeNameCase{"ExtensionKept", "report.docx", false, {"report.docx"}, "report (2).docx"},
        FreeNameCase{"TwoTakenGivesThree", "report.docx", false, {"report.docx", "report (2).docx"}, "report (3).docx"},
        FreeNameCase{"GapIsFilled", "a.txt", false, {"a.txt", "a (3).txt"}, "a (2).txt"},
        FreeNameCase{"LastDotOnly", "archive.tar.gz", false, {"archive.tar.gz"}, "archive.tar (2).gz"},
        FreeNameCase{"NoExtension", "README", false, {"README"}, "README (2)"},
        FreeNameCase{"LeadingDotIsNoExtension", ".profile", false, {".profile"}, ".profile (2)"},
        FreeNameCase{"FolderKeepsItsWholeName", "v1.2", true, {"v1.2"}, "v1.2 (2)"},
        FreeNameCase{"Folder", "Photos", true, {"Photos", "Photos (2)"}, "Photos (3)"}),
    [](const ::testing::TestParamInfo<FreeNameCase>& info) { return std::string(info.param.label); });

// A fileType of 1 marks a folder and 0 a file; settling compares this kind as well as the name.
FileInfoPtr record(const std::string& name, bool folder)
{
    auto r = std::make_shared<fileInformation>();
    r->displayName = name;
    r->fileType = folder ? 1 : 0;
    return r;
}

// An entry has a "name" only when settling gave it a new one. "-" therefore means that it goes
// under its own name, whether it had no conflict or replaces the existing file.
std::string nameOf(const OptionDictionary& entry)
{
    auto it = entry.find("name");
    return it == entry.end() ? std::string("-") : it->second.toText();
}

class SettleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        questions = std::make_shared<ScriptedQuestionPresenter>();
        QuestionView::setPresenter(questions);
    }
    // The presenter is shared by the whole process, so it is taken out again before the next test.
    void TearDown() override { QuestionView::setPresenter(nullptr); }

    // Drops report.docx, new.txt, a file over the folder Music, and the folders Photos and Other.
    void drop()
    {
        files = {{{"filePath", "/home/u/report.docx"}, {"serverPath", "/FILE/me"}},
                 {{"filePath", "/home/u/new.txt"}, {"serverPath", "/FILE/me"}},
                 {{"filePath", "/home/u/Music"}, {"serverPath", "/FILE/me"}}};
        folders = {{{"filePath", "/home/u/Photos/"}, {"serverPath", "/FOLDER/me"}},
                   {{"filePath", "/home/u/Other"}, {"serverPath", "/FOLDER/me"}}};
        // settle() edits both lists in place: it adds names to entries and removes skipped ones.
        // It returns the local paths of those it removed.
        skipped = UploadNameConflicts::settle(files, folders, existing, keepBoth);
    }

    std::shared_ptr<ScriptedQuestionPresenter> questions;
    // "report (2).docx" is taken as well, so keeping both has to go on to "report (3).docx". Music
    // and Photos exist as the other kind from what is dropped, so neither can be replaced.
    FileInfoList existing{record("report.docx", false), record("report (2).docx", false), record("Music", true),
                          record("Photos", false)};
    std::vector<OptionDictionary> files;
    std::vector<OptionDictionary> folders;
    std::vector<std::string> skipped;
    bool keepBoth = false;
};

TEST_F(SettleTest, FilesOverFilesAreAskedApartFromWhatCannotBeReplaced)
{
    // Answers are button positions, and the two questions have different buttons. 0 is "replace"
    // in the first but "keep both" in the second, which offers no replace.
    questions->script({0, 0}); // replace; keep both
    drop();
    const auto asked = questions->asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].informativeText, "report.docx");
    EXPECT_EQ(asked[0].buttonTitles,
              (std::vector<std::string>{L("alert_replace"), L("alert_keep_both"), L("alert_skip")}));
    EXPECT_EQ(asked[0].noButton, 2u);
    // One question covers a file over a folder and a folder over a file, with the files named
    // first, and its one answer applies to both.
    EXPECT_EQ(asked[1].informativeText, "Music\nPhotos");
    EXPECT_EQ(asked[1].buttonTitles, (std::vector<std::string>{L("alert_keep_both"), L("alert_skip")}));
    // noButton is the position of "skip", so it moves from 2 to 1 when the replace button is
    // missing.
    EXPECT_EQ(asked[1].noButton, 1u);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(nameOf(files[0]), "-"); // replaced: sent under its own name
    EXPECT_EQ(nameOf(files[1]), "-");
    EXPECT_EQ(nameOf(files[2]), "Music (2)");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(nameOf(folders[0]), "Photos (2)");
    EXPECT_EQ(nameOf(folders[1]), "-");
    EXPECT_TRUE(skipped.empty());
}

TEST_F(SettleTest, KeepBothTakesFreeNamesAndSkipLeavesItemsOut)
{
    questions->script({1, 1}); // keep both; skip
    drop();
    // Music has been removed from the list, and from the folders Photos, so Other is now at
    // position 0.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(nameOf(files[0]), "report (3).docx");
    EXPECT_EQ(nameOf(files[1]), "-");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].at("filePath").toText(), "/home/u/Other");
    // Skipped paths come back exactly as they were given, including the slash at the end of
    // "Photos/".
    EXPECT_EQ(skipped, (std::vector<std::string>{"/home/u/Music", "/home/u/Photos/"}));
}

TEST_F(SettleTest, TheKeepBothOptionAsksNothing)
{
    keepBoth = true;
    drop();
    EXPECT_TRUE(questions->asked().empty());
    // The option also covers a file over a file, which could have been replaced: nothing is
    // overwritten without a question.
    EXPECT_EQ(nameOf(files[0]), "report (3).docx");
    EXPECT_EQ(nameOf(files[2]), "Music (2)");
    EXPECT_EQ(nameOf(folders[0]), "Photos (2)");
}

TEST_F(SettleTest, NoConflictNoQuestion)
{
    existing.clear();
    drop();
    EXPECT_TRUE(questions->asked().empty());
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(folders.size(), 2u);
}

} // namespace
} // namespace stowra::test
