/*
 * Makes the folder with mkdtemp and deletes it with its contents on destruction.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace stowra::test {

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal doesn't throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace stowra::test
