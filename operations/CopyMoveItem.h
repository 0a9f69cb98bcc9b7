// One item of a multiple copy or move, as the file window hands it over. The operation fills
// `cmd` when the item's first attempt met an existing name, so the window may read it afterwards.
//
// Thread: built on the main thread, changed by the operation's background work until its
// callback has run, read on the main thread afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace stowra {

class CloudServiceCommand;

struct CopyMoveItem {
    std::string uk;          // source key
    std::string displayname; // name shown to the user, also the name in the destination
    std::shared_ptr<CloudServiceCommand> cmd;
};

using CopyMoveItemPtr = std::shared_ptr<CopyMoveItem>;
using CopyMoveItemList = std::vector<CopyMoveItemPtr>;

} // namespace stowra
