// Reads the server's refusal of a lock or unlock (a 409 whose XML body ends in
// "</LockFileResult>", kept by the adaptor as errResponseString) into a FileLockError.
//
// Thread: any; no shared state.
#pragma once

#include <optional>
#include <string_view>

#include "CloudService/records/FileLockError.h"

namespace stowra {

class LockAnswerReader {
public:
    // For each child of the root, by its name without a prefix: "Code" sets the kind
    // ("FileStatusError_locked" 0, "FileStatusError_updating" 1, anything else leaves -1),
    // "UserName" and "UserId" the holder. None when the body is not XML or has no "Code": such an
    // answer says nothing about a lock.
    static std::optional<FileLockError> read(std::string_view body);
};

} // namespace stowra
