/*
 * Reads account fields from the children of an XML root and joins four ids into the authorization
 * text. A missing element is stored as empty text, which validateCheck rejects like an unset
 * value. authorization checks nothing itself, so run validateCheck between reading and using it.
 */
#include "CloudService/AccountInformation.h"

#include "CloudService/XmlDocument.h"

namespace stowra {
namespace {

bool filled(const std::optional<std::string>& value) { return value && !value->empty(); }

} // namespace

void AccountInformation::xmlElement2Entity(const xmlNode* root)
{
    auto read = [root](const char* name) { return XmlDocument::firstChildText(root, name).value_or(""); };
    AccountStatus = read("AccountStatus");
    UserKey = read("UserKey");
    VarID = read("VarID");
    KigyoID = read("KigyoID");
    ZulID = read("ZulID");
    UsedSpaceSize = read("UsedSpaceSize");
    StowraVersion = read("StowraVersion");
    Information = read("Information");
    SpaceSize = read("SpaceSize");
    UserName = read("UserName");
}

bool AccountInformation::validateCheck() const
{
    return filled(ZulID) && filled(VarID) && filled(KigyoID) && filled(UserKey);
}

// Cannot fail: an unset part is written as "(null)" and an empty one as nothing between its
// colons.
std::string AccountInformation::authorization() const
{
    auto part = [](const std::optional<std::string>& value) { return value.value_or("(null)"); };
    return part(ZulID) + ":" + part(VarID) + ":" + part(KigyoID) + ":" + part(UserKey);
}

} // namespace stowra
