// The rules of the windows that need no window: progress figures, names, jump paths, formats,
// cell geometry, menu rules, drag texts, launch options and password checks.
#include <gtest/gtest.h>

#include <functional>

#include "CloudService/records/Path.h"
#include "CloudService/records/fileInformation.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "app/ItemRules.h"
#include "platform/LocalizedStrings.h"
#include "windows/FileDataBrowserCell.h"
#include "windows/FileMenuRules.h"
#include "windows/FileWindowController.h"
#include "windows/GuiLaunchOptions.h"
#include "windows/LocalizedFormat.h"
#include "windows/PreviewController.h"
#include "windows/SettingWindowController.h"
#include "windows/TransferProgressMeter.h"
#include "windows/WebShareWindowController.h"

namespace stowra {
namespace {

using namespace std::chrono_literals;

// Texts whose Japanese form is their key, read through the strings table of each language.
struct LocalizedCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* language;
    // A function and not a finished string: the table is built before any language is set, so the
    // text may only be made inside the test.
    std::function<std::string()> text;
    std::string expected; // the text, or its beginning where the rest depends on the time zone
};

class LocalizedTextTest : public ::testing::TestWithParam<LocalizedCase> {
protected:
    // The language holds for the whole process; it is reloaded after each case so that the next
    // test does not inherit it.
    void TearDown() override { LocalizedStrings::reload(); }
};

TEST_P(LocalizedTextTest, TheUserReadsTheTextInTheTablesLanguage)
{
    const LocalizedCase& c = GetParam();
    LocalizedStrings::setLanguage(c.language);
    // The cut is made at the byte length of the expected text, so a longer text passes if it
    // begins correctly, and an empty expectation would match anything.
    EXPECT_EQ(c.text().substr(0, c.expected.size()), c.expected);
}

std::string remaining(double seconds) { return TransferProgressMeter::remainingTimeText(seconds); }
// Noon in Greenwich is the same day in every usual time zone.
std::string validity() { return WebShareWindowController::validityText("Wed, 23 Dec 2026 12:00:00 GMT"); }
// getFileTypeString gives a key for the number in fileExt, and L() turns that key into the text of
// the current language.
std::string kind(std::int64_t fileExt)
{
    fileInformation record;
    record.fileExt = fileExt;
    return L(AppDataManager::getFileTypeString(record));
}

// Fractions of a second are cut off, not rounded: 45.9 gives 45, and 3599.5 stays at 59 min 59 s.
// Minutes appear from 60 seconds on and hours from 3600, so 3725 reads as 1 hour, 2 minutes and 5
// seconds. A negative time counts as zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, LocalizedTextTest,
    ::testing::Values(LocalizedCase{"SecondsJa", "ja", [] { return remaining(45.9); }, "残り時間 45秒"},
                      LocalizedCase{"SecondsEn", "en", [] { return remaining(45.9); }, "Time left 45 s"},
                      LocalizedCase{"MinutesJa", "ja", [] { return remaining(60); }, "残り時間 01分00秒"},
                      LocalizedCase{"MinutesEn", "en", [] { return remaining(3599.5); }, "Time left 59 min 59 s"},
                      LocalizedCase{"HoursJa", "ja", [] { return remaining(3725); }, "残り時間 01時間02分05秒"},
                      LocalizedCase{"HoursEn", "en", [] { return remaining(3600); }, "Time left 01 h 00 min 00 s"},
                      LocalizedCase{"NegativeIsZero", "ja", [] { return remaining(-3); }, "残り時間 00秒"},
                      LocalizedCase{"ValidityJa", "ja", validity, "2026年12月23日 "},
                      LocalizedCase{"ValidityEn", "en", validity, "23 Dec 2026, "},
                      LocalizedCase{"KindJa", "ja", [] { return kind(5); }, "メモ"},
                      LocalizedCase{"KindEn", "en", [] { return kind(3); }, "Video"},
                      LocalizedCase{"SideTitleEn", "en", [] { return L("お気に入り"); }, "Favourites"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferProgressMeterTest, LabelWaitsASecondThenEstimatesFromTheHistory)
{
    TransferProgressMeter meter;
    // The time is handed to update() as an argument, so the test moves the clock by adding to
    // start and never sleeps.
    const auto start = TransferProgressMeter::Clock::now();
    // A single sample gives no speed yet, so the label is the percentage alone.
    EXPECT_EQ(meter.update(0.1f, start), "10.0%");
    // Less than a second later no sample is taken: still the percentage alone.
    EXPECT_EQ(meter.update(0.15f, start + 500ms), "15.0%");
    // 0.1 gained in one second, 0.8 left: eight seconds.
    EXPECT_EQ(meter.update(0.2f, start + 1s), "20.0%  " + L("残り時間") + " 08" + L("%02u秒").substr(4));
    // The history empties at the start of the next transfer.
    EXPECT_EQ(meter.update(0.0f, start + 2s), "0.0%");
    // The zero that empties the history is not stored as a sample itself.
    EXPECT_EQ(meter.sampleCount(), 0u);
}

TEST(TransferProgressMeterTest, AStalledTransferShowsTheLongestTimeAndTheHistoryKeepsTen)
{
    TransferProgressMeter meter;
    const auto start = TransferProgressMeter::Clock::now();
    meter.update(0.5f, start);
    // Nothing was gained in the second, so there is no speed to divide by. The estimate stops at
    // 99 hours, 59 minutes and 59 seconds, or 359999 seconds.
    EXPECT_EQ(meter.update(0.5f, start + 1s),
              "50.0%  " + TransferProgressMeter::remainingTimeText(99 * 3600 + 59 * 60 + 59));
    // These 18 updates are a second apart, so each is due for a sample. With the two before, that
    // makes 20, of which the meter keeps ten.
    for (int i = 2; i < 20; ++i)
        meter.update(0.5f + i * 0.01f, start + std::chrono::seconds(i));
    EXPECT_EQ(meter.sampleCount(), 10u);
}

TEST(TransferProgressMeterTest, FinishedCommandsCountWhole)
{
    // Each entry is size, finished and progress. The finished command counts with its full 100 in
    // spite of its 0.4, the other with 50, and 150 of 200 is 0.75.
    EXPECT_FLOAT_EQ(TransferProgressMeter::overallFraction({{100, 1, 0.4f}, {100, 0, 0.5f}}), 0.75f);
    // A progress out of range counts nothing; no size at all is no progress.
    EXPECT_FLOAT_EQ(TransferProgressMeter::overallFraction({{100, 0, 1.5f}, {100, 0, -1}}), 0.0f);
    // A total size of zero must not become a divisor, even when the command is finished.
    EXPECT_FLOAT_EQ(TransferProgressMeter::overallFraction({{0, 1, 1}}), 0.0f);
    EXPECT_FLOAT_EQ(TransferProgressMeter::overallFraction({}), 0.0f);
}

TEST(FileWindowRulesTest, RenamedFilesKeepTheirExtension)
{
    // The old extension is added unless the typed name already ends with it, so report.pdf becomes
    // report.pdf.docx while report.docx stays. Folders have no extension to keep, and the leading
    // dot of .profile does not begin one.
    struct Case {
        const char* typed;
        const char* old;
        bool folder;
        const char* expected;
    } cases[] = {
        {"report", "plan.docx", false, "report.docx"},        {"report.pdf", "plan.docx", false, "report.pdf.docx"},
        {"report.docx", "plan.docx", false, "report.docx"},   {"notes", "README", false, "notes"},
        {"Archive.2024", "Old.folder", true, "Archive.2024"}, {"new", ".profile", false, "new"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileWindowController::renamedName(c.typed, c.old, c.folder), c.expected) << c.typed << " / " << c.old;
}

TEST(FileWindowRulesTest, JumpPathsBeginWithARootName)
{
    using Names = std::vector<std::string>;
    // The first part selects the root and is accepted in Japanese or English; the rest are the
    // folder names below it, in order.
    auto jump = FileWindowController::parseJumpPath("マイフォルダ/docs/2024");
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->first, RootNodeType::MyFolder);
    EXPECT_EQ(jump->second, (Names{"docs", "2024"}));
    // Empty parts are dropped, so neither the doubled slash nor the one at the end yields a folder
    // name.
    jump = FileWindowController::parseJumpPath("Shared Folder//Team/");
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->first, RootNodeType::ShareFolder);
    EXPECT_EQ(jump->second, (Names{"Team"}));
    jump = FileWindowController::parseJumpPath("共有フォルダ");
    ASSERT_TRUE(jump);
    EXPECT_TRUE(jump->second.empty());
    // A leading slash leaves the first part empty, and a root name must match in full: "My
    // Folders" is not "My Folder".
    for (const char* refused : {"", "/", "/マイフォルダ/docs", "Photos/2024", "My Folders/x"})
        EXPECT_FALSE(FileWindowController::parseJumpPath(refused)) << refused;
}

TEST(FileWindowRulesTest, ShortcutsShowWithoutTheirSuffix)
{
    EXPECT_EQ(FileWindowController::displayTitle("plan.docx.fvrt"), "plan.docx");
    // The shortcut of a folder carries .folder before .fvrt, and both are removed.
    EXPECT_EQ(FileWindowController::displayTitle("Team.folder.fvrt"), "Team");
    EXPECT_EQ(FileWindowController::displayTitle("plan.docx"), "plan.docx");
    // A name that is nothing but the suffix gives an empty title, not the suffix.
    EXPECT_EQ(FileWindowController::displayTitle(".fvrt"), "");
}

TEST(FileWindowRulesTest, WatchedServerPathFollowsTheKey)
{
    fileInformation own;
    // The key names the area as well as the path. fullPath lacks the /FILE or /SHAREFILE prefix,
    // so it could not tell the two areas apart.
    own.uk = "/FILE/docs/a.txt";
    own.fullPath = "/docs/a.txt";
    fileInformation shared;
    shared.uk = "/SHAREFILE/Team/a.txt";
    shared.fullPath = "/Team/a.txt";
    EXPECT_EQ(FileWindowController::watchServerPath(own), "/FILE/docs/a.txt");
    EXPECT_EQ(FileWindowController::watchServerPath(shared), "/SHAREFILE/Team/a.txt");
}

TEST(LocalizedFormatTest, FillsPlaceholdersInTurnOrByPosition)
{
    EXPECT_EQ(LocalizedFormat::fill("%@ of %d", {"3", "7"}), "3 of 7");
    // Numbered placeholders pick their value by position, counted from 1, which lets a translation
    // change the word order.
    EXPECT_EQ(LocalizedFormat::fill("%2$@ / %1$@", {"a", "b"}), "b / a");
    // The values come as texts, yet %02d still pads them: "3" becomes "03".
    EXPECT_EQ(LocalizedFormat::fill("%d/%02d/%02d %02d:%02d", {"2024", "3", "9", "7", "5"}), "2024/03/09 07:05");
    EXPECT_EQ(LocalizedFormat::fill("%lu hours, 100%%", {"168"}), "168 hours, 100%");
    // A placeholder without a value is replaced by nothing; it neither stays visible nor fails.
    EXPECT_EQ(LocalizedFormat::fill("%@ and %@", {"one"}), "one and ");
    // For printf, "% o" would be a conversion. Here a percent sign that begins no placeholder
    // stays as written, also at the end of the text.
    EXPECT_EQ(LocalizedFormat::fill("50% off %", {}), "50% off %");
}

TEST(FileDataBrowserCellTest, ImagesFitSixteenPointsKeepingTheirShape)
{
    // An origin away from zero makes a result that forgets to add the cell's position fail.
    const QRectF bounds(10, 100, 200, 20);
    // The picture starts 4 points from the left edge, and (20 - 16) / 2 = 2 points are left above
    // it. The wide one shrinks to 16 by 8 and gets (20 - 8) / 2 = 6 above. The tall one is 8 wide
    // and moves (16 - 8) / 2 = 4 to the right, from 14 to 18.
    EXPECT_EQ(FileDataBrowserCell::imageRect(bounds, QSizeF(32, 32)), QRectF(14, 102, 16, 16));
    // Wide: the width is bounded, the height shrinks and the picture sits in the middle.
    EXPECT_EQ(FileDataBrowserCell::imageRect(bounds, QSizeF(64, 32)), QRectF(14, 106, 16, 8));
    // Tall: the height is bounded, the width shrinks.
    EXPECT_EQ(FileDataBrowserCell::imageRect(bounds, QSizeF(16, 32)), QRectF(18, 102, 8, 16));
    // An odd row height keeps the whole-point offset.
    EXPECT_EQ(FileDataBrowserCell::imageRect(QRectF(0, 0, 50, 21), QSizeF(16, 16)), QRectF(4, 2, 16, 16));
    // The title starts after the inset of 4, the picture's 16 and a gap of 2: 10 + 22 = 32. The
    // width loses the same 22, and the full height is kept.
    EXPECT_EQ(FileDataBrowserCell::titleRect(bounds), QRectF(32, 100, 178, 20));
}

// The menu rules over hand-made records, with the permission predicates of a user "me".
class FileMenuRulesTest : public ::testing::Test {
protected:
    // With rowClicked false, the record passed along stands for the folder whose empty area was
    // clicked.
    FileMenuRules::Context context(bool rowClicked = true)
    {
        FileMenuRules::Context c;
        c.rowClicked = rowClicked;
        c.userName = "me";
        // The predicates are the real ones from ItemRules, tied to the user "me", so owner and
        // lock holder in a record are judged against that name.
        c.isShareFile = [](const fileInformation& r) { return ItemRules::isShareFile(r); };
        c.isOwnerFile = [](const fileInformation& r) { return ItemRules::isOwnerFile(r, "me"); };
        c.isFileReadOnly = [](const fileInformation& r) { return ItemRules::isFileReadOnly(r, "me"); };
        return c;
    }
    // Builds a record that "me" owns and may edit, so each test changes only the fields its rule
    // depends on. A fileType of 1 marks a folder.
    static fileInformation record(const std::string& uk, bool folder, const std::string& fullPath = "/x")
    {
        fileInformation r;
        r.uk = uk;
        r.fileType = folder ? 1 : 0;
        r.fullPath = fullPath;
        r.displayName = Path::lastPathComponent(fullPath);
        r.owner = "me";
        r.canEdit = 1;
        return r;
    }
    bool offered(int tag, const fileInformation& r, const FileMenuRules::Context& c)
    {
        const FileMenuRules::State state = FileMenuRules::validate(tag, &r, c);
        // Where a rule sets hidden, it must be the opposite of enabled: a command that is not
        // offered disappears and is not merely greyed. An unset value passes.
        EXPECT_EQ(state.hidden.value_or(!state.enabled), !state.enabled) << tag;
        return state.enabled;
    }
};

TEST_F(FileMenuRulesTest, NothingClickedAndFavouritesHideEverything)
{
    // A null record stands for a click that hit nothing; validate() must accept it.
    const FileMenuRules::State none = FileMenuRules::validate(FileMenuRules::Open, nullptr, context());
    EXPECT_FALSE(none.enabled);
    // hidden is optional, and an unset one does not equal true, so this also proves that the rule
    // set it.
    EXPECT_EQ(none.hidden, true);
    // The shortcut is recognisable by its .fvrt ending, the favourites folder by its own name;
    // neither gets a menu.
    fileInformation shortcut = record("/FILE/a.fvrt", false, "/a.fvrt");
    fileInformation favourites = record("/FOLDER/.Favorite.", true, "/.Favorite.");
    for (int tag : {1, 3, 10, 0})
        for (const fileInformation* r : {&shortcut, &favourites})
            EXPECT_EQ(FileMenuRules::validate(tag, r, context()).hidden, true) << tag;
    // Tags without a rule stay enabled and keep their visibility.
    fileInformation file = record("/FILE/a.txt", false, "/a.txt");
    const FileMenuRules::State other = FileMenuRules::validate(14, &file, context());
    EXPECT_TRUE(other.enabled);
    EXPECT_FALSE(other.hidden.has_value());
}

TEST_F(FileMenuRulesTest, NewFolderOnTheEmptyAreaOfAFolderButNotOnTheSharedRoot)
{
    EXPECT_TRUE(offered(FileMenuRules::MakeFolder, record("/SHAREFOLDER/Team", true, "/Team"), context(false)));
    // The key ends at /SHAREFOLDER with no folder name after it, which makes this the shared root.
    EXPECT_FALSE(offered(FileMenuRules::MakeFolder, record("/SHAREFOLDER", true, "/"), context(false)));
    // The same command is refused once a row is clicked, even if that row is a folder that could
    // be written to.
    EXPECT_FALSE(offered(FileMenuRules::MakeFolder, record("/FOLDER/docs", true, "/docs"), context(true)));
    fileInformation readOnly = record("/FOLDER/docs", true, "/docs");
    readOnly.isReadOnly = true;
    EXPECT_FALSE(offered(FileMenuRules::MakeFolder, readOnly, context(false)));
    // BackupFolder is refused although the record is owned, editable and not read-only.
    EXPECT_FALSE(
        offered(FileMenuRules::MakeFolder, record("/FOLDER/BackupFolder", true, "/BackupFolder"), context(false)));
}

TEST_F(FileMenuRulesTest, LocksFollowTheLockHolder)
{
    // No lock holder is set, so the file can be locked and there is nothing to unlock.
    fileInformation free = record("/SHAREFILE/Team/a.txt", false, "/Team/a.txt");
    EXPECT_TRUE(offered(FileMenuRules::Lock, free, context()));
    EXPECT_FALSE(offered(FileMenuRules::UnLock, free, context()));

    fileInformation mine = free;
    // Lock and UnLock change places as soon as the holder is the user of the context.
    mine.lockUserId = "me";
    EXPECT_FALSE(offered(FileMenuRules::Lock, mine, context()));
    EXPECT_TRUE(offered(FileMenuRules::UnLock, mine, context()));
    // Others may edit it now (accessType 2): the owner may switch that off, not on.
    mine.editpermission = 1;
    mine.canEdit = 0;
    EXPECT_TRUE(offered(FileMenuRules::EditPermissionOff, mine, context()));
    EXPECT_FALSE(offered(FileMenuRules::EditPermissionOn, mine, context()));

    // Copied from the free record, not from mine, so the edit permission set above does not carry
    // over.
    fileInformation theirs = free;
    theirs.lockUserId = "someone";
    // A lock held by someone else withdraws all of these, Rename included, though "me" still owns
    // the record.
    for (int tag : {FileMenuRules::Lock, FileMenuRules::UnLock, FileMenuRules::EditPermissionOn,
                    FileMenuRules::EditPermissionOff, FileMenuRules::Rename})
        EXPECT_FALSE(offered(tag, theirs, context())) << tag;

    // Outside the shared area there is nothing to lock.
    EXPECT_FALSE(offered(FileMenuRules::Lock, record("/FILE/a.txt", false, "/a.txt"), context()));
}

TEST_F(FileMenuRulesTest, CommandsForFilesNeedAClickedRowAndTheirSwitches)
{
    fileInformation file = record("/FILE/a.txt", false, "/a.txt");
    // Each command is tried with and without a clicked row on the same record, so the click alone
    // makes the difference.
    for (int tag : {FileMenuRules::Open, FileMenuRules::Download, FileMenuRules::Rename, FileMenuRules::Delete,
                    FileMenuRules::WebShare, FileMenuRules::CopyPath, FileMenuRules::CopyFileName}) {
        EXPECT_TRUE(offered(tag, file, context(true))) << tag;
        EXPECT_FALSE(offered(tag, file, context(false))) << tag;
    }
    FileMenuRules::Context switchedOff = context();
    // Both switches are on in a fresh context, as the loop above shows by being offered Download
    // and WebShare.
    switchedOff.enabledLocalDownload = false;
    switchedOff.webPublishEnable = false;
    EXPECT_FALSE(offered(FileMenuRules::Download, file, switchedOff));
    EXPECT_FALSE(offered(FileMenuRules::WebShare, file, switchedOff));
    // Printing works the other way round: it is off until netPrintVisible is set.
    EXPECT_FALSE(offered(FileMenuRules::NetPrint, file, context()));
    FileMenuRules::Context printing = context();
    printing.netPrintVisible = 1;
    EXPECT_TRUE(offered(FileMenuRules::NetPrint, file, printing));
    // Open is meant for files; a folder is refused even with its row clicked.
    EXPECT_FALSE(offered(FileMenuRules::Open, record("/FOLDER/docs", true, "/docs"), context()));
}

TEST_F(FileMenuRulesTest, ManagersDeleteInsideSharedFoldersButNotTheFoldersThemselves)
{
    fileInformation top = record("/SHAREFOLDER/Team", true, "/Team");
    // Both folders are read-only and managed, so only their depth differs: Team lies directly in
    // the shared root, old one level below it.
    top.isReadOnly = true;
    top.isManager = true;
    fileInformation inner = record("/SHAREFOLDER/Team/old", true, "/Team/old");
    inner.isReadOnly = true;
    inner.isManager = true;
    EXPECT_FALSE(offered(FileMenuRules::Delete, top, context()));
    EXPECT_TRUE(offered(FileMenuRules::Delete, inner, context()));
}

TEST(DragEntryTest, BrowserEntriesRoundTripAndOnlyFilesTakePart)
{
    fileInformation file;
    file.uk = "/FILE/docs/a.txt";
    file.displayName = "a.txt";
    file.fullPath = "/docs/a.txt";
    // Copied from the file, so it is a complete entry and only its being a folder can keep it out.
    fileInformation folder = file;
    folder.uk = "/FOLDER/docs";
    folder.fileType = 1;
    // The fields are joined by #ABBA#: the key first, then the shown name, the source number 2, a
    // 0, the full path, and 1 for an entry that may be moved.
    const std::string text = FileWindowController::dragEntryText(file, 2, true);
    EXPECT_EQ(text, "/FILE/docs/a.txt#ABBA#a.txt#ABBA#2#ABBA#0#ABBA#/docs/a.txt#ABBA#1");
    const auto entries = FileWindowController::parseDragEntries(
        {text, FileWindowController::dragEntryText(folder, 1, true), "/home/me/local file.txt"});
    // Three texts go in and one entry comes out: the folder and the plain local path are skipped
    // without an error.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("uk").toText(), "/FILE/docs/a.txt");
    EXPECT_EQ(entries[0].at("displayname").toText(), "a.txt");
    EXPECT_EQ(entries[0].at("source").toInteger(), 2);
    EXPECT_EQ(entries[0].at("fullpath").toText(), "/docs/a.txt");
    EXPECT_EQ(entries[0].at("canmove").toInteger(), 1);
    // Alt and Control held together give the option and command masks that the drop rules in
    // ItemRules work with.
    EXPECT_EQ(FileWindowController::keyFlagsOf(Qt::AltModifier | Qt::ControlModifier),
              ItemRules::kOptionKeyMask | ItemRules::kCommandKeyMask);
}

TEST(GuiLaunchOptionsTest, EndpointsAreCheckedAndStored)
{
    std::string error;
    // The pair "-platform offscreen" belongs to Qt; parse() must let it pass instead of reporting
    // an unknown option.
    auto options = GuiLaunchOptions::parse(
        {"--server", "127.0.0.1:8080", "--http", "--user", "kato", "-platform", "offscreen"}, error);
    ASSERT_TRUE(options) << error;
    ConfigInfo config;
    EXPECT_TRUE(options->apply(config));
    EXPECT_EQ(config.serverIP, "127.0.0.1");
    EXPECT_EQ(config.serverPort, 8080);
    // Without its own option the login server is the storage server.
    EXPECT_EQ(config.loginServerIP, "127.0.0.1");
    EXPECT_EQ(config.loginServerPort, 8080);
    // The --http option is what turns HTTPS off in the stored configuration.
    EXPECT_FALSE(config.useHttps);
    EXPECT_EQ(options->user, "kato");

    // The brackets keep the colons of an IPv6 address apart from the one before the port, and they
    // are not part of the stored host.
    options = GuiLaunchOptions::parse({"--server", "[::1]:443", "--login-server", "login.example:8443"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->server->host, "::1");
    EXPECT_EQ(options->loginServer->port, 8443);

    // A server needs a port, and the port must be a whole number in range: 0 is refused, 70000
    // lies above 65535, the highest TCP port, and 12ab has letters after its digits.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--server", "host"},
                                                {"--server", "host:0"},
                                                {"--server", "host:70000"},
                                                {"--server", "host:12ab"},
                                                {"--company"}}) {
        // Emptied in each round, so the message checked below comes from this input and not from
        // the one before.
        error.clear();
        EXPECT_FALSE(GuiLaunchOptions::parse(bad, error)) << bad.back();
        EXPECT_FALSE(error.empty());
    }
}

