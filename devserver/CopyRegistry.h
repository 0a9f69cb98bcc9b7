// Server-side copies that are still running: their sources and destinations answer 409 with the copy
// codes until the copy ends, and listings show the destination as being copied. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace stowra::devserver {

class CopyRegistry {
public:
    enum class Role { Source, Destination };

    // Registers a running copy; gives its id for finish().
    std::int64_t start(std::int64_t company, const std::string& srcArea, const std::string& srcPath,
                       const std::string& dstArea, const std::string& dstPath);
    void finish(std::int64_t id);
    // The role of an item (or of a folder above it) in a running copy.
    std::optional<Role> roleOf(std::int64_t company, const std::string& area, const std::string& path) const;
    // Whether any copy is running (listings made meanwhile show it and are not kept).
    bool running() const;

private:
    struct Copy {
        std::int64_t company;
        std::string srcArea, srcPath, dstArea, dstPath;
    };
    mutable std::mutex mutex_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, Copy> copies_;
};

} // namespace stowra::devserver
