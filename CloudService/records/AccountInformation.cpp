/*
 * Fills the account record from the login answer, checks it, and builds the authorization text
 * from four of its identifiers. Reading stores "" for a missing element, so the checks that follow
 * look at content as well as presence.
 */
#include "CloudService/records/AccountInformation.h"

#include <utility>

#include "CloudService/formats/XmlDocument.h"

namespace stowra {
namespace {

bool filled(const std::optional<std::string>& value) { return value && !value->empty(); }

bool holdsControlCharacter(const std::optional<std::string>& value)
{
    if (!value)
        return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xE3 would compare as -29 and
    // pass for a control character.
    for (const char c : *value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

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

std::optional<std::string> AccountInformation::fieldWithControlCharacter() const
{
    // Pointers avoid copying the texts, and the order decides which name is reported when several
    // values hold a control character.
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"AccountStatus", &AccountStatus},
        {"UserKey", &UserKey},
        {"VarID", &VarID},
        {"KigyoID", &KigyoID},
        {"ZulID", &ZulID},
        {"UsedSpaceSize", &UsedSpaceSize},
        {"StowraVersion", &StowraVersion},
        {"SpaceSize", &SpaceSize},
        {"UserName", &UserName},
    };
    for (const auto& [name, value] : fields)
        if (holdsControlCharacter(*value))
            return std::string(name);
    return std::nullopt;
}

std::string AccountInformation::authorization() const
{
    // Just an absent value reads (null); an empty one stays empty, so an empty VarID gives two
    // colons in a row. validateCheck tells beforehand whether all four parts are filled.
    auto part = [](const std::optional<std::string>& value) { return value.value_or("(null)"); };
    return part(ZulID) + ":" + part(VarID) + ":" + part(KigyoID) + ":" + part(UserKey);
}

} // namespace stowra