TEST(SettingWindowRulesTest, PasswordChangesAreCheckedInOrder)
{
    // Some rows break several rules at once to fix the order: with all three empty, the current
    // password is asked for first, and a missing new password is reported before the confirmation
    // that differs from it. Spaces are refused only at the ends, so "a new one" passes; nullopt
    // means no problem.
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        const char* confirmation;
        std::optional<std::string> problem;
    } cases[] = {
        {"", "", "", "message_please_input_current_password"},
        {"old", "", "x", "message_please_input_new_password"},
        {"old", "new", "", "message_please_input_new_password2"},
        {"wrong", "new", "new", "message_wrong_current_password"},
        {"old", "new", "newer", "message_wrong_new_password"},
        {"old", " new", " new", "message_password_space_have"},
        {"old", "new ", "new ", "message_password_space_have"},
        {"old", "a new one", "a new one", std::nullopt},
    };
    // The last argument is the password in force, against which the typed old one is compared.
    for (const Case& c : cases)
        EXPECT_EQ(SettingWindowController::passwordProblem(c.oldPassword, c.newPassword, c.confirmation, "old"),
                  c.problem)
            << c.oldPassword << "/" << c.newPassword << "/" << c.confirmation;
}

TEST(PreviewRulesTest, AccessNamesByAccessType)
{
    EXPECT_EQ(PreviewController::accessKey(0), "word_unset");
    EXPECT_EQ(PreviewController::accessKey(1), "word_read_write");
    // Types 1 and 2 share one name; only 3 is shown as read-only.
    EXPECT_EQ(PreviewController::accessKey(2), "word_read_write");
    EXPECT_EQ(PreviewController::accessKey(3), "word_readonly");
    // A date that cannot be read gives an empty text here, whereas validityText() returns its
    // input unchanged.
    EXPECT_EQ(PreviewController::dayText("custom_create_day", std::string("not a date")), "");
}

TEST(WebShareRulesTest, MailAddressesEscapeSubjectAndBody)
{
    // The text has its own &, ? and = signs. Unescaped, the & would end the body and begin another
    // mailto field, so it becomes %26, and the line break becomes %0A.
    const std::string address = WebShareWindowController::mailAddress("Link & more", "line one\nhttp://h/x?a=1&b=2");
    EXPECT_EQ(address, "mailto:?Subject=Link%20%26%20more&body=line%20one%0Ahttp%3A%2F%2Fh%2Fx%3Fa%3D1%26b%3D2");
    EXPECT_EQ(WebShareWindowController::validityText("garbage"), "garbage");
}

} // namespace
} // namespace stowra
