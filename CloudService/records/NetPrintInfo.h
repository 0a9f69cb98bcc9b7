// One registration of a file with the outside print service, as listed by the storage server.
// Read from a "FileInfo" element of the server's answer, written back as one, and archived.
//
// Thread: a plain record; owned by whoever holds it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <libxml/tree.h>
#include <nlohmann/json.hpp>

namespace stowra {

class NetPrintInfo {
public:
    using Text = std::optional<std::string>;

    std::string entityName = "FileInfo";
    Text key;        // names the registration in "/NETPRINT/" + key
    Text resultCode; // decimal; below 1 means registered
    Text fileName;
    Text printID; // the number typed at the shop's terminal
    Text uploadDate;
    Text endDate;
    Text thumbnail;
    Text accessKey;
    Text printableCount;
    Text printFinishCount;

    // A new element named entityName with one child per field; the caller owns (frees) it.
    xmlNodePtr entity2XmlElement() const;
    // Each field takes the text of the first child element of its name and keeps its value when
    // there is none; a printFinishCount still missing becomes "".
    void xmlElement2Entity(xmlNodePtr element);

    nlohmann::json toArchive() const;
    static std::shared_ptr<NetPrintInfo> fromArchive(const nlohmann::json& archive);

    bool operator==(const NetPrintInfo&) const = default;
};

using NetPrintInfoPtr = std::shared_ptr<NetPrintInfo>;

} // namespace stowra
