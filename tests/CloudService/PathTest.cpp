/*
 * Checks the Path helpers in two groups. The PathTest cases cover names, remote keys, escaping and
 * dates, which need no application folder. The PathHome cases cover local paths and file
 * operations; their fixture directs the application directory to a temporary folder through
 * STOWRA_HOME and restores the variable afterwards. Many checks are tables of input and expected
 * result, where an empty optional stands for a refused value or, for file names, for an accepted
 * one.
 */
#include "CloudService/records/Path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "CloudService/records/fileInformation.h"
#include "platform/LocalizedStrings.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "platform/RunLoopMainQueue.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

namespace fs = std::filesystem;

// Points the application directory at a fresh folder for one test.
class PathHome : public testing::Test {
protected:
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv changes the variable.
    void SetUp() override
    {
        if (const char* old = std::getenv("STOWRA_HOME"))
            saved_ = old;
        setenv("STOWRA_HOME", home_.str().c_str(), 1);
    }
    // Tells a variable that was unset from one that was set: the first is removed again, not left
    // as an empty string.
    void TearDown() override
    {
        if (saved_)
            setenv("STOWRA_HOME", saved_->c_str(), 1);
        else
            unsetenv("STOWRA_HOME");
    }
    std::string tmp() const { return home_.str() + "/tmp"; }

    test::TempDir home_{"stowra-path"};
    std::optional<std::string> saved_;
};

// Does not create parent folders: if the folder is missing, nothing is written and no error is
// raised.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

TEST(PathTest, FileNameRulesInOrder)
{
    // The first rule that applies decides the message: "a/b." has both a forbidden character and a
    // bad ending, and gets the character message. Reserved names are matched without regard to
    // case and up to the dot, so "con.txt" is refused while "CONx.txt" passes. The number after
    // COM or LPT counts too: "LPT10" is refused, "COM0", "COM11" and a bare "LPT" are not.
    struct Case {
        const char* name;
        const char* problem; // nullptr: accepted
    } cases[] = {
        {"", "message_please_input_file_folder_name"},
        {"a/b.", "message_word_can_not_use_for_file_folder_name"},
        {"x\\y", "message_word_can_not_use_for_file_folder_name"},
        {"q\"", "message_word_can_not_use_for_file_folder_name"},
        {"name.", "message_point_space_can_not_use_for_name_end"},
        {"name ", "message_point_space_can_not_use_for_name_end"},
        {"prn", "message_can_not_use_for_plan_name"},
        {"Com3", "message_can_not_use_for_plan_name"},
        {"LPT10", "message_can_not_use_for_plan_name"},
        {"clock$", "message_can_not_use_for_plan_name"},
        {"con.txt", "message_can_not_use_for_plan_name"},
        {"CONFIG$.x", "message_can_not_use_for_plan_name"},
        {"COM0", nullptr},
        {"COM11", nullptr},
        {"LPT", nullptr},
        {"printer", nullptr},
        {"auxiliary", nullptr},
        {"console", nullptr},
        {"CONx.txt", nullptr},
        {"報告書.docx", nullptr},
    };
    for (const auto& c : cases) {
        auto problem = Path::fileNameProblem(c.name);
        // The expected text is made a std::string so that the optional is compared by content.
        if (c.problem)
            EXPECT_EQ(problem, std::string(c.problem)) << c.name;
        else
            EXPECT_EQ(problem, std::nullopt) << c.name;
    }
}

TEST(PathTest, CheckFileNameAlertsWithTheReason)
{
    // Alerts are handed to the main queue, so the test installs one that it can drain itself; the
    // recorder sees them after drainPending().
    auto queue = std::make_shared<RunLoopMainQueue>();
    MainQueue::setInstance(queue);
    auto recorder = std::make_shared<test::RecordingAlertPresenter>();
    AlertView::setPresenter(recorder);
    EXPECT_TRUE(Path::checkFileName("good name.txt"));
    EXPECT_FALSE(Path::checkFileName("bad."));
    queue->drainPending();
    // Detaches the recorder so that alerts from later tests do not reach it.
    AlertView::setPresenter(nullptr);
    // One alert for two calls: the accepted name raised none.
    ASSERT_EQ(recorder->count(), 1u);
    EXPECT_EQ(recorder->alerts()[0].messageText, L("alert"));
    EXPECT_EQ(recorder->alerts()[0].informativeText, L("message_point_space_can_not_use_for_name_end"));
}

