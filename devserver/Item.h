// One stored file or folder as the database holds it. Value type.
#pragma once

#include <cstdint>
#include <string>

namespace stowra::devserver {

struct Item {
    std::int64_t id = 0;
    std::int64_t companyId = 0;
    std::string area; // "u<user id>" or "s"
    std::string path;
    std::string parent;
    int type = 0; // 0 file, 1 folder
    std::int64_t size = 0;
    std::string md5;
    std::int64_t ownerId = 0;
    std::string owner, ownername, author, authorname, creationdate;
    std::int64_t modified = 0; // seconds since the epoch
    std::int64_t version = 0;  // version stamp sent as "timestamp"
    int editpermission = 0;
    int readonly = 0;
    std::string lockUserId, lockUserName, lockStart, deviceid;

    bool isFolder() const { return type == 1; }
    bool isShared() const { return area == "s"; }
};

} // namespace stowra::devserver
