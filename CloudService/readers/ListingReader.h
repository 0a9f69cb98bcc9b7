// Reads a whole folder listing answer held in memory into file records; ListingStreamReader does
// the reading, so an answer read at once and one read as it arrives give the same records.
//
// Thread: any; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CloudService/formats/XmlDocument.h"
#include "CloudService/records/fileInformation.h"

namespace stowra {

class ListingReader {
public:
    // Appends one record per Contents element, in document order. None when the answer was read,
    // otherwise the parser's error (nothing appended).
    static std::optional<XmlError> read(std::string_view answer, const std::string& answerNamespace, FileInfoList& out);
};

} // namespace stowra
