// What the user may do with an item of the tree: shared or own, read-only, movable, and whether a
// drop copies or moves. Plus the display texts of kinds and sizes and new installation UUIDs.
// AppDataManager offers these with the signed-in user name filled in.
//
// Thread: stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "CloudService/records/fileInformation.h"
#include "platform/OptionValue.h"

namespace stowra {

class ItemRules {
public:
    // Keyboard modifier bits of a drop, in the layout the drop interface uses: the windows map
    // Alt to Option and Ctrl to Command.
    static constexpr std::uint64_t kOptionKeyMask = 1ULL << 19;
    static constexpr std::uint64_t kCommandKeyMask = 1ULL << 20;

    // A folder whose key begins with "/SHAREFOLDER" or a file whose key begins with "/SHAREFILE".
    static bool isShareFile(const fileInformation& record);
    // Everything outside the shared storage; a shared item when the user owns or manages it.
    static bool isOwnerFile(const fileInformation& record, const std::string& userName);
    static bool isFileReadOnly(const fileInformation& record, const std::string& userName);
    static bool canMove(const fileInformation& record, const std::string& userName);
    // Dragged item: a dictionary with "uk" and "fullpath". True copies, false moves.
    static bool needCopyBySrc(const OptionDictionary& source, const fileInformation& target, std::uint64_t keyFlag);

    // "/" counts as a component, as do the names after it: "/Team" has two.
    static std::size_t pathComponentCount(const std::string& path);

    static std::string getFileTypeString(const fileInformation& record);
    static std::string formatFileSize(std::int64_t size);
    // A new random UUID, canonical upper-case form.
    static std::string createUUID();
};

} // namespace stowra