TEST(PathTest, UrlEscapingKeepsEveryNameWholeInsideItsSegment)
{
    struct Case {
        const char* key;
        const char* path;
    };
    // Slashes stay, because the key is escaped as a whole path. Characters that are legal inside a
    // segment, such as "&", "+" and ":", stay as well, while "%", "?", "#", spaces, quotes and
    // angle brackets are escaped. Each byte of a non-ASCII character gets its own %XX.
    const Case cases[] = {
        {"/FILE/x/a?b.txt", "/FILE/x/a%3Fb.txt"}, // would end the path
        {"/FILE/x/#1", "/FILE/x/%231"},           // would start a fragment
        {"/FILE/x/50%.txt", "/FILE/x/50%25.txt"},
        {"/FILE/x/%41", "/FILE/x/%2541"}, // an escape-like name is not an escape
        {"/FILE/x/a&b=c", "/FILE/x/a&b=c"},
        {"/FILE/x/a+b", "/FILE/x/a+b"},
        {"/FILE/x y/a b.txt", "/FILE/x%20y/a%20b.txt"},
        {"/FILE/\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8.txt", "/FILE/%E5%A0%B1%E5%91%8A%E6%9B%B8.txt"},
        {"/FOLDER/<\"q\">", "/FOLDER/%3C%22q%22%3E"},
        {"/FOLDER/a:b@c;d,e$f!g~h*i'(j)-_.", "/FOLDER/a:b@c;d,e$f!g~h*i'(j)-_."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Path::urlPathFromPath(std::string(c.key)), c.path) << c.key;

    // A query goes after the escaped key and stays a query.
    EXPECT_EQ(*Path::urlPathFromPath(std::string("/FILE/a?b.png")) + "?thumbnail=90x90",
              "/FILE/a%3Fb.png?thumbnail=90x90");
    // Escaping is not repeatable: "a b" becomes "a%20b", and a second pass turns its "%" into
    // "%25". A key must therefore be escaped exactly once.
    EXPECT_EQ(Path::urlPathFromPath(Path::urlPathFromPath(std::string("a b"))), "a%2520b");
    EXPECT_EQ(Path::urlPathFromPath(std::nullopt), std::nullopt);
    // The second argument names further characters to escape. Here that includes the slash, colon,
    // dash and dot, which otherwise stay as they are.
    EXPECT_EQ(Path::urlPathFromPath(std::string("/a:b-c.d"), ":/?-=."), "%2Fa%3Ab%2Dc%2Ed");
}

TEST(PathTest, RemotePathTests)
{
    // The area word must be followed by a slash, so "/PDFX" does not pass as "/PDF". A page path
    // needs both the PDF area and the pageno query.
    EXPECT_TRUE(Path::isPdfPath("/PDF/a.pdf"));
    EXPECT_TRUE(Path::isPdfPath("/SHAREPDF/a.pdf"));
    EXPECT_FALSE(Path::isPdfPath("/PDFX/a.pdf"));
    EXPECT_TRUE(Path::isPdfPagePath("/PDF/a.pdf?pageno=3"));
    EXPECT_FALSE(Path::isPdfPagePath("/FILE/a.pdf?pageno=3"));
    // The folder itself and anything below it count; a longer name that merely begins the same
    // does not.
    EXPECT_TRUE(Path::isFavoriteFolder("/FOLDER/.Favorite."));
    EXPECT_TRUE(Path::isFavoriteFolder("/FOLDER/.Favorite./x"));
    EXPECT_FALSE(Path::isFavoriteFolder("/FOLDER/.Favorite.x"));

    struct Case {
        const char* fullPath;
        const char* uk;
        bool backup;
    } cases[] = {{"/BackupFolder", "/FOLDER/BackupFolder", true},
                 {"/BackupFolder/a", "/FILE/BackupFolder/a", true},
                 {"/BackupFolderX", "/FOLDER/BackupFolderX", false},
                 {"/BackupFolder", "/SHAREFOLDER/BackupFolder", false},
                 {"/BackupFolder/a", "/SHAREFILE/BackupFolder/a", false}};
    // Both fields decide: a fullPath of "/BackupFolder" is not enough when the uk lies in the
    // shared area, and a longer name such as "BackupFolderX" does not match.
    for (const auto& c : cases) {
        fileInformation record;
        record.fullPath = c.fullPath;
        record.uk = c.uk;
        EXPECT_EQ(Path::isBackupFolder(record), c.backup) << c.fullPath << " " << c.uk;
    }
}

TEST(PathTest, FolderAndFileAreaKeys)
{
    struct Case {
        const char* folderKey;
        const char* fileAreaKey;
    };
    // Both directions of every pair; names keep "?", "#" and "%" as they are (escaping comes later).
    const Case pairs[] = {
        {"/FOLDER", "/FILE"},
        {"/FOLDER/x", "/FILE/x"},
        {"/FOLDER/x/y/z", "/FILE/x/y/z"},
        {"/FOLDER/a?b/#1/50%", "/FILE/a?b/#1/50%"},
        {"/SHAREFOLDER", "/SHAREFILE"},
        {"/SHAREFOLDER/Team", "/SHAREFILE/Team"},
        {"/SHAREFOLDER/Team/a?b/#1/50%", "/SHAREFILE/Team/a?b/#1/50%"},
        {"/FOLDER/FOLDER", "/FILE/FOLDER"}, // only the leading area word changes
        {"/SHAREFOLDER/FILE", "/SHAREFILE/FILE"},
    };
    // Each pair is checked both ways, so the two conversions must undo each other exactly.
    for (const Case& c : pairs) {
        EXPECT_EQ(Path::fileAreaKey(c.folderKey), c.fileAreaKey) << c.folderKey;
        EXPECT_EQ(Path::folderAreaKey(c.fileAreaKey), c.folderKey) << c.fileAreaKey;
    }

    // A key outside the area is refused rather than cut at the area word's length.
    for (const char* notAFolderKey :
         {"/FOLDERX/a", "/SHAREFOLDERS", "/FILE/x", "/SHAREFILE/x", "FOLDER/x", "", "/", "/folder/x", "/SEARCH"})
        EXPECT_EQ(Path::fileAreaKey(notAFolderKey), std::nullopt) << notAFolderKey;
    // "/LOCKFILE/a" contains the word FILE but is not in a file area, so matching has to start at
    // the first slash and take the whole word.
    for (const char* notAFileKey :
         {"/FILEX/a", "/SHAREFILES/a", "/FOLDER/x", "/SHAREFOLDER", "FILE/x", "", "/LOCKFILE/a"})
        EXPECT_EQ(Path::folderAreaKey(notAFileKey), std::nullopt) << notAFileKey;

    // The root counts as part of its own area. The shared root is a separate area, not a part of
    // the user's own folder area.
    EXPECT_TRUE(Path::isInArea("/SHAREFOLDER", Path::kShareFolderRoot));
    EXPECT_TRUE(Path::isInArea("/FOLDER/a", Path::kMyFolderRoot));
    EXPECT_FALSE(Path::isInArea("/FOLDERX", Path::kMyFolderRoot));
    EXPECT_FALSE(Path::isInArea("/SHAREFOLDER/a", Path::kMyFolderRoot));
}

TEST(PathTest, SafeLocalNames)
{
    for (const char* bad : {"", ".", "..", "/etc", "a/b", "../x"})
        EXPECT_EQ(Path::safeLocalName(bad), std::nullopt) << bad;
    // The length is given explicitly; from a plain literal the string would end at the NUL and
    // become "a", an acceptable name.
    EXPECT_EQ(Path::safeLocalName(std::string("a\0b", 3)), std::nullopt);
    // Dots are refused just when they make up the whole name "." or ".."; a name that starts with
    // them is an ordinary one.
    EXPECT_EQ(Path::safeLocalName("..a"), "..a");
    EXPECT_EQ(Path::safeLocalName("report.pdf"), "report.pdf");
    EXPECT_EQ(Path::safeLocalPath("/d", "x.txt"), "/d/x.txt");
    // A folder with a trailing slash gives the same result, without a doubled separator.
    EXPECT_EQ(Path::safeLocalPath("/d/", "x.txt"), "/d/x.txt");
    EXPECT_EQ(Path::safeLocalPath("/d", ".."), std::nullopt);
}

TEST_F(PathHome, WorkingFolderLayout)
{
    EXPECT_EQ(Path::documentDirectory(), home_.str());
    EXPECT_EQ(Path::temporaryDirectory(), tmp());
    // With no folder given, the extension picks it, in the case it was written: "report.PDF" goes
    // to "PDF", and a name without extension to "other".
    EXPECT_EQ(Path::fullPathOfTempFile("report.PDF", ""), tmp() + "/PDF/report.PDF");
    // The call creates the folder but not the file, so a caller can write to the returned path
    // straight away.
    EXPECT_TRUE(fs::is_directory(tmp() + "/PDF"));
    EXPECT_FALSE(fs::exists(tmp() + "/PDF/report.PDF"));
    EXPECT_EQ(Path::fullPathOfTempFile("README", ""), tmp() + "/other/README");
    EXPECT_EQ(Path::fullPathOfTempFile("a.cmd", "do_not_delete_command/cmd"),
              tmp() + "/do_not_delete_command/cmd/a.cmd");
    // Server values cannot climb out of the temporary folder.
    EXPECT_EQ(Path::fullPathOfTempFile("../../x.txt", "file_cache/.."), tmp() + "/file_cache/x.txt");
}

TEST_F(PathHome, ApplicationDirectoryFollowsXdgWithoutOverride)
{
    // Removes the fixture's override for this test; TearDown still restores the value from before
    // the fixture.
    unsetenv("STOWRA_HOME");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::optional<std::string> saved = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    setenv("XDG_DATA_HOME", "/data/x", 1);
    // The application folder name is added below the XDG directory, whereas STOWRA_HOME is used as
    // it stands.
    EXPECT_EQ(Path::documentDirectory(), "/data/x/Stowra");
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(PathHome, ConfigEntityFallsBackToOldLocationOnlyWhenLoading)
{
    const std::string current = tmp() + "/do_not_delete_config/ConfigInfo.xml";
    // True asks for the place to save to, which is the current location whether or not a file
    // exists there. False asks where to load from, and gives the old location as long as the
    // current file is missing.
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", true), current);
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", false), home_.str() + "/ConfigInfo.xml");
    // The stream cannot create the folder, so this write relies on the calls above having made it.
    writeFile(current, "<x/>");
    EXPECT_EQ(Path::pathOfConfigEntity("ConfigInfo", false), current);
}

TEST_F(PathHome, MoveRefusesExistingOrMissingDestination)
{
    const std::string a = home_.str() + "/a.txt", b = home_.str() + "/b.txt";
    writeFile(a, "A");
    writeFile(b, "B");
    // An existing destination is not overwritten: the move fails and both files stay. An empty or
    // absent destination is refused in the same way.
    EXPECT_FALSE(Path::move(a, b));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_FALSE(Path::move(a, std::string()));
    EXPECT_FALSE(Path::move(a, std::nullopt));

    // Neither folder exists yet, so a successful move has to create both. The single byte of "A"
    // confirms that the content came along.
    const std::string nested = home_.str() + "/new/folder/a.txt";
    EXPECT_TRUE(Path::move(a, nested));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(Path::sizeOfFile(nested), 1u);
}

TEST_F(PathHome, SizeOfMissingFileGivesZeroAndAnError)
{
    // An empty file also has size 0, so the error is what tells a missing file from an empty one.
    OptionalError error;
    EXPECT_EQ(Path::sizeOfFile(home_.str() + "/missing", error), 0u);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, kFileSystemErrorDomain);
}

TEST_F(PathHome, OfflinePaths)
{
    EXPECT_EQ(Path::getOffLineLocalPath("/FILE/x/a.txt"), home_.str() + "/OffLineData/FILE/x/a.txt");
    // The extension is appended even if the name already ends with it, giving "a.txt.txt".
    EXPECT_EQ(Path::getOffLineLocalPath("/FILE/x/a.txt", std::string("txt")),
              home_.str() + "/OffLineData/FILE/x/a.txt.txt");
    EXPECT_EQ(Path::getOffLineLocalPath(""), std::nullopt);
    // A key that climbs upwards is refused outright, unlike the temporary paths above, which drop
    // the climbing parts and keep the name.
    EXPECT_EQ(Path::getOffLineLocalPath("/FILE/../../etc/passwd"), std::nullopt);
}

TEST_F(PathHome, RandomCachePathsKeepTheNameInAFreshFolder)
{
    // The same source name twice must give two paths. The random part is a folder between
    // CacheFile and the file, so the file keeps its own name: the parent of its parent is
    // CacheFile.
    std::string first = Path::randomFileNameBasedOnInCacheFolder("/home/u/report.pdf");
    std::string second = Path::randomFileNameBasedOnInCacheFolder("/home/u/report.pdf");
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).filename(), "report.pdf");
    EXPECT_EQ(fs::path(first).parent_path().parent_path(), fs::path(tmp() + "/CacheFile"));
    EXPECT_EQ(Path::randomName().size(), 32u);
}

TEST(PathTest, DatePatternFields)
{
    std::string text = Path::dateStringWithFormat("yyyyMMddHHmmss");
    // Four digits for the year and two for each of the five other fields make 14, so fields must
    // be padded with zeros.
    ASSERT_EQ(text.size(), 14u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
    // Quoted text is copied literally and loses its quotes, so the letters in it are not read as
    // pattern fields.
    EXPECT_EQ(Path::dateStringWithFormat("'at' yyyy").substr(0, 3), "at ");
}

} // namespace
} // namespace stowra
