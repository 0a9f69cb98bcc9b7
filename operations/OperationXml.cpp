/*
 * Turns a text into a libxml2 tree and reads element names and texts out of it. The object is the
 * sole owner of the tree, so a node pointer taken from it is valid only while that object, or the
 * one it was moved into, lives. The reading helpers are static and work on bare nodes; a null node
 * gives them an empty result.
 */
#include "operations/OperationXml.h"

#include <libxml/parser.h>

namespace stowra {

std::optional<OperationXml> OperationXml::parse(const std::string& text)
{
    // The parser takes its length as an int, so a longer text must be refused before the cast.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return std::nullopt;
    // No object owns the tree yet, so this exit frees it itself.
    if (doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        return std::nullopt;
    }
    return OperationXml(doc);
}

OperationXml& OperationXml::operator=(OperationXml&& other) noexcept
{
    if (this != &other) {
        if (doc_)
            xmlFreeDoc(doc_);
        // Clearing the source keeps its destructor from freeing the same tree again.
        doc_ = other.doc_;
        other.doc_ = nullptr;
    }
    return *this;
}

OperationXml::~OperationXml()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

std::vector<xmlNodePtr> OperationXml::children(xmlNodePtr node)
{
    std::vector<xmlNodePtr> result;
    if (!node)
        return result;
    // Whitespace between tags and comments are nodes too, and are skipped.
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            result.push_back(child);
    return result;
}

std::optional<std::string> OperationXml::childText(xmlNodePtr node, const std::string& name)
{
    // Looks at direct children only; an empty element gives an empty string, not none.
    for (xmlNodePtr child : children(node))
        if (OperationXml::name(child) == name)
            return text(child);
    return std::nullopt;
}

std::string OperationXml::text(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string result = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return result;
}

std::string OperationXml::name(xmlNodePtr node)
{
    return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

} // namespace stowra
