#include "CloudService/CsvReader.h"

#include <csv.h>

#include <memory>

namespace stowra {
namespace {

struct RowCollector {
    const CsvReader::RowHandler* onRow = nullptr;
    // Field strings are reused from row to row so that a long answer costs no allocation per field.
    std::vector<std::string> fields;
    std::size_t count = 0;
    bool stopped = false;

    static void field(void* data, std::size_t length, void* self)
    {
        auto* c = static_cast<RowCollector*>(self);
        if (c->stopped)
            return;
        if (c->count == c->fields.size())
            c->fields.emplace_back();
        c->fields[c->count++].assign(data ? static_cast<const char*>(data) : "", data ? length : 0);
    }

    static void rowEnd(int, void* self)
    {
        auto* c = static_cast<RowCollector*>(self);
        if (!c->stopped && !(*c->onRow)(c->fields, c->count))
            c->stopped = true;
        c->count = 0;
    }
};

struct ParserDeleter {
    void operator()(csv_parser* p) const
    {
        csv_free(p);
        delete p;
    }
};

} // namespace

std::optional<CsvError> CsvReader::read(std::string_view text, const RowHandler& onRow)
{
    std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser);
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) {
        delete parser.release();
        return CsvError{CSV_ENOMEM, "CSV parser could not be created"};
    }
    RowCollector collector;
    collector.onRow = &onRow;

    // Fed in blocks so that a handler that stops ends the work early.
    constexpr std::size_t kBlock = 64 * 1024;
    for (std::size_t pos = 0; pos < text.size() && !collector.stopped; pos += kBlock) {
        const std::size_t length = std::min(kBlock, text.size() - pos);
        if (csv_parse(parser.get(), text.data() + pos, length, RowCollector::field, RowCollector::rowEnd,
                      &collector) != length) {
            const int code = csv_error(parser.get());
            return CsvError{code, csv_strerror(code)};
        }
    }
    if (collector.stopped)
        return std::nullopt;
    if (csv_fini(parser.get(), RowCollector::field, RowCollector::rowEnd, &collector) != 0) {
        const int code = csv_error(parser.get());
        return CsvError{code, csv_strerror(code)};
    }
    return std::nullopt;
}

} // namespace stowra
