// The server's error answer read into a dictionary: the texts of the root's children "Code",
// "Message" and "RequestId" that are present.
//
// Thread: stateless.
#pragma once

#include <optional>
#include <string>

#include "platform/OptionValue.h"

namespace stowra {

class ServerNotice {
public:
    // None when the text is not XML (or declares a document type) or has none of the three.
    static std::optional<OptionDictionary> read(const std::string& xml);
};

} // namespace stowra
