// An item that a folder or selection transfer did not transfer, and why. A transfer that leaves
// any item out ends with a failure and hands the whole list to its completion.
//
// Thread: plain values, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace stowra {

class CloudServiceCommand;

struct MissingItem {
    std::string path;   // the server path of a download, the local path of an upload
    int code = 0;       // result code (CloudService/records/ResultCode.h)
    std::string reason; // the cause in words; empty when nothing more is known

    // The item a failed or unrun command leaves out: its result and its error's reason (for a
    // local file error without one, the system's text for the error number).
    static MissingItem ofCommand(std::string path, const CloudServiceCommand& command);
    // "path: meaning of the code (reason)".
    std::string describe() const;
    // The first `shown` items described one per line, then a line counting the others.
    static std::string summary(const std::vector<MissingItem>& items, std::size_t shown = 5);

    bool operator==(const MissingItem&) const = default;
};

using MissingItems = std::vector<MissingItem>;

} // namespace stowra
