// One entry of the batch queue: the archive file of a waiting command and what to show for it.
//
// Thread: guarded by the engine's batch lock while it is in the queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace stowra {

class TaskInfo {
public:
    std::optional<std::string> displayName;
    std::optional<std::string> fileName; // path of the archived command
    float progress = 0.0f;
    std::uint64_t filesize = 0;

    nlohmann::json toArchive() const;
    static std::shared_ptr<TaskInfo> fromArchive(const nlohmann::json& archive);
};

using TaskInfoPtr = std::shared_ptr<TaskInfo>;

} // namespace stowra
