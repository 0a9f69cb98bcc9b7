/*
 * Checks how accounts are protected: when sessions end, how wrong passwords lead to waiting times,
 * and what the data folder reveals on disk. Time is not waited for but moved, by setting an offset
 * on the server's clock after short limits have been set. The offsets are counted from one fixed
 * start, so the later steps of a test depend on the earlier ones and cannot be reordered. Failed
 * sign-ins and wrong current passwords in a password change feed the same count, which is why both
 * routes are tried against each other.
 */
#include "StorageFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace stowra::test {
namespace {

class AccountSafetyTest : public StorageFixture {
protected:
    // Goes to the login side with the application's key; the user is named by the userKey in the
    // path, which came from a sign-in. The whole reply is returned, since callers need the code in
    // the body as well as the status.
    DevServer::Reply changePassword(const std::string& userKey, const std::string& current, const std::string& next)
    {
        return server->loginRequest(
            "GET", "/Storage9/ZULPrivateStorage/changepassword/" + userKey,
            {{"Authorization", DevServer::appKeyHeader()}, {"x-tke-password", current}, {"x-tke-newpassword", next}});
    }
    std::string codeOf(const DevServer::Reply& r) { return firstElement(r.body, "Code"); }
};

TEST_F(AccountSafetyTest, SessionsEndWhenIdleOrOldAndThenAnswerAsUnknown)
{
    ASSERT_TRUE(server->setLimits("{\"sessionIdleSeconds\":600,\"sessionMaxSeconds\":3000}"));
    // A session that never existed gives the answer to compare with. Expired sessions must match
    // it in status and code, so that a client cannot tell one from the other.
    auto unknown = get("1:nosuchsession:1:nosuchkey", "/FOLDER");
    ASSERT_EQ(unknown.status, 401);

    auto idle = server->signIn(kCompany, "ann", "ann-secret");
    // The offset is absolute, not added to the one before: going from 300 to 800 moves the clock
    // by 500 s, which is under the idle limit of 600.
    ASSERT_TRUE(server->setClockOffset(300));
    EXPECT_EQ(get(idle.authorization, "/FOLDER").status, 200);
    ASSERT_TRUE(server->setClockOffset(800)); // 500 s after its last use
    EXPECT_EQ(get(idle.authorization, "/FOLDER").status, 200);
    ASSERT_TRUE(server->setClockOffset(1500)); // 700 s after it
    auto expired = get(idle.authorization, "/FOLDER");
    EXPECT_EQ(expired.status, unknown.status);
    EXPECT_EQ(codeOf(expired), codeOf(unknown));
    // The userKey ends together with its session, so the correct current password does not help
    // here.
    EXPECT_EQ(changePassword(idle.userKey, "ann-secret", "next-secret").status, 401);

    // Used every 400 s, a session still ends 3000 s after its sign-in.
    auto busy = server->signIn(kCompany, "ann", "ann-secret");
    // The sign-in took place at offset 1500. The seven uses run from 1900 to 4300, when the
    // session is 2800 s old and still below the limit of 3000.
    for (long long t = 1900; t <= 4300; t += 400) {
        ASSERT_TRUE(server->setClockOffset(t));
        EXPECT_EQ(get(busy.authorization, "/FOLDER").status, 200) << t;
    }
    // Now the session is 3100 s old but was used 300 s ago, so the idle limit cannot be what ends
    // it.
    ASSERT_TRUE(server->setClockOffset(4600));
    EXPECT_EQ(codeOf(get(busy.authorization, "/FOLDER")), codeOf(unknown));

    // An upload's status query is a use too: the session it keeps alive outlasts its idle time since the
    // sign-in, and one idle too long is refused there as well.
    const std::string status = "/FILE/any.bin?md5=00000000000000000000000000000000";
    auto querying = server->signIn(kCompany, "ann", "ann-secret");
    ASSERT_TRUE(server->setClockOffset(5000));
    // Any 2xx status will do, as the point here is that the query was accepted and counted as a
    // use.
    EXPECT_EQ(get(querying.authorization, status).status / 100, 2);
    ASSERT_TRUE(server->setClockOffset(5500)); // 900 s after the sign-in, 500 s after the query
    EXPECT_EQ(get(querying.authorization, "/FOLDER").status, 200);
    // 700 s after the last use at 5500, and 1600 s after the sign-in at 4600, so this time it is
    // the idle limit that applies.
    ASSERT_TRUE(server->setClockOffset(6200));
    EXPECT_EQ(codeOf(get(querying.authorization, status)), codeOf(unknown));
}

TEST_F(AccountSafetyTest, PasswordChangeResetAndSuspensionCloseEverySession)
{
    struct Case {
        const char* name;
        // Returns void because the ASSERT macros need that. A failed ASSERT leaves just this
        // function, so the checks of the loop still run after it.
        std::function<void(const DevServer::SignIn&)> act;
        const char* password; // the password afterwards
    };
    const Case cases[] = {
        {"change",
         [this](const DevServer::SignIn& s) {
             ASSERT_EQ(changePassword(s.userKey, "ann-secret", "changed-secret").status, 200);
         },
         "changed-secret"},
        {"reset",
         [this](const DevServer::SignIn&) {
             // Adding a user who already exists replaces the password, which is how a reset is
             // done here.
             ASSERT_TRUE(server->addUser(kCompany, "ann", "reset-secret", "Ann Archer"));
         },
         "reset-secret"},
        {"suspension",
         [this](const DevServer::SignIn& s) {
             ASSERT_TRUE(server->setSuspended(kCompany, "ann", true));
             // While it lasts the old sessions say why they stopped working.
             auto r = get(s.authorization, "/FOLDER");
             EXPECT_EQ(r.status, 403);
             EXPECT_EQ(codeOf(r), "SuspendAccount");
             // The suspension has to be lifted before the loop goes on: otherwise the old sessions
             // would answer 403 instead of 401 and ann could not sign in again. It also shows that
             // lifting it does not bring the old sessions back.
             ASSERT_TRUE(server->setSuspended(kCompany, "ann", false));
         },
         "ann-secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new server, since the one before may have left ann with another
        // password.
        startServer(DevServer::Options{});
        auto first = server->signIn(kCompany, "ann", "ann-secret");
        auto second = server->signIn(kCompany, "ann", "ann-secret", "other-device");
        // Both used first, so the server has checked them once already.
        for (const auto* s : {&first, &second})
            ASSERT_EQ(get(s->authorization, "/FOLDER").status, 200);
        // The first session makes the change, and both are then tried: neither the session that
        // asked for it nor the one on the other device may survive.
        c.act(first);
        for (const auto* s : {&first, &second})
            EXPECT_EQ(get(s->authorization, "/FOLDER").status, 401);
        EXPECT_EQ(get(ben, "/FOLDER").status, 200); // other accounts keep theirs
        auto fresh = server->signIn(kCompany, "ann", c.password);
        ASSERT_EQ(fresh.status, 200);
        EXPECT_EQ(get(fresh.authorization, "/FOLDER").status, 200);
    }
}

TEST_F(AccountSafetyTest, FailedSignInsMakeTheAccountAndThenTheAddressWait)
{
    // The account waits after 3 failures and the address after 8, so the steps below have to keep
    // count of both.
    ASSERT_TRUE(server->setLimits("{\"loginFreeFailures\":3,\"addressFreeFailures\":8,"
                                  "\"loginFirstWaitSeconds\":60,\"loginLongestWaitSeconds\":600}"));
    for (const char* user : {"ann", "nobody"}) {
        SCOPED_TRACE(user);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(server->signIn(kCompany, user, "wrong").status, 401);
        // Known or not, the account now waits, right password or wrong.
        auto refused = server->signIn(kCompany, user, "ann-secret");
        // A waiting account gives 403 with its own code, while a wrong password gives 401. The
        // same answer for a name that does not exist keeps it from revealing which accounts there
        // are.
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(codeOf({refused.status, refused.body, {}}), "PE007");
    }
    // The address has 6 failures by now, 3 for each name, which is still below its limit of 8.
    EXPECT_EQ(server->signIn(kCompany, "ben", "ben-secret").status, 200); // another account does not
    // One second past the first wait of 60 s.
    ASSERT_TRUE(server->setClockOffset(61));
    EXPECT_EQ(server->signIn(kCompany, "ann", "ann-secret").status, 200);
    // A success clears the account's count.
    EXPECT_EQ(server->signIn(kCompany, "ann", "wrong").status, 401);
    EXPECT_EQ(server->signIn(kCompany, "ann", "ann-secret").status, 200);

    // Eight failures from one address, spread over names, make every name from there wait.
    EXPECT_EQ(server->signIn(kCompany, "x1", "wrong").status, 401);
    // The failures counted for the address are 3 for ann, 3 for nobody, 1 more for ann and 1 for
    // x1, which makes 8. Attempts refused during a wait are not among them, and ann's successes
    // did not reset the number. ben has no failure of his own, so it is the address that waits.
    auto refused = server->signIn(kCompany, "ben", "ben-secret");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(codeOf({refused.status, refused.body, {}}), "PE007");
    ASSERT_TRUE(server->setClockOffset(200));
    EXPECT_EQ(server->signIn(kCompany, "ben", "ben-secret").status, 200);
}

TEST_F(AccountSafetyTest, WrongCurrentPasswordsOfAChangeCountAsFailedSignIns)
{
    ASSERT_TRUE(server->setLimits("{\"loginFreeFailures\":3,\"loginFirstWaitSeconds\":60}"));
    auto s = server->signIn(kCompany, "ann", "ann-secret");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(codeOf(changePassword(s.userKey, "guess", "next-secret")), "PasswordMismatch");
    // The current password is right this time and is refused all the same, so the wait is checked
    // ahead of the password.
    auto refused = changePassword(s.userKey, "ann-secret", "next-secret");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(codeOf(refused), "TooManyAttempts");
    EXPECT_FALSE(firstElement(refused.body, "Message").empty());
    // The guesses were made through the password change, yet they block the sign-in too: both
    // share one count.
    EXPECT_EQ(server->signIn(kCompany, "ann", "ann-secret").status, 403);
    ASSERT_TRUE(server->setClockOffset(61));
    // The userKey still works after the wait, so wrong guesses delay the session's owner but do
    // not end the session.
    EXPECT_EQ(changePassword(s.userKey, "ann-secret", "next-secret").status, 200);
}

// Read in binary so that the bytes searched are those on disk. A file that cannot be opened gives
// an empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(AccountSafetyTest, DataFolderIsPrivateAndHoldsNoKeyInClear)
{
    ASSERT_EQ(upload(ann, "/FILE/a.txt", "a"), 200);
    auto link = server->request("POST", "/MAKEURL",
                                {{"Authorization", ann},
                                 {"x-qrv-makeurl-valid-day", "7"},
                                 {"x-qrv-makeurl-download-limit", "5"},
                                 {"x-qrv-makeurl-needpass", "0"},
                                 {"x-qrv-makeurl-folder", ""},
                                 {"x-qrv-makeurl-file", "/FILE/a.txt"}});
    ASSERT_EQ(link.status, 200);
    // The element holds a path, and the token is what follows the prefix "/Web/Download/". The
    // status is asserted first, because substr throws when the text is shorter than the prefix.
    std::string token = firstElement(link.body, "download-key").substr(std::string("/Web/Download/").size());
    ASSERT_FALSE(token.empty());
    auto s = server->signIn(kCompany, "ann", "ann-secret");

    namespace fs = std::filesystem;
    const std::string data = server->dataDir() + "/data";
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string database;
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        // Whatever lies within must have no bits at all for group and others; the owner's bits may
        // differ between files and folders.
        EXPECT_EQ(st.st_mode & 077, 0u) << e.path();
        // rfind with position 0 tests for a prefix, so the files SQLite keeps beside the database,
        // such as its write-ahead log, are read as well. Recent rows may still be there alone.
        if (e.path().filename().string().rfind("devserver.sqlite", 0) == 0)
            database += readAll(e.path());
    }
    // Searching an empty string would find no secret and pass without having tested anything.
    ASSERT_FALSE(database.empty());
    // The authorization is a list of fields separated by colons, and the session is the second:
    // from "1:nosuchsession:1:nosuchkey" these two lines would take "nosuchsession".
    std::string session = s.authorization.substr(s.authorization.find(':') + 1);
    session = session.substr(0, session.find(':'));
    for (const std::string& secret : {token, session, s.userKey})
        EXPECT_EQ(database.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace stowra::test
