// Reading the small XML answers the operations look into themselves (publish result, lock
// conflict, print registrations). Owns the parsed document. Parsing never touches the network
// and refuses documents that declare a document type, so entity tricks cannot expand or fetch.
//
// Thread: one owner at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

namespace stowra {

class OperationXml {
public:
    // None when the bytes are not a well-formed document (or declare a document type).
    static std::optional<OperationXml> parse(const std::string& text);

    OperationXml(OperationXml&& other) noexcept : doc_(other.doc_) { other.doc_ = nullptr; }
    OperationXml& operator=(OperationXml&& other) noexcept;
    OperationXml(const OperationXml&) = delete;
    OperationXml& operator=(const OperationXml&) = delete;
    ~OperationXml();

    xmlNodePtr root() const { return xmlDocGetRootElement(doc_); }
    // Element children of a node, in document order.
    static std::vector<xmlNodePtr> children(xmlNodePtr node);
    // Text of the first element child of that name, or none.
    static std::optional<std::string> childText(xmlNodePtr node, const std::string& name);
    static std::string text(xmlNodePtr node);
    static std::string name(xmlNodePtr node);

private:
    explicit OperationXml(xmlDocPtr doc) : doc_(doc) {}
    xmlDocPtr doc_;
};

} // namespace stowra
