// Reads a folder listing answer (XML: one Contents element per item, in the answer namespace) into
// file records as its bytes arrive, piece by piece: no document tree and no copy of the whole
// answer is ever held, so memory is the records plus the piece in hand and reading is linear.
//
// The push parser comes from XmlDocument and runs under its rule: network access off, no entity
// substitution, no DTD loading, and a document that declares a DOCTYPE is refused before its
// subset is read.
//
// Thread: one reader belongs to one thread at a time; readers on many threads are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CloudService/formats/XmlDocument.h"
#include "CloudService/records/fileInformation.h"

namespace stowra {

class ListingStreamReader {
public:
    explicit ListingStreamReader(std::string answerNamespace);
    ~ListingStreamReader();
    ListingStreamReader(const ListingStreamReader&) = delete;
    ListingStreamReader& operator=(const ListingStreamReader&) = delete;

    // The next bytes of the answer. None while the answer reads well so far, otherwise the
    // parser's error (and every later call gives it again).
    std::optional<XmlError> feed(std::string_view bytes);
    // The end of the answer: none when the whole document was read, otherwise the error.
    std::optional<XmlError> finish();
    // One record per Contents element in document order; complete once finish() gave none.
    FileInfoList takeRecords();

    struct Frame;  // one open Contents element
    struct Parser; // the push parser and the frames it fills

private:
    std::optional<XmlError> push(const char* bytes, int length, bool last);
    std::unique_ptr<Parser> parser_;
};

} // namespace stowra
