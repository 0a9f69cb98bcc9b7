/*
 * Checks the rules that derive what a user may do with an item from its record: read-only state,
 * moving, sharing, ownership, and copy or move on drop, plus the texts for sizes, kinds and UUIDs.
 * Records are built by item and sharedDoc, altered through with, and passed to the permission
 * suite as factories that run inside the test body. The other tests call ItemRules directly,
 * mostly with small tables of their own.
 */
#include "tests/support/CaseName.h"
#include "app/ItemRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace stowra {
namespace {

const std::string kMe = "me";

// Sets just the key, the path and the folder flag. Other fields, such as owner and lockUserId,
// keep the defaults of fileInformation, so a case shows exactly what it adds.
fileInformation item(const std::string& uk, const std::string& fullPath, bool folder)
{
    fileInformation r;
    r.uk = uk;
    r.fullPath = fullPath;
    r.fileType = folder ? 1 : 0;
    return r;
}

// The two expected answers are kept apart because neither follows from the other: an item may be
// editable yet not movable, or read-only yet movable.
struct RuleCase {
    const char* name;
    std::function<fileInformation()> make;
    bool readOnly;
    bool canMove;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PermissionRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PermissionRules, ReadOnlyAndMove)
{
    const RuleCase& c = GetParam();
    fileInformation record = c.make();
    EXPECT_EQ(ItemRules::isFileReadOnly(record, kMe), c.readOnly);
    EXPECT_EQ(ItemRules::canMove(record, kMe), c.canMove);
}

// The path lies below the top-level folder Team, so the special treatment of top-level shared
// folders plays no part and the owner decides the outcome.
fileInformation sharedDoc(const std::string& owner)
{
    auto r = item("/SHAREFILE/Team/Docs/a.txt", "/Team/Docs/a.txt", false);
    r.owner = owner;
    return r;
}

// Wraps a factory in another: base runs first, then change edits its result, so change wins where
// both set a field. Capturing by copy matters, since the returned function is called long after
// the parameters of with are gone. The copies are const inside the lambda, so change must be
// callable without being mutable.
template <class F>
std::function<fileInformation()> with(F change, std::function<fileInformation()> base)
{
    return [=] {
        fileInformation r = base();
        change(r);
        return r;
    };
}

// Starting points for the shared cases. Unaltered, the document of someone else is read-only and
// cannot be moved, while that of the user is neither, so each with call in the table shows the
// effect of one change.
const auto othersDoc = [] { return sharedDoc("someone"); };
const auto myDoc = [] { return sharedDoc(kMe); };

INSTANTIATE_TEST_SUITE_P(
    Records, PermissionRules,
    ::testing::Values(
        RuleCase{"MyFolderFile", [] { return item("/FILE/x/a.txt", "/x/a.txt", false); }, false, true},
        RuleCase{"MyFolderFavourite", [] { return item("/FOLDER/.Favorite./a.txt.fvrt", "/.Favorite/a", false); },
                 false, true},
        RuleCase{"OfflineCopy",
                 with([](auto& r) { r.isOffLineMode = true; }, [] { return item("/FILE/a", "/a", false); }), true,
                 false},
        RuleCase{"BackupFolderItem", [] { return item("/FILE/BackupFolder/a.txt", "/BackupFolder/a.txt", false); },
                 true, false},
        RuleCase{"BackupFolderLookalike", [] { return item("/FILE/BackupFolderX", "/BackupFolderX", false); }, false,
                 true},
        RuleCase{"SharedEditableByOthers", with([](auto& r) { r.editpermission = 1; }, othersDoc), false, false},
        RuleCase{"SharedNotEditableByOthers", othersDoc, true, false},
        RuleCase{"SharedCanEdit", with([](auto& r) { r.canEdit = 1; }, othersDoc), false, false},
        RuleCase{"SharedManagedByMe", with([](auto& r) { r.isManager = true; }, othersDoc), false, true},
        RuleCase{"SharedOwnedByMe", myDoc, false, true},
        RuleCase{"SharedLockedByMe", with([](auto& r) { r.lockUserId = kMe; }, myDoc), false, true},
        RuleCase{"SharedLockedByAnotherOwnedByMe", with([](auto& r) { r.lockUserId = "other"; }, myDoc), true, false},
        RuleCase{"SharedLockedByAnotherManagedByMe",
                 with(
                     [](auto& r) {
                         // Being manager restores moving but not editing under a lock held by
                         // someone else: the expected pair is true, true. An owner who is not
                         // manager gets true, false in the same situation.
                         r.lockUserId = "other";
                         r.isManager = true;
                     },
                     othersDoc),
                 true, true},
        RuleCase{"SharedServerReadOnly", with([](auto& r) { r.isReadOnly = true; }, myDoc), true, false},
        RuleCase{"TopLevelSharedFolder", [] { return item("/SHAREFOLDER/Team", "/Team", true); }, true, false},
        RuleCase{"TopLevelSharedFolderManaged",
                 with([](auto& r) { r.isManager = true; }, [] { return item("/SHAREFOLDER/Team", "/Team", true); }),
                 true, true},
        RuleCase{"SharedSubFolder", [] { return item("/SHAREFOLDER/Team/Docs", "/Team/Docs", true); }, false, false},
        RuleCase{"SharedRoot", [] { return item("/SHAREFOLDER", "", true); }, true, false}),
    test::CaseName());

TEST(ItemRules, SharedAndOwner)
{
    EXPECT_TRUE(ItemRules::isShareFile(item("/SHAREFOLDER/Team", "/Team", true)));
    EXPECT_TRUE(ItemRules::isShareFile(item("/SHAREFILE/Team/a", "/Team/a", false)));
    EXPECT_FALSE(ItemRules::isShareFile(item("/SHAREFILE/Team", "/Team", true))); // a folder needs the folder key
    EXPECT_FALSE(ItemRules::isShareFile(item("/FILE/a", "/a", false)));
    // This record has no owner set and still counts as owned, because it lies outside the shared
    // storage. The two shared records below are decided by comparing owner with the user.
    EXPECT_TRUE(ItemRules::isOwnerFile(item("/FILE/a", "/a", false), kMe));
    EXPECT_FALSE(ItemRules::isOwnerFile(sharedDoc("other"), kMe));
    EXPECT_TRUE(ItemRules::isOwnerFile(sharedDoc(kMe), kMe));
}

TEST(ItemRules, DropCopiesBetweenStoragesAndMovesInsideOne)
{
    const OptionDictionary myFile{{"uk", "/FILE/x/a.txt"}, {"fullpath", "/x/a.txt"}};
    const OptionDictionary teamFile{{"uk", "/SHAREFILE/Team/a.txt"}, {"fullpath", "/Team/a.txt"}};
    const auto myFolder = item("/FOLDER/y", "/y", true);
    const auto teamDocs = item("/SHAREFOLDER/Team/Docs", "/Team/Docs", true);
    const auto other = item("/SHAREFOLDER/Other", "/Other", true);
    const std::uint64_t none = 0, option = ItemRules::kOptionKeyMask, command = ItemRules::kCommandKeyMask;
    // The source and target members are references, so the locals above must outlive the table.
    struct Case {
        const char* name;
        const OptionDictionary& source;
        const fileInformation& target;
        std::uint64_t flags;
        bool copy;
    };
    // Without a modifier key, a drop inside one storage moves and a drop across storages copies.
    // Option forces a copy and Command forces a move. Each top-level shared folder is a storage of
    // its own: /Team/a.txt dropped on /Team/Docs moves, but dropped on /Other it copies.
    const Case cases[] = {
        {"inside My Folder", myFile, myFolder, none, false},
        {"inside My Folder with Option", myFile, myFolder, option, true},
        {"My Folder to shared", myFile, teamDocs, none, true},
        {"My Folder to shared with Command", myFile, teamDocs, command, false},
        {"inside one shared folder", teamFile, teamDocs, none, false},
        {"inside one shared folder with Option", teamFile, teamDocs, option, true},
        {"between shared folders", teamFile, other, none, true},
        {"shared to My Folder", teamFile, myFolder, none, true},
        {"shared to My Folder with Command", teamFile, myFolder, command, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemRules::needCopyBySrc(c.source, c.target, c.flags), c.copy) << c.name;
}

TEST(ItemRules, FileSizeTexts)
{
    // The unit is chosen before rounding. 1048575 is still below 1048576, so it stays in KB, and
    // 1048575 / 1024 = 1023.999 rounds to 1024.0 KB instead of becoming 1.0 MB. Sizes below 1024
    // are printed as whole bytes without a decimal.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0 B"},
                                                          {1023, "1023 B"},
                                                          {1024, "1.0 KB"},
                                                          {1048575, "1024.0 KB"},
                                                          {1048576, "1.0 MB"},
                                                          {1536, "1.5 KB"},
                                                          {1073741824, "1.0 GB"},
                                                          {1LL << 40, "1.0 TB"},
                                                          {1099511627775LL, "1024.0 GB"}};
    for (auto [size, text] : cases)
        EXPECT_EQ(ItemRules::formatFileSize(size), text) << size;
}

TEST(ItemRules, KindTextsAndUuids)
{
    fileInformation r;
    // Codes without a text of their own give 不明. That holds for 17 as well as 0, although 17 lies
    // between the named codes 15 and 24.
    const std::pair<std::int64_t, const char*> kinds[] = {{2, "写真"}, {8, "PDF"},   {15, "フォルダ"},
                                                          {24, "CSV"}, {17, "不明"}, {0, "不明"}};
    for (auto [kind, text] : kinds) {
        r.fileExt = kind;
        EXPECT_EQ(ItemRules::getFileTypeString(r), text) << kind;
    }

    // A set drops duplicates, so a repeated UUID would leave fewer than 20 entries at the end.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string uuid = ItemRules::createUUID();
        // Has to be an ASSERT, because the loop below indexes up to position 23.
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t at : {8u, 13u, 18u, 23u})
            EXPECT_EQ(uuid[at], '-');
        EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 20u);
}

} // namespace
} // namespace stowra
