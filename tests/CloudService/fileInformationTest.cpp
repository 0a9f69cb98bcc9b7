/*
 * Pins down the behaviour of the file record that the cloud code passes around: its defaults, the
 * values derived from its fields, and what survives comparing, copying and archiving. These three
 * treat fields differently, so most tests set a mixture and check which ones count.
 * compareFileInformation() also serves as the yardstick for copies and restored archives, with the
 * fields it ignores checked separately.
 */
#include "CloudService/records/fileInformation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace stowra {
namespace {

TEST(fileInformationTest, FreshRecordDefaults)
{
    fileInformation record;
    EXPECT_TRUE(record.isFile());
    EXPECT_FALSE(record.isFolder());
    EXPECT_EQ(record.accessType(), 3);
    EXPECT_TRUE(record.isRedIconFileForPS());
    // For these two fields -1 is the default, so it can be told from a stored 0.
    EXPECT_EQ(record.offlineflg, -1);
    EXPECT_EQ(record.expiretime, -1);
    EXPECT_TRUE(record.childrens().empty());
}

// Readers default-initialise records to skip the zeroing pass: no field may depend on it.
TEST(fileInformationTest, DefaultInitialisationOverDirtyMemoryGivesTheDefaults)
{
    alignas(fileInformation) unsigned char memory[sizeof(fileInformation)];
    std::memset(memory, 0xAB, sizeof memory);
    // There are no parentheses after the type on purpose: with them the memory could be zeroed
    // first, hiding a field that has no initialiser. As written, such a field would keep the 0xAB
    // bytes.
    auto* dirty = new (memory) fileInformation;
    const fileInformation clean{};
    EXPECT_EQ(dirty->toArchive(), clean.toArchive());
    EXPECT_TRUE(dirty->compareFileInformation(clean));
    // Checked one by one because the comparison above passes over local state such as isReadOnly,
    // url and thumb.
    EXPECT_FALSE(dirty->isReadOnly || dirty->isStartDownloadThumbnail || dirty->copyFromOtherApp ||
                 dirty->isSearchResult || dirty->url || dirty->thumb);
    EXPECT_TRUE(dirty->childrens().empty());
    // Placement new takes no memory of its own, so the destructor is called by hand and nothing is
    // deleted.
    dirty->~fileInformation();
}

TEST(fileInformationTest, AccessTypeTable)
{
    struct Case {
        std::int64_t canEdit, editpermission, expected;
    } cases[] = {{1, 0, 1}, {1, 1, 1}, {0, 1, 2}, {0, 0, 3}, {2, 0, 3}, {0, 2, 3}};
    for (const auto& c : cases) {
        fileInformation record;
        record.canEdit = c.canEdit;
        record.editpermission = c.editpermission;
        EXPECT_EQ(record.accessType(), c.expected) << c.canEdit << "/" << c.editpermission;
    }
}

TEST(fileInformationTest, ShortcutKinds)
{
    struct Case {
        std::optional<std::string> name;
        bool folder, file;
    } cases[] = {{"a.folder.fvrt", true, false},
                 {"a.fvrt", false, true},
                 {"a.fvrt.txt", false, false},
                 {".folder.fvrt", true, false},
                 {std::nullopt, false, false}};
    for (const auto& c : cases) {
        fileInformation record;
        record.displayName = c.name;
        EXPECT_EQ(record.isShortCutOfFolder(), c.folder) << c.name.value_or("(none)");
        EXPECT_EQ(record.isShortCutOfFile(), c.file) << c.name.value_or("(none)");
    }
}

TEST(fileInformationTest, CompareIgnoresLocalStateButNotAbsentVersusEmpty)
{
    fileInformation a, b;
    a.uk = b.uk = "/FILE/a.txt";
    b.isManager = true;
    b.isReadOnly = true;
    b.thumb = std::make_shared<int>(1);
    b.childrens().push_back(std::make_shared<fileInformation>());
    EXPECT_TRUE(a.compareFileInformation(b));

    // An empty lockUserId is a value and an absent one is not, so the records differ until both
    // hold the empty string.
    b.lockUserId = "";
    EXPECT_FALSE(a.compareFileInformation(b));
    a.lockUserId = "";
    EXPECT_TRUE(a.compareFileInformation(b));
    b.actionDest = "x";
    EXPECT_FALSE(a.compareFileInformation(b));
}

TEST(fileInformationTest, CopyDropsChildrenAndMarkersKeepsReadOnly)
{
    fileInformation source;
    source.displayName = "doc.txt";
    source.fileSize = 5000000000ULL;
    source.isReadOnly = true;
    source.isSearchResult = true;
    source.url = std::make_shared<const std::string>("http://x");
    source.childrens().push_back(std::make_shared<fileInformation>());

    FileInfoPtr copy = source.copy();
    // The copy compares equal although its children and search marker are gone, so those two are
    // checked on their own below.
    EXPECT_TRUE(copy->compareFileInformation(source));
    EXPECT_TRUE(copy->isReadOnly);
    EXPECT_FALSE(copy->isSearchResult);
    EXPECT_EQ(copy->url, nullptr);
    EXPECT_TRUE(copy->childrens().empty());
    // The children are left out of the copy, not moved out of the source.
    EXPECT_EQ(source.childrens().size(), 1u);
}

TEST(fileInformationTest, ArchiveRoundTripKeepsComparedFieldsAndDropsLocalState)
{
    fileInformation source;
    source.fileId = "id";
    source.fileType = 1;
    source.fileSize = 5000000000ULL; // wider than a 32-bit slot
    source.displayName = "";
    source.fileExt = 15;
    source.uk = "/FOLDER/x";
    source.canEdit = 1;
    source.offlineflg = 0;
    source.expiretime = 7;
    source.isOffLineMode = true;
    source.lockUserId = "u1";
    source.actionDest = "/d";
    source.isManager = true;
    source.isReadOnly = true;
    source.childrens().push_back(std::make_shared<fileInformation>());

    // Goes through real CBOR bytes and not just the JSON object, so number widths and empty
    // strings must survive the encoding too.
    auto bytes = nlohmann::json::to_cbor(source.toArchive());
    FileInfoPtr restored = fileInformation::fromArchive(nlohmann::json::from_cbor(bytes));
    EXPECT_TRUE(restored->compareFileInformation(source));
    EXPECT_EQ(restored->fileSize, 5000000000ULL);
    ASSERT_TRUE(restored->displayName.has_value());
    // An empty name comes back present and empty, while author, which was never set, comes back
    // absent.
    EXPECT_EQ(*restored->displayName, "");
    EXPECT_FALSE(restored->author.has_value());
    // The comparison ignores isManager, so its survival needs a check of its own. isReadOnly is
    // dropped here, unlike in copy(), which keeps it.
    EXPECT_TRUE(restored->isManager);
    EXPECT_FALSE(restored->isReadOnly);
    EXPECT_TRUE(restored->childrens().empty());
}

TEST(fileInformationTest, DamagedArchiveFieldsFallBackToDefaults)
{
    // Text where a number belongs and a number where text belongs. Each such field falls back
    // alone, without failing the whole record, and the good fields beside it are kept. expiretime
    // is missing altogether and gets its default of -1.
    nlohmann::json archive = {{"fileType", "folder"}, {"displayName", 12}, {"uk", "/FILE/a"}, {"offlineflg", 3}};
    FileInfoPtr restored = fileInformation::fromArchive(archive);
    EXPECT_EQ(restored->fileType, 0u);
    EXPECT_FALSE(restored->displayName.has_value());
    EXPECT_EQ(restored->uk, "/FILE/a");
    EXPECT_EQ(restored->offlineflg, 3);
    EXPECT_EQ(restored->expiretime, -1);
}

TEST(fileInformationTest, ReplaceChildrensKeepsTheSameList)
{
    fileInformation folder;
    // Code that holds a reference to the list must still see the current children after a
    // replacement, so the address may not change. The new children take the place of the old ones:
    // two and then one leaves one, not three.
    const FileInfoList* list = &folder.childrens();
    folder.replaceChildrens({std::make_shared<fileInformation>(), std::make_shared<fileInformation>()});
    folder.replaceChildrens({std::make_shared<fileInformation>()});
    EXPECT_EQ(&folder.childrens(), list);
    EXPECT_EQ(folder.childrensSnapshot().size(), 1u);
}

} // namespace
} // namespace stowra
