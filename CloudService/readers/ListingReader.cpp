/*
 * Runs a whole answer through a ListingStreamReader and touches out only after finish() reports no
 * error, so an answer that breaks off half way adds none of the records already read.
 */
#include "CloudService/readers/ListingReader.h"

#include "CloudService/readers/ListingStreamReader.h"

namespace stowra {

std::optional<XmlError> ListingReader::read(std::string_view answer, const std::string& answerNamespace,
                                            FileInfoList& out)
{
    if (answer.empty())
        return XmlError{XML_ERR_DOCUMENT_EMPTY, "empty document"};
    ListingStreamReader reader(answerNamespace);
    if (auto error = reader.feed(answer))
        return error;
    if (auto error = reader.finish())
        return error;
    FileInfoList records = reader.takeRecords();
    // An empty out takes over the whole list; otherwise the pointers are moved across behind the
    // existing ones.
    if (out.empty()) {
        out = std::move(records);
    } else {
        out.reserve(out.size() + records.size());
        out.insert(out.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    }
    return std::nullopt;
}

} // namespace stowra
