#include "CloudService/readers/ListingStreamReader.h"

#include <climits>
#include <unordered_map>

#include "CloudService/readers/ListingColumns.h"

namespace stowra {
namespace {

std::string_view view(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string_view{}; }

} // namespace

struct ListingStreamReader::Frame {
    std::size_t record = 0; // index in the records
    int depth = 0;          // element depth of the Contents element
    int column = -1;        // the column of the child being read, or -1
    std::uint64_t seen = 0; // one bit per column already read: the first child of each name wins
    std::string value;      // text of the child being read, descendants included
};

struct ListingStreamReader::Parser {
    std::string answerNamespace;
    XmlParserContext ctxt;
    FileInfoList records;
    std::vector<Frame> frames;
    std::string scratch;
    int depth = 0;
    std::optional<XmlError> error;

    static Parser& of(void* ctx) { return *static_cast<Parser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int,
                             const xmlChar**, int, int, const xmlChar**)
    {
        Parser& p = of(ctx);
        ++p.depth;
        // A child of the innermost open Contents names a column by its name as written, prefix included.
        if (!p.frames.empty()) {
            Frame& frame = p.frames.back();
            if (frame.column < 0 && p.depth == frame.depth + 1) {
                std::string_view name = view(localname);
                if (prefix) {
                    p.scratch.assign(view(prefix));
                    p.scratch.push_back(':');
                    p.scratch.append(name);
                    name = p.scratch;
                }
                const int column = ListingColumns::find(name);
                if (column >= 0 && !(frame.seen & (std::uint64_t{1} << column))) {
                    frame.seen |= std::uint64_t{1} << column;
                    frame.column = column;
                    frame.value.clear();
                }
            }
        }
        if (view(localname) == "Contents" && uri && view(uri) == p.answerNamespace) {
            p.records.push_back(std::make_shared<fileInformation>());
            Frame frame;
            frame.record = p.records.size() - 1;
            frame.depth = p.depth;
            p.frames.push_back(std::move(frame));
        }
    }

    static void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        Parser& p = of(ctx);
        if (!p.frames.empty() && p.frames.back().depth == p.depth) {
            p.frames.pop_back();
        } else if (!p.frames.empty()) {
            Frame& frame = p.frames.back();
            if (frame.column >= 0 && p.depth == frame.depth + 1) {
                ListingColumns::store(frame.column, frame.value, *p.records[frame.record]);
                frame.column = -1;
            }
        }
        --p.depth;
    }

    // Text goes to the column being read of every open Contents: an outer column's text holds
    // its descendants' text, as a nested Contents may sit inside it.
    static void characters(void* ctx, const xmlChar* text, int length)
    {
        Parser& p = of(ctx);
        for (Frame& frame : p.frames)
            if (frame.column >= 0)
                frame.value.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    }
};

ListingStreamReader::ListingStreamReader(std::string answerNamespace) : parser_(std::make_unique<Parser>())
{
    Parser& p = *parser_;
    p.answerNamespace = std::move(answerNamespace);
    xmlSAXHandler sax{};
    sax.startElementNs = Parser::startElement;
    sax.endElementNs = Parser::endElement;
    sax.characters = Parser::characters;
    sax.cdataBlock = Parser::characters;
    p.ctxt = XmlDocument::pushParser(sax, &p);
    if (!p.ctxt)
        p.error = XmlError{XML_ERR_NO_MEMORY, "parser could not be created"};
}

ListingStreamReader::~ListingStreamReader() = default;

std::optional<XmlError> ListingStreamReader::push(const char* bytes, int length, bool last)
{
    Parser& p = *parser_;
    if (!p.error)
        p.error = XmlDocument::pushPiece(p.ctxt.get(), bytes, length, last);
    return p.error;
}

std::optional<XmlError> ListingStreamReader::feed(std::string_view bytes)
{
    // Pieces past what one call can take go in turns.
    while (bytes.size() > static_cast<std::size_t>(INT_MAX / 2)) {
        if (auto error = push(bytes.data(), INT_MAX / 2, false))
            return error;
        bytes.remove_prefix(INT_MAX / 2);
    }
    if (bytes.empty())
        return parser_->error;
    return push(bytes.data(), static_cast<int>(bytes.size()), false);
}

std::optional<XmlError> ListingStreamReader::finish() { return push(nullptr, 0, true); }

FileInfoList ListingStreamReader::takeRecords() { return std::move(parser_->records); }

} // namespace stowra
