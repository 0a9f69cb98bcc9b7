// Owner of one parsed XML document (xmlDocPtr) with the reading helpers the client needs, and the
// one place where XML is parsed: whole documents here, answers read piece by piece through a push
// parser made here.
//
// Every parse runs under one rule: network access off, no entity substitution, no DTD loading,
// no XInclude, no huge-document switch, and a document that declares a DOCTYPE (and so may carry
// entity declarations: external entities, entity bombs) is refused before its internal subset is
// read, so hostile documents fail at once and never touch the network or a local file.
//
// Thread: an XmlDocument belongs to the thread that parsed it; parsing may run on many threads.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstddef>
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

struct XmlParserContextDeleter {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using XmlParserContext = std::unique_ptr<xmlParserCtxt, XmlParserContextDeleter>;

class XmlDocument {
public:
    // Error domain recorded in a command's detail error when an answer does not parse.
    static constexpr const char* kErrorDomain = "XMLParserErrorDomain";

    // The most one parse takes at once.
    static constexpr std::size_t kNoSizeBound = INT_MAX;

    // None (and the cause in error) when the bytes are empty, longer than maxBytes, not a
    // well-formed document, or declare a document type.
    static std::optional<XmlDocument> parse(std::string_view bytes, XmlError* error = nullptr,
                                            std::size_t maxBytes = kNoSizeBound);

    // A push parser under the same rule, for readers that take a document piece by piece. The SAX
    // callbacks receive the context, whose _private is owner. Null when it cannot be made.
    static XmlParserContext pushParser(const xmlSAXHandler& sax, void* owner);
    // Parses the next piece (last: the end of the document). None while the document reads well
    // so far, otherwise the cause.
    static std::optional<XmlError> pushPiece(xmlParserCtxtPtr ctxt, const char* bytes, int length, bool last);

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

    // Element children of a node, in document order.
    static std::vector<xmlNodePtr> childElements(const xmlNode* node);
    // The element's name without its prefix ("Name" for "foo:Name").
    static std::string_view localName(const xmlNode* element);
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
    // The rule above, put on a parser context before it reads a byte.
    static void applySafetyRule(xmlParserCtxtPtr ctxt);
    // The refusal of a document type, or the parser's error; none when neither happened.
    static std::optional<XmlError> failureOf(xmlParserCtxtPtr ctxt, int code);
    xmlDocPtr doc_ = nullptr;
};

} // namespace stowra
