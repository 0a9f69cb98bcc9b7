/*
 * Reads the file in binary mode through a string stream, so its bytes arrive unchanged.
 */
#include "tests/support/FileText.h"

#include <fstream>
#include <sstream>

namespace stowra::test {

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace stowra::test
