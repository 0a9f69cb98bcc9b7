// Reads comma-separated rows (RFC 4180: quoted fields may hold commas, doubled quotes and line
// breaks; a line break ends a record) and hands each row to a sink as views of its fields.
// Blank lines (and lines of nothing but spaces or tabs) are not rows; spaces and tabs around an
// unquoted field and after a closing quote are dropped.
// Strict: a quote inside an unquoted field, anything but spaces, a comma or a line break after a
// closing quote, or a quoted field left open at the end is a parse error. The rules, the error
// codes and the messages are those of libcsv in its strict mode.
//
// The text is scanned in place: unquoted fields and quoted fields without doubled quotes are views
// of the text itself, so a row costs no copy; only a field with doubled quotes is rebuilt.
//
// Thread: one reader per parse, on the calling thread; the sink is called on that thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace stowra {

struct CsvError {
    int code = 0; // libcsv's error number (1: the text breaks the strict rules)
    std::string message;
};

class CsvSink {
public:
    virtual ~CsvSink() = default;
    // One row, its fields in column order (at least one); the texts are valid only during the
    // call. Return false to stop reading.
    virtual bool row(std::span<const std::string_view> fields) = 0;
};

class CsvReader {
public:
    static constexpr const char* kErrorDomain = "CSVParserErrorDomain";

    // Reads the whole text; none when it parsed (or the sink stopped), otherwise the error. Rows
    // before the faulty one have been handed to the sink; the faulty row has not.
    static std::optional<CsvError> read(std::string_view text, CsvSink& sink);
};

} // namespace stowra
