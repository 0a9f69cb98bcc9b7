// Owner of one parsed XML answer (xmlDocPtr) with the reading helpers the protocol needs.
//
// Answers are parsed from memory with network access off, without entity substitution, DTD
// loading, XInclude or the huge-document switch. A document that declares a DOCTYPE (and so may
// carry entity declarations: external entities, entity bombs) is refused before its internal
// subset is read, so hostile answers fail at once and never touch the network or a local file.
//
// Thread: an XmlDocument belongs to the thread that parsed it; parsing may run on many threads.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stowra {

struct XmlError {
    int code = 0;        // the parser's error number (0 when there was none to report)
    std::string message; // one line, for the log and the detail error
};

class XmlDocument {
public:
    // Error domain recorded in a command's detail error when an answer does not parse.
    static constexpr const char* kErrorDomain = "XMLParserErrorDomain";

    static std::optional<XmlDocument> parse(std::string_view bytes, XmlError* error = nullptr);

    XmlDocument(XmlDocument&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
    XmlDocument& operator=(XmlDocument&& other) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    ~XmlDocument();

    xmlNodePtr root() const;

    // Element nodes matched by an XPath expression, with the given prefix bindings, in document
    // order. None on an evaluation error (reported through error).
    std::optional<std::vector<xmlNodePtr>> select(const std::string& xpath,
                                                  const std::vector<std::pair<std::string, std::string>>& namespaces,
                                                  XmlError* error = nullptr) const;

    // The element's name as written in the document, prefix included ("foo:Name").
    static std::string_view qualifiedName(const xmlNode* element, std::string& scratch);
    // Concatenated text of the node and its descendants, appended to out.
    static void appendText(const xmlNode* node, std::string& out);
    static std::string text(const xmlNode* node);
    // The first direct child element with that exact name, or null.
    static xmlNodePtr firstChild(const xmlNode* element, std::string_view name);
    // Text of the first direct child element with that exact name, or none when there is none.
    static std::optional<std::string> firstChildText(const xmlNode* element, std::string_view name);

private:
    explicit XmlDocument(xmlDocPtr doc) : doc_(doc) {}
    xmlDocPtr doc_ = nullptr;
};

} // namespace stowra
