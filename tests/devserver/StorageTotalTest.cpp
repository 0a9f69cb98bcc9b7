// The storage total every answer carries ("used/quota") is a running figure: it must follow every change
// of the user's files and agree with a fresh sum (the server sums afresh when it starts).
#include "StorageFixture.h"

#include <functional>

namespace stowra::test {
namespace {

// Adds the requests that alter storage without sending content: copy, move and delete, and a
// reader for the used half of the total.
class StorageTotalTest : public StorageFixture {
protected:
    std::string used(const std::string& auth)
    {
        auto header = get(auth, "/FOLDER").headers["x-qrv-storage"];
        // Keeps what stands before the slash, so "2501000/10737418240" gives "2501000"; the steps
        // compare it as text.
        return header.substr(0, header.find('/'));
    }
    long op(const std::string& auth, const std::string& method, const std::string& path, Headers extra)
    {
        extra.emplace_back("Authorization", auth);
        return server->request(method, path, extra).status;
    }
    // The path names the folder that receives the copy, and the source goes in a header; the file
    // keeps its name there.
    long copy(const std::string& auth, const std::string& src, const std::string& destFolder, bool overwrite = false)
    {
        return op(auth, "PUT", destFolder,
                  {{"x-qrv-copy-src", src},
                   {"x-qrv-uptype", overwrite ? "0" : "1"},
                   {"x-qrv-editpermission", "1"},
                   {"x-qrv-app-type", "file"}});
    }
    // Here the path is the complete new name, not just the receiving folder. The source header is
    // percent-escaped, so "%2FFILE%2Fa.bin" stands for /FILE/a.bin, and its header name tells a
    // folder move from a file move.
    long move(const std::string& auth, const std::string& escapedSrc, const std::string& target, bool folder = false)
    {
        return op(auth, "PUT", target,
                  {{folder ? "x-qrv-folder-rename-src" : "x-qrv-move-src", escapedSrc},
                   {"x-qrv-uptype", "1"},
                   {"x-qrv-app-type", folder ? "folder" : "file"}});
    }
};

TEST_F(StorageTotalTest, FollowsEveryChangeAndAgreesWithAFreshSum)
{
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* annUsed;
        const char* benUsed;
    };
    // The order matters, since each total builds on the steps before. For ann: 1000, plus 2500000,
    // then 4 bytes in place of those makes 1004, and the copy of a.bin makes 2004. Moves change
    // nothing. The deletes take 1000 and then 1004 away, which leaves the 4 bytes of big.bin.
    const Step steps[] = {
        {"first upload", [&] { ASSERT_EQ(upload(ann, "/FILE/a.bin", std::string(1000, 'a')), 200); }, "1000", "0"},
        {"a larger file in pieces", [&] { ASSERT_EQ(upload(ann, "/FILE/big.bin", patternBytes(2500000)), 200); },
         "2501000", "0"},
        {"replacement by a smaller file", [&] { ASSERT_EQ(upload(ann, "/FILE/big.bin", "tiny", false), 200); }, "1004",
         "0"},
        {"copy",
         [&] {
             ASSERT_EQ(makeFolder(ann, "/FOLDER/Copies"), 200);
             ASSERT_EQ(copy(ann, "/FILE/a.bin", "/FOLDER/Copies"), 200);
         },
         "2004", "0"},
        {"copy over a file",
         [&] {
             // These 50 bytes raise the total to 2054. The copy then puts 4 bytes in their place,
             // so 2054 - 50 + 4 = 2008 shows that the overwritten file was subtracted.
             ASSERT_EQ(upload(ann, "/FILE/Copies/big.bin", std::string(50, 'b')), 200);
             ASSERT_EQ(copy(ann, "/FILE/big.bin", "/FOLDER/Copies", true), 200);
         },
         "2008", "0"},
        {"move into the shared folder (the owner stays)",
         [&] { ASSERT_EQ(move(ann, "%2FFILE%2Fa.bin", "/SHAREFOLDER/Team/a.bin"), 200); }, "2008", "0"},
        {"another user's copy of it is theirs", [&] { ASSERT_EQ(copy(ben, "/SHAREFILE/Team/a.bin", "/FOLDER"), 200); },
         "2008", "1000"},
        {"a folder moved with its files",
         [&] { ASSERT_EQ(move(ann, "%2FFOLDER%2FCopies", "/SHAREFOLDER/Team/Copies", true), 200); }, "2008", "1000"},
        {"delete of a file", [&] { ASSERT_EQ(op(ann, "DELETE", "/SHAREFILE/Team/a.bin", {}), 200); }, "1008", "1000"},
        {"delete of a folder with its files",
         [&] { ASSERT_EQ(op(ann, "DELETE", "/SHAREFOLDER/Team/Copies", {}), 200); }, "4", "1000"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // An ASSERT that fails inside a step leaves only that lambda; both totals are still
        // compared, under the step's name.
        s.change();
        EXPECT_EQ(used(ann), s.annUsed);
        EXPECT_EQ(used(ben), s.benUsed);
    }
    // An unfinished upload does not show in the total (it only holds room against the quota).
    const std::string half = patternBytes(1500000);
    // Sends only the first 1048576 of 1500000 bytes, so the upload stays open across the restart
    // below.
    ASSERT_EQ(putPiece(ann, "POST", "/FILE/half.bin", half, 0, 1048576).status, 200);
    EXPECT_EQ(used(ann), "4");

    ASSERT_TRUE(server->crashAndRestart()) << server->startError();
    // The fresh sum must equal the running figure, with the unfinished piece still left out. The
    // authorization from before the crash is still accepted.
    EXPECT_EQ(used(ann), "4");
    EXPECT_EQ(used(ben), "1000");
}

} // namespace
} // namespace stowra::test
