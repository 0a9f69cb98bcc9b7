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

TEST(LockAnswerReaderTest, NonXmlGivesNothing)
{
    EXPECT_FALSE(LockAnswerReader::read("locked"));
    const auto bare = LockAnswerReader::read("<LockFileResult/>");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->type, -1);
    EXPECT_FALSE(bare->lockingUserName);
}

} // namespace
} // namespace stowra
