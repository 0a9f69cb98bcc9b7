// Reads a folder listing answer (XML: one Contents element per item, in the answer namespace) into
// file records. One pass over each Contents element's children, so reading is linear in the answer.
//
// Thread: any; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "CloudService/XmlDocument.h"
#include "CloudService/fileInformation.h"

namespace stowra {

class ListingReader {
public:
    // Appends one record per Contents element, in document order. None when the answer was read,
    // otherwise the parser's error (nothing appended).
    static std::optional<XmlError> read(std::string_view answer, const std::string& answerNamespace,
                                        FileInfoList& out);
    // Fills a record from one Contents element; the first child of each name wins.
    static void readContents(const xmlNode* contents, fileInformation& record);
};

} // namespace stowra
