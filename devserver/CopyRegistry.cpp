/*
 * Running copies sit in one map under a mutex: start() adds an entry and hands out its id,
 * finish() drops it, and roleOf() scans the entries to place a path in a copy's source or
 * destination.
 */
#include "devserver/CopyRegistry.h"

namespace stowra::devserver {

namespace {

bool within(const std::string& path, const std::string& root)
{
    // The slash check keeps siblings apart: root "a/b" covers "a/b/c" but not "a/bc". The size
    // test comes first so that path[root.size()] is a character of the path.
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

} // namespace

std::int64_t CopyRegistry::start(std::int64_t company, const std::string& srcArea, const std::string& srcPath,
                                 const std::string& dstArea, const std::string& dstPath)
{
    std::lock_guard<std::mutex> g(mutex_);
    std::int64_t id = nextId_++;
    copies_[id] = Copy{company, srcArea, srcPath, dstArea, dstPath};
    return id;
}

void CopyRegistry::finish(std::int64_t id)
{
    std::lock_guard<std::mutex> g(mutex_);
    copies_.erase(id);
}

bool CopyRegistry::running() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return !copies_.empty();
}

std::optional<CopyRegistry::Role> CopyRegistry::roleOf(std::int64_t company, const std::string& area,
                                                       const std::string& path) const
{
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& [id, c] : copies_) {
        if (c.company != company)
            continue;
        // Tested before the source, so a path inside both trees of one copy counts as Destination.
        if (c.dstArea == area && within(path, c.dstPath))
            return Role::Destination;
        if (c.srcArea == area && within(path, c.srcPath))
            return Role::Source;
    }
    return std::nullopt;
}

} // namespace stowra::devserver
