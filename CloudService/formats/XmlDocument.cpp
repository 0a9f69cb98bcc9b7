/*
 * Turns XML bytes into a libxml2 tree owned by the object, and finds nodes and text in it by XPath
 * or by walking. Bytes arrive whole through parse, which builds the tree, or in pieces through
 * pushParser and then pushPiece, which report to the caller's SAX handlers. Both routes apply the
 * same parser rules before the first byte is read and judge the outcome in failureOf. The tree is
 * freed with its object, so element pointers taken from it must not be used afterwards.
 */
#include "CloudService/formats/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace stowra {
namespace {

// NONET forbids fetching over the network. NOERROR and NOWARNING keep libxml2 from printing;
// failureOf takes the message from the parser context instead.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;

void initialiseLibrary()
{
    // Both parsing routes pass through here, so threads that arrive together wait until the
    // library is set up.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct XPathContextDeleter {
    void operator()(xmlXPathContextPtr ctx) const { xmlXPathFreeContext(ctx); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObjectPtr obj) const { xmlXPathFreeObject(obj); }
};

// Called for every DOCTYPE, with or without an internal subset: stop before anything in it is
// read. The parser has already noted the declaration's name, which is how the refusal is told.
void refuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // The cast holds because the parsers here are created without user data of their own, in which
    // case libxml2 passes the parser context itself to the callbacks.
    xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

std::string oneLine(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

void collectXPathError(void* userData, xmlErrorPtr error)
{
    auto* out = static_cast<XmlError*>(userData);
    // Only the first error is kept, since code 0 means none so far; select clears the error before
    // it starts for this reason.
    if (out && error && out->code == 0) {
        out->code = error->code;
        out->message = oneLine(error->message);
    }
}

} // namespace

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept
{
    // Without this test a self-move would free the tree and then keep the pointer to it.
    if (this != &other) {
        if (doc_)
            xmlFreeDoc(doc_);
        doc_ = std::exchange(other.doc_, nullptr);
    }
    return *this;
}

XmlDocument::~XmlDocument()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

void XmlDocument::applySafetyRule(xmlParserCtxtPtr ctxt)
{
    ctxt->sax->internalSubset = refuseDoctype;
    // Nothing may be resolved from outside the document, whatever it asks for.
    ctxt->sax->resolveEntity = nullptr;
    ctxt->sax->externalSubset = nullptr;
    xmlCtxtUseOptions(ctxt, kParseOptions);
}

std::optional<XmlError> XmlDocument::failureOf(xmlParserCtxtPtr ctxt, int code)
{
    // This comes before the general checks so that a refused DOCTYPE gets its own message, not
    // whatever the stopped parser reports.
    if (ctxt->intSubName)
        return XmlError{XML_ERR_USER_STOP, "document type declarations are not accepted"};
    if (code == 0 && ctxt->wellFormed)
        return std::nullopt;
    const xmlError* last = xmlCtxtGetLastError(ctxt);
    // The parser's own error code is preferred, then the code passed in; the last fallback covers
    // a document marked as not well formed with neither.
    return XmlError{last && last->code ? last->code : (code ? code : XML_ERR_DOCUMENT_END),
                    last && last->message ? oneLine(last->message) : "not an XML document"};
}

std::optional<XmlDocument> XmlDocument::parse(std::string_view bytes, XmlError* error, std::size_t maxBytes)
{
    initialiseLibrary();
    auto fail = [&](XmlError cause) -> std::optional<XmlDocument> {
        // The caller's error is written only on failure; after a success it still holds what it
        // held before.
        if (error)
            *error = std::move(cause);
        return std::nullopt;
    };
    if (bytes.empty())
        return fail({XML_ERR_DOCUMENT_EMPTY, "empty document"});
    // The length is cast to int further down, so kNoSizeBound must not exceed INT_MAX.
    if (bytes.size() > std::min(maxBytes, kNoSizeBound))
        return fail({XML_ERR_NO_MEMORY, "document too large"});

    XmlParserContext ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax)
        return fail({XML_ERR_NO_MEMORY, "parser could not be created"});
    applySafetyRule(ctxt.get());
    // The tree stays in this owner until release() hands it over, so the early returns below free
    // it.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kParseOptions),
        xmlFreeDoc);
    if (auto failure = failureOf(ctxt.get(), doc ? 0 : XML_ERR_DOCUMENT_END))
        return fail(std::move(*failure));
    if (!xmlDocGetRootElement(doc.get()))
        return fail({XML_ERR_DOCUMENT_EMPTY, "document has no root element"});
    return XmlDocument(doc.release());
}

