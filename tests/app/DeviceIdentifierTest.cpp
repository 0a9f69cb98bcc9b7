/*
 * Checks the form of a made identifier, the prefix followed by uppercase hexadecimal digits up to
 * 36 characters, and that it depends on the base string and the time.
 */
#include "app/DeviceIdentifier.h"

#include <gtest/gtest.h>

namespace stowra {
namespace {

using namespace std::chrono_literals;

TEST(DeviceIdentifierTest, HasItsFormAndChangesWithTheSecond)
{
    auto now = std::chrono::system_clock::now();
    std::string first = DeviceIdentifier::make("dc09", "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB", now);
    std::string again = DeviceIdentifier::make("dc09", "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB", now);
    std::string later = DeviceIdentifier::make("dc09", "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB", now + 1s);
    std::string otherBase = DeviceIdentifier::make("dc09", "another installation", now);

    // ASSERT_EQ ends the test on a wrong length, so the scan from index 4, just past the prefix,
    // always has a full string to read.
    for (const std::string& id : {first, later}) {
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id.substr(0, 4), "dc09");
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << id;
    }
    EXPECT_EQ(first, again);
    EXPECT_NE(first, later);
    EXPECT_NE(first, otherBase);
}

} // namespace
} // namespace stowra
