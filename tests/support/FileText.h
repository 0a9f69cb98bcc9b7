// A file's whole content as bytes in a string ("" when it cannot be read), for tests that compare
// what a run left on disk.
#pragma once

#include <filesystem>
#include <string>

namespace stowra::test {

std::string fileText(const std::filesystem::path& path);

} // namespace stowra::test
