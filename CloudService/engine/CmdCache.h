// One cached remote file of the download cache: the archived command of the download that filled
// it and, for file downloads, the cached copy of the file.
//
// Thread: guarded by the lock of the HistoryBuffer that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "CloudService/commands/CloudServiceCommand.h"

namespace stowra {

class CmdCache {
public:
    std::string url;                           // remote path of the cached file
    TimePoint date;                            // server time stamp of the cached version
    std::uint64_t size = 0;                    // bytes on disk: the archive plus the copy
    std::string fileName;                      // archived command
    std::optional<std::string> attachFileName; // cached copy of a file download
    bool isUsing = false;                      // a download is using it: never evicted

    nlohmann::json toArchive() const;
    static std::shared_ptr<CmdCache> fromArchive(const nlohmann::json& archive);
};

using CmdCachePtr = std::shared_ptr<CmdCache>;

} // namespace stowra
