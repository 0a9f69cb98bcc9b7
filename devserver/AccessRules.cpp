/*
 * Turns a key into a Location and answers each permission question from it. locate comes first: it
 * is the one step that asks the AccountStore, and the checks then decide from the Location, the
 * Account and the Item alone. The checks on an item share an order: another user's lock refuses
 * first, own folders then allow everything, and in shared folders membership, manager rights and
 * ownership decide.
 */
#include "devserver/AccessRules.h"

namespace stowra::devserver {

Location AccessRules::locate(AccountStore& accounts, const Account& account, bool shared, const std::string& path)
{
    Location loc;
    loc.shared = shared;
    loc.path = path;
    if (!shared) {
        loc.area = account.area();
        return loc;
    }
    loc.area = "s";
    if (path.empty()) {
        loc.member = false; // the shared root lists memberships only
        return loc;
    }
    // Membership hangs on the first path segment: "Sales/2024/a.txt" asks for "Sales", and without
    // a slash the whole path is taken.
    std::string top = path.substr(0, path.find('/'));
    auto m = accounts.membership(account.userId, top);
    loc.member = m.has_value();
    loc.manager = m && m->manager;
    return loc;
}

bool AccessRules::lockedByOther(const Account& account, const Item& item)
{
    return !item.lockUserId.empty() && item.lockUserId != account.userName;
}

bool AccessRules::canWriteFile(const Account& account, const Location& loc, const Item& item)
{
    if (lockedByOther(account, item))
        return false;
    if (!loc.shared)
        return true;
    if (!loc.member)
        return false;
    if (loc.manager)
        return true;
    // Read-only binds the owner as well; in a shared folder just a manager, let through above,
    // still writes.
    if (item.readonly)
        return false;
    return item.owner == account.userName || item.editpermission == 1;
}

bool AccessRules::canCreateIn(const Location& loc)
{
    if (!loc.shared)
        return true;
    // New top-level shared folders are made by the administrator, not by users.
    return loc.member && !loc.root();
}

bool AccessRules::canRemove(const Account& account, const Location& loc, const Item& item)
{
    if (lockedByOther(account, item))
        return false;
    if (!loc.shared)
        return true;
    // Not even a manager may remove the shared folder itself.
    if (!loc.member || loc.topLevel())
        return false;
    if (loc.manager)
        return true;
    if (item.readonly)
        return false;
    return item.owner == account.userName;
}

bool AccessRules::canChangePermission(const Account& account, const Location& loc, const Item& item)
{
    if (lockedByOther(account, item))
        return false;
    if (!loc.shared)
        return true;
    if (!loc.member || loc.topLevel())
        return false;
    return loc.manager || item.owner == account.userName;
}

} // namespace stowra::devserver
