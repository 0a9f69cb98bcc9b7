// Walks the local paths of an upload once and says what it will create and send (UploadPlan).
// Links are never followed, at any depth: one may loop back into the tree or point outside what
// the user chose. Hidden entries inside a folder are not uploaded; a hidden path named itself is.
//
// Thread: any; reads the local disk on the calling thread and sends nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations/UploadPlan.h"

namespace stowra {

class UploadPlanner {
public:
    // localPaths: files and folders, each uploaded into the folder targetKey ("/FOLDER...",
    // "/SHAREFOLDER..."). A trailing "/" names the folder itself; relative paths are taken from the
    // current folder.
    static UploadPlan plan(const std::vector<std::string>& localPaths, const std::string& targetKey);
    // One folder tree under the given name on the server.
    static UploadPlan planFolder(const std::string& localFolder, const std::string& name, const std::string& targetKey);

    // Why the server cannot hold a name (empty, "." or "..", a "/", control characters, more than
    // 255 bytes, not UTF-8); none when it can.
    static std::optional<std::string> nameProblem(const std::string& name);
};

} // namespace stowra
