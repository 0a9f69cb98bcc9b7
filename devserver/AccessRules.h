// Who may do what with an item: a user reaches only their own folder and the shared folders they belong
// to; read-only, lock and edit-permission rules are decided here, never taken from the client. Stateless
// apart from the store it asks; the caller holds the database lock.
#pragma once

#include "devserver/Account.h"
#include "devserver/AccountStore.h"
#include "devserver/Item.h"
#include "devserver/StorageKey.h"

#include <optional>
#include <string>

namespace stowra::devserver {

// Where a key points for one account.
struct Location {
    std::string area;
    std::string path;
    bool shared = false;
    bool member = true;   // shared: the account belongs to the top-level folder
    bool manager = false; // shared: the account manages it
    bool topLevel() const { return shared && !path.empty() && path.find('/') == std::string::npos; }
    bool root() const { return path.empty(); }
};

class AccessRules {
public:
    static Location locate(AccountStore& accounts, const Account& account, bool shared, const std::string& path);

    static bool lockedByOther(const Account& account, const Item& item);
    static bool canRead(const Location& loc) { return loc.member || loc.root(); }
    // Writing the content of an existing file.
    static bool canWriteFile(const Account& account, const Location& loc, const Item& item);
    // Creating a new item inside the folder at loc.
    static bool canCreateIn(const Location& loc);
    // Moving, renaming or removing the item.
    static bool canRemove(const Account& account, const Location& loc, const Item& item);
    static bool canChangePermission(const Account& account, const Location& loc, const Item& item);
};

} // namespace stowra::devserver
