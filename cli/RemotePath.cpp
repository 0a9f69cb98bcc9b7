/*
 * Checks and takes apart the storage keys given on the command line. normalise() comes first: it
 * yields the canonical key that split() and the other tests rely on. split() then turns the key
 * into a parent folder to list and a name to look for in that listing.
 */
#include "cli/RemotePath.h"

#include "CloudService/records/Path.h"

namespace stowra {

std::optional<std::string> RemotePath::normalise(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::string result;
    std::size_t i = 0;
    // Each round skips a run of slashes and takes one component: "//FOLDER///Docs/" becomes
    // "/FOLDER/Docs". A trailing slash leaves an empty component, which is skipped.
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/')
            ++i;
        std::size_t end = path.find('/', i);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(i, end - i);
        i = end;
        if (component.empty())
            continue;
        // ".." is refused, not resolved, so a path cannot climb out of its area.
        if (component == "." || component == ".." || component.find('\0') != std::string::npos)
            return std::nullopt;
        result += "/" + component;
    }
    for (const std::string* area :
         {&Path::kMyFolderRoot, &Path::kShareFolderRoot, &Path::kMyFileArea, &Path::kShareFileArea})
        if (Path::isInArea(result, *area))
            return result;
    return std::nullopt;
}

bool RemotePath::isStorageRoot(const std::string& key)
{
    return key == Path::kMyFolderRoot || key == Path::kShareFolderRoot;
}

bool RemotePath::isShared(const std::string& key)
{
    return Path::isInArea(key, Path::kShareFolderRoot) || Path::isInArea(key, Path::kShareFileArea);
}

std::optional<RemotePathParts> RemotePath::split(const std::string& key)
{
    if (isStorageRoot(key))
        return std::nullopt;
    auto slash = key.rfind('/');
    // Refuses a key with a single component, which has no parent, and one that ends in a slash,
    // which has no name.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= key.size())
        return std::nullopt;
    std::string parent = key.substr(0, slash);
    std::string name = key.substr(slash + 1);
    // A file key names its folder in the file area; the folder is listed under the folder area.
    if (auto folder = Path::folderAreaKey(parent))
        parent = *folder;
    // Tested after the mapping, so a parent in the file area has already become a folder key.
    if (!Path::isInArea(parent, Path::kMyFolderRoot) && !Path::isInArea(parent, Path::kShareFolderRoot))
        return std::nullopt;
    return RemotePathParts{parent, name};
}

std::string RemotePath::extensionOf(const std::string& name)
{
    // A leading dot counts too: ".profile" gives "profile", while "name." gives an empty
    // extension.
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(dot + 1);
}

} // namespace stowra
