/*
 * Scans os-release line by line and returns the first VERSION_ID value, without its quotes.
 */
#include "app/SystemVersion.h"

#include <fstream>

namespace stowra {

std::string SystemVersion::read(const std::string& osReleasePath)
{
    std::ifstream in(osReleasePath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        std::string value = line.substr(11);
        // The length test keeps a lone quote from matching itself as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

} // namespace stowra
