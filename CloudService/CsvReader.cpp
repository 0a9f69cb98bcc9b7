/*
 * Drives the libcsv parser over a text and passes its C callbacks on to a CsvSink. Feeder carries
 * the state the callbacks share: the sink, the current column and whether the sink has asked to
 * stop. The parser keeps its own state between blocks, so a field or row may straddle two of them.
 */
#include "CloudService/CsvReader.h"

#include <csv.h>

#include <algorithm>
#include <memory>

namespace stowra {
namespace {

struct Feeder {
    CsvSink* sink = nullptr;
    std::size_t column = 0;
    bool stopped = false;

    static void field(void* data, std::size_t length, void* self)
    {
        auto* f = static_cast<Feeder*>(self);
        if (!f->stopped)
            f->sink->field(f->column, data ? std::string_view(static_cast<const char*>(data), length) : std::string_view());
        ++f->column;
    }

    // The column has already moved past the last field, so it equals the field count here.
    static void rowEnd(int, void* self)
    {
        auto* f = static_cast<Feeder*>(self);
        if (!f->stopped && !f->sink->rowEnd(f->column))
            f->stopped = true;
        f->column = 0;
    }
};

// csv_free releases only the parser's buffer, so the struct needs its own delete.
struct ParserDeleter {
    void operator()(csv_parser* p) const
    {
        csv_free(p);
        delete p;
    }
};

} // namespace

std::optional<CsvError> CsvReader::read(std::string_view text, CsvSink& sink)
{
    auto* raw = new csv_parser;
    if (csv_init(raw, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        delete raw;
        return CsvError{CSV_ENOMEM, "CSV parser could not be created"};
    }
    std::unique_ptr<csv_parser, ParserDeleter> parser(raw);
    Feeder feeder;
    feeder.sink = &sink;

    // Fed in blocks so that a sink that stops ends the work early.
    constexpr std::size_t kBlock = 64 * 1024;
    // For 150000 bytes the blocks are 65536, 65536 and 18928 long.
    for (std::size_t pos = 0; pos < text.size() && !feeder.stopped; pos += kBlock) {
        const std::size_t length = std::min(kBlock, text.size() - pos);
        if (csv_parse(parser.get(), text.data() + pos, length, Feeder::field, Feeder::rowEnd, &feeder) != length) {
            const int code = csv_error(parser.get());
            return CsvError{code, csv_strerror(code)};
        }
    }
    if (feeder.stopped)
        return std::nullopt;
    // Delivers a last row that has no line break and reports a quote left open.
    if (csv_fini(parser.get(), Feeder::field, Feeder::rowEnd, &feeder) != 0) {
        const int code = csv_error(parser.get());
        return CsvError{code, csv_strerror(code)};
    }
    return std::nullopt;
}

} // namespace stowra
