// Identifiers of the signed-in account as the login answer gives them. A plain value record: the
// session record (httpHeaderInfo) hands out copies, so any thread may read one.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

namespace stowra {

class AccountInformation {
public:
    std::optional<std::string> AccountStatus;
    std::optional<std::string> UserKey;
    std::optional<std::string> VarID;
    std::optional<std::string> KigyoID;
    std::optional<std::string> ZulID;
    std::optional<std::string> UsedSpaceSize;
    std::optional<std::string> StowraVersion;
    std::optional<std::string> Information;
    std::optional<std::string> SpaceSize;
    std::optional<std::string> UserName;
    std::optional<std::string> UserId; // the user name the login signed in with

    // Reads the login answer's root element: each field takes the text of the first direct child
    // of its name, or "" when there is none. UserId is left alone.
    void xmlElement2Entity(const xmlNode* root);

    // ZulID, VarID, KigyoID and UserKey are all present and not empty.
    bool validateCheck() const;

    // The name of the first value that holds a control character (below 0x20, or DEL), which would
    // break the request headers and URLs it goes into; none when all are clean. Information is a
    // notice for people and may run over several lines.
    std::optional<std::string> fieldWithControlCharacter() const;

    // "ZulID:VarID:KigyoID:UserKey"; an absent part reads (null).
    std::string authorization() const;

    bool operator==(const AccountInformation&) const = default;
};

} // namespace stowra
