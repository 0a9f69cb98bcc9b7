// The operating system's release ("12" for Debian 12): VERSION_ID of os-release, empty when the
// file or the line is missing.
//
// Thread: stateless; reads the file each time.
#pragma once

#include <string>

namespace stowra {

class SystemVersion {
public:
    static std::string read(const std::string& osReleasePath = "/etc/os-release");
};

} // namespace stowra
