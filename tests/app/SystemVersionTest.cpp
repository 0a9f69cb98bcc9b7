#include "app/SystemVersion.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

TEST(SystemVersionTest, ReadFromOsRelease)
{
    test::TempDir dir;
    std::string path = dir.str() + "/os-release";
    std::ofstream(path) << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                           "VERSION_ID=\"12\"\nID=debian\n";
    EXPECT_EQ(SystemVersion::read(path), "12");
    std::ofstream(path) << "ID=arch\nVERSION_ID=22.04\n";
    EXPECT_EQ(SystemVersion::read(path), "22.04");
    EXPECT_EQ(SystemVersion::read(dir.str() + "/missing"), "");
}

} // namespace
} // namespace stowra
