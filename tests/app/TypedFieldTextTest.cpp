#include "app/TypedFieldText.h"

#include <gtest/gtest.h>

namespace stowra {
namespace {

TEST(TypedFieldTextTest, EmptyTextAndTypedConversions)
{
    EXPECT_TRUE(TypedFieldText::isEmpty(std::nullopt));
    EXPECT_TRUE(TypedFieldText::isEmpty(std::string()));
    EXPECT_FALSE(TypedFieldText::isEmpty(std::string(" ")));

    EXPECT_EQ(TypedFieldText::toText(OptionValue(std::int64_t{-42}), "integer"), OptionValue("-42"));
    EXPECT_EQ(TypedFieldText::toText(OptionValue(std::int64_t{7}), "string"), OptionValue(std::int64_t{7}));
    EXPECT_EQ(TypedFieldText::toValue(" -17x", "integer"), OptionValue(std::int64_t{-17}));
    EXPECT_EQ(TypedFieldText::toValue("17", "string"), OptionValue("17"));
}

} // namespace
} // namespace stowra
