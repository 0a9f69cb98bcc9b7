#include "cli/RemotePath.h"

#include <array>
#include <string_view>
#include <utility>

namespace stowra {

namespace {

constexpr std::array<std::string_view, 4> kAreas{"/FOLDER", "/SHAREFOLDER", "/FILE", "/SHAREFILE"};

bool startsWithArea(const std::string& key, std::string_view area)
{
    return key.compare(0, area.size(), area) == 0 && (key.size() == area.size() || key[area.size()] == '/');
}

} // namespace

std::optional<std::string> RemotePath::normalise(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::string result;
    std::size_t i = 0;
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
        if (component == "." || component == ".." || component.find('\0') != std::string::npos)
            return std::nullopt;
        result += "/" + component;
    }
    for (auto area : kAreas)
        if (startsWithArea(result, area))
            return result;
    return std::nullopt;
}

bool RemotePath::isStorageRoot(const std::string& key) { return key == "/FOLDER" || key == "/SHAREFOLDER"; }

bool RemotePath::isShared(const std::string& key)
{
    return startsWithArea(key, "/SHAREFOLDER") || startsWithArea(key, "/SHAREFILE");
}

std::optional<std::string> RemotePath::replaceArea(const std::string& key, const std::string& from,
                                                   const std::string& to)
{
    if (!startsWithArea(key, from))
        return std::nullopt;
    return to + key.substr(from.size());
}

std::optional<RemotePathParts> RemotePath::split(const std::string& key)
{
    if (isStorageRoot(key))
        return std::nullopt;
    auto slash = key.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= key.size())
        return std::nullopt;
    std::string parent = key.substr(0, slash);
    std::string name = key.substr(slash + 1);
    // A file key names its folder in the file area; the folder is listed under the folder area.
    if (auto folder = replaceArea(parent, "/FILE", "/FOLDER"))
        parent = *folder;
    else if (auto shared = replaceArea(parent, "/SHAREFILE", "/SHAREFOLDER"))
        parent = *shared;
    if (!startsWithArea(parent, "/FOLDER") && !startsWithArea(parent, "/SHAREFOLDER"))
        return std::nullopt;
    return RemotePathParts{parent, name};
}

std::optional<std::string> RemotePath::fileAreaOf(const std::string& folderKey)
{
    if (auto file = replaceArea(folderKey, "/FOLDER", "/FILE"))
        return file;
    return replaceArea(folderKey, "/SHAREFOLDER", "/SHAREFILE");
}

std::string RemotePath::extensionOf(const std::string& name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(dot + 1);
}

} // namespace stowra
