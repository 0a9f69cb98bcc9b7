// Where the read-only resources (strings, images, icons) are: the folder named by STOWRA_RESOURCES,
// else the data folder at a fixed place relative to the running program (<prefix>/share/stowra for
// <prefix>/bin/stowra). The build tree links that place to the source's resources/, so programs run
// from the build tree find them too, and an installed or moved copy never depends on the source.
//
// Thread: any.
#pragma once

#include <string>

namespace stowra {

class ResourcesDirectory {
public:
    static std::string path();
    // The data folder for a program at programPath (relative to its folder, as it is installed).
    static std::string besideProgram(const std::string& programPath);
};

} // namespace stowra
