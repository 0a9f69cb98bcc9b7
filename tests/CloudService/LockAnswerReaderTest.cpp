/*
 * Feeds LockAnswerReader::read literal XML bodies and checks the lock type, holder name and holder
 * id that come back. The type follows from the Code element, and a body that is no lock answer
 * gives an empty result.
 */
#include <gtest/gtest.h>

#include "CloudService/readers/LockAnswerReader.h"

namespace stowra {
namespace {

TEST(LockAnswerReaderTest, ReadsKindAndHolder)
{
    struct Case {
        const char* code;
        std::int32_t type;
    };
    // A code that is neither of the two known ones still counts as a lock answer: its type is -1
    // and the holder is read as usual.
    for (const Case c : {Case{"FileStatusError_locked", 0}, Case{"FileStatusError_updating", 1}, Case{"Other", -1}}) {
        const auto lock = LockAnswerReader::read(std::string("<LockFileResult><Code>") + c.code +
                                                 "</Code><UserName>Bob B</UserName><UserId>bob</UserId>"
                                                 "</LockFileResult>");
        ASSERT_TRUE(lock) << c.code;
        EXPECT_EQ(lock->type, c.type) << c.code;
        EXPECT_EQ(lock->lockingUserName, "Bob B");
        EXPECT_EQ(lock->lockingUserID, "bob");
    }
}

TEST(LockAnswerReaderTest, AnswerWithoutCodeGivesNothing)
{
    // The lock alert names the holder only for a refusal that says why: anything else is no lock answer.
    for (const char* body :
         {"locked", "<LockFileResult/>", "<LockFileResult><UserName>Bob B</UserName></LockFileResult>"})
        EXPECT_FALSE(LockAnswerReader::read(body)) << body;
}

TEST(LockAnswerReaderTest, ReadsNamesWithoutTheirPrefix)
{
    // Elements have to be matched by local name, since the prefix is the sender's choice. UserId
    // is absent here and the answer is still accepted.
    const auto lock = LockAnswerReader::read(
        "<q:LockFileResult xmlns:q='urn:q'><q:Code>FileStatusError_updating</q:Code>"
        "<q:UserName>Bob B</q:UserName></q:LockFileResult>");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->type, FileLockError::Updating);
    EXPECT_EQ(lock->lockingUserName, "Bob B");
}

} // namespace
} // namespace stowra
