/*
 * Parses the answer under a size limit and searches the root's direct children once for each
 * wanted name, so their order in the text does not matter.
 */
#include "app/ServerNotice.h"

#include <vector>

#include "CloudService/formats/XmlDocument.h"

namespace stowra {

namespace {

// A notice is a few lines; anything far larger is not one.
constexpr std::size_t kMaxNoticeSize = 1024 * 1024;

} // namespace

std::optional<OptionDictionary> ServerNotice::read(const std::string& xml)
{
    const auto doc = XmlDocument::parse(xml, nullptr, kMaxNoticeSize);
    if (!doc)
        return std::nullopt;
    OptionDictionary notice;
    const std::vector<xmlNodePtr> children = XmlDocument::childElements(doc->root());
    for (const char* name : {"Code", "Message", "RequestId"}) {
        for (xmlNodePtr child : children) {
            if (XmlDocument::localName(child) == name) {
                notice[name] = XmlDocument::text(child);
                // The first child of a name wins; later ones of that name are not read.
                break;
            }
        }
    }
    // An element that is present but empty has its entry, so this means none was found.
    if (notice.empty())
        return std::nullopt;
    return notice;
}

} // namespace stowra
