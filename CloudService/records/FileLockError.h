// What a refused lock answer says: who holds the lock, or that the file is being updated.
// Thread: a plain record, owned by the operation that read the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace stowra {

class FileLockError {
public:
    static constexpr std::int32_t LockedByOther = 0; // "FileStatusError_locked"
    static constexpr std::int32_t Updating = 1;      // "FileStatusError_updating"

    std::int32_t type = -1; // -1 until a known code is read
    std::optional<std::string> lockingUserID;
    std::optional<std::string> lockingUserName;
};

} // namespace stowra
