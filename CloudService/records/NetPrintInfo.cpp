/*
 * Carries a print registration between its XML element, its archive object and the record in
 * memory. The four conversions loop over one table of names and member pointers, so a field added
 * there is read, written and archived alike.
 */
#include "CloudService/records/NetPrintInfo.h"

#include <array>
#include <cstring>

#include "CloudService/formats/ArchiveFields.h"

namespace stowra {

namespace {

// The XML name and the archive key differ for the same field, so changing one leaves data stored
// under the other readable.
struct FieldName {
    const char* element;
    const char* archiveKey;
    NetPrintInfo::Text NetPrintInfo::*field;
};

const std::array<FieldName, 10> kFields{{
    {"Key", "kKey", &NetPrintInfo::key},
    {"resultCode", "kResultCodeKey", &NetPrintInfo::resultCode},
    {"fileName", "kFileNameKey", &NetPrintInfo::fileName},
    {"printID", "kPrintIDKey", &NetPrintInfo::printID},
    {"uploadDate", "kUploadDateKey", &NetPrintInfo::uploadDate},
    {"endDate", "kEndDateKey", &NetPrintInfo::endDate},
    {"thumbnail", "kThumbnailKey", &NetPrintInfo::thumbnail},
    {"accessKey", "kAccessKeyKey", &NetPrintInfo::accessKey},
    {"printableCount", "kPrintableCountKey", &NetPrintInfo::printableCount},
    {"printFinishCount", "kPrintFinishCountKey", &NetPrintInfo::printFinishCount},
}};

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Compares the local name alone, so a namespace prefix makes no difference, and does not look
// below the direct children.
xmlNodePtr firstChildNamed(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && child->name &&
            std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0)
            return child;
    return nullptr;
}

} // namespace

xmlNodePtr NetPrintInfo::entity2XmlElement() const
{
    xmlNodePtr element = xmlNewNode(nullptr, xml(entityName.c_str()));
    for (const auto& f : kFields) {
        const Text& value = this->*f.field;
        xmlNodePtr child = xmlNewChild(element, nullptr, xml(f.element), nullptr);
        // The child is created even without a value, so an absent field and an empty one look the
        // same in XML and both read back as "". The text is added separately because
        // xmlNodeAddContent takes it raw: "a&b" needs no escaping first.
        if (value && !value->empty())
            xmlNodeAddContent(child, xml(value->c_str()));
    }
    return element;
}

void NetPrintInfo::xmlElement2Entity(xmlNodePtr element)
{
    if (element) {
        for (const auto& f : kFields) {
            xmlNodePtr child = firstChildNamed(element, f.element);
            if (!child)
                continue;
            // libxml2 returns a newly allocated copy, so it is freed once the field has its own
            // string.
            xmlChar* content = xmlNodeGetContent(child);
            this->*f.field = content ? std::string(reinterpret_cast<const char*>(content)) : std::string();
            xmlFree(content);
        }
    }
    // Runs for a null element too, so printFinishCount is set after any call.
    if (!printFinishCount)
        printFinishCount = std::string();
}

nlohmann::json NetPrintInfo::toArchive() const
{
    nlohmann::json j = nlohmann::json::object();
    for (const auto& f : kFields)
        archive::putText(j, f.archiveKey, this->*f.field);
    return j;
}

std::shared_ptr<NetPrintInfo> NetPrintInfo::fromArchive(const nlohmann::json& j)
{
    // Anything but a JSON object gives a record with default fields, not a null pointer.
    // entityName is not in the table, so it comes back as "FileInfo" whatever it was when
    // archived.
    auto record = std::make_shared<NetPrintInfo>();
    if (!j.is_object())
        return record;
    for (const auto& f : kFields)
        archive::readText(j, f.archiveKey, (*record).*f.field);
    return record;
}

} // namespace stowra
