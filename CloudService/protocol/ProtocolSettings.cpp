/*
 * Builds the default path of the notice version file from environment variables, without creating
 * or checking a directory.
 */
#include "CloudService/protocol/ProtocolSettings.h"

#include <cstdlib>

namespace stowra {

std::string ProtocolSettings::defaultNoticeVersionFile()
{
    std::string base;
    // Set but empty counts as unset; otherwise an empty STOWRA_HOME would give a path starting at
    // /tmp.
    if (const char* home = std::getenv("STOWRA_HOME"); home && *home) {
        base = home;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = std::string(data) + "/Stowra";
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        base = std::string(user) + "/.local/share/Stowra";
    } else {
        base = "/tmp/Stowra";
    }
    return base + "/tmp/do_not_delete_info/info_ver";
}

} // namespace stowra