XmlParserContext XmlDocument::pushParser(const xmlSAXHandler& sax, void* owner)
{
    initialiseLibrary();
    xmlSAXHandler handler = sax;
    // Without this mark libxml2 treats the handler as a SAX1 one and ignores the namespace-aware
    // element callbacks.
    handler.initialized = XML_SAX2_MAGIC;
    // No bytes are passed at creation, so nothing is parsed before the rules are set. libxml2
    // copies the handler, which is why a local one is enough. The owner goes into _private because
    // the callbacks receive the context as their argument.
    XmlParserContext ctxt(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
    if (!ctxt || !ctxt->sax)
        return nullptr;
    ctxt->_private = owner;
    applySafetyRule(ctxt.get());
    return ctxt;
}

std::optional<XmlError> XmlDocument::pushPiece(xmlParserCtxtPtr ctxt, const char* bytes, int length, bool last)
{
    // The final piece must be sent with last set; only then does the parser report a document that
    // ends too early, such as one with an unclosed root.
    return failureOf(ctxt, xmlParseChunk(ctxt, bytes, length, last ? 1 : 0));
}

xmlNodePtr XmlDocument::root() const { return doc_ ? xmlDocGetRootElement(doc_) : nullptr; }

std::optional<std::vector<xmlNodePtr>> XmlDocument::select(
    const std::string& xpath, const std::vector<std::pair<std::string, std::string>>& namespaces, XmlError* error) const
{
    XmlError local;
    // The collector needs a target even when the caller wants no error, and the fallback message
    // below depends on its code.
    XmlError* sink = error ? error : &local;
    *sink = XmlError{};
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctx(xmlXPathNewContext(doc_));
    if (!ctx) {
        *sink = XmlError{XML_ERR_NO_MEMORY, "XPath context could not be created"};
        return std::nullopt;
    }
    ctx->error = collectXPathError;
    ctx->userData = sink;
    for (const auto& [prefix, uri] : namespaces) {
        if (xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>(prefix.c_str()),
                               reinterpret_cast<const xmlChar*>(uri.c_str())) != 0) {
            *sink = XmlError{XML_XPATH_UNDEF_PREFIX_ERROR, "namespace prefix could not be bound"};
            return std::nullopt;
        }
    }
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()));
    if (!result) {
        if (sink->code == 0)
            *sink = XmlError{XML_XPATH_EXPR_ERROR, "XPath expression could not be evaluated"};
        return std::nullopt;
    }
    std::vector<xmlNodePtr> nodes;
    // An expression that yields a number, string or boolean, such as count(), gives an empty list
    // and no error.
    if (result->type == XPATH_NODESET && result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(result->nodesetval->nodeNr));
        // The table is freed with the result object on return, so its pointers are copied out.
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    return nodes;
}

std::vector<xmlNodePtr> XmlDocument::childElements(const xmlNode* node)
{
    std::vector<xmlNodePtr> elements;
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            elements.push_back(child);
    return elements;
}

std::string_view XmlDocument::localName(const xmlNode* element)
{
    return element && element->name ? reinterpret_cast<const char*>(element->name) : std::string_view{};
}

std::string_view XmlDocument::qualifiedName(const xmlNode* element, std::string& scratch)
{
    const auto* local = reinterpret_cast<const char*>(element->name);
    if (!element->ns || !element->ns->prefix)
        return local;
    // The view returned here points into scratch and is overwritten by the next call that uses the
    // same one; without a prefix it points at the node's own name. The element must not be null.
    scratch.assign(reinterpret_cast<const char*>(element->ns->prefix));
    scratch.push_back(':');
    scratch.append(local);
    return scratch;
}

void XmlDocument::appendText(const xmlNode* node, std::string& out)
{
    if (!node)
        return;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        if (node->content)
            out.append(reinterpret_cast<const char*>(node->content));
        return;
    }
    if (node->type != XML_ELEMENT_NODE)
        return;
    // Iterative walk: deep documents must not cost stack.
    const xmlNode* current = node->children;
    // Goes down into an element's children first, then on to the next sibling, climbing while
    // there is none. For <a>x<b>y</b>z</a> it adds x, enters b and adds y, climbs back to b, moves
    // on to z, then climbs to a and stops: "xyz". Reaching the starting node ends the walk, so its
    // own siblings are never read.
    while (current && current != node) {
        if (current->type == XML_TEXT_NODE || current->type == XML_CDATA_SECTION_NODE) {
            if (current->content)
                out.append(reinterpret_cast<const char*>(current->content));
        } else if (current->type == XML_ELEMENT_NODE && current->children) {
            current = current->children;
            continue;
        }
        while (current && current != node && !current->next)
            current = current->parent;
        if (current && current != node)
            current = current->next;
    }
}

std::string XmlDocument::text(const xmlNode* node)
{
    std::string out;
    appendText(node, out);
    return out;
}

xmlNodePtr XmlDocument::firstChild(const xmlNode* element, std::string_view name)
{
    if (!element)
        return nullptr;
    std::string scratch;
    for (xmlNodePtr child = element->children; child; child = child->next) {
        // Names are compared with the prefix as written in the document, not by namespace address:
        // an element a:item is not found as "item" or "b:item".
        if (child->type == XML_ELEMENT_NODE && qualifiedName(child, scratch) == name)
            return child;
    }
    return nullptr;
}

std::optional<std::string> XmlDocument::firstChildText(const xmlNode* element, std::string_view name)
{
    const xmlNodePtr child = firstChild(element, name);
    // A missing child gives none, while a child without text gives an empty string, so callers can
    // tell them apart.
    if (!child)
        return std::nullopt;
    return text(child);
}

} // namespace stowra
